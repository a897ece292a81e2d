// Whole numbers read from text: the one strict integer reader behind the settings
// file, the command line and the editors' boxes. Plain C++, independent of any locale.
#pragma once

#include <string_view>

// The forms a number may take besides an optional sign ("+" or "-") and decimal digits.
enum class IntegerForms {
    decimal,      // "-12" only: the command line
    hex,          // also "0x" (or "0X") and hexadecimal digits after the sign: the settings file
    hexOrDollar,  // also "$" and hexadecimal digits: the editors' boxes
};

// Reads the whole of text as an int: one optional sign, then at least one digit of
// one of `forms`, within int's range; blanks, a second sign or any other character
// make it no number. False, with value left as it was, when the text is none.
bool readInteger(std::string_view text, int& value, IntegerForms forms = IntegerForms::decimal);
