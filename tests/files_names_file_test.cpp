/*
 * Checks the text form of element names and the names file kept beside a configuration. The
 * NamesText tests pass ElementNames through formatNamesText and parseNamesText in memory, while
 * the fixture tests save and load real files in a temporary folder. plantNames() is the sample
 * both groups share, so a change to it must be matched in the literal text of the first test.
 * Element indexes count from 0 in the code and from 1 in the text: index 15 is written as 16.
 */
#include "files/names_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#ifdef _WIN32
#include <process.h>
#else
#include <unistd.h>
#endif

#include "files/config_file.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

class NamesFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = freshTestFolder("vkn");
    }
    // Runs after a failed ASSERT too, so a broken test leaves no folder behind.
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

// One entry per shape a line can take: a name alone, a name with a note that needs escapes, and a
// note alone.
ElementNames plantNames()
{
    ElementNames names;
    names.set(ekInput, 0, {"Датчик уровня бункера 2", ""});
    names.set(ekOutput, 15, {"Клапан сыпучего 1", "открыт\tпри\\загрузке\nсм. схему"});
    names.set(ekTimer, 4, {"", "только примечание"});
    names.set(ekCounter, 7, {"Отвесы", ""});
    return names;
}

}  // namespace

TEST(NamesText, WrittenInTabOrderWithEscapes)
{
    // An empty note drops its tab as well, but an empty name keeps its field: timer index 4 gives
    // "timer", "5", nothing, then the note. Elements with neither get no line.
    EXPECT_EQ(formatNamesText(plantNames()),
              "# Vintaro tools names 1\n"
              "input\t1\tДатчик уровня бункера 2\n"
              "output\t16\tКлапан сыпучего 1\tоткрыт\\tпри\\\\загрузке\\nсм. схему\n"
              "timer\t5\t\tтолько примечание\n"
              "counter\t8\tОтвесы\n");
    EXPECT_EQ(formatNamesText(ElementNames()), "# Vintaro tools names 1\n");
}

TEST(NamesText, RoundTripIsExact)
{
    ElementNames back;
    EXPECT_TRUE(parseNamesText(formatNamesText(plantNames()), back).empty());
    EXPECT_EQ(back, plantNames());
}

TEST(NamesText, CarriageReturnsInANameOrNoteSurvive)
{
    // A line's own "\r\n" end is taken off when read; a "\r" of the text must not go with it.
    ElementNames names;
    // The note ends its line, so a raw "\r" there would stand right before "\n" and be read as
    // part of the line end.
    names.set(ekInput, 0, {"Насос 1\r", "пуск\r"});
    names.set(ekOutput, 1, {"а\rб", ""});
    const std::string text = formatNamesText(names);
    EXPECT_EQ(text.find('\r'), std::string::npos) << text;
    ElementNames back;
    EXPECT_TRUE(parseNamesText(text, back).empty());
    EXPECT_EQ(back, names);
}

TEST(NamesText, HandEditedFileIsRead)
{
    ElementNames names;
    // Mixes what editors leave behind: a byte-order mark, both line ends, a blank line, a kind in
    // capitals, and a last line with an empty note and no newline.
    const auto problems = parseNamesText("\xEF\xBB\xBF# Vintaro tools names 1\r\n"
                                         "\r\n"
                                         "# comment\n"
                                         "TIMER\t3\tСушка\r\n"
                                         "counter\t1\tx\t",
                                         names);
    EXPECT_TRUE(problems.empty());
    EXPECT_EQ(names.name(ekTimer, 2), "Сушка");
    EXPECT_EQ(names.name(ekCounter, 0), "x");
    EXPECT_EQ(names.at(ekCounter, 0).note, "");
}

TEST(NamesText, MalformedLinesAreSkippedWithTheirNumbers)
{
    ElementNames names;
    const auto problems = parseNamesText("# Vintaro tools names 1\n"
                                         "input\t1\tгодное\n"              // 2: kept
                                         "valve\t1\tx\n"                   // 3: unknown kind
                                         "counter\t9\tx\n"                 // 4: no counter 9
                                         "output\t0\tx\n"                  // 5: no output 0
                                         "timer\t2x\tx\n"                  // 6: not a number
                                         "timer\t2\n"                      // 7: no name field
                                         "timer\t2\ta\tb\tc\n"             // 8: too many fields
                                         "timer\t2\tбитый \\q\n"           // 9: bad escape
                                         "input\t1\tповтор\n"              // 10: named twice
                                         "output\t2\tтоже годное\tпримечание\n",  // 11: kept
                                         names);
    std::vector<int> lines;
    for (const NamesProblem& p : problems) {
        lines.push_back(p.line);
        EXPECT_FALSE(p.reason.empty());
    }
    EXPECT_EQ(lines, (std::vector<int>{3, 4, 5, 6, 7, 8, 9, 10}));
    // The first of two lines for one element wins.
    EXPECT_EQ(names.name(ekInput, 0), "годное");
    EXPECT_EQ(names.at(ekOutput, 1), (ElementName{"тоже годное", "примечание"}));
    EXPECT_EQ(names.name(ekTimer, 1), "");
}

