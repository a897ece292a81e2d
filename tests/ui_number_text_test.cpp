/*
 * Pins down how typed text becomes a float, how a float becomes display text, and which keystrokes
 * pass the two input filters. Table-driven cases run through readReal, formatReal and the filters,
 * which are called as plain functions with no window. Failure messages carry the offending text or
 * key code, so a broken row can be found.
 */
#include "ui/number_text.h"

#include <cmath>
#include <gtest/gtest.h>

#include "model/summaries.h"

TEST(NumberText, ReadsDecimalRealsWithAPoint)
{
    struct Case {
        const char* text;
        float value;
    };
    // The limit applies to the value, not the exponent: 0.34e39 and 34000e34 both equal 3.4e38 and
    // pass. Underflow such as 1e-400 reads as zero.
    const Case cases[] = {
        {"0", 0.0f},          {"12.5", 12.5f},       {"-0.5", -0.5f},      {"+3", 3.0f},
        {".5", 0.5f},         {"5.", 5.0f},          {"000012", 12.0f},    {" 7 ", 7.0f},
        {"0.1", 0.1f},        {"123456.78", 123456.78f},
        {"1E7", 1e7f},        {"1.234568E7", 1.234568e7f}, {"1E-5", 1e-5f}, {"2e-5", 2e-5f},
        {"-1.5e+2", -150.0f}, {"3.4e38", 3.4e38f},   {"-3.4E38", -3.4e38f},
        {"0.34e39", 3.4e38f}, {"34000e34", 3.4e38f},
        {"1e-400", 0.0f},     {"0.0001e-99999", 0.0f}, {"0e999999", 0.0f},
    };
    for (const Case& c : cases) {
        float v = -999.0f;
        EXPECT_TRUE(readReal(c.text, v)) << c.text;
        EXPECT_EQ(v, c.value) << c.text;
    }
}

TEST(NumberText, RefusesWhatIsNotANumberOrTooLarge)
{
    // 3.40001e38 would still fit a float, so the accepted range ends just above 3.4e38.
    for (const char* text : {"", " ", ".", "-", "+", "1.2.3", "2,5", "1e", "1e+", "e5", "--1", "1 2",
                             "1e5.5", "abc", "0x10", "INF", "-INF", "NAN", "inf", "nan", "infinity",
                             "3.5e38", "3.40001e38", "-3.41e38", "1e39", "1e400", "12345678901234567890e30",
                             "1$", "١"}) {
        // A refused text must leave the caller's value untouched.
        float v = 42.0f;
        EXPECT_FALSE(readReal(text, v)) << text;
        EXPECT_EQ(v, 42.0f) << text;
    }
}

TEST(NumberText, ReadsBackWhatTheDisplayShows)
{
    for (float x : {0.0f, 0.1f, 12.5f, -0.5f, 1e7f, 9999999.0f, 1e-5f, 1.0f / 3.0f, 123456.8f, -2.5e-20f,
                    3.3e38f, 1e-3f}) {
        const std::string shown = formatReal(x);
        float v = 0;
        ASSERT_TRUE(readReal(shown, v)) << shown;
        // Texts are compared because display rounding may lose digits, as with 1/3.
        EXPECT_EQ(formatReal(v), shown);
    }
}

TEST(NumberText, KeyFilters)
{
    struct Case {
        char16_t typed;
        char16_t decimal;
        char16_t digit;
    };
    // Zero means the key is dropped; a comma becomes a point.
    const Case cases[] = {
        {u'0', u'0', u'0'}, {u'9', u'9', u'9'}, {8, 8, 8},      {u'.', u'.', 0}, {u',', u'.', 0},
        {u'-', 0, 0},       {u'+', 0, 0},       {u'e', 0, 0},   {u'E', 0, 0},    {u' ', 0, 0},
        {u'\r', 0, 0},      {0x16, 0, 0},       {u'ю', 0, 0},   {u'٣', 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(decimalKeyFilter(c.typed), c.decimal) << int(c.typed);
        EXPECT_EQ(digitKeyFilter(c.typed), c.digit) << int(c.typed);
    }
}
