/*
 * Checks how the commands stored in a configuration image are turned into a list of references
 * from one element to another, and how that list is filtered and put into words. One fixture
 * program feeds the extraction, filter and text tests, and the hand-made table fixes both the
 * content and the order of its list, so later tests can pick entries by position. The final test
 * ties the command catalogue to the same parameter roles, because a role decides which kind of
 * element a command's number N points at.
 */
#include "model/cross_reference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/command_catalogue.h"

namespace {

// The cast is required: putting a non-constant int into the uint8_t code inside braces is a
// narrowing error.
CommandSlot slot(int code, int n) { return CommandSlot{static_cast<uint8_t>(code), n}; }

// A small plant: input 3 starts timer 5 on line 2, timer 5 starts output 2, output 2 starts
// the terminal at address 7, counter 8 counts itself down, input 1 holds an unknown code,
// a timer number beyond the timers and a reset.
ConfigImage plant()
{
    // Setters take zero-based indexes, while N counts from one. Input index 2 with N = 5 therefore
    // means input 3 acting on timer 5, whose index is 4.
    ConfigImage image;
    image.setInputCommand(0, 0, slot(20, 3));   // unknown code: no reference
    image.setInputCommand(0, 2, slot(21, 17));  // N beyond the 16 timers: no target
    image.setInputCommand(0, 5, slot(91, 1));
    image.setInputCommand(2, 1, slot(21, 5));
    image.setInputCommand(2, 3, slot(72, 24));
    image.setOutputCommand(1, slot(41, 7));
    image.setTimerCommand(4, slot(11, 2));
    image.setCounterCommand(7, slot(36, 8));
    image.setCounterCommand(0, slot(52, 3));
    return image;
}

// fromIndex and targetIndex count from zero, line and n from one. A targetKind and targetIndex of
// -1 mean that the command points at no element of this program, either because its role is not an
// element kind or because N is too large.
struct Expected {
    int fromKind, fromIndex, line, code, n;
    ParameterRole role;
    int targetKind, targetIndex;
};

}  // namespace

TEST(CrossReference, FixtureProgramMatchesHandMadeTable)
{
    // Written out by hand from the fixture above, in tab order.
    const Expected table[] = {
        {ekInput, 0, 3, 21, 17, ParameterRole::timer, -1, -1},
        {ekInput, 0, 6, 91, 1, ParameterRole::none, -1, -1},
        {ekInput, 2, 2, 21, 5, ParameterRole::timer, ekTimer, 4},
        {ekInput, 2, 4, 72, 24, ParameterRole::input, ekInput, 23},
        {ekOutput, 1, 1, 41, 7, ParameterRole::networkAddress, -1, -1},
        {ekTimer, 4, 1, 11, 2, ParameterRole::output, ekOutput, 1},
        {ekCounter, 0, 1, 52, 3, ParameterRole::component, -1, -1},
        {ekCounter, 7, 1, 36, 8, ParameterRole::counter, ekCounter, 7},
    };
    std::vector<CommandReference> expected;
    for (const Expected& e : table)
        expected.push_back({e.fromKind, e.fromIndex, e.line, e.code, e.n, e.role, e.targetKind, e.targetIndex});
    EXPECT_EQ(crossReferences(plant()), expected);
}

TEST(CrossReference, EmptyProgramHasNone)
{
    // A fresh image decodes to code 0 in its command slots, and code 0 must not be listed as a
    // reference.
    EXPECT_TRUE(crossReferences(ConfigImage()).empty());
}

TEST(CrossReference, FromAndToSelectOneElement)
{
    const std::vector<CommandReference> all = crossReferences(plant());
    const std::vector<CommandReference> toTimer5 = referencesTo(all, ekTimer, 4);
    // ASSERT stops the test here, since the lines below index into the vector.
    ASSERT_EQ(toTimer5.size(), 1u);
    EXPECT_EQ(toTimer5[0].fromKind, ekInput);
    EXPECT_EQ(toTimer5[0].fromIndex, 2);
    EXPECT_EQ(toTimer5[0].line, 2);

    const std::vector<CommandReference> fromInput3 = referencesFrom(all, ekInput, 2);
    ASSERT_EQ(fromInput3.size(), 2u);
    EXPECT_EQ(fromInput3[0].code, 21);
    EXPECT_EQ(fromInput3[1].code, 72);

    // Counter 8 refers to itself: it is both.
    EXPECT_EQ(referencesFrom(all, ekCounter, 7), referencesTo(all, ekCounter, 7));
    EXPECT_TRUE(referencesTo(all, ekTimer, 0).empty());
}

