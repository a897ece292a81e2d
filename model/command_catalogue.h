// The fixed table of terminal commands: codes, list names, hints, parameter ranges.
#pragma once

#include <cstdint>

struct CommandEntry {
    uint8_t code;             // 0 only for the no-command entry
    const char* listName;     // UTF-8; every name but "---" ends with one blank
    const char* description;  // UTF-8; lines joined by a single line feed
    int maxParameter;         // largest N; 1 means the command takes no parameter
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
