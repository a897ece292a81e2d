#include "model/selected_range.h"

#include <algorithm>

namespace {

// Per kind: the field whose block opens the transfer with a window of
// `window` registers, then the fields whose blocks follow, in order.
struct KindTransfer {
    ElementField first;
    int window;
    std::array<ElementField, 4> extra;
    int extraCount;
};

constexpr KindTransfer transfers[elementKindCount] = {
    {ElementField::inputCommands, selectedWindowSize, {}, 0},
    {ElementField::initialStateMask,
     selectedWindowSize,
     {ElementField::threshold1, ElementField::threshold2, ElementField::correction, ElementField::outputCommand},
     4},
    {ElementField::timerTime, exchangeBlockSize, {ElementField::timerCommand}, 1},
    {ElementField::counterValue, exchangeBlockSize, {ElementField::counterCommand}, 1},
};

constexpr int blockOf(ElementField field, int row)
{
    return registerOfElement(field, row) / exchangeBlockSize;
}

// Every input's window holds its six slots (the first lies at position 6, 4, 2 or 0 of its block).
constexpr bool inputWindowsHoldTheirSlots()
{
    for (int k = 0; k < rowCount(ekInput); ++k) {
        const int first = registerOfElement(ElementField::inputCommands, k);
        if (first + inputCommandLines > blockOf(ElementField::inputCommands, k) * exchangeBlockSize + selectedWindowSize)
            return false;
    }
    return true;
}
static_assert(inputWindowsHoldTheirSlots());
// The outputs' window holds the three masks.
static_assert(registerOfElement(ElementField::directionMask, 0) + 2 <=
              blockOf(ElementField::initialStateMask, 0) * exchangeBlockSize + selectedWindowSize);

}  // namespace

SelectedRange computeSelectedRange(int tab, int row)
{
    if (tab < 0 || tab >= elementKindCount)
        tab = ekInput;
    if (row < 0 || row >= rowCount(tab))
        row = 0;
    const KindTransfer& plan = transfers[tab];
    SelectedRange r;
    r.blockIndex = blockOf(plan.first, row);
    r.registerCount = std::min(plan.window, imageRegisterCount - r.blockIndex * exchangeBlockSize);
    for (int e = 0; e < plan.extraCount; ++e)
        r.extraBlocks[static_cast<std::size_t>(e)] = blockOf(plan.extra[static_cast<std::size_t>(e)], row);
    r.extraBlocksLeft = plan.extraCount;
    r.extraBlockNext = 0;
    return r;
}
