/*
 * Describes an element as a list of fields, each with a name, a type, a register and, for flags, a
 * bit, and then reads, writes, compares and prints a field from that description alone. Callers
 * take the references from elementFields and pass them on with an image; a reference is not tied
 * to one image, which lets sameField apply it to two. Values travel as raw uint32_t bits whatever
 * the type.
 */
#include "model/element_fields.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

std::vector<ElementFieldRef> elementFields(int kind, int i)
{
    // An index outside the kind yields an empty list, so a loop over the fields does nothing.
    if (i < 0 || i >= rowCount(kind))
        return {};
    switch (kind) {
    case ekInput: {
        std::vector<ElementFieldRef> fields;
        const int first = registerOfElement(ElementField::inputCommands, i);
        for (int line = 0; line < inputCommandLines; ++line)
            fields.push_back({"line" + std::to_string(line + 1), FieldType::command, first + line});
        return fields;
    }
    case ekOutput: {
        // Bit i of a mask: in its first register while i is below registerBits.
        const int flagRegister = i / registerBits;
        // Output 10 gets bit 0x0400 of the mask's first register. Masks are stored low word first,
        // so this is the bit that ConfigImage::maskBit reads.
        const auto bit = static_cast<uint16_t>(1u << (i % registerBits));
        return {
            {"threshold1", FieldType::real, registerOfElement(ElementField::threshold1, i)},
            {"threshold2", FieldType::real, registerOfElement(ElementField::threshold2, i)},
            {"correction", FieldType::real, registerOfElement(ElementField::correction, i)},
            {"initialState", FieldType::flag, registerOfElement(ElementField::initialStateMask, i) + flagRegister, bit},
            {"dosingMode", FieldType::flag, registerOfElement(ElementField::dosingModeMask, i) + flagRegister, bit},
            {"direction", FieldType::flag, registerOfElement(ElementField::directionMask, i) + flagRegister, bit},
            {"command", FieldType::command, registerOfElement(ElementField::outputCommand, i)},
        };
    }
    case ekTimer:
        return {
            {"time", FieldType::real, registerOfElement(ElementField::timerTime, i)},
            {"command", FieldType::command, registerOfElement(ElementField::timerCommand, i)},
        };
    case ekCounter:
        return {
            {"value", FieldType::counter, registerOfElement(ElementField::counterValue, i)},
            {"command", FieldType::command, registerOfElement(ElementField::counterCommand, i)},
        };
    default:
        return {};
    }
}

const std::vector<MaskRef>& maskFields()
{
    // Built on the first call and kept until the program ends, so the returned reference stays
    // valid.
    static const std::vector<MaskRef> masks = {
        {"initialStateMask", ElementField::initialStateMask, registerOfElement(ElementField::initialStateMask, 0),
         "Начальное состояние", "активное"},
        {"dosingModeMask", ElementField::dosingModeMask, registerOfElement(ElementField::dosingModeMask, 0),
         "Режим дозирования", "относительный"},
        {"directionMask", ElementField::directionMask, registerOfElement(ElementField::directionMask, 0),
         "Направление", "разгрузка"},
    };
    return masks;
}

namespace {

// Low word first, the same order as ConfigImage uses for its pairs.
uint32_t pairBits(const ConfigImage& image, int reg)
{
    return static_cast<uint32_t>(image.reg(reg)) | (static_cast<uint32_t>(image.reg(reg + 1)) << 16);
}

}  // namespace

uint32_t fieldValue(const ConfigImage& image, const ElementFieldRef& field)
{
    switch (field.type) {
    case FieldType::real:
        return pairBits(image, field.reg);
    case FieldType::flag:
        return (image.reg(field.reg) & field.bit) ? 1 : 0;
    case FieldType::counter:
    case FieldType::command:
        // Zero-extended: a counter of -1 comes back as 65535, so a caller wanting the signed value
        // must convert it to int16_t.
        return image.reg(field.reg);
    }
    return 0;
}

void setFieldValue(ConfigImage& image, const ElementFieldRef& field, uint32_t value)
{
    switch (field.type) {
    case FieldType::real:
        image.setReg(field.reg, static_cast<uint16_t>(value & 0xFFFF));
        image.setReg(field.reg + 1, static_cast<uint16_t>(value >> 16));
        break;
    case FieldType::flag: {
        const uint16_t reg = image.reg(field.reg);
        // The register also holds the flags of other outputs, so only field.bit may change. Any
        // nonzero value switches the flag on.
        image.setReg(field.reg, static_cast<uint16_t>(value != 0 ? (reg | field.bit) : (reg & ~field.bit)));
        break;
    }
    case FieldType::counter:
    case FieldType::command:
        // Only the low 16 bits are kept, so a counter value sign-extended to 32 bits is stored
        // correctly.
        image.setReg(field.reg, static_cast<uint16_t>(value));
        break;
    }
}

std::string rawFieldText(const ConfigImage& image, const ElementFieldRef& field)
{
    const uint32_t value = fieldValue(image, field);
    switch (field.type) {
    case FieldType::real:
        return hex8(value);
    case FieldType::flag:
        return value != 0 ? "1" : "0";
    case FieldType::counter:
    case FieldType::command:
        return hex4(static_cast<uint16_t>(value));
    }
    return {};
}

bool sameField(const ConfigImage& a, const ConfigImage& b, const ElementFieldRef& field)
{
    // Compares bits, not numbers: 0.0 and -0.0 differ, while two NaNs with the same pattern are
    // equal, which a float comparison would deny.
    return fieldValue(a, field) == fieldValue(b, field);
}

std::string exactRealText(float value)
{
    // NaN and infinity are handled before to_chars, which has its own spellings for them. The sign
    // of a NaN needs signbit, because every ordering comparison with NaN is false.
    if (std::isnan(value))
        return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    std::array<char, 64> buffer{};
    // Without a format or precision, to_chars writes the shortest text that parses back to the
    // same float: 0.1f gives "0.1". It adds no terminating zero, so the string's end comes from
    // result.ptr; 64 characters are more than a float needs here.
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}
