// The fields of one element, by name, with the registers that hold them: the one
// table behind the element clipboard, the command line's diff, JSON and CSV.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/config_image.h"
#include "model/hex_text.h"

enum class FieldType { real, flag, counter, command };

struct ElementFieldRef {
    std::string name;  // "threshold1", "initialState", "time", "value", "command", "line1".."line6"
    FieldType type;
    int reg;           // first image register (a real spans reg and reg + 1)
    uint16_t bit = 0;  // flag: the bit of the mask's low register
};

// Fields of element i of kind, in the order the element editors show them.
std::vector<ElementFieldRef> elementFields(int kind, int i);

// The three masks by their field names, for bits 16-31 that belong to no output.
struct MaskRef {
    const char* name;  // "initialStateMask", ...
    ElementField field;
    int reg;
    const char* title;       // as the output editor names it: "Начальное состояние", ...
    const char* setMeaning;  // what an output's bit 1 means: "активное", ...
};
const std::vector<MaskRef>& maskFields();

// The field's value: the 32-bit pattern of a real, 0 or 1 for a flag, the register of a
// counter or a command slot. Setting a flag changes only its bit.
uint32_t fieldValue(const ConfigImage& image, const ElementFieldRef& field);
void setFieldValue(ConfigImage& image, const ElementFieldRef& field, uint32_t value);

// The field's raw contents: 8 hexadecimal digits for a real (IEEE pattern), "0"/"1" for a flag,
// 4 hexadecimal digits for a counter or a command slot.
std::string rawFieldText(const ConfigImage& image, const ElementFieldRef& field);
bool sameField(const ConfigImage& a, const ConfigImage& b, const ElementFieldRef& field);

// Shortest decimal text that reads back as the same float; "NaN", "-NaN", "Infinity", "-Infinity".
std::string exactRealText(float value);
