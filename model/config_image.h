// The terminal's program as 326 configuration registers.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

constexpr int imageRegisterCount = 326;
constexpr int imageRegisterOffset = 4;  // image register r is holding register r + 4
constexpr int exchangeBlockCount = 41;
constexpr int exchangeBlockSize = 8;

enum ElementKind : int { ekInput = 0, ekOutput = 1, ekTimer = 2, ekCounter = 3 };
constexpr int elementKindCount = 4;
constexpr int inputCommandLines = 6;  // command slots of one input

// Elements per kind, indexed by ElementKind: 24 inputs, 16 outputs, 16 timers, 8 counters.
constexpr int rowCounts[elementKindCount] = {24, 16, 16, 8};
constexpr int rowCount(int kind)
{
    return kind >= 0 && kind < elementKindCount ? rowCounts[kind] : 0;
}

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

// A command register: low byte the code, high byte N - 1.
struct CommandSlot {
    uint8_t code = 0;
    int parameter = 1;  // N, 1..256

    static CommandSlot fromRegister(uint16_t value);
    uint16_t toRegister() const;  // N outside 1..256 is taken modulo 256
    bool operator==(const CommandSlot&) const = default;
};

// The register layout: where each field starts, how many registers one element
// of it takes (0: one value shared by all outputs) and the kind it belongs to.
// The twelve fields cover registers 0 to 325 without a gap.
struct FieldLayout {
    int first;
    int stride;
    int kind;
};

constexpr FieldLayout layoutOf(ElementField f)
{
    switch (f) {
    case ElementField::threshold1: return {0, 2, ekOutput};
    case ElementField::threshold2: return {32, 2, ekOutput};
    case ElementField::correction: return {64, 2, ekOutput};
    case ElementField::initialStateMask: return {96, 0, ekOutput};
    case ElementField::dosingModeMask: return {98, 0, ekOutput};
    case ElementField::directionMask: return {100, 0, ekOutput};
    case ElementField::timerTime: return {102, 2, ekTimer};
    case ElementField::counterValue: return {134, 1, ekCounter};
    case ElementField::outputCommand: return {142, 1, ekOutput};
    case ElementField::timerCommand: return {158, 1, ekTimer};
    case ElementField::counterCommand: return {174, 1, ekCounter};
    case ElementField::inputCommands: return {182, inputCommandLines, ekInput};
    }
    return {0, 0, ekInput};
}

// First image register of a field of element i (0-based). For the masks the
// element index is ignored: the mask is shared by all outputs.
constexpr int registerOfElement(ElementField field, int i)
{
    const FieldLayout l = layoutOf(field);
    return l.first + l.stride * i;
}
constexpr int terminalAddress(int r) { return r + imageRegisterOffset; }

// Registers carried by exchange block k (8, or 6 for block 40); 0 outside 0..40.
int blockRegisterCount(int k);

class ConfigImage {
public:
    ConfigImage() { clearImage(); }

    void clearImage();

    // Register access; r outside 0..325 reads 0 and writes nothing.
    uint16_t reg(int r) const;
    void setReg(int r, uint16_t value);
    const std::array<uint16_t, imageRegisterCount>& registers() const { return regs_; }

    // Block access: copies blockRegisterCount(k) registers out of / into the image.
    // Returns the number of registers copied (0 for a bad block).
    int copyBlockOut(int k, uint16_t* out) const;
    int storeBlock(int k, const uint16_t* values, int count);

    // Typed access by element. i must be below rowCount of the kind: a bad index
    // asserts in debug builds; in release builds reads give 0 and writes do nothing.
    float threshold1(int i) const;
    float threshold2(int i) const;
    float correction(int i) const;
    float timerTime(int i) const;
    void setThreshold1(int i, float v);
    void setThreshold2(int i, float v);
    void setCorrection(int i, float v);
    void setTimerTime(int i, float v);

    // Raw 32-bit patterns of the same fields (low word in the lower register).
    uint32_t floatBits(ElementField field, int i) const;
    void setFloatBits(ElementField field, int i, uint32_t bits);

    // The three 32-bit masks as a whole, and bit i (outputs 0..15) of each.
    uint32_t mask(ElementField field) const;
    void setMask(ElementField field, uint32_t value);
    bool maskBit(ElementField field, int i) const;
    void setMaskBit(ElementField field, int i, bool on);

    int16_t counterValue(int i) const;
    void setCounterValue(int i, int16_t v);

    CommandSlot outputCommand(int i) const;
    CommandSlot timerCommand(int i) const;
    CommandSlot counterCommand(int i) const;
    CommandSlot inputCommand(int i, int line) const;  // line 0..inputCommandLines - 1
    void setOutputCommand(int i, CommandSlot s);
    void setTimerCommand(int i, CommandSlot s);
    void setCounterCommand(int i, CommandSlot s);
    void setInputCommand(int i, int line, CommandSlot s);

    bool operator==(const ConfigImage&) const = default;

private:
    uint32_t pair(int r) const;
    void setPair(int r, uint32_t v);
    std::array<uint16_t, imageRegisterCount> regs_{};
};
