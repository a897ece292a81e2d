/*
 * Checks the rules that look for mistakes in a configured program. Most of the work is one table:
 * each row takes a program known to give no findings, breaks one thing in it, and expects exactly
 * one finding with the right severity, rule, place and wording. Other tests cover the order of
 * several findings, the element names in their texts, the fixed rule names and the test for an
 * unconfigured element, on which the missing-target notices rest. Positions use two conventions:
 * element indexes count from 0, while command lines count from 1.
 */
#include "model/program_check.h"

#include <gtest/gtest.h>

#include <bit>
#include <functional>
#include <limits>
#include <string>

namespace {

// The cast is required because narrowing an int to uint8_t inside braces does not compile.
CommandSlot slot(int code, int n) { return CommandSlot{static_cast<uint8_t>(code), n}; }

// A configured program without anything wrong: every referenced element has settings.
ConfigImage cleanProgram()
{
    ConfigImage image;
    // Each reference here needs its target set up: this line starts timer 1, which gets a time
    // below, and the command of timer 1 refers to output 1, which gets a threshold. Removing a
    // setting would add a notice to every table row and break their count of one.
    image.setInputCommand(0, 0, slot(21, 1));
    image.setTimerTime(0, 2.5f);
    image.setTimerCommand(0, slot(11, 1));
    image.setThreshold1(0, 100.0f);
    // Code 91 takes no parameter, and 1 is the value that passes for none; the table shows 8 being
    // reported.
    image.setOutputCommand(0, slot(91, 1));
    image.setInputCommand(0, 1, slot(16, 9));  // a physical level: output 9 needs no program
    image.setInputCommand(0, 2, slot(71, 5));  // a condition on the physical input 5
    // Bit 15 is output 16, the highest one that exists, so it must not be reported as a high bit.
    image.setMaskBit(ElementField::initialStateMask, 15, true);
    return image;
}

struct Case {
    const char* what;
    std::function<void(ConfigImage&)> fault;
    FindingSeverity severity;
    FindingRule rule;
    int kind, index, line;
    const char* field;
    const char* inMessage;  // a piece of the sentence
};

}  // namespace

TEST(ProgramCheck, CleanProgramHasNoFindings)
{
    EXPECT_TRUE(checkProgram(cleanProgram()).empty());
    EXPECT_TRUE(checkProgram(ConfigImage()).empty());
}

TEST(ProgramCheck, EachFaultIsFoundWhereItIs)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Not zero, but below the normal range; its bit pattern 0x00000001 is what the message must
    // quote.
    const float tiny = std::numeric_limits<float>::denorm_min();
    // Rows also show that one fault gives one finding: timer 17 is out of range and is not
    // reported again as an unconfigured target. In the mask row 0x00018000 holds bit 15, which is
    // output 16 and allowed, and bit 16, so the message names only 0x00010000. For masks the index
    // is the mask's position, 2 for the direction mask.
    const Case cases[] = {
        {"unknown code on an input line", [](ConfigImage& m) { m.setInputCommand(2, 3, slot(20, 1)); },
         FindingSeverity::error, FindingRule::unknownCode, ekInput, 2, 4, "line4", "Код команды 20 неизвестен"},
        {"unknown code in a counter", [](ConfigImage& m) { m.setCounterCommand(7, slot(255, 4)); },
         FindingSeverity::error, FindingRule::unknownCode, ekCounter, 7, 1, "command", "255"},
        {"timer number beyond 16", [](ConfigImage& m) { m.setOutputCommand(3, slot(21, 17)); },
         FindingSeverity::error, FindingRule::parameterRange, ekOutput, 3, 1, "command", "больше допустимого 16"},
        {"filter depth beyond 5", [](ConfigImage& m) { m.setInputCommand(0, 5, slot(93, 99)); },
         FindingSeverity::error, FindingRule::parameterRange, ekInput, 0, 6, "line6", "N=99"},
        {"a parameter on a command without one", [](ConfigImage& m) { m.setTimerCommand(1, slot(91, 8)); },
         FindingSeverity::error, FindingRule::parameterRange, ekTimer, 1, 1, "command", "не имеет параметра"},
        {"NaN threshold", [=](ConfigImage& m) { m.setThreshold2(5, nan); },
         FindingSeverity::error, FindingRule::nonFinite, ekOutput, 5, 0, "threshold2", "Порог2"},
        {"infinite timer time", [=](ConfigImage& m) { m.setTimerTime(15, -inf); },
         FindingSeverity::error, FindingRule::nonFinite, ekTimer, 15, 0, "time", "-INF"},
        {"denormal correction", [=](ConfigImage& m) { m.setCorrection(0, tiny); },
         FindingSeverity::notice, FindingRule::denormal, ekOutput, 0, 0, "correction", "00000001"},
        {"start of a timer that is not configured", [](ConfigImage& m) { m.setInputCommand(1, 0, slot(21, 9)); },
         FindingSeverity::notice, FindingRule::unconfiguredTarget, ekInput, 1, 1, "line1", "таймер 9"},
        {"stop of an unconfigured counter", [](ConfigImage& m) { m.setTimerCommand(0, slot(32, 8)); },
         FindingSeverity::notice, FindingRule::unconfiguredTarget, ekTimer, 0, 1, "command", "счетчик 8"},
        {"bit above output 16", [](ConfigImage& m) { m.setMask(ElementField::directionMask, 0x00018000u); },
         FindingSeverity::notice, FindingRule::maskHighBits, findingMasksKind, 2, 0, "directionMask", "выше выхода 16 (0x00010000)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh copy for each row, so faults do not add up.
        ConfigImage image = cleanProgram();
        c.fault(image);
        const std::vector<Finding> findings = checkProgram(image);
        // Must be an ASSERT: with an empty list the access to the first finding below would be out
        // of bounds.
        ASSERT_EQ(findings.size(), 1u);
        const Finding& f = findings[0];
        EXPECT_EQ(f.severity, c.severity);
        EXPECT_EQ(f.rule, c.rule);
        EXPECT_EQ(f.kind, c.kind);
        EXPECT_EQ(f.index, c.index);
        EXPECT_EQ(f.line, c.line);
        EXPECT_EQ(f.field, c.field);
        EXPECT_NE(f.message.find(c.inMessage), std::string::npos) << f.message;
        // The single finding decides the answer, so a lone notice must not count as an error.
        EXPECT_EQ(hasErrors(findings), c.severity == FindingSeverity::error);
    }
}

