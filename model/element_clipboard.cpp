/*
 * Moves whole elements in and out of an image through the field table: an element becomes a list
 * of 32-bit values in the order of elementFields, and pasting writes them back in that order. Each
 * kind has its own slot, so copying a timer leaves a copied input in place. Cutting is a copy
 * followed by a paste from a newly constructed clipboard, whose values are zero and whose names
 * are empty.
 */
#include "model/element_clipboard.h"

#include <cassert>

#include "model/element_fields.h"

namespace {

bool validElement(int kind, int i)
{
    const bool ok = i >= 0 && i < rowCount(kind);
    assert(ok && "element outside its kind");
    return ok;
}

}  // namespace

// Element 0 can stand for its kind because the number of fields does not depend on the index; an
// output slot gets 7 zeros.
ElementClipboard::ElementClipboard()
{
    // Empty slots: pasting one clears the element.
    for (int kind = 0; kind < elementKindCount; ++kind)
        slots_[static_cast<std::size_t>(kind)].assign(elementFields(kind, 0).size(), 0);
}

void ElementClipboard::copy(const ConfigImage& image, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    std::vector<uint32_t>& slot = slots_[static_cast<std::size_t>(kind)];
    slot.clear();
    for (const ElementFieldRef& field : elementFields(kind, i))
        slot.push_back(fieldValue(image, field));
}

void ElementClipboard::cut(ConfigImage& image, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    copy(image, kind, i);
    // The temporary clears the element while this clipboard keeps the values just copied.
    ElementClipboard().paste(image, kind, i);
}

void ElementClipboard::copy(const ConfigImage& image, const ElementNames& names, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    copy(image, kind, i);
    names_[static_cast<std::size_t>(kind)] = names.at(kind, i);
}

void ElementClipboard::cut(ConfigImage& image, ElementNames& names, int kind, int i)
{
    if (!validElement(kind, i))
        return;
    copy(image, names, kind, i);
    ElementClipboard().paste(image, names, kind, i);
}

void ElementClipboard::paste(ConfigImage& image, ElementNames& names, int kind, int i) const
{
    if (!validElement(kind, i))
        return;
    paste(image, kind, i);
    names.set(kind, i, names_[static_cast<std::size_t>(kind)]);
}

void ElementClipboard::paste(ConfigImage& image, int kind, int i) const
{
    if (!validElement(kind, i))
        return;
    const std::vector<uint32_t>& slot = slots_[static_cast<std::size_t>(kind)];
    const std::vector<ElementFieldRef> fields = elementFields(kind, i);
    // Flags land on the target's own bit: one copied from output 3 (bit 2) and pasted into output
    // 6 changes bit 5.
    for (std::size_t f = 0; f < fields.size() && f < slot.size(); ++f)
        setFieldValue(image, fields[f], slot[f]);
}
