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

// Digits with at most one point, and the decimal exponent of the first significant
// digit (so that an underflow can be told from an overflow).
struct Mantissa {
    std::string text;
    int digits = 0;
    bool significant = false;
    long long leadExponent = 0;
};

// The mantissa from text[pos]; pos moves past it.
Mantissa readMantissa(std::string_view text, std::size_t& pos)
{
    Mantissa m;
    bool point = false;
    bool significantInFraction = false;
    long long intDigits = 0;
    long long firstSignificant = 0;  // 1-based place of the first non-zero digit
    for (; pos < text.size(); ++pos) {
        const char c = text[pos];
        if (isDigit(c)) {
            ++m.digits;
            if (!point)
                ++intDigits;
            if (c != '0' && !m.significant) {
                m.significant = true;
                significantInFraction = point;
                firstSignificant = point ? m.digits - intDigits : intDigits;
            }
            m.text += c;
        } else if (c == '.' && !point) {
            point = true;
            m.text += c;
        } else {
            break;
        }
    }
    m.leadExponent = significantInFraction ? -firstSignificant : intDigits - firstSignificant;
    return m;
}

// "E", an optional sign and digits from text[pos] (nothing when no "E" follows); pos
// moves past them. False for an "E" without digits.
bool readExponent(std::string_view text, std::size_t& pos, long long& exponent)
{
    exponent = 0;
    if (pos >= text.size() || (text[pos] != 'e' && text[pos] != 'E'))
        return true;
    ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
        negative = text[pos] == '-';
        ++pos;
    }
    int digits = 0;
    for (; pos < text.size() && isDigit(text[pos]); ++pos) {
        ++digits;
        if (exponent < 100000)  // large enough to decide; keeps it from overflowing
            exponent = exponent * 10 + (text[pos] - '0');
    }
    if (negative)
        exponent = -exponent;
    return digits > 0;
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
    const Mantissa mantissa = readMantissa(text, pos);
    if (mantissa.digits == 0)
        return false;
    long long exponent = 0;
    if (!readExponent(text, pos, exponent) || pos != text.size())
        return false;

    double magnitude = 0.0;
    if (mantissa.significant) {
        const std::string number = mantissa.text + "e" + std::to_string(exponent);
        const auto result = std::from_chars(number.data(), number.data() + number.size(), magnitude);
        if (result.ptr != number.data() + number.size())
            return false;
        if (result.ec == std::errc::result_out_of_range) {
            if (mantissa.leadExponent + exponent > 0)
                return false;  // far too large
            magnitude = 0.0;    // far too small: reads as zero
        } else if (result.ec != std::errc()) {
            return false;
        }
    }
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
