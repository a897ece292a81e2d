// Which elements two configurations hold differently: the one comparison behind
// the command line's diff and verify and the window's compare with the terminal.
#pragma once

#include <string>
#include <vector>

#include "model/config_image.h"

constexpr int masksKind = -1;  // bits 16-31 of a mask, which belong to no output

struct ElementDifference {
    int kind = 0;   // ElementKind, or masksKind
    int index = 0;  // the element (0-based); for masksKind the entry of maskFields()
    std::vector<std::string> fields;  // the differing fields by name, in the editors' order

    bool operator==(const ElementDifference&) const = default;
};

// "16-31": the bits of a mask that belong to no output.
std::string spareMaskBits();

// In tab order, then the masks; empty when the images are equal register for register.
std::vector<ElementDifference> compareImages(const ConfigImage& a, const ConfigImage& b);

// "threshold1, command".
std::string fieldList(const ElementDifference& difference);
