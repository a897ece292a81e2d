// ramvel_cli with the names file beside a configuration: show, diff, export and import carry
// names; xref, check and passport explain the program.
#include <gtest/gtest.h>

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "files/config_file.h"
#include "files/names_file.h"
#include "model/summaries.h"
#include "tests/cli_run.h"

namespace {

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Input 3 starts timer 5 on line 2; timer 5 starts output 2; output 2 starts terminal 7.
ConfigImage plant()
{
    ConfigImage image;
    image.setInputCommand(2, 1, CommandSlot{21, 5});
    image.setTimerTime(4, 1.5f);
    image.setTimerCommand(4, CommandSlot{11, 2});
    image.setThreshold1(1, 100.0f);
    image.setOutputCommand(1, CommandSlot{41, 7});
    return image;
}

ElementNames plantNames()
{
    ElementNames names;
    names.set(ekInput, 2, {"Кнопка пуска", "на пульте"});
    // The line break in this note exercises three output forms: show and diff must escape it, CSV
    // must quote it and JSON must keep it.
    names.set(ekTimer, 4, {"Выдержка", "строка 1\nстрока 2"});
    // Only a name is set here, so this element shows what the commands print when the note is
    // empty.
    names.setName(ekOutput, 1, "Клапан сыпучего 1");
    return names;
}

// Each test gets its own temporary folder, deleted with the fixture, so fixed file names such as
// plant.vkf cannot clash between tests.
class CliNames : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
    std::string saved(const char* name, const ConfigImage& image, const ElementNames& names = {}) const
    {
        const std::string p = path(name);
        // The checks here are EXPECT, because gtest's ASSERT macros return without a value and do
        // not compile in a function that returns a string.
        EXPECT_TRUE(saveConfigFile(p, image));
        EXPECT_TRUE(saveNamesFor(p, names));
        return p;
    }
};

}  // namespace

TEST_F(CliNames, ShowAddsNameAndNoteColumnsToNamedRowsOnly)
{
    const RunResult r = run({"show", saved("plant.vkf", plant(), plantNames())});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> rows = lines(r.out);
    // The indices below rest on this order: 24 inputs, 16 outputs, 16 timers, 8 counters. Output 2
    // is row 24 + 1 = 25 and timer 5 is row 24 + 16 + 4 = 44.
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[2], "input\t3\t---; Пуск Таймера (21) 5; ---; ---; ---; ---; \tКнопка пуска\tна пульте");
    // With a name but no note the row ends after the name, without a trailing tab.
    EXPECT_EQ(rows[25], "output\t2\t" + elementSummary(plant(), ekOutput, 1) + "\tКлапан сыпучего 1");
    // The expected text holds a backslash and the letter n, not a line break; a real break would
    // split the row and spoil the count of 64.
    EXPECT_EQ(rows[44], "timer\t5\tВремя=1.5; Пуск алгоритма Выхода (11) 2; \tВыдержка\tстрока 1\\nстрока 2");
    EXPECT_EQ(rows[0], "input\t1\t---; ---; ---; ---; ---; ---; ");
}

TEST_F(CliNames, MalformedNamesFileWarnsWithItsLineAndStillShows)
{
    const std::string file = saved("plant.vkf", plant());
    std::ofstream(path("plant.vkn")) << "# Vintaro tools names 1\ntimer\t5\tВыдержка\ntimer\t99\tx\n";
    const RunResult r = run({"show", file});
    EXPECT_EQ(r.code, 0);
    EXPECT_TRUE(contains(r.err, "plant.vkn' line 3 skipped")) << r.err;
    EXPECT_TRUE(contains(lines(r.out)[44], "\tВыдержка")) << r.out;
}

TEST_F(CliNames, DiffShowsANameChangeAsItsOwnKindOfDifference)
{
    ElementNames renamed = plantNames();
    renamed.setName(ekTimer, 4, "Выдержка 2");
    const std::string a = saved("a.vkf", plant(), plantNames());
    const std::string b = saved("b.vkf", plant(), renamed);
    RunResult r = run({"diff", a, b});
    EXPECT_EQ(r.code, 1) << r.err;
    // The heading names just the changed part, but both sides print name and note in full, so the
    // unchanged note appears twice.
    EXPECT_EQ(r.out, "timer\t5\tname\n"
                     "-\tВыдержка\tстрока 1\\nстрока 2\n"
                     "+\tВыдержка 2\tстрока 1\\nстрока 2\n");

    const std::string c = saved("c.vkf", plant(), plantNames());
    r = run({"diff", a, c});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");

    const std::string bare = saved("bare.vkf", plant());
    r = run({"diff", a, bare});
    EXPECT_EQ(r.code, 1);
    // The bare side has neither name nor note, so its line is a plus sign alone.
    EXPECT_TRUE(contains(r.out, "input\t3\tname, note\n-\tКнопка пуска\tна пульте\n+\n")) << r.out;
}

