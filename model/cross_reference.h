// Which element's commands refer to which element: derived from the image through what the
// catalogue says each command's N selects.
#pragma once

#include <string>
#include <vector>

#include "model/command_catalogue.h"
#include "model/config_image.h"
#include "model/element_names.h"

// One command slot of the program that holds a command the catalogue knows.
struct CommandReference {
    int fromKind = 0;     // ElementKind of the element that holds the command
    int fromIndex = 0;    // 0-based
    int line = 1;         // the input's command line 1..6; 1 for the other kinds
    int code = 0;
    int n = 1;            // the parameter N as stored (1..256)
    ParameterRole role = ParameterRole::none;
    int targetKind = -1;  // the element N selects, or -1 when N selects none (or no such element)
    int targetIndex = -1;
    bool operator==(const CommandReference&) const = default;
};

// Every command slot of every element in tab order (inputs by line), skipping empty slots and
// codes the catalogue does not know.
std::vector<CommandReference> crossReferences(const ConfigImage& image);

// The slot a reference was taken from.
CommandSlot referenceSlot(const ConfigImage& image, int kind, int i, int line);
// Number of command slots an element of kind holds (6 for an input, else 1).
int commandLinesOf(int kind);

// The references held by element (kind, i), and those that select it.
std::vector<CommandReference> referencesFrom(const std::vector<CommandReference>& all, int kind, int i);
std::vector<CommandReference> referencesTo(const std::vector<CommandReference>& all, int kind, int i);

// What N stands for when it selects no element: "сетевой адрес 7", "компонент 3", "рецепт 2" …;
// "" for a command without parameter; for an element, its kind and number ("таймер 5").
std::string parameterMeaning(const CommandReference& reference);

// A reference as the user reads it: where ("вход 3 «Пуск», строка 2"), the command with its N
// ("Пуск Таймера (21) 5") and what N selects ("таймер 5 «Выгрузка»", "сетевой адрес 7", "—").
struct ReferenceTexts {
    std::string from;
    std::string command;
    std::string target;
};
ReferenceTexts referenceTexts(const CommandReference& reference, const ElementNames& names);
