// Copy, Cut and Paste of one whole element, inside the tool only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/config_image.h"
#include "model/element_names.h"

class ElementClipboard {
public:
    ElementClipboard();

    // kind is an ElementKind; i must be below rowCount(kind). A bad kind or
    // index asserts in debug builds and does nothing otherwise.
    void copy(const ConfigImage& image, int kind, int i);
    void cut(ConfigImage& image, int kind, int i);          // copy, then clear the element
    void paste(ConfigImage& image, int kind, int i) const;  // write the kind's slot into the element
    // The same with the element's name and note: they travel with the element.
    void copy(const ConfigImage& image, const ElementNames& names, int kind, int i);
    void cut(ConfigImage& image, ElementNames& names, int kind, int i);
    void paste(ConfigImage& image, ElementNames& names, int kind, int i) const;

private:
    // One slot per kind: the value of every field of the element table, in its order.
    std::array<std::vector<uint32_t>, elementKindCount> slots_;
    std::array<ElementName, elementKindCount> names_;
};