TEST_F(CliNames, ExportAndImportCarryNames)
{
    const std::string file = saved("plant.vkf", plant(), plantNames());
    RunResult r = run({"export", file, "-o", path("plant.json")});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(readFile(path("plant.json")))).object();
    // Array index 4 is timer 5.
    const QJsonObject timer5 = root["timers"].toArray()[4].toObject();
    EXPECT_EQ(timer5["name"].toString(), QString("Выдержка"));
    EXPECT_EQ(timer5["note"].toString(), QString("строка 1\nстрока 2"));
    // An element without a name has no "name" key at all, rather than an empty string.
    EXPECT_FALSE(root["timers"].toArray()[0].toObject().contains("name"));

    r = run({"import", path("plant.json"), "-o", path("back.vkf")});
    ASSERT_EQ(r.code, 0) << r.err;
    // Program and names are both compared as whole files, so a loss in either direction of the
    // JSON route shows up here.
    EXPECT_EQ(readFile(path("back.vkf")), readFile(file));
    EXPECT_EQ(readFile(path("back.vkn")), readFile(path("plant.vkn")));

    r = run({"export", file, "--format", "csv"});
    ASSERT_EQ(r.code, 0);
    // Names have no register behind them, so the raw column stays empty and the row ends with a
    // comma.
    EXPECT_TRUE(contains(r.out, "timer,5,name,Выдержка,\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "timer,5,note,\"строка 1\nстрока 2\",\n"));
    EXPECT_TRUE(contains(r.out, "output,2,name,Клапан сыпучего 1,\n"));
}

TEST_F(CliNames, ImportWithoutNamesRemovesAStaleNamesFile)
{
    saved("old.vkf", plant(), plantNames());
    // Without this check the later absence of old.vkn would prove nothing, since it might never
    // have been written.
    ASSERT_TRUE(std::filesystem::exists(path("old.vkn")));
    // The name "-" makes import read standard input, which run supplies from its second argument.
    const RunResult r = run({"import", "-", "-o", path("old.vkf")}, R"({"timers": [{"time": {"value": 2}}]})");
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_FALSE(std::filesystem::exists(path("old.vkn")));

    const RunResult bad = run({"import", "-", "-o", path("x.vkf")}, R"({"timers": [{"name": 5}]})");
    EXPECT_EQ(bad.code, 3);
    EXPECT_TRUE(contains(bad.err, "\"name\" must be a string")) << bad.err;
}

// The program and its names are one document: import writes both or neither.
TEST_F(CliNames, ImportWritesNeitherTargetWhenOneCannotBeWritten)
{
    const std::string json = path("plant.json");
    ASSERT_EQ(run({"export", saved("plant.vkf", plant(), plantNames()), "-o", json}).code, 0);
    const std::string old = saved("old.vkf", ConfigImage());
    const std::string before = readFile(old);
    // The program target itself stays writable, so an import that wrote it before finding the
    // names blocked would change the bytes compared below.
    std::filesystem::create_directory(path("old.vkn"));  // a folder where the names would go
    const RunResult r = run({"import", json, "-o", old});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_TRUE(contains(r.err, "cannot write '" + path("old.vkn") + "'")) << r.err;
    EXPECT_EQ(readFile(old), before);
    EXPECT_TRUE(std::filesystem::is_directory(path("old.vkn")));

    // A program that cannot be written leaves an old names file as it was.
    std::filesystem::remove(path("old.vkn"));
    // Now the obstacle is on the other side: kept.vkf is the folder and the names file is the one
    // that could be written.
    const std::string oldNames = "# Vintaro tools names 1\ninput\t1\tстарое\n";
    // Binary mode keeps the line ends exactly as in oldNames on each platform, as the final
    // comparison needs.
    std::ofstream(path("kept.vkn"), std::ios::binary) << oldNames;
    std::filesystem::create_directory(path("kept.vkf"));
    EXPECT_EQ(run({"import", json, "-o", path("kept.vkf")}).code, 3);
    EXPECT_EQ(readFile(path("kept.vkn")), oldNames);
}

