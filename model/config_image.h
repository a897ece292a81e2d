// The terminal's program as its configuration registers (model/register_layout.h).
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

#include "model/register_layout.h"

// A command register: low byte the code, high byte N - 1.
struct CommandSlot {
    uint8_t code = 0;
    int parameter = 1;  // N, 1..256

    static CommandSlot fromRegister(uint16_t value);
    uint16_t toRegister() const;  // N outside 1..256 is taken modulo 256
    bool operator==(const CommandSlot&) const = default;
};

// Registers carried by exchange block k (exchangeBlockSize, fewer for the last block);
// 0 outside 0..exchangeBlockCount - 1.
int blockRegisterCount(int k);

class ConfigImage {
public:
    ConfigImage() { clearImage(); }

    void clearImage();

    // Register access; r outside the image reads 0 and writes nothing.
    uint16_t reg(int r) const;
    void setReg(int r, uint16_t value);
    const std::array<uint16_t, imageRegisterCount>& registers() const { return regs_; }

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
