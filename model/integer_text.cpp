/*
 * Reads an int in strict stages: the sign, then a base prefix, then digits up to the end of the
 * text. Writing to value only after the last check keeps the caller's number on failure.
 */
#include "model/integer_text.h"

#include <climits>

namespace {

// The digit's value in base, or -1 when c is no digit of it.
int digitValue(char c, int base)
{
    int d = -1;
    if (c >= '0' && c <= '9')
        d = c - '0';
    else if (c >= 'a' && c <= 'f')
        d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F')
        d = c - 'A' + 10;
    return d < base ? d : -1;
}

}  // namespace

bool readInteger(std::string_view text, int& value, IntegerForms forms)
{
    const bool negative = !text.empty() && text.front() == '-';
    if (!text.empty() && (text.front() == '+' || text.front() == '-'))
        text.remove_prefix(1);
    int base = 10;
    // The sign is already gone, so "-0x10" gives -16; a bare "0x" leaves nothing and fails below.
    if (forms != IntegerForms::decimal && text.size() >= 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        base = 16;
        text.remove_prefix(2);
    } else if (forms == IntegerForms::hexOrDollar && !text.empty() && text.front() == '$') {
        base = 16;
        text.remove_prefix(1);
    }
    if (text.empty())
        return false;
    // The magnitude may reach one past INT_MAX: the most negative int.
    constexpr long long largest = static_cast<long long>(INT_MAX) + 1;
    long long magnitude = 0;
    for (const char c : text) {
        const int d = digitValue(c, base);
        if (d < 0)
            return false;
        magnitude = magnitude * base + d;
        // Checked after each digit, so magnitude enters the next multiplication at 2147483648 at
        // most and long long cannot overflow.
        if (magnitude > largest)
            return false;
    }
    // "-2147483648" passes, "2147483648" does not.
    if (!negative && magnitude == largest)
        return false;
    value = static_cast<int>(negative ? -magnitude : magnitude);
    return true;
}
