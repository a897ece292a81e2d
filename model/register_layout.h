// The terminal's register layout, stated once: where the configuration image lies among
// the holding registers, how many elements of each kind the program has, which registers
// each field of an element takes, and how a whole transfer cuts the image into blocks.
// Every count, offset and range of the image elsewhere is asked of this description.
#pragma once

#include <cstdint>

enum ElementKind : int { ekInput = 0, ekOutput = 1, ekTimer = 2, ekCounter = 3 };
constexpr int elementKindCount = 4;

// The fields of the image, in register order.
enum class ElementField {
    threshold1,
    threshold2,
    correction,
    initialStateMask,
    dosingModeMask,
    directionMask,
    timerTime,
    counterValue,
    outputCommand,
    timerCommand,
    counterCommand,
    inputCommands,
};
constexpr int elementFieldCount = 12;

// Where a field starts, how many registers one element of it takes (0: one value
// shared by all elements of the kind, a mask) and the kind it belongs to.
struct FieldLayout {
    int first;
    int stride;
    int kind;
};

struct RegisterLayout {
    // A field takes `perElement` registers for each element of `kind`, or, when perElement
    // is 0, `shared` registers that all elements of the kind share (a mask, one bit each).
    struct Field {
        int kind;
        int perElement;
        int shared;
    };

    int firstImageRegister;  // the holding register of image register 0
    int commandRegister;     // the holding register that executes a command word
    int elementCounts[elementKindCount];  // by ElementKind
    Field fields[elementFieldCount];      // by ElementField: one after another from image register 0
    int blockSize;                        // registers of one block of a whole transfer

    constexpr int elementCount(int kind) const
    {
        return kind >= 0 && kind < elementKindCount ? elementCounts[kind] : 0;
    }
    constexpr int fieldRegisters(int f) const
    {
        const Field& d = fields[f];
        return d.perElement > 0 ? d.perElement * elementCount(d.kind) : d.shared;
    }
    constexpr FieldLayout field(ElementField f) const
    {
        const int index = static_cast<int>(f);
        int first = 0;
        for (int k = 0; k < index; ++k)
            first += fieldRegisters(k);
        return {first, fields[index].perElement, fields[index].kind};
    }
    // The image: every field's registers, without a gap.
    constexpr int registerCount() const
    {
        int count = 0;
        for (int f = 0; f < elementFieldCount; ++f)
            count += fieldRegisters(f);
        return count;
    }
    // The holding registers below the image and the image itself.
    constexpr int holdingRegisterCount() const { return firstImageRegister + registerCount(); }
    // Requests of `registersPerBlock` registers that move the whole image (the last one short).
    constexpr int blockCount(int registersPerBlock) const
    {
        return registersPerBlock > 0 ? (registerCount() + registersPerBlock - 1) / registersPerBlock : 0;
    }
    constexpr int elementTotal() const
    {
        int total = 0;
        for (int count : elementCounts)
            total += count;
        return total;
    }
    constexpr int largestElementCount() const
    {
        int largest = 0;
        for (int count : elementCounts)
            largest = count > largest ? count : largest;
        return largest;
    }
};

// The КМ-740/11Р: 24 inputs, 16 outputs, 16 timers and 8 counters in holding registers 4 to
// 329; a word written to holding register 2 runs a command; a whole transfer moves blocks of 8.
inline constexpr RegisterLayout km740Layout = {
    4,
    2,
    {24, 16, 16, 8},
    {
        {ekOutput, 2, 0},   // threshold1: a float
        {ekOutput, 2, 0},   // threshold2
        {ekOutput, 2, 0},   // correction
        {ekOutput, 0, 2},   // initialStateMask: 32 bits
        {ekOutput, 0, 2},   // dosingModeMask
        {ekOutput, 0, 2},   // directionMask
        {ekTimer, 2, 0},    // timerTime: a float
        {ekCounter, 1, 0},  // counterValue
        {ekOutput, 1, 0},   // outputCommand: a CommandSlot
        {ekTimer, 1, 0},    // timerCommand
        {ekCounter, 1, 0},  // counterCommand
        {ekInput, 6, 0},    // inputCommands: six CommandSlots
    },
    8,
};

// The layout of the terminal this program serves.
inline constexpr const RegisterLayout& terminalLayout = km740Layout;

// The layout's facts under the names the program uses.
constexpr int imageRegisterCount = terminalLayout.registerCount();
constexpr int imageRegisterOffset = terminalLayout.firstImageRegister;
constexpr int holdingRegisterCount = terminalLayout.holdingRegisterCount();
constexpr int commandRegister = terminalLayout.commandRegister;
constexpr int exchangeBlockSize = terminalLayout.blockSize;
constexpr int exchangeBlockCount = terminalLayout.blockCount(exchangeBlockSize);
constexpr int elementTotal = terminalLayout.elementTotal();
constexpr int inputCommandLines =  // command slots of one input
    terminalLayout.fields[static_cast<int>(ElementField::inputCommands)].perElement;
constexpr int registerBits = 16;  // bits of one register, of a mask's register

// Elements of a kind (ElementKind); 0 for a number that is no kind.
constexpr int rowCount(int kind) { return terminalLayout.elementCount(kind); }
constexpr FieldLayout layoutOf(ElementField f) { return terminalLayout.field(f); }

// First image register of a field of element i (0-based). For the masks the
// element index is ignored: the mask is shared by all outputs.
constexpr int registerOfElement(ElementField field, int i)
{
    const FieldLayout l = layoutOf(field);
    return l.first + l.stride * i;
}
constexpr int terminalAddress(int r) { return r + imageRegisterOffset; }

// The bits of a kind's 32-bit mask that belong to its elements, bit i to element i.
constexpr uint32_t elementBits(int kind)
{
    return rowCount(kind) >= 32 ? 0xFFFFFFFFu : (uint32_t{1} << rowCount(kind)) - 1;
}

// A mask has a bit for every element of its kind, and the command register lies below the image.
constexpr bool layoutIsSound(const RegisterLayout& layout)
{
    for (const RegisterLayout::Field& f : layout.fields)
        if (f.perElement == 0 && f.shared * registerBits < layout.elementCount(f.kind))
            return false;
    return layout.commandRegister >= 0 && layout.commandRegister < layout.firstImageRegister;
}
static_assert(layoutIsSound(terminalLayout));
