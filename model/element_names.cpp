/*
 * Keeps a name and a note per element in one flat array and turns kinds and indexes into words and
 * labels. slot maps a pair to its place in the array, or to -1 outside the program; at and set
 * both go through it, so a bad pair reads as an empty entry and writes nothing.
 */
#include "model/element_names.h"

namespace {

const char* const kindNames[elementKindCount] = {"input", "output", "timer", "counter"};
const char* const kindWords[elementKindCount] = {"вход", "выход", "таймер", "счетчик"};

// at returns a reference, so the entry it gives for a bad pair must outlive the call.
const ElementName noName{};

}  // namespace

const char* elementKindName(int kind)
{
    return kind >= 0 && kind < elementKindCount ? kindNames[kind] : "";
}

const char* elementKindWord(int kind)
{
    return kind >= 0 && kind < elementKindCount ? kindWords[kind] : "";
}

int elementKindFromName(const std::string& text)
{
    // Only A to Z are folded, whatever the locale: "Timer" becomes "timer" and gives 2.
    std::string lower = text;
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    for (int k = 0; k < elementKindCount; ++k)
        if (lower == kindNames[k])
            return k;
    return -1;
}

int ElementNames::slot(int kind, int i)
{
    if (kind < 0 || kind >= elementKindCount || i < 0 || i >= rowCount(kind))
        return -1;
    // Kinds lie one after another, so timers start after all inputs and outputs. elementTotal sums
    // the same row counts and gives the array its size.
    int first = 0;
    for (int k = 0; k < kind; ++k)
        first += rowCount(k);
    return first + i;
}

const ElementName& ElementNames::at(int kind, int i) const
{
    const int s = slot(kind, i);
    return s < 0 ? noName : entries_[static_cast<std::size_t>(s)];
}

void ElementNames::set(int kind, int i, ElementName value)
{
    const int s = slot(kind, i);
    if (s >= 0)
        entries_[static_cast<std::size_t>(s)] = std::move(value);
}

void ElementNames::setName(int kind, int i, std::string name)
{
    // Starts from the stored entry so that the note survives a change of name.
    ElementName value = at(kind, i);
    value.name = std::move(name);
    set(kind, i, std::move(value));
}

bool ElementNames::empty() const
{
    for (const ElementName& entry : entries_)
        if (!entry.empty())
            return false;
    return true;
}

bool ElementNames::anyName() const
{
    for (const ElementName& entry : entries_)
        if (!entry.name.empty())
            return true;
    return false;
}

std::string elementLabel(const ElementNames& names, int kind, int i)
{
    std::string label = std::string(elementKindWord(kind)) + " " + std::to_string(i + 1);
    const std::string& name = names.name(kind, i);
    if (!name.empty())
        label += " «" + name + "»";
    return label;
}
