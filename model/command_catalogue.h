// The fixed table of terminal commands: codes, list names, hints, parameter ranges.
#pragma once

#include <cstdint>

// What a command's parameter N selects: an element of the program, or another kind of number.
enum class ParameterRole {
    none,            // no parameter
    input,           // input number
    output,          // output number
    timer,           // timer number
    counter,         // counter number
    networkAddress,  // network address of the other terminal
    component,       // component number
    errorNumber,     // error number shown
    cellShift,       // number of cells to shift
    recipe,          // recipe number
    filterDepth,     // filtering depth
};

// The ElementKind that role selects; -1 when N is not an element's number.
int elementKindOf(ParameterRole role);

struct CommandEntry {
    uint8_t code;             // 0 only for the no-command entry
    const char* listName;     // UTF-8; every name but "---" ends with one blank
    const char* description;  // UTF-8; lines joined by a single line feed
    int maxParameter;         // largest N; 1 means the command takes no parameter
    ParameterRole selects;    // what N selects
};

constexpr int commandEntryCount = 58;
// "Общий СБРОС (91)": stops every element; the code Reset all sends.
constexpr uint8_t resetAllCode = 91;

// Entry at catalogue index 0..57. An index outside asserts in debug builds and
// gives the no-command entry (index 0) otherwise; nothing is read outside the table.
const CommandEntry& entryAt(int index);

// Index of the first entry whose code equals code; 0 (no command) when none has it.
int indexOfCode(int code);

// maxParameter > 1 (false for an index outside the table).
bool takesParameter(int index);
