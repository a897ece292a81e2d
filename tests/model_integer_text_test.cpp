// The one strict integer reader: each form against the texts the three callers meet.
#include "model/integer_text.h"

#include <gtest/gtest.h>

#include <climits>

// Runs each text through the reader with one form and checks both the result and what happens to
// the output value.
TEST(IntegerText, FormsSignsAndRange)
{
    struct Case {
        const char* text;
        IntegerForms forms;
        bool ok;
        int value;
    };
    const IntegerForms dec = IntegerForms::decimal;
    const IntegerForms hex = IntegerForms::hex;
    const IntegerForms dollar = IntegerForms::hexOrDollar;
    // The negative end needs its own range check: 2147483648 is refused, yet the same magnitude
    // with a minus is INT_MIN. A sign goes before the prefix, so "-0x10" is -16 and "0x-5" is
    // refused. Digits must follow the prefix, "1F" without one is no number even in the hex form,
    // and "$" counts only where the form allows it.
    const Case cases[] = {
        // Decimal, signs.
        {"0", dec, true, 0},
        {"8", dec, true, 8},
        {"+8", dec, true, 8},
        {"-8", dec, true, -8},
        {"007", dec, true, 7},
        {"+-8", dec, false, 0},
        {"--8", dec, false, 0},
        {"+", dec, false, 0},
        {"-", dec, false, 0},
        {"", dec, false, 0},
        {" 8", dec, false, 0},
        {"8 ", dec, false, 0},
        {"1,5", dec, false, 0},
        {"\xD9\xA3", dec, false, 0},  // an Arabic-Indic three: digits are ASCII only
        // The ends of int.
        {"2147483647", dec, true, INT_MAX},
        {"-2147483648", dec, true, INT_MIN},
        {"2147483648", dec, false, 0},
        {"-2147483649", dec, false, 0},
        {"99999999999999999999999", dec, false, 0},
        // Hexadecimal only where the form takes it.
        {"0x1F", dec, false, 0},
        {"0x1F", hex, true, 31},
        {"0X1f", hex, true, 31},
        {"-0x10", hex, true, -16},
        {"0x", hex, false, 0},
        {"0x-5", hex, false, 0},
        {"1F", hex, false, 0},
        {"0x7FFFFFFF", hex, true, INT_MAX},
        {"-0x80000000", hex, true, INT_MIN},
        {"0x80000000", hex, false, 0},
        {"$1F", hex, false, 0},
        {"$1F", dollar, true, 31},
        {"-$10", dollar, true, -16},
        {"$", dollar, false, 0},
        {"0xff", dollar, true, 255},
        {"$0x1", dollar, false, 0},
    };
    for (const Case& c : cases) {
        // No row expects 12345, so finding it afterwards shows that the reader wrote nothing.
        int value = 12345;
        EXPECT_EQ(readInteger(c.text, value, c.forms), c.ok) << '"' << c.text << '"';
        EXPECT_EQ(value, c.ok ? c.value : 12345) << '"' << c.text << "\": a refused text leaves the value";
    }
}
