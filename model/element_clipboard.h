// Copy, Cut and Paste of one whole element, inside the tool only.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "model/config_image.h"

class ElementClipboard {
public:
    ElementClipboard();

    // kind is an ElementKind; i must be below rowCount(kind). A bad kind or
    // index asserts in debug builds and does nothing otherwise.
    void copy(const ConfigImage& image, int kind, int i);
    void cut(ConfigImage& image, int kind, int i);          // copy, then clear the element
    void paste(ConfigImage& image, int kind, int i) const;  // write the kind's slot into the element

private:
    // One slot per kind: the value of every field of the element table, in its order.
    std::array<std::vector<uint32_t>, elementKindCount> slots_;
};
