// Number texts of the element editors: reading a real written with "." and the
// key filters of the value boxes. Plain C++, independent of any locale.
#pragma once

#include <string_view>

// Largest magnitude a value box accepts.
constexpr double maxRealMagnitude = 3.4e38;

// Reads text as a decimal real: optional blanks around an optional sign, digits
// with at most one "." (at least one digit), and an optional exponent ("E" or "e",
// optional sign, digits). The separator is "." whatever the locale; "INF", "NAN",
// "," and hexadecimal forms are refused, as is a magnitude above maxRealMagnitude.
// On success value is the number rounded to single precision.
bool readReal(std::string_view text, float& value);

// Key filters of the value boxes: the character to insert for a typed character,
// or 0 to discard it. Backspace (8) passes.
// Decimal filter: digits pass, "." and "," become ".".
char16_t decimalKeyFilter(char16_t c);
// Digit filter: digits only.
char16_t digitKeyFilter(char16_t c);