TEST(NamesPath, BesideTheConfiguration)
{
    EXPECT_EQ(namesPathFor("dir/plant.vkf"), fs::path("dir/plant.vkn"));
    EXPECT_EQ(namesPathFor("noname"), fs::path("noname.vkn"));
    EXPECT_EQ(namesPathFor("a.b.vkf"), fs::path("a.b.vkn"));
    // Here the extension is added, not replaced: otherwise the names would be written over the
    // configuration itself.
    EXPECT_EQ(namesPathFor("odd.vkn"), fs::path("odd.vkn.vkn"));
}

TEST_F(NamesFileTest, SaveAndLoadWithCyrillicFolderAndName)
{
    // On Windows a plain char string given to fs::path is read in the system's code page, hence
    // the conversion from UTF-8.
    const fs::path config = dir_ / pathFromUtf8("цех 1") / pathFromUtf8("линия.vkf");
    fs::create_directories(config.parent_path());
    ASSERT_TRUE(saveNamesFor(config, plantNames()));
    const std::string text = readFile(dir_ / pathFromUtf8("цех 1") / pathFromUtf8("линия.vkn"));
    EXPECT_EQ(text, formatNamesText(plantNames()));
    // A byte-order mark is accepted when reading but not written.
    EXPECT_NE(text.substr(0, 3), "\xEF\xBB\xBF");

    ElementNames back;
    const NamesLoad load = loadNamesFor(config, back);
    EXPECT_TRUE(load.present);
    EXPECT_FALSE(load.error);
    EXPECT_TRUE(load.problems.empty());
    EXPECT_EQ(back, plantNames());
}

TEST_F(NamesFileTest, MissingFileMeansNoNames)
{
    // Starts filled, to show that loading clears old names even when there is no file to read.
    ElementNames names = plantNames();
    const NamesLoad load = loadNamesFor(dir_ / "plant.vkf", names);
    EXPECT_FALSE(load.present);
    EXPECT_FALSE(load.error);
    EXPECT_TRUE(names.empty());
}

TEST_F(NamesFileTest, MalformedFileKeepsTheGoodLines)
{
    writeFile(dir_ / "plant.vkn", "# Vintaro tools names 1\ninput\t1\tПуск\nbad line\n");
    ElementNames names;
    const NamesLoad load = loadNamesFor(dir_ / "plant.vkf", names);
    ASSERT_EQ(load.problems.size(), 1u);
    EXPECT_EQ(load.problems[0].line, 3);
    EXPECT_EQ(names.name(ekInput, 0), "Пуск");
}

TEST_F(NamesFileTest, NoNamesRemovesAStaleFileAndMakesNone)
{
    const fs::path config = dir_ / "plant.vkf";
    ASSERT_TRUE(saveNamesFor(config, plantNames()));
    ASSERT_TRUE(fs::exists(dir_ / "plant.vkn"));
    EXPECT_TRUE(saveNamesFor(config, ElementNames()));
    EXPECT_FALSE(fs::exists(dir_ / "plant.vkn"));
    EXPECT_TRUE(saveNamesFor(config, ElementNames()));  // nothing there: nothing to do
    // Also shows that saving names does not create the configuration.
    EXPECT_TRUE(fs::is_empty(dir_));
}

// The file a save would write or remove, asked before the save (the CLI checks it can be written).
TEST_F(NamesFileTest, TouchedFileIsTheOneTheSaveWritesOrRemoves)
{
    const fs::path config = dir_ / "plant.vkf";
    const fs::path names = dir_ / "plant.vkn";
    struct Case {
        const char* name;
        bool staleFile;
        ElementNames names;
        bool touched;
    };
    const Case cases[] = {
        {"names make the file", false, plantNames(), true},
        {"names replace a stale file", true, plantNames(), true},
        {"no names remove a stale file", true, ElementNames(), true},
        {"no names and no file: none", false, ElementNames(), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before may have left its file, so each one starts without it.
        fs::remove(names);
        if (c.staleFile)
            std::ofstream(names) << namesFileHeader << "\n";
        // An empty path means the save will touch nothing. The question has to come before the
        // save, which changes whether a stale file exists.
        EXPECT_EQ(namesFileTouched(config, c.names), c.touched ? names : fs::path());
        ASSERT_TRUE(saveNamesFor(config, c.names));
        EXPECT_EQ(fs::exists(names), !c.names.empty());
    }
}

#ifndef _WIN32
TEST_F(NamesFileTest, DeviceTargetGetsNoNamesFile)
{
    // By the usual naming the file would be /dev/null.vkn; the save must skip it and still report
    // success.
    EXPECT_EQ(namesFileTouched("/dev/null", plantNames()), fs::path());
    EXPECT_TRUE(saveNamesFor("/dev/null", plantNames()));
    EXPECT_FALSE(fs::exists("/dev/null.vkn"));
}
#endif