TEST(CrossReference, TextsNameElementsAndOtherNumbers)
{
    ElementNames names;
    names.setName(ekInput, 2, "Кнопка пуска");
    names.setName(ekTimer, 4, "Выдержка");
    const std::vector<CommandReference> all = crossReferences(plant());
    // The at member is a position in the list fixed by the hand-made table above; adding a command
    // to the fixture can shift these numbers.
    struct Case { const char* what; std::size_t at; const char* from; const char* command; const char* target; };
    const Case cases[] = {
        {"element with names on both ends", 2, "вход 3 «Кнопка пуска», строка 2", "Пуск Таймера (21) 5",
         "таймер 5 «Выдержка»"},
        {"network address", 4, "выход 2", "Пуск Устройства (41) 7", "сетевой адрес 7"},
        {"component", 6, "счетчик 1", "Обнулить компонент (52) 3", "компонент 3"},
        {"no parameter", 1, "вход 1, строка 6", "Общий СБРОС (91)", "—"},
        {"N beyond the elements", 0, "вход 1, строка 3", "Пуск Таймера (21) 17", "таймер 17"},
    };
    // The last case keeps the word for timer and its number 17 although no such element exists, so
    // the text comes from the role and N, not from a target.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReferenceTexts texts = referenceTexts(all.at(c.at), names);
        EXPECT_EQ(texts.from, c.from);
        EXPECT_EQ(texts.command, c.command);
        EXPECT_EQ(texts.target, c.target);
    }
}

TEST(CommandCatalogue, ParameterSelectsByGroup)
{
    struct Case { const char* group; std::vector<int> codes; ParameterRole role; };
    const Case cases[] = {
        {"inputs and input conditions", {1, 2, 3, 4, 71, 72}, ParameterRole::input},
        {"outputs, output conditions and correction",
         {11, 12, 13, 14, 15, 16, 17, 18, 19, 73, 74, 81, 82, 83, 84, 85, 86, 87}, ParameterRole::output},
        {"timers", {21, 22, 23, 24, 25}, ParameterRole::timer},
        {"counters", {31, 32, 33, 34, 35, 36}, ParameterRole::counter},
        {"other terminals", {41, 42, 48, 49}, ParameterRole::networkAddress},
        {"components", {52, 53, 61, 62}, ParameterRole::component},
        {"error shown", {55}, ParameterRole::errorNumber},
        {"shift", {67}, ParameterRole::cellShift},
        {"recipe", {92}, ParameterRole::recipe},
        {"filter", {93}, ParameterRole::filterDepth},
        {"no parameter", {0, 51, 54, 56, 58, 63, 64, 65, 66, 88, 91}, ParameterRole::none},
    };
    int covered = 0;
    for (const Case& c : cases)
        for (int code : c.codes) {
            SCOPED_TRACE(std::string(c.group) + ", code " + std::to_string(code));
            const int index = indexOfCode(code);
            // Entry 0 belongs to code 0. Another listed code that maps to 0 is missing from the
            // catalogue, and going on would check the wrong entry.
            ASSERT_TRUE(index != 0 || code == 0);
            EXPECT_EQ(entryAt(index).selects, c.role);
            // A command with a parameter selects something, one without selects nothing.
            EXPECT_EQ(takesParameter(index), c.role != ParameterRole::none);
            // An element's number never goes beyond that kind's elements.
            const int kind = elementKindOf(c.role);
            // Roles such as a network address or a filter depth have no element kind, so their
            // limits are not compared with a row count.
            if (kind >= 0) {
                EXPECT_EQ(entryAt(index).maxParameter, rowCount(kind));
            }
            ++covered;
        }
    // The groups hold 6 + 18 + 5 + 6 + 4 + 4 + 1 + 1 + 1 + 1 + 11 = 58 codes. A new catalogue
    // entry makes this fail until its code is put in a group.
    EXPECT_EQ(covered, commandEntryCount);  // every entry is in the table above exactly once
}
