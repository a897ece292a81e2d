// What a transfer of the selected element moves, derived from the register layout.
#pragma once

#include <array>

#include "model/config_image.h"

// The first window of an input or an output: for an input it holds all six
// slots wherever they start in their block; for an output it is the masks'
// window, image registers 96 to 107. Timers and counters start with one block.
constexpr int selectedWindowSize = 12;

// A first window, then up to four blocks of exchangeBlockSize registers.
struct SelectedRange {
    int blockIndex = 0;
    int registerCount = 0;
    std::array<int, 4> extraBlocks{};
    int extraBlocksLeft = 0;
    int extraBlockNext = 0;
    bool operator==(const SelectedRange&) const = default;
};

// The range of element `row` (0-based) on tab `tab` (ElementKind): the blocks
// that hold its fields. A tab outside 0..3 is taken as the inputs, a row
// outside its tab as row 0. The window is cut at the end of the image.
SelectedRange computeSelectedRange(int tab, int row);
