// The plant file: what it reads, what it refuses (with place and reason), and a
// written plant reading back the same.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "link/plant_file.h"
#include "tests/support/qt_files.h"

namespace {

// One valid plant for three tests, built so that its entries differ in what they leave out. The
// first line gives only a speed, the second sets each pacing option and the third takes the
// default speed. Number 3 stands on two lines, which is allowed because numbers need to be unique
// only within a line, and 247 is the highest number accepted. Changing an entry breaks index and
// value checks below.
const char* const goodPlant = R"({
  "plant": "Цех 2",
  "lines": [
    {"name": "Линия 1", "port": "COM3", "baud": 9600},
    {"name": "Линия 2", "port": "/dev/ttyUSB0", "baud": 19200, "fast": true, "timeout": 250, "repetitions": 1, "block": 61},
    {"name": "Линия 3", "port": "tcp://10.0.0.7:4001"}
  ],
  "terminals": [
    {"line": "Линия 1", "number": 3, "name": "Весы 1", "file": "vesy1.vkf"},
    {"line": "Линия 2", "number": 3, "name": "Весы 2", "file": "sub/vesy2.vkf"},
    {"line": "Линия 3", "number": 247, "file": "vesy3.vkf"}
  ]
})";

// Goes from the text to the parsed plant, then to the port settings made from a line, then to
// looking up a terminal. The size checks are ASSERTs because the code after them indexes into both
// lists.
TEST(PlantFile, ReadsLinesTerminalsAndOptions)
{
    Plant plant;
    QString error;
    ASSERT_TRUE(parsePlant(goodPlant, plant, error)) << error.toStdString();
    EXPECT_EQ(plant.name, QStringLiteral("Цех 2"));
    ASSERT_EQ(plant.lines.size(), 3u);
    ASSERT_EQ(plant.terminals.size(), 3u);
    EXPECT_EQ(plant.lines[2].baud, 9600);  // the default speed
    EXPECT_FALSE(plant.lines[0].fast.has_value());
    EXPECT_EQ(plant.terminals[2].name, QString());

    // A named port becomes a zero-based index, so COM3 gives 2. The speed is an index as well:
    // 9600 is 1 and 19200, on the next line, is 2.
    const ComportSettings com3 = lineSettings(ComportSettings(), plant.lines[0]);
    EXPECT_EQ(com3.portIndex, 2);
    EXPECT_EQ(com3.baudIndex, 1);
    // A device path has no index of its own. The settings select index 0, which is COM1, and map
    // the name COM1 to the path, so whoever opens the port must look in portPaths too.
    const ComportSettings usb = lineSettings(ComportSettings(), plant.lines[1]);
    EXPECT_EQ(usb.portIndex, 0);
    EXPECT_EQ(usb.portPaths.value(QStringLiteral("COM1")), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(usb.baudIndex, 2);
    EXPECT_TRUE(usb.pacing.fast);
    EXPECT_EQ(usb.pacing.responseTimeoutMs, 250);
    EXPECT_EQ(usb.pacing.repetitions, 1);
    EXPECT_EQ(usb.pacing.blockRegisters, 61);
    // The base has to carry a distinct value here, otherwise a timeout taken from the base could
    // not be told from one the line had set.
    ComportSettings slow;
    slow.pacing.responseTimeoutMs = 500;
    EXPECT_EQ(lineSettings(slow, plant.lines[0]).pacing.responseTimeoutMs, 500);  // not given: the base's

    // The result is an index into plant.terminals, not a terminal number: 247 is the third entry,
    // so 2. A bare number is enough only while one line has it; "Линия 2/3" names the line as well
    // and finds entry 1. Both an ambiguous and an unknown terminal give -1.
    EXPECT_EQ(plant.findTerminal(QStringLiteral("247")), 2);
    EXPECT_EQ(plant.findTerminal(QStringLiteral("3")), -1);  // on two lines
    EXPECT_EQ(plant.findTerminal(QStringLiteral("Линия 2/3")), 1);
    EXPECT_EQ(plant.findTerminal(QStringLiteral("Линия 2/4")), -1);
}

// The plant is read from a folder other than the working directory, and the terminal's file sits
// in a subfolder, so the expected path comes out only if it is joined to the plant file's own
// folder.
TEST(PlantFile, TerminalFilesAreRelativeToThePlantFile)
{
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("участок.vkplant"));
    ASSERT_TRUE(writeAll(path, goodPlant));
    Plant plant;
    QString error;
    ASSERT_TRUE(readPlant(path, plant, error)) << error.toStdString();
    EXPECT_EQ(plant.filePath(plant.terminals[1]), QDir(dir.path()).filePath(QStringLiteral("sub/vesy2.vkf")));
}

// Compares the two plants through plantText, so whatever that text leaves out is not compared
// here.
TEST(PlantFile, WrittenPlantReadsBackTheSame)
{
    Plant plant;
    QString error;
    ASSERT_TRUE(parsePlant(goodPlant, plant, error));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("p.vkplant"));
    ASSERT_TRUE(writePlant(path, plant, error)) << error.toStdString();
    Plant again;
    ASSERT_TRUE(readPlant(path, again, error)) << error.toStdString();
    EXPECT_EQ(plantText(again), plantText(plant));
    // One key per line, readable in a diff, UTF-8 as it is.
    const QByteArray text = plantText(plant);
    EXPECT_TRUE(text.contains("\"name\": \"Весы 1\""));
    EXPECT_TRUE(text.contains("\"block\": 61"));
    EXPECT_GT(text.count('\n'), 20);
}

// One refused plant. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits and underscores, as GoogleTest demands.
struct Refusal {
    const char* name;
    const char* text;
    const char* expected;  // a piece of the error: the place and the reason
};

