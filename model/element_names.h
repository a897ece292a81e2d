// Names and notes of the program's elements, kept beside the configuration: the plant's own words
// for "timer 5". The image never holds them.
#pragma once

#include <array>
#include <string>

#include "model/config_image.h"

// "input", "output", "timer", "counter" for ElementKind 0..3; "" otherwise.
const char* elementKindName(int kind);
// The kind named by text (the names above, ASCII case ignored); -1 when none.
int elementKindFromName(const std::string& text);
// "вход", "выход", "таймер", "счетчик": the kind in a Russian sentence ("таймер 5").
const char* elementKindWord(int kind);

struct ElementName {
    std::string name;  // UTF-8, one line as typed; empty: none
    std::string note;
    bool empty() const { return name.empty() && note.empty(); }
    bool operator==(const ElementName&) const = default;
};

class ElementNames {
public:
    // Element i of kind; an element outside the program has an empty name.
    const ElementName& at(int kind, int i) const;
    const std::string& name(int kind, int i) const { return at(kind, i).name; }
    // Outside the program: nothing happens.
    void set(int kind, int i, ElementName value);
    void setName(int kind, int i, std::string name);
    void clear() { entries_ = {}; }
    // No element has a name or a note.
    bool empty() const;
    // Some element has a name (notes alone do not count).
    bool anyName() const;
    bool operator==(const ElementNames&) const = default;

private:
    static int slot(int kind, int i);  // -1 outside the program
    std::array<ElementName, elementTotal> entries_{};
};

// "таймер 5", or "таймер 5 «Выгрузка»" when it has a name.
std::string elementLabel(const ElementNames& names, int kind, int i);
