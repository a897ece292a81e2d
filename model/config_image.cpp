/*
 * Keeps the whole program in one flat array of 16-bit registers and gives typed views of it. A
 * typed accessor checks the field and the element index, gets the register from registerOfElement
 * and reinterprets the bits found there. Nothing is cached beside the array, so a raw setReg shows
 * at once in the typed reads. Command accessors go through slotRegister and the range check of reg
 * and setReg, while pair, setPair and the counter accessors index the array directly and rely on
 * the checks made before them.
 */
#include "model/config_image.h"

#include <bit>
#include <cassert>
#include <algorithm>

namespace {

bool validElement(ElementField f, int i)
{
    const bool ok = i >= 0 && i < rowCount(layoutOf(f).kind);
    assert(ok && "element index outside its kind");
    return ok;
}

// Fields that fill two registers as a float; letting a one-register field through would make
// setFloatBits overwrite the register after it.
bool isFloatField(ElementField f)
{
    return f == ElementField::threshold1 || f == ElementField::threshold2 ||
           f == ElementField::correction || f == ElementField::timerTime;
}

bool isMaskField(ElementField f)
{
    return f == ElementField::initialStateMask || f == ElementField::dosingModeMask ||
           f == ElementField::directionMask;
}

}  // namespace

CommandSlot CommandSlot::fromRegister(uint16_t value)
{
    // 0x0415 gives code 21 and N = 4 + 1 = 5. A zero register gives code 0 with N = 1, the same as
    // a default slot.
    return {static_cast<uint8_t>(value & 0xFF), (value >> 8) + 1};
}

uint16_t CommandSlot::toRegister() const
{
    // N = 256 is stored as 0xFF and read back as 256; N = 0 becomes -1, also 0xFF, and so reads
    // back as 256 too.
    return static_cast<uint16_t>((((parameter - 1) & 0xFF) << 8) | code);
}

int blockRegisterCount(int k)
{
    if (k < 0 || k >= exchangeBlockCount)
        return 0;
    // The last block carries what remains after k full blocks.
    return k == exchangeBlockCount - 1 ? imageRegisterCount - exchangeBlockSize * k
                                       : exchangeBlockSize;
}

void ConfigImage::clearImage()
{
    regs_.fill(0);
}

uint16_t ConfigImage::reg(int r) const
{
    return r >= 0 && r < imageRegisterCount ? regs_[r] : 0;
}

void ConfigImage::setReg(int r, uint16_t value)
{
    if (r >= 0 && r < imageRegisterCount)
        regs_[r] = value;
}

uint32_t ConfigImage::pair(int r) const
{
    // The caller guarantees that r and r + 1 are both inside the image. The float 1.0 (0x3F800000)
    // lies as 0x0000 in r and 0x3F80 in r + 1.
    return uint32_t(regs_[r]) | (uint32_t(regs_[r + 1]) << 16);
}

void ConfigImage::setPair(int r, uint32_t v)
{
    regs_[r] = static_cast<uint16_t>(v & 0xFFFF);
    regs_[r + 1] = static_cast<uint16_t>(v >> 16);
}

uint32_t ConfigImage::floatBits(ElementField field, int i) const
{
    // The field is tested first, so a field of another type gives 0 without reaching the index
    // assert.
    if (!isFloatField(field) || !validElement(field, i))
        return 0;
    return pair(registerOfElement(field, i));
}

void ConfigImage::setFloatBits(ElementField field, int i, uint32_t bits)
{
    if (isFloatField(field) && validElement(field, i))
        setPair(registerOfElement(field, i), bits);
}