TEST_F(CliNames, XrefListsReferencesWithNames)
{
    const std::string file = saved("plant.vkf", plant(), plantNames());
    RunResult r = run({"xref", file});
    ASSERT_EQ(r.code, 0) << r.err;
    // References follow the element order of show. An input has six command lines, so its
    // reference names the line; an output or timer has a single command and names none. The 7 of
    // command 41 is a network address, not an element.
    EXPECT_EQ(r.out,
              "вход 3 «Кнопка пуска», строка 2\tПуск Таймера (21) 5\tтаймер 5 «Выдержка»\n"
              "выход 2 «Клапан сыпучего 1»\tПуск Устройства (41) 7\tсетевой адрес 7\n"
              "таймер 5 «Выдержка»\tПуск алгоритма Выхода (11) 2\tвыход 2 «Клапан сыпучего 1»\n");

    r = run({"xref", file, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(array.size(), 3);
    const QJsonObject first = array[0].toObject();
    EXPECT_EQ(first["from"].toObject()["kind"].toString(), QString("input"));
    EXPECT_EQ(first["from"].toObject()["number"].toInt(), 3);
    EXPECT_EQ(first["line"].toInt(), 2);
    EXPECT_EQ(first["code"].toInt(), 21);
    EXPECT_EQ(first["n"].toInt(), 5);
    EXPECT_EQ(first["target"].toObject()["kind"].toString(), QString("timer"));
    EXPECT_EQ(first["target"].toObject()["number"].toInt(), 5);
    EXPECT_EQ(first["target"].toObject()["name"].toString(), QString("Выдержка"));
    // The output's command points at a network address, so there is no element to describe and the
    // target is null.
    EXPECT_TRUE(array[1].toObject()["target"].isNull());
    // JSON gives a line number even for a timer's only command, where the text form leaves it out.
    EXPECT_EQ(array[2].toObject()["line"].toInt(), 1);

    EXPECT_EQ(run({"xref", path("missing.vkf")}).code, 3);
}

TEST_F(CliNames, CheckExitCodes)
{
    ConfigImage notice = plant();
    notice.setInputCommand(0, 0, CommandSlot{31, 2});  // counter 2 is not configured
    ConfigImage error = plant();
    // No command has the code 20, which makes this an error instead of a notice.
    error.setCounterCommand(3, CommandSlot{20, 1});
    // The last field is the number of findings expected, as check prints one per line of standard
    // output.
    struct Case { const char* what; ConfigImage image; std::vector<std::string> options; int code; int lines; };
    const Case cases[] = {
        {"clean", plant(), {}, 0, 0},
        {"clean, strict", plant(), {"--strict"}, 0, 0},
        {"notice", notice, {}, 0, 1},
        {"notice, strict", notice, {"--strict"}, 1, 1},
        {"error", error, {}, 1, 1},
    };
    // An error gives exit code 1 by itself; a notice does so only with --strict. The option
    // changes the exit code and not the number of findings.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args = {"check", saved("p.vkf", c.image)};
        args.insert(args.end(), c.options.begin(), c.options.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(lines(r.out).size(), static_cast<std::size_t>(c.lines)) << r.out;
    }
    EXPECT_EQ(run({"check", path("missing.vkf")}).code, 3);

    const RunResult r = run({"check", saved("e.vkf", error), "--json"});
    EXPECT_EQ(r.code, 1);
    const QJsonArray array = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(array.size(), 1);
    const QJsonObject finding = array[0].toObject();
    EXPECT_EQ(finding["severity"].toString(), QString("error"));
    EXPECT_EQ(finding["kind"].toString(), QString("counter"));
    // Index 3 above is counter 4 in the report.
    EXPECT_EQ(finding["number"].toInt(), 4);
    EXPECT_EQ(finding["line"].toInt(), 1);
    EXPECT_EQ(finding["rule"].toString(), QString("unknown-code"));
    EXPECT_TRUE(finding["message"].toString().contains("20"));
}

TEST_F(CliNames, PassportHoldsEveryRowAndName)
{
    const std::string file = saved("plant.vkf", plant(), plantNames());
    RunResult r = run({"passport", file, "-o", path("plant.html")});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string html = readFile(path("plant.html"));
    EXPECT_TRUE(contains(html, "Кнопка пуска"));
    EXPECT_TRUE(contains(html, "Клапан сыпучего 1"));
    // This summary holds none of the characters that HTML must escape, so it can be searched for
    // as it is.
    EXPECT_TRUE(contains(html, elementSummary(plant(), ekTimer, 4)));
    EXPECT_TRUE(contains(html, "plant.vkf"));

    // Without -o the command is a usage error, code 2, even though the input file is good.
    r = run({"passport", file});
    EXPECT_EQ(r.code, 2);
    r = run({"passport", path("missing.vkf"), "-o", path("m.html")});
    EXPECT_EQ(r.code, 3);
    // A failed read must not leave an empty or partial page behind.
    EXPECT_FALSE(std::filesystem::exists(path("m.html")));
}

TEST(CliNamesUsage, HelpListsTheNewCommands)
{
    const RunResult r = run({"--help"});
    for (const char* command : {"xref", "check", "passport"}) {
        // The two spaces before and the one after tie the match to an entry of the command list,
        // not to a mention within a sentence.
        EXPECT_TRUE(contains(r.out, std::string("  ") + command + " ")) << command;
        const RunResult help = run({command, "--help"});
        EXPECT_EQ(help.code, 0);
        // rfind with start position 0 can match only at the beginning, so this is a test for the
        // opening words.
        EXPECT_EQ(help.out.rfind(std::string("Usage: ramvel_cli ") + command, 0), 0u);
    }
    // The file x.vkf is not there, yet the code is 2 and not 3: options are checked before a file
    // is opened.
    EXPECT_EQ(run({"show", "x.vkf", "--strict"}).code, 2);
}
