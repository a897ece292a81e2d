/*
 * Checks the command table from three sides: its texts, its codes and parameter limits, and the
 * lookups over it. A checksum guards the texts as a whole, and single assertions then name the
 * spots most easily changed by tidying. Entry 0 means no command, and both lookups fall back on
 * it: indexOfCode for an unknown code and, in builds with NDEBUG, entryAt for an index outside the
 * table. Code that uses the table can therefore not tell an unknown code from code 0 by the index
 * alone.
 */
#include "model/command_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

uint64_t fnv1a(const std::string& data)
{
    uint64_t h = 0xcbf29ce484222325ull;
    // The unsigned type matters: the Cyrillic text has bytes above 0x7F, which a signed char would
    // extend to negative values and so change the hash. Xor before multiply is what makes this
    // FNV-1a and not FNV-1.
    for (unsigned char b : data) {
        h ^= b;
        h *= 0x100000001b3ull;
    }
    return h;
}

}  // namespace

// The checksum covers every list name and description byte for byte: for each
// entry in index order, name + 0x1F + description + 0x1E, hashed with 64-bit
// FNV-1a. The expected value was computed once, by a separate script, from the
// catalogue text as published (quoted names of the entry table; quoted pieces of
// each description joined with one line feed), not from this table.
TEST(CommandCatalogue, TextsMatchThePublishedCatalogue)
{
    std::string all;
    for (int k = 0; k < commandEntryCount; ++k) {
        all += entryAt(k).listName;
        // The separators keep the borders in the hash; without them, text moved from a name to its
        // description would give the same sum.
        all += '\x1f';
        all += entryAt(k).description;
        all += '\x1e';
    }
    EXPECT_EQ(all.size(), 14422u);
    EXPECT_EQ(fnv1a(all), 0xd06bc1c8718cb945ull);
}

TEST(CommandCatalogue, TextQuirksAreKept)
{
    auto desc = [](int code) { return std::string(entryAt(indexOfCode(code)).description); };
    EXPECT_NE(desc(19).find("полная  готовность"), std::string::npos);
    EXPECT_EQ(desc(54).back(), ' ');
    EXPECT_NE(desc(83).find(". Cохранить"), std::string::npos);
    // A Cyrillic letter would take two bytes in UTF-8, so comparing a single byte with 'C' proves
    // the Latin one.
    EXPECT_EQ(desc(83)[desc(83).find("Cохранить")], 'C');  // Latin, one byte
    EXPECT_EQ(desc(66).rfind("Увеличить счетчик (66).", 0), 0u);
    EXPECT_EQ(desc(67).rfind("Сдвиг компонентов (66).", 0), 0u);
    EXPECT_EQ(desc(1), "Пуск Входа (01). Выполнение команд (виртуальный старт) входа N.\n"
                       "Повторный старт уже запущенного входа игнорируется.");
    EXPECT_EQ(desc(0), "Выберите команду");
    for (int k = 0; k < commandEntryCount; ++k) {
        const std::string d = entryAt(k).description;
        EXPECT_EQ(d.find('\r'), std::string::npos) << k;
        EXPECT_EQ(d.find("\n\n"), std::string::npos) << k;
    }
}

TEST(CommandCatalogue, NamesEndWithOneBlankAndCarryTheirCode)
{
    EXPECT_STREQ(entryAt(0).listName, "---");
    for (int k = 1; k < commandEntryCount; ++k) {
        const std::string name = entryAt(k).listName;
        // Stops the test before the subtractions below could wrap round on a short name. The tail
        // compared is five characters, such as "(01) ".
        ASSERT_GE(name.size(), 6u);
        EXPECT_EQ(name.back(), ' ') << k;
        EXPECT_NE(name[name.size() - 2], ' ') << k;
        char code[8];
        std::snprintf(code, sizeof code, "(%02d) ", entryAt(k).code);
        EXPECT_EQ(name.substr(name.size() - 5), code) << k;
    }
    EXPECT_STREQ(entryAt(49).listName, "Записать смещение в суммирующий буфер(83) ");
}

TEST(CommandCatalogue, CodesAndParameterRanges)
{
    struct Case { int index; int code; int maxParameter; };
    const Case cases[] = {
        {0, 0, 1},    {1, 1, 24},   {4, 4, 24},   {5, 11, 16},  {13, 19, 16}, {14, 21, 16},
        {18, 25, 16}, {19, 31, 8},  {24, 36, 8},  {25, 41, 250}, {26, 42, 250}, {27, 48, 250},
        {28, 49, 250}, {29, 51, 1}, {30, 52, 16}, {31, 53, 10}, {32, 54, 1},  {33, 55, 99},
        {34, 56, 1},  {35, 58, 1},  {36, 61, 16}, {38, 63, 1},  {41, 66, 1},  {42, 67, 8},
        {43, 71, 24}, {45, 73, 16}, {47, 81, 16}, {53, 87, 16}, {54, 88, 1},  {55, 91, 1},
        {56, 92, 10}, {57, 93, 5},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(entryAt(c.index).code, c.code) << c.index;
        EXPECT_EQ(entryAt(c.index).maxParameter, c.maxParameter) << c.index;
        // A limit of 1 leaves nothing to choose, so code 51 takes no parameter, while code 93 with
        // a limit of 5 does.
        EXPECT_EQ(takesParameter(c.index), c.maxParameter > 1) << c.index;
    }
    std::set<int> codes;
    for (int k = 0; k < commandEntryCount; ++k) {
        if (k > 0) {
            EXPECT_GT(entryAt(k).code, entryAt(k - 1).code) << k;
        }
        codes.insert(entryAt(k).code);
    }
    EXPECT_EQ(codes.size(), size_t(commandEntryCount));
    EXPECT_FALSE(takesParameter(-1));
    EXPECT_FALSE(takesParameter(commandEntryCount));
}

TEST(CommandCatalogue, IndexOfCode)
{
    struct Case { int code; int index; };
    // 256 + 1 must give 0; a lookup that cut the code to 8 bits would find code 1 instead.
    const Case cases[] = {{0, 0}, {1, 1}, {93, 57}, {21, 14}, {83, 49}, {20, 0}, {57, 0},
                          {5, 0}, {10, 0}, {94, 0}, {255, 0}, {-1, 0}, {256 + 1, 0}};
    for (const Case& c : cases)
        EXPECT_EQ(indexOfCode(c.code), c.index) << c.code;
    for (int k = 0; k < commandEntryCount; ++k)
        EXPECT_EQ(indexOfCode(entryAt(k).code), k);
    // Codes absent from the table: 5..10, 20, 26..30, 37..40, 43..47, 50, 57, 59, 60, 68..70,
    // 75..80, 89, 90, 94 and above.
    int known = 0;
    // Starts at 1 because code 0 also yields index 0 and would look like an absent code.
    for (int code = 1; code < 256; ++code)
        known += indexOfCode(code) != 0;
    EXPECT_EQ(known, commandEntryCount - 1);
}

#ifdef NDEBUG
TEST(CommandCatalogue, EntryAtOutsideGivesTheNoCommandEntry)
{
    // Comparing addresses shows that the very same entry comes back, not a copy with equal texts.
    EXPECT_EQ(&entryAt(-1), &entryAt(0));
    EXPECT_EQ(&entryAt(commandEntryCount), &entryAt(0));
}
#else
TEST(CommandCatalogueDeathTest, EntryAtOutsideAsserts)
{
    // With assertions on, the same two calls must end the process, and the message must contain
    // "outside".
    EXPECT_DEATH(entryAt(commandEntryCount), "outside");
    EXPECT_DEATH(entryAt(-1), "outside");
}
#endif
