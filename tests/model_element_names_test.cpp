/*
 * Covers the store that keeps a name and a note per program element, addressed by kind and
 * zero-based index, and the helpers that turn kinds and elements into text. Positions outside the
 * program are ignored on writing and give an empty name on reading, without an assertion.
 */
#include "model/element_names.h"

#include <gtest/gtest.h>

TEST(ElementNames, EveryElementHasItsOwnName)
{
    ElementNames names;
    EXPECT_TRUE(names.empty());
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            names.set(kind, i, {std::to_string(kind) + "/" + std::to_string(i), "note"});
    // Reading starts after the last write, so two elements sharing a place would show: the later
    // text would have replaced the earlier one.
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            EXPECT_EQ(names.name(kind, i), std::to_string(kind) + "/" + std::to_string(i));
}

TEST(ElementNames, OutsideTheProgramIsIgnored)
{
    ElementNames names;
    names.setName(ekCounter, 8, "x");
    names.setName(4, 0, "x");
    names.setName(ekInput, -1, "x");
    EXPECT_TRUE(names.empty());
    EXPECT_EQ(names.name(ekCounter, 8), "");
}

TEST(ElementNames, NotesAloneAreNotNames)
{
    ElementNames names;
    names.set(ekOutput, 3, {"", "ручной режим"});
    EXPECT_FALSE(names.empty());
    // A stored note counts for empty() but not for anyName(), so the two calls cannot replace each
    // other.
    EXPECT_FALSE(names.anyName());
    names.setName(ekOutput, 3, "Клапан");
    EXPECT_TRUE(names.anyName());
    EXPECT_EQ(names.at(ekOutput, 3).note, "ручной режим");  // setName keeps the note
    names.clear();
    EXPECT_TRUE(names.empty());
}

TEST(ElementNames, KindNamesAndLabels)
{
    EXPECT_EQ(elementKindFromName("Timer"), ekTimer);
    EXPECT_EQ(elementKindFromName("counters"), -1);
    for (int kind = 0; kind < elementKindCount; ++kind)
        EXPECT_EQ(elementKindFromName(elementKindName(kind)), kind);
    ElementNames names;
    names.setName(ekTimer, 4, "Выдержка");
    // Labels count from one, so index 4 reads as 5, and the quotes are left out when there is no
    // name.
    EXPECT_EQ(elementLabel(names, ekTimer, 4), "таймер 5 «Выдержка»");
    EXPECT_EQ(elementLabel(names, ekCounter, 0), "счетчик 1");
}
