/*
 * Checks and converts typed numbers without using the locale. readReal scans the text itself and
 * then rebuilds it for std::from_chars, so the conversion sees only forms the scan has accepted,
 * and `value` is written on success alone. The key filters judge one character at a time: a second
 * point passes decimalKeyFilter, and readReal refuses the finished text.
 */
#include "ui/number_text.h"

#include <charconv>
#include <cmath>
#include <string>
#include <system_error>

namespace {

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

}  // namespace

bool readReal(std::string_view text, float& value)
{
    while (!text.empty() && isBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && isBlank(text.back()))
        text.remove_suffix(1);

    std::size_t pos = 0;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }

    // Mantissa: digits with at most one point. Track the decimal exponent of the
    // first significant digit so that an underflow can be told from an overflow.
    std::string mantissa;
    int digits = 0;
    bool point = false;
    bool significant = false;
    bool significantInFraction = false;
    long long intDigits = 0;
    long long firstSignificant = 0;  // 1-based place of the first non-zero digit
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (isDigit(c)) {
            ++digits;
            if (!point)
                ++intDigits;
            if (c != '0' && !significant) {
                significant = true;
                significantInFraction = point;
                // Place within its own part of the number. In "0.0012" the 1 is the third fraction
                // digit, so leadExponent is -3; in "120" it is the first of three integer digits,
                // so it is 3 - 1 = 2.
                firstSignificant = point ? digits - intDigits : intDigits;
            }
            mantissa += c;
        } else if (c == '.' && !point) {
            point = true;
            mantissa += c;
        } else {
            break;
        }
    }
    // Refuses empty text, a lone sign and a lone point; "5." and ".5" pass.
    if (digits == 0)
        return false;
    // Decimal exponent of the first significant digit, before "E" is applied.
    const long long leadExponent =
        significantInFraction ? -firstSignificant : intDigits - firstSignificant;

    long long exponent = 0;
    if (pos < text.size() && (text[pos] == 'e' || text[pos] == 'E')) {
        ++pos;
        bool expNegative = false;
        if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
            expNegative = text[pos] == '-';
            ++pos;
        }
        int expDigits = 0;
        for (; pos < text.size() && isDigit(text[pos]); ++pos) {
            ++expDigits;
            if (exponent < 100000)  // large enough to decide; keeps it from overflowing
                exponent = exponent * 10 + (text[pos] - '0');
        }
        if (expDigits == 0)
            return false;
        if (expNegative)
            exponent = -exponent;
    }
    if (pos != text.size())
        return false;

    double magnitude = 0.0;
    // A mantissa of zeros skips the conversion, so "0e999" is zero whatever its exponent.
    if (significant) {
        const std::string number = mantissa + "e" + std::to_string(exponent);
        const auto result =
            std::from_chars(number.data(), number.data() + number.size(), magnitude);
        if (result.ptr != number.data() + number.size())
            return false;
        if (result.ec == std::errc::result_out_of_range) {
            // from_chars reports both ends of the range alike, so the sign of the full exponent
            // decides: "1e400" gives 0 + 400 and is refused, "1e-400" gives -400 and reads as
            // zero.
            if (leadExponent + exponent > 0)
                return false;  // far too large
            magnitude = 0.0;    // far too small: reads as zero
        } else if (result.ec != std::errc()) {
            return false;
        }
    }
    // The limit lies just below the largest float, so the cast cannot overflow.
    if (!(magnitude <= maxRealMagnitude))
        return false;
    value = static_cast<float>(negative ? -magnitude : magnitude);
    return true;
}

// Signs and exponent letters are discarded, although readReal accepts them.
char16_t decimalKeyFilter(char16_t c)
{
    if ((c >= u'0' && c <= u'9') || c == 8)
        return c;
    if (c == u'.' || c == u',')
        return u'.';
    return 0;
}

char16_t digitKeyFilter(char16_t c)
{
    if ((c >= u'0' && c <= u'9') || c == 8)
        return c;
    return 0;
}