TEST(ProgramCheck, FindingsComeInTabOrderAndNameTheElements)
{
    ConfigImage image = cleanProgram();
    // Faults are put in as counter, input 24, input 5, the reverse of the expected result, so the
    // order can only come from the check itself.
    image.setCounterCommand(0, slot(20, 1));
    image.setInputCommand(23, 0, slot(1, 25));
    image.setInputCommand(4, 0, slot(21, 12));
    ElementNames names;
    // Timer 12 gets a name but no settings, so it is still reported as unconfigured, now with the
    // name in the message.
    names.setName(ekTimer, 11, "Сушка");
    names.setName(ekInput, 4, "Кнопка");
    const std::vector<Finding> findings = checkProgram(image, names);
    ASSERT_EQ(findings.size(), 3u);
    EXPECT_EQ(findings[0].index, 4);
    EXPECT_EQ(findings[1].index, 23);
    EXPECT_EQ(findings[2].kind, ekCounter);
    EXPECT_NE(findings[0].message.find("таймер 12 «Сушка»"), std::string::npos) << findings[0].message;
    // rfind with position 0 can match only at the start, so this tests the prefix: severity,
    // element with its name, then the line.
    EXPECT_EQ(findingText(findings[0], names).rfind("Замечание — вход 5 «Кнопка», строка 1: ", 0), 0u);
    EXPECT_EQ(findingText(findings[2], names).rfind("Ошибка — счетчик 1: ", 0), 0u);
}

TEST(ProgramCheck, RuleNamesAreTheInterchangeNames)
{
    // Literal strings are pinned here, so rewording one fails the test even if the enum stays the
    // same.
    EXPECT_STREQ(findingRuleName(FindingRule::unknownCode), "unknown-code");
    EXPECT_STREQ(findingRuleName(FindingRule::parameterRange), "parameter-range");
    EXPECT_STREQ(findingRuleName(FindingRule::nonFinite), "non-finite");
    EXPECT_STREQ(findingRuleName(FindingRule::denormal), "denormal");
    EXPECT_STREQ(findingRuleName(FindingRule::unconfiguredTarget), "unconfigured-target");
    EXPECT_STREQ(findingRuleName(FindingRule::maskHighBits), "mask-high-bits");
    EXPECT_STREQ(findingSeverityName(FindingSeverity::notice), "notice");
}

TEST(ProgramCheck, AnyFieldConfiguresAnElement)
{
    ConfigImage image;
    EXPECT_TRUE(isUnconfigured(image, ekOutput, 4));
    // The flag lives in a mask shared by all outputs, so only bit 4 may count for output index 4;
    // its neighbour 5 must stay unconfigured.
    image.setMaskBit(ElementField::dosingModeMask, 4, true);
    EXPECT_FALSE(isUnconfigured(image, ekOutput, 4));
    EXPECT_TRUE(isUnconfigured(image, ekOutput, 5));
    image.setCounterValue(2, -1);
    EXPECT_FALSE(isUnconfigured(image, ekCounter, 2));
    // Uses the last of the six lines, so a check that looked only at the first would fail.
    image.setInputCommand(6, 5, slot(91, 1));
    EXPECT_FALSE(isUnconfigured(image, ekInput, 6));
}