const Refusal refusals[] = {
    {"BadJsonWithLineAndColumn", "{\n  \"plant\": \"x\",\n  \"lines\": [,]\n}", "line 3, column 14: not JSON"},
    {"NotAnObject", "[1, 2]", "no JSON object"},
    {"NoPlantName", R"({"lines": [], "terminals": []})", "plant file.plant: missing"},
    {"LinesNotAList", R"({"plant": "x", "lines": {}, "terminals": []})", "plant file.lines: not a list"},
    {"LineWithoutPort", R"({"plant": "x", "lines": [{"name": "A"}], "terminals": []})", "lines[0].port: missing"},
    {"BadPort", R"({"plant": "x", "lines": [{"name": "A", "port": "COM0"}], "terminals": []})",
     "lines[0].port: 'COM0' is not a port"},
#ifndef Q_OS_WIN
    // COM10 and up are Windows devices; elsewhere only the nine port names.
    {"PortBeyondTheNames", R"({"plant": "x", "lines": [{"name": "A", "port": "COM12"}], "terminals": []})",
     "lines[0].port: 'COM12' is not a port"},
#endif
    {"BadNetworkPort", R"({"plant": "x", "lines": [{"name": "A", "port": "tcp://host"}], "terminals": []})",
     "lines[0].port: 'tcp://host' is not a network port"},
    {"BadSpeed", R"({"plant": "x", "lines": [{"name": "A", "port": "COM1", "baud": 9601}], "terminals": []})",
     "lines[0].baud: 9601 is not a speed"},
    {"BadTimeout", R"({"plant": "x", "lines": [{"name": "A", "port": "COM1", "timeout": 5}], "terminals": []})",
     "lines[0].timeout: 5 is not a whole number 10 to 10000"},
    {"FastNotAFlag", R"({"plant": "x", "lines": [{"name": "A", "port": "COM1", "fast": 1}], "terminals": []})",
     "lines[0].fast: not true or false"},
    {"LineTwice", R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}, {"name": "A", "port": "COM2"}], "terminals": []})",
     "lines[1].name: the line \"A\" is there twice"},
    {"PortOfTwoLines", R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}, {"name": "B", "port": "com1"}], "terminals": []})",
     "lines[1].port: com1 is the port of the line \"A\" too"},
    {"TerminalOnAnUnknownLine",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "B", "number": 1, "file": "a.vkf"}]})",
     "terminals[0].line: the plant has no line \"B\""},
    {"NumberTwiceOnALine",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 4, "file": "a.vkf"}, {"line": "A", "number": 4, "file": "b.vkf"}]})",
     "terminals[1].number: terminal 4 is on the line \"A\" twice (terminals[0])"},
    {"NumberZero",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 0, "file": "a.vkf"}]})",
     "terminals[0].number: 0 is not a whole number 1 to 247"},
    {"NumberAbove247",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 248, "file": "a.vkf"}]})",
     "terminals[0].number: 248 is not a whole number 1 to 247"},
    {"NumberNotWhole",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 2.5, "file": "a.vkf"}]})",
     "terminals[0].number: 2.5 is not a whole number"},
    {"NumberAText",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": "3", "file": "a.vkf"}]})",
     "terminals[0].number: \"3\" is not a whole number"},
    {"TerminalWithoutFile",
     R"({"plant": "x", "lines": [{"name": "A", "port": "COM1"}], "terminals": [{"line": "A", "number": 3}]})",
     "terminals[0].file: missing"},
    {"TerminalNotAnObject", R"({"plant": "x", "lines": [], "terminals": [3]})", "terminals[0]: not an object"},
};

class PlantFileRefusal : public ::testing::TestWithParam<Refusal> {};

// The plant gets a name before parsing, so a parser that filled it in step by step and then failed
// would be caught by the last check.
TEST_P(PlantFileRefusal, NamesThePlaceAndTheReason)
{
    Plant plant;
    plant.name = QStringLiteral("kept");
    QString error;
    EXPECT_FALSE(parsePlant(GetParam().text, plant, error));
    // Only a piece is looked for, so words around the place and the reason may change without
    // touching the table.
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().expected))) << error.toStdString();
    EXPECT_EQ(plant.name, QStringLiteral("kept"));  // a refused file changes nothing
}

// The lambda replaces the default numbering, so a failing case shows up under its name from the
// table instead of its position.
INSTANTIATE_TEST_SUITE_P(Refusals, PlantFileRefusal, ::testing::ValuesIn(refusals),
                         [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.name); });

#ifdef Q_OS_WIN
// COM12 lies beyond the nine port names, so it is handled like a device path: index 0, with COM1
// mapped to it. The table above expects the same text to be refused on other systems.
TEST(PlantFile, ComTenAndUpAreWindowsDevices)
{
    Plant plant;
    QString error;
    ASSERT_TRUE(parsePlant(R"({"plant": "x", "lines": [{"name": "A", "port": "COM12"}], "terminals": []})", plant, error))
        << error.toStdString();
    const ComportSettings settings = lineSettings(ComportSettings(), plant.lines[0]);
    EXPECT_EQ(settings.portIndex, 0);
    EXPECT_EQ(settings.portPaths.value(QStringLiteral("COM1")), QStringLiteral("COM12"));
}
#endif

// The error starts with the path in the system's own separators, so the expected text is converted
// too; on Windows the slashes become backslashes.
TEST(PlantFile, AMissingFileIsNamed)
{
    Plant plant;
    QString error;
    EXPECT_FALSE(readPlant(QStringLiteral("/nonexistent/x.vkplant"), plant, error));
    EXPECT_TRUE(error.startsWith(QDir::toNativeSeparators(QStringLiteral("/nonexistent/x.vkplant")) + QStringLiteral(": "))) << error.toStdString();
}

}  // namespace
