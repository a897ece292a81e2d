#include "model/element_fields.h"

#include <array>
#include <bit>
#include <charconv>
#include <cmath>

std::vector<ElementFieldRef> elementFields(int kind, int i)
{
    if (i < 0 || i >= rowCount(kind))
        return {};
    switch (kind) {
    case ekInput: {
        std::vector<ElementFieldRef> fields;
        const int first = registerOfElement(ElementField::inputCommands, i);
        for (int line = 0; line < 6; ++line)
            fields.push_back({"line" + std::to_string(line + 1), FieldType::command, first + line});
        return fields;
    }
    case ekOutput: {
        const auto bit = static_cast<uint16_t>(1u << i);
        return {
            {"threshold1", FieldType::real, registerOfElement(ElementField::threshold1, i)},
            {"threshold2", FieldType::real, registerOfElement(ElementField::threshold2, i)},
            {"correction", FieldType::real, registerOfElement(ElementField::correction, i)},
            {"initialState", FieldType::flag, registerOfElement(ElementField::initialStateMask, i), bit},
            {"dosingMode", FieldType::flag, registerOfElement(ElementField::dosingModeMask, i), bit},
            {"direction", FieldType::flag, registerOfElement(ElementField::directionMask, i), bit},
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
    static const std::vector<MaskRef> masks = {
        {"initialStateMask", ElementField::initialStateMask, registerOfElement(ElementField::initialStateMask, 0)},
        {"dosingModeMask", ElementField::dosingModeMask, registerOfElement(ElementField::dosingModeMask, 0)},
        {"directionMask", ElementField::directionMask, registerOfElement(ElementField::directionMask, 0)},
    };
    return masks;
}

std::string hex4(uint16_t value)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text(4, '0');
    for (int k = 3; k >= 0; --k, value >>= 4)
        text[k] = digits[value & 0xF];
    return text;
}

std::string hex8(uint32_t value)
{
    return hex4(static_cast<uint16_t>(value >> 16)) + hex4(static_cast<uint16_t>(value & 0xFFFF));
}

namespace {

uint32_t pairBits(const ConfigImage& image, int reg)
{
    return static_cast<uint32_t>(image.reg(reg)) | (static_cast<uint32_t>(image.reg(reg + 1)) << 16);
}

}  // namespace

std::string rawFieldText(const ConfigImage& image, const ElementFieldRef& field)
{
    switch (field.type) {
    case FieldType::real:
        return hex8(pairBits(image, field.reg));
    case FieldType::flag:
        return (image.reg(field.reg) & field.bit) ? "1" : "0";
    case FieldType::counter:
    case FieldType::command:
        return hex4(image.reg(field.reg));
    }
    return {};
}

bool sameField(const ConfigImage& a, const ConfigImage& b, const ElementFieldRef& field)
{
    switch (field.type) {
    case FieldType::real:
        return pairBits(a, field.reg) == pairBits(b, field.reg);
    case FieldType::flag:
        return ((a.reg(field.reg) ^ b.reg(field.reg)) & field.bit) == 0;
    case FieldType::counter:
    case FieldType::command:
        return a.reg(field.reg) == b.reg(field.reg);
    }
    return true;
}

std::string exactRealText(float value)
{
    if (std::isnan(value))
        return std::signbit(value) ? "-NaN" : "NaN";
    if (std::isinf(value))
        return value < 0 ? "-Infinity" : "Infinity";
    std::array<char, 64> buffer{};
    const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value);
    return std::string(buffer.data(), result.ptr);
}