float ConfigImage::threshold1(int i) const { return std::bit_cast<float>(floatBits(ElementField::threshold1, i)); }
float ConfigImage::threshold2(int i) const { return std::bit_cast<float>(floatBits(ElementField::threshold2, i)); }
float ConfigImage::correction(int i) const { return std::bit_cast<float>(floatBits(ElementField::correction, i)); }
float ConfigImage::timerTime(int i) const { return std::bit_cast<float>(floatBits(ElementField::timerTime, i)); }
void ConfigImage::setThreshold1(int i, float v) { setFloatBits(ElementField::threshold1, i, std::bit_cast<uint32_t>(v)); }
void ConfigImage::setThreshold2(int i, float v) { setFloatBits(ElementField::threshold2, i, std::bit_cast<uint32_t>(v)); }
void ConfigImage::setCorrection(int i, float v) { setFloatBits(ElementField::correction, i, std::bit_cast<uint32_t>(v)); }
void ConfigImage::setTimerTime(int i, float v) { setFloatBits(ElementField::timerTime, i, std::bit_cast<uint32_t>(v)); }

uint32_t ConfigImage::mask(ElementField field) const
{
    // One mask serves all outputs, so element 0 stands for the whole of it.
    return isMaskField(field) ? pair(registerOfElement(field, 0)) : 0;
}

void ConfigImage::setMask(ElementField field, uint32_t value)
{
    if (isMaskField(field))
        setPair(registerOfElement(field, 0), value);
}

bool ConfigImage::maskBit(ElementField field, int i) const
{
    if (!isMaskField(field) || !validElement(field, i))
        return false;
    return (mask(field) >> i) & 1u;
}

void ConfigImage::setMaskBit(ElementField field, int i, bool on)
{
    if (!isMaskField(field) || !validElement(field, i))
        return;
    const uint32_t bit = 1u << i;
    const uint32_t m = mask(field);
    // Rewrites the whole mask with one bit changed: for i = 3 the bit is 8, so 0x0001 becomes
    // 0x0009 when switched on.
    setMask(field, on ? (m | bit) : (m & ~bit));
}

int16_t ConfigImage::counterValue(int i) const
{
    if (!validElement(ElementField::counterValue, i))
        return 0;
    // The register holds two's complement: 0xFFFF reads as -1.
    return static_cast<int16_t>(regs_[registerOfElement(ElementField::counterValue, i)]);
}

void ConfigImage::setCounterValue(int i, int16_t v)
{
    if (validElement(ElementField::counterValue, i))
        regs_[registerOfElement(ElementField::counterValue, i)] = static_cast<uint16_t>(v);
}

namespace {

// Returns -1 for a bad index or line; reg then reads 0 and setReg drops the write, so the command
// accessors need no check of their own.
int slotRegister(ElementField f, int i, int line = 0)
{
    if (!validElement(f, i))
        return -1;
    if (f == ElementField::inputCommands) {
        assert(line >= 0 && line < inputCommandLines && "input command line outside the input");
        // Still holds when the assert is compiled out, keeping the sum below within this input's
        // registers.
        if (line < 0 || line >= inputCommandLines)
            return -1;
    }
    return registerOfElement(f, i) + line;
}

}  // namespace

CommandSlot ConfigImage::outputCommand(int i) const { return CommandSlot::fromRegister(reg(slotRegister(ElementField::outputCommand, i))); }
CommandSlot ConfigImage::timerCommand(int i) const { return CommandSlot::fromRegister(reg(slotRegister(ElementField::timerCommand, i))); }
CommandSlot ConfigImage::counterCommand(int i) const { return CommandSlot::fromRegister(reg(slotRegister(ElementField::counterCommand, i))); }
CommandSlot ConfigImage::inputCommand(int i, int line) const { return CommandSlot::fromRegister(reg(slotRegister(ElementField::inputCommands, i, line))); }
void ConfigImage::setOutputCommand(int i, CommandSlot s) { setReg(slotRegister(ElementField::outputCommand, i), s.toRegister()); }
void ConfigImage::setTimerCommand(int i, CommandSlot s) { setReg(slotRegister(ElementField::timerCommand, i), s.toRegister()); }
void ConfigImage::setCounterCommand(int i, CommandSlot s) { setReg(slotRegister(ElementField::counterCommand, i), s.toRegister()); }
void ConfigImage::setInputCommand(int i, int line, CommandSlot s) { setReg(slotRegister(ElementField::inputCommands, i, line), s.toRegister()); }
