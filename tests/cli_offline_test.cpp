// ramvel_cli without a terminal: show, diff, export/import, usage and help.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <bit>
#include <cmath>
#include <random>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "tests/cli_run.h"
#include "cli/command_line.h"
#include "cli/config_json.h"
#include "cli/offline_commands.h"
#include "files/config_file.h"
#include "model/summaries.h"

namespace {

// The example elements of the summaries, one of each kind.
ConfigImage exampleImage()
{
    // Indices count from 0, so this fills input 1, output 2, timer 1 and counter 8. The tests
    // below look for these elements in the rows, and the other elements stay at their defaults.
    ConfigImage image;
    image.setInputCommand(0, 0, CommandSlot{21, 3});
    image.setThreshold1(1, 100.0f);
    image.setThreshold2(1, 12.5f);
    image.setCorrection(1, -0.5f);
    // A mask holds one bit per output, so bit 1 belongs to output 2, the same output as the
    // thresholds above.
    image.setMaskBit(ElementField::initialStateMask, 1, true);
    image.setMaskBit(ElementField::dosingModeMask, 1, true);
    image.setMaskBit(ElementField::directionMask, 1, true);
    image.setOutputCommand(1, CommandSlot{91, 1});
    image.setTimerTime(0, 0.1f);
    image.setTimerCommand(0, CommandSlot{11, 2});
    // The counter is written as a raw register; as a signed 16-bit number 0xFFFF reads -1.
    image.setReg(registerOfElement(ElementField::counterValue, 7), 0xFFFF);
    return image;
}

// Bit patterns that only a lossless route keeps: NaN payloads and signs, signalling NaN,
// infinities, negative zero, subnormals, mask bits 16-31, unknown command codes.
ConfigImage awkwardImage()
{
    ConfigImage image = exampleImage();
    const uint32_t patterns[] = {0x7FC00001, 0xFFC00000, 0x7F800001, 0x7F800000, 0xFF800000,
                                 0x80000000, 0x00000001, 0x807FFFFF, 0x3DCCCCCD, 0x4B3FFFFF};
    // The index runs on across the fields instead of restarting. With 16 values per field,
    // threshold2 begins at pattern 16 % 10 = 6, correction at 2 and timerTime at 8. Each field
    // thus receives all ten patterns, and one element gets a different pattern in each of its
    // fields. Raw bits are set because passing a signalling NaN as a float may change it on some
    // processors.
    int k = 0;
    for (ElementField field : {ElementField::threshold1, ElementField::threshold2, ElementField::correction,
                               ElementField::timerTime})
        for (int i = 0; i < 16; ++i)
            image.setFloatBits(field, i, patterns[k++ % 10]);
    // These calls replace whole masks, including the bits set by exampleImage. Bit 0 of the first
    // makes output 1 active, while the second has bits 0 to 15 clear, so each of the 16 outputs
    // stays in absolute mode.
    image.setMask(ElementField::initialStateMask, 0xA5A50001);
    image.setMask(ElementField::dosingModeMask, 0x80000000);
    image.setMask(ElementField::directionMask, 0x0001FFFF);
    // The lowest signed 16-bit value, -32768, where a lost sign or a wrong conversion would show.
    image.setReg(registerOfElement(ElementField::counterValue, 2), 0x8000);
    image.setReg(registerOfElement(ElementField::inputCommands, 23) + 5, 0xFF14);  // code 20: no such command
    // The high byte holds the number less one: 0x07 is read back as N = 8, and the low byte 0x5B
    // is code 91.
    image.setReg(registerOfElement(ElementField::timerCommand, 15), 0x075B);      // 91 with a parameter byte
    return image;
}

// A temporary folder for each test. Unlike the fixture for names, saved writes the configuration
// alone.
class CliOffline : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const char* name) const { return QDir(dir.path()).filePath(name).toStdString(); }
    std::string saved(const char* name, const ConfigImage& image) const
    {
        const std::string p = path(name);
        EXPECT_TRUE(saveConfigFile(p, image));
        return p;
    }
};

TEST_F(CliOffline, ShowOfAClearedFileGivesTheSixtyFourDefaultRows)
{
    const RunResult r = run({"show", saved("clear.vkf", ConfigImage())});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err, "");
    const std::vector<std::string> rows = lines(r.out);
    // The rows are 24 inputs, 16 outputs, 16 timers and 8 counters, so the groups start at rows 0,
    // 24, 40 and 56. ASSERT stops the test here, because a shorter list would be read past its end
    // below.
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[0], "input\t1\t---; ---; ---; ---; ---; ---; ");
    EXPECT_EQ(rows[23], "input\t24\t---; ---; ---; ---; ---; ---; ");
    EXPECT_EQ(rows[24],
              "output\t1\tПорог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ");
    // Each summary ends with a separator and a space, and the expected texts must keep them.
    EXPECT_EQ(rows[40], "timer\t1\tВремя=0; ---; ");
    EXPECT_EQ(rows[56], "counter\t1\tСчетчик=0; ---; ");
    EXPECT_EQ(rows[63], "counter\t8\tСчетчик=0; ---; ");
}

TEST_F(CliOffline, ShowOfAFilledFileGivesTheExampleRows)
{
    const RunResult r = run({"show", saved("filled.vkf", exampleImage())});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    ASSERT_EQ(rows.size(), 64u);
    EXPECT_EQ(rows[0], "input\t1\tПуск Таймера (21) 3; ---; ---; ---; ---; ---; ");
    // Command 91 takes no number, so nothing is printed after its name although the slot holds a
    // 1.
    EXPECT_EQ(rows[25], "output\t2\tПорог1=100; Порог2=12.5;  Корр.=-0.5; Нач.сост.=акт.; Режим=отн.; "
                        "Напр.=разгр.; Общий СБРОС (91) ; ");
    EXPECT_EQ(rows[40], "timer\t1\tВремя=0.1; Пуск алгоритма Выхода (11) 2; ");
    EXPECT_EQ(rows[63], "counter\t8\tСчетчик=-1; ---; ");
}

TEST_F(CliOffline, ShowWarnsAboutAShortFileAndFailsOnAMissingOne)
{
    const std::string shortFile = path("short.vkf");
    // These are the first two registers, low word first: 0000 and 42C8 form 42C80000, the float
    // 100, in threshold 1 of output 1.
    std::ofstream(shortFile) << "0000 42C8 ";
    RunResult r = run({"show", shortFile});
    // A short file is a warning, not a failure: the values it lacks read as zero and the exit code
    // stays 0.
    EXPECT_EQ(r.code, 0);
    EXPECT_NE(r.err.find("holds 2 of 326 values"), std::string::npos) << r.err;
    EXPECT_EQ(lines(r.out)[24].rfind("output\t1\tПорог1=100; Порог2=0;", 0), 0u);

    r = run({"show", path("missing.vkf")});
    EXPECT_EQ(r.code, 3);
    // Nothing may reach standard output on failure, so a script cannot take part of a listing for
    // a result.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("missing.vkf"), std::string::npos);

    r = run({"show", dir.path().toStdString()});  // a folder is not a readable file
    EXPECT_EQ(r.code, 3);
}

TEST_F(CliOffline, ShowJsonHoldsEveryFieldAndTheRawRegisters)
{
    // The awkward image is used because a summary alone cannot show its values; the raw bits
    // beside them must.
    const ConfigImage image = awkwardImage();
    const RunResult r = run({"show", saved("awkward.vkf", image), "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    const QJsonArray registers = root["registers"].toArray();
    // The size is asserted first, since the loop reads all 326 positions.
    ASSERT_EQ(registers.size(), 326);
    for (int reg = 0; reg < 326; ++reg)
        ASSERT_EQ(registers[reg].toString().toUInt(nullptr, 16), image.reg(reg)) << reg;
    EXPECT_EQ(registers[0].toString(), "0001");  // low word of threshold 1 of output 1, as in the file

    ASSERT_EQ(root["inputs"].toArray().size(), 24);
    ASSERT_EQ(root["outputs"].toArray().size(), 16);
    ASSERT_EQ(root["timers"].toArray().size(), 16);
    ASSERT_EQ(root["counters"].toArray().size(), 8);

    const QJsonObject input1 = root["inputs"].toArray()[0].toObject();
    const QJsonObject line1 = input1["commands"].toArray()[0].toObject();
    EXPECT_EQ(line1["code"].toInt(), 21);
    // The register 0x0215 is given in decoded form: code 0x15 = 21 and N = 2 + 1 = 3.
    EXPECT_EQ(line1["N"].toInt(), 3);
    EXPECT_EQ(line1["name"].toString(), "Пуск Таймера (21)");
    EXPECT_EQ(input1["summary"].toString(), "Пуск Таймера (21) 3; ---; ---; ---; ---; ---; ");

    const QJsonObject output1 = root["outputs"].toArray()[0].toObject();
    EXPECT_EQ(output1["threshold1"].toObject()["bits"].toString(), "7FC00001");
    // JSON has no number for NaN, so the value is text and the bits beside it carry the sign and
    // payload.
    EXPECT_EQ(output1["threshold1"].toObject()["value"].toString(), "NaN");
    EXPECT_EQ(output1["initialState"].toString(), "active");
    EXPECT_EQ(output1["dosingMode"].toString(), "absolute");
    const QJsonObject timer16 = root["timers"].toArray()[15].toObject();
    EXPECT_EQ(timer16["command"].toObject()["code"].toInt(), 91);
    // Code 91 prints no number, yet JSON still reports the stored one; dropping it would lose the
    // parameter byte 07.
    EXPECT_EQ(timer16["command"].toObject()["N"].toInt(), 8);
    const QJsonObject counter3 = root["counters"].toArray()[2].toObject();
    EXPECT_EQ(counter3["value"].toInt(), -32768);
    // Masks are also given whole, because bits 16 to 31 belong to no output and would otherwise be
    // lost.
    EXPECT_EQ(root["masks"].toObject()["initialStateMask"].toString(), "A5A50001");

    // A plain float has a readable value that gives back its bits.
    ConfigImage plain;
    plain.setTimerTime(0, 0.1f);
    const QJsonObject time = configToJson(plain)["timers"].toArray()[0].toObject()["time"].toObject();
    EXPECT_EQ(time["bits"].toString(), "3DCCCCCD");
    // JSON numbers are doubles, so the value is cast back to float before it is compared; it must
    // land on exactly the same float.
    EXPECT_EQ(static_cast<float>(time["value"].toDouble()), 0.1f);
}

TEST_F(CliOffline, FingerprintOfEachFileAndInShowJson)
{
    // Known values, computed once with zlib's CRC-32 over the registers, high byte first.
    const std::string zero = saved("zero.vkf", ConfigImage());
    // The macro must be a string literal, as it is joined to the file name by literal
    // concatenation.
    const std::string sample = TEST_DATA_DIR "/config_sample.vkf";
    RunResult r = run({"fingerprint", zero, sample});
    EXPECT_EQ(r.code, 0) << r.err;
    // Lines come in the order of the arguments, each with the path as it was given.
    EXPECT_EQ(r.out, "C34F1651\t" + zero + "\n08B9251A\t" + sample + "\n");

    // A file that cannot be read is reported; the others are still printed.
    r = run({"fingerprint", path("missing.vkf"), zero});
    // One unreadable file makes the whole run fail with code 3, although the good file's line is
    // printed.
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, "C34F1651\t" + zero + "\n");
    EXPECT_NE(r.err.find("missing.vkf"), std::string::npos) << r.err;

    // show --json carries it; the rows stay as they were; import ignores it.
    r = run({"show", sample, "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_EQ(root["fingerprint"].toString(), QStringLiteral("08B9251A"));
    EXPECT_EQ(run({"show", sample}).out.find("08B9251A"), std::string::npos);
    const std::string json = path("sample.json");
    ASSERT_EQ(run({"export", sample, "-o", json}).code, 0);
    r = run({"import", json, "-o", path("back.vkf")});
    EXPECT_EQ(r.code, 0) << r.err;
    // Equality of bytes, not just of values, requires the sample to be laid out exactly as import
    // writes a file.
    EXPECT_EQ(readFile(path("back.vkf")), readFile(sample));
}

TEST_F(CliOffline, DiffExitCodesAndListedElements)
{
    const ConfigImage base = exampleImage();
    const std::string a = saved("a.vkf", base);

    ConfigImage threshold = base;
    threshold.setThreshold1(2, 7.0f);
    ConfigImage nanPayload = base;  // same summaries, other bits
    nanPayload.setFloatBits(ElementField::correction, 4, 0x7FC00001);
    ConfigImage nanPayload2 = base;
    nanPayload2.setFloatBits(ElementField::correction, 4, 0x7FC00002);
    ConfigImage unknownCode = base;  // codes no entry has: both read "---"
    // Only the stored codes differ between this image and the next, so a diff that compared
    // printed summaries would miss the change.
    unknownCode.setOutputCommand(1, CommandSlot{200, 1});
    ConfigImage unknownCode2 = base;
    unknownCode2.setOutputCommand(1, CommandSlot{201, 1});
    ConfigImage highMaskBit = base;
    // Bit 20 belongs to no output. Added to the base mask 00000002 it gives 00100002, which diff
    // has to report under the masks.
    highMaskBit.setMask(ElementField::directionMask, base.mask(ElementField::directionMask) | 0x00100000);

    struct Case {
        const char* name;
        ConfigImage left;
        ConfigImage right;
        int code;
        // The opening lines of the output; an empty list means the files are equal and nothing is
        // printed. Where both summaries would read alike, each side also ends with the field and
        // its raw bits, such as correction=7FC00001 against 7FC00002.
        std::vector<std::string> expectedLines;
    } cases[] = {
        {"equal", base, base, 0, {}},
        {"threshold", base, threshold, 1,
         {"output\t3\tthreshold1", "-\tПорог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ",
          "+\tПорог1=7; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; "}},
        {"nan payload", nanPayload, nanPayload2, 1,
         {"output\t5\tcorrection",
          "-\tПорог1=0; Порог2=0;  Корр.=NAN; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; \tcorrection=7FC00001",
          "+\tПорог1=0; Порог2=0;  Корр.=NAN; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; \tcorrection=7FC00002"}},
        {"unknown codes: the lines would read the same", unknownCode, unknownCode2, 1,
         {"output\t2\tcommand",
          "-\t" + elementSummary(unknownCode, ekOutput, 1) + "\tcommand=00C8",
          "+\t" + elementSummary(unknownCode, ekOutput, 1) + "\tcommand=00C9"}},
        {"mask bit 20", base, highMaskBit, 1, {"masks\t\tdirectionMask bits 16-31", "-\t00000002", "+\t00100002"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case overwrites the same two files, so the cases stay independent as long as both
        // are saved again here.
        const RunResult r = run({"diff", saved("left.vkf", c.left), saved("right.vkf", c.right)});
        EXPECT_EQ(r.code, c.code) << r.err;
        const std::vector<std::string> out = lines(r.out);
        // The loop below does nothing for an empty list, so silence needs its own check.
        if (c.expectedLines.empty()) {
            EXPECT_EQ(r.out, "");
        }
        for (std::size_t k = 0; k < c.expectedLines.size(); ++k) {
            // ASSERT protects the access on the next line when the output is shorter than
            // expected.
            ASSERT_LT(k, out.size());
            EXPECT_EQ(out[k], c.expectedLines[k]);
        }
    }

    // Several fields of one element are named on one line; every element is listed once.
    ConfigImage many = base;
    many.setTimerTime(0, 2.0f);
    // An empty slot clears the command that exampleImage gave timer 1, so both fields of the timer
    // change.
    many.setTimerCommand(0, CommandSlot{});
    many.setInputCommand(23, 5, CommandSlot{1, 24});
    // The text is compared straight from the two images, without files or the command line.
    const std::vector<std::string> out = lines(diffText(base, many));
    // Each differing element takes three lines: a heading, the old side and the new side. Two
    // elements changed, so there are six lines, and the timer's heading is at index 3.
    ASSERT_EQ(out.size(), 6u);
    EXPECT_EQ(out[0], "input\t24\tline6");
    EXPECT_EQ(out[3], "timer\t1\ttime, command");
    EXPECT_EQ(out[5], "+\tВремя=2; ---; ");

    EXPECT_EQ(run({"diff", a, path("nothing.vkf")}).code, 3);
}

TEST_F(CliOffline, ExportImportRoundTripKeepsEveryByte)
{
    const std::string source = saved("awkward.vkf", awkwardImage());
    const std::string json = path("awkward.json");
    const std::string back = path("back.vkf");

    RunResult r = run({"export", source, "--format", "json", "-o", json});
    ASSERT_EQ(r.code, 0) << r.err;
    r = run({"import", json, "-o", back});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::string original = readFile(source);
    // Each of the 326 registers takes four hexadecimal digits and a space, 326 * 5 = 1630 bytes.
    ASSERT_EQ(original.size(), 1630u);
    EXPECT_EQ(readFile(back), original);

    // Through standard output and standard input, without "registers": the decoded fields alone
    // must carry every bit too.
    r = run({"export", source});
    ASSERT_EQ(r.code, 0);
    QJsonObject root = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    root.remove("registers");
    const std::string withoutRegisters = QJsonDocument(root).toJson().toStdString();
    r = run({"import", "-", "-o", back}, withoutRegisters);
    ASSERT_EQ(r.code, 0) << r.err;
    // This comparison fails if a decoded field rounds a float, drops a NaN payload, hides an
    // unknown code or loses a high mask bit.
    EXPECT_EQ(readFile(back), original);
}

TEST_F(CliOffline, ExportCsvHasOneRowPerField)
{
    const RunResult r = run({"export", saved("example.vkf", exampleImage()), "--format=csv"});
    ASSERT_EQ(r.code, 0) << r.err;
    const std::vector<std::string> rows = lines(r.out);
    // A heading, then six lines per input, seven fields per output (three floats, three flags, a
    // command), two per timer, two per counter and the three masks: 1 + 144 + 112 + 32 + 16 + 3 =
    // 308. Any row added or lost changes the sum.
    ASSERT_EQ(rows.size(), 1u + 24 * 6 + 16 * 7 + 16 * 2 + 8 * 2 + 3);
    EXPECT_EQ(rows[0], "kind,number,field,value,raw");
    // The raw column shows the register itself: 02 is N - 1 for N = 3, and 15 is 21 in
    // hexadecimal.
    EXPECT_EQ(rows[1], "input,1,line1,Пуск Таймера (21) 3,0215");
    auto has = [&](const std::string& row) { return std::find(rows.begin(), rows.end(), row) != rows.end(); };
    EXPECT_TRUE(has("output,2,threshold2,12.5,41480000"));
    // For a flag the raw column is its single bit from the mask, here 1 for unloading.
    EXPECT_TRUE(has("output,2,direction,unloading,1"));
    EXPECT_TRUE(has("output,2,command,Общий СБРОС (91),005B"));
    EXPECT_TRUE(has("timer,1,time,0.1,3DCCCCCD"));
    EXPECT_TRUE(has("counter,8,value,-1,FFFF"));
    // The masks belong to no single element, so the number column is empty.
    EXPECT_TRUE(has("masks,,initialStateMask,00000002,00000002"));
}

TEST_F(CliOffline, ImportChecksDecodedFieldsAgainstTheRegisters)
{
    const QJsonObject exported = configToJson(exampleImage());
    // Returns a copy of the document with one key of output 2 replaced. Qt's JSON types are values
    // and toArray and toObject return copies, so each changed level must be put back into the one
    // above it; otherwise the edit would be lost.
    auto withOutput2 = [&](const QJsonObject& root, const char* key, const QJsonValue& value) {
        QJsonObject copy = root;
        QJsonArray outputs = copy["outputs"].toArray();
        QJsonObject output = outputs[1].toObject();
        output[key] = value;
        outputs[1] = output;
        copy["outputs"] = outputs;
        return copy;
    };
    // With "registers" removed, a change to a decoded field can be accepted or checked against its
    // other forms. The masks remain, so a direction edited alone still contradicts them.
    QJsonObject noRegisters = exported;
    noRegisters.remove("registers");

    struct Case {
        const char* name;
        QJsonObject root;
        bool ok;
        // A part of the expected message. The successful case uses an empty string, which find
        // locates in any text, so the same check serves all cases.
        const char* errorPart;
    } cases[] = {
        {"value edited, registers kept", withOutput2(exported, "threshold1", QJsonObject{{"value", 50}}), false,
         "output 2 threshold1 disagrees with \"registers\""},
        {"value edited, bits kept", withOutput2(noRegisters, "threshold1", QJsonObject{{"value", 50}, {"bits", "42C80000"}}),
         false, "does not match bits"},
        {"value edited alone", withOutput2(noRegisters, "threshold1", QJsonObject{{"value", 50}}), true, ""},
        {"flag against mask", withOutput2(noRegisters, "direction", "loading"), false, "contradicts masks.directionMask"},
        {"bad flag text", withOutput2(noRegisters, "direction", "sideways"), false, "\"unloading\" or \"loading\""},
        {"unknown key", withOutput2(noRegisters, "treshold1", 1), false, "unknown key \"treshold1\""},
        {"short registers", QJsonObject{{"registers", QJsonArray{"0000"}}}, false, "array of 326"},
        {"float out of range", withOutput2(noRegisters, "threshold1", 1e39), false, "single-precision range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConfigImage image;
        std::string error;
        // The same number has up to three forms: value, bits and registers. An edited value of 50
        // is refused while bits 42C80000, which mean 100, or the registers still stand, and
        // accepted once they are gone.
        EXPECT_EQ(configFromJson(c.root, image, error), c.ok) << error;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        if (c.ok) {
            EXPECT_EQ(image.threshold1(1), 50.0f);
            // The neighbouring field shows that the edit changed threshold 1 and left the rest of
            // the output as exported.
            EXPECT_EQ(image.threshold2(1), 12.5f);
        }
    }

    // A minimal hand-written document: everything left out is zero.
    ConfigImage image = exampleImage();
    std::string error;
    // The key "number" selects the element, counted from 1, so the single array entry goes to
    // index 2 and not to index 0.
    ASSERT_TRUE(configFromJsonText(R"({"counters": [{"number": 3, "value": -7, "command": {"code": 31, "N": 2}}]})",
                                   image, error))
        << error;
    ConfigImage expected;
    expected.setCounterValue(2, -7);
    expected.setCounterCommand(2, CommandSlot{31, 2});
    EXPECT_TRUE(image == expected);
}

TEST_F(CliOffline, ImportFailuresAreFileErrorsAndWriteNothing)
{
    const std::string target = path("target.vkf");
    const std::string bad = path("bad.json");
    // The text breaks off inside an array, so it is not valid JSON.
    std::ofstream(bad) << "{\"registers\": [1, 2";
    for (const std::string& source : {bad, path("missing.json")}) {
        const RunResult r = run({"import", source, "-o", target});
        EXPECT_EQ(r.code, 3) << source;
        EXPECT_NE(r.err.find(source), std::string::npos) << r.err;
        // Both rounds share one target name, and since neither may create it, it must still be
        // absent after each.
        EXPECT_FALSE(QFile::exists(QString::fromStdString(target)));
    }
    const std::string good = path("good.json");
    std::ofstream(good) << configToJsonText(ConfigImage());
    // The JSON is good here and only the target fails: import does not create a missing folder.
    const RunResult r = run({"import", good, "-o", path("no-such-folder/x.vkf")});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
}

// A PNG or random bytes are no configuration: every command that reads a file
// refuses it with exit code 3 and its name, and writes nothing.
TEST_F(CliOffline, FilesThatAreNoConfigurationAreRefused)
{
    const std::string png = path("picture.png");
    // The length is given because the literal contains zero bytes; without it the string would end
    // at the first one. The count is 8 bytes of signature, 4 of length, 4 for IHDR and 4 more, 20
    // in all.
    std::ofstream(png, std::ios::binary) << std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x10", 20);
    const std::string noise = path("noise.bin");
    {
        // The seed is fixed and the sequence of mt19937 is set by the C++ standard, so the same
        // bytes are tested on each run and platform.
        std::mt19937 rng(21);
        std::string bytes(2048, '\0');
        for (char& c : bytes)
            c = static_cast<char>(rng());
        std::ofstream(noise, std::ios::binary) << bytes;
    }
    const std::string good = saved("good.vkf", exampleImage());
    for (const std::string& file : {png, noise}) {
        // Kept for two uses: as standard input for the "-" case and to show at the end that no
        // command altered the file.
        const std::string before = readFile(file);
        struct Case {
            const char* name;
            std::vector<std::string> args;
        };
        // In the diff case the good file comes first, so the message has to name the second one.
        // The last case reads the same bytes from standard input.
        const Case cases[] = {
            {"show", {"show", file}},
            {"show --json", {"show", file, "--json"}},
            {"fingerprint", {"fingerprint", file}},
            {"diff", {"diff", good, file}},
            {"export", {"export", file, "-o", path("out.json")}},
            {"standard input", {"show", "-"}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(file + ": " + c.name);
            const RunResult r = run(c.args, before);
            EXPECT_EQ(r.code, 3) << r.err;
            EXPECT_EQ(r.out, "");
            // Standard input has no path, so the message names it '-', as the user typed it.
            const std::string named = c.args[1] == "-" ? "'-'" : "'" + file + "'";
            EXPECT_NE(r.err.find(named + " is not a configuration file: byte 0x"), std::string::npos) << r.err;
        }
        EXPECT_EQ(readFile(file), before);
    }
    // The export cases had a valid target, so a file here would mean that it was opened before the
    // source was checked.
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("out.json"))));
    // The others of a list are still printed.
    const RunResult r = run({"fingerprint", png, good});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(r.out, run({"fingerprint", good}).out);
}

// Import refuses what the JSON reader would lose or invent: a key given twice,
// an object without a configuration; it keeps the sign of zero and shows large
// numbers shortly.
TEST_F(CliOffline, ImportRefusesDuplicateKeysAndEmptyObjectsAndKeepsNegativeZero)
{
    struct Case {
        const char* name;
        std::string json;
        const char* errorPart;  // empty: imported
    };
    const Case cases[] = {
        {"an empty object", "{}", "holds no configuration"},
        {"only the format", R"({"format": "vintaro-config", "version": 1})", "holds no configuration"},
        {"a key twice at the top", R"({"timers": [], "timers": [{"number": 1, "time": 2}]})",
         "the key \"/timers\" is given more than once"},
        {"a key twice in an element", R"({"timers": [{"number": 1, "time": 1, "time": 2}]})",
         "the key \"/timers/0/time\" is given more than once"},
        {"a key twice by an escape", R"({"timers": [{"time": 1, "ti\u006de": 2}]})",
         "the key \"/timers/0/time\" is given more than once"},
        {"the same key in two objects", R"({"timers": [{"time": 1}, {"time": 2}]})", ""},
        {"a number out of range", R"({"outputs": [{"threshold1": 1e300}]})",
         "output 1 threshold1: 1e+300 is outside the single-precision range"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A filled image, so that the comparison below can tell whether a failed import touched
        // it.
        ConfigImage image = exampleImage();
        std::string error;
        const bool ok = configFromJsonText(c.json, image, error);
        EXPECT_EQ(ok, std::string(c.errorPart).empty()) << error;
        // The accepted case has no message to look for, and its image has rightly changed.
        if (ok)
            continue;
        EXPECT_NE(error.find(c.errorPart), std::string::npos) << error;
        // Written out in full, 1e300 would take 301 digits, so this limit holds the message to the
        // short form.
        EXPECT_LT(error.size(), 120u) << error;
        // A refused document leaves the caller's image exactly as it was.
        EXPECT_TRUE(image == exampleImage());
    }

    // -0.0, -0 and -0e3 as numbers give negative zero, in a value object or alone; 0 stays positive.
    ConfigImage image;
    std::string error;
    ASSERT_TRUE(configFromJsonText(R"({"outputs": [{"threshold1": -0.0, "threshold2": {"value": -0},
                                                   "correction": {"value": -0e3, "bits": "80000000"}},
                                                  {"threshold1": 0, "threshold2": -1}],
                                       "timers": [{"time": -0.000}], "counters": [{"value": -0}]})",
                                   image, error))
        << error;
    // The sign is tested with signbit because -0.0 == 0.0 is true, so a plain comparison would
    // accept a lost sign.
    EXPECT_TRUE(std::signbit(image.threshold1(0)));
    EXPECT_TRUE(std::signbit(image.threshold2(0)));
    EXPECT_TRUE(std::signbit(image.correction(0)));
    EXPECT_TRUE(std::signbit(image.timerTime(0)));
    EXPECT_FALSE(std::signbit(image.threshold1(1)));
    EXPECT_EQ(image.threshold2(1), -1.0f);
    // A counter is an integer and has no negative zero, so -0 is simply 0.
    EXPECT_EQ(image.counterValue(0), 0);
    // A negative zero against bits of a positive one is a disagreement.
    EXPECT_FALSE(configFromJsonText(R"({"outputs": [{"threshold1": {"value": -0.0, "bits": "00000000"}}]})",
                                    image, error));
    // The check goes by bits: -0.0 is 80000000, which differs from 00000000 although the two
    // numbers compare equal.
    EXPECT_NE(error.find("does not match bits"), std::string::npos) << error;

    // The command line: exit code 3, nothing written.
    const std::string empty = path("empty.json");
    std::ofstream(empty) << "{}";
    const RunResult r = run({"import", empty, "-o", path("empty.vkf")});
    EXPECT_EQ(r.code, 3);
    EXPECT_NE(r.err.find("holds no configuration"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(QString::fromStdString(path("empty.vkf"))));
}

TEST(CliUsage, UsageErrorsExitTwoWithTheUsage)
{
    // None of these files need exist: code 2 instead of 3 shows that the arguments are judged
    // before anything is opened. The list covers missing and surplus names, unknown options, an
    // option of another command, an option given twice, a value for a flag that takes none, and an
    // empty output name.
    const std::vector<std::vector<std::string>> cases = {
        {},
        {"frobnicate"},
        {"show"},
        {"show", "a.vkf", "b.vkf"},
        {"show", "a.vkf", "--colour"},
        {"show", "a.vkf", "-x"},
        {"diff", "a.vkf"},
        {"diff", "a.vkf", "b.vkf", "--json"},
        {"import", "a.json"},
        {"import", "a.json", "-o"},
        {"export", "a.vkf", "--format", "xml"},
        {"show", "a.vkf", "--json=yes"},
        {"--version", "--json"},
        {"read"},
        {"write"},
        {"read-selected", "input", "1"},
        {"write-selected", "input", "1"},
        {"start", "input"},
        {"reset", "extra"},
        {"show", "a.vkf", "--json", "--json"},
        {"fingerprint"},
        {"fingerprint", "a.vkf", "--json"},
        {"verify"},
        {"verify", "a.vkf", "b.vkf"},
        {"write", "a.vkf", "--backup"},
        {"read", "-o", "a.vkf", "--verify"},
        {"read", "-o", ""},
        {"read-selected", "input", "1", "-o", ""},
    };
    for (const auto& args : cases) {
        // The joined arguments serve only to name the failing case in the test report.
        std::string joined;
        for (const auto& a : args)
            joined += a + " ";
        SCOPED_TRACE(joined);
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 2);
        // The usage goes to the error stream after a mistake, so standard output stays empty; the
        // help test below expects it on standard output.
        EXPECT_EQ(r.out, "");
        EXPECT_NE(r.err.find("Usage: ramvel_cli"), std::string::npos) << r.err;
    }
}

TEST(CliUsage, HelpForTheToolAndEachCommand)
{
    RunResult r = run({"--help"});
    EXPECT_EQ(r.code, 0);
    // A new command has to be added here by hand; xref, check and passport are covered by the test
    // in the CliNames file.
    const std::vector<std::string> commands = {"show", "fingerprint", "diff", "export", "import", "read", "write",
                                               "verify", "read-selected", "write-selected", "start", "stop",
                                               "reset"};
    for (const std::string& command : commands)
        EXPECT_NE(r.out.find("  " + command + " "), std::string::npos) << command;
    for (const std::string& command : commands) {
        // The three ways to ask for help must give the same opening and exit code 0, even though
        // the command's required arguments are absent.
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{command, "--help"}, std::vector<std::string>{"help", command},
              std::vector<std::string>{command, "-h"}}) {
            r = run(args);
            EXPECT_EQ(r.code, 0) << command;
            EXPECT_EQ(r.out.rfind("Usage: ramvel_cli " + command, 0), 0u) << r.out;
        }
    }
    r = run({"--version"});
    EXPECT_EQ(r.code, 0);
    // The text is compared whole, so this line, and the one in the executable's test, must change
    // along with the version.
    EXPECT_EQ(r.out, "2.1.0.0\n");
}

#ifdef RAMVEL_CLI_PATH
// Built only when RAMVEL_CLI_PATH is defined. It starts the real program, so it also covers what
// run may bypass: the process's own arguments, streams and exit code.
TEST_F(CliOffline, TheExecutableShowsExportsAndReportsExitCodes)
{
    const std::string file = saved("example.vkf", exampleImage());
    // One object serves all the runs, so each must have finished, and its output must have been
    // read, before the next start.
    QProcess process;
    // The arguments go as a list without a shell, so a temporary path with spaces arrives whole.
    process.start(RAMVEL_CLI_PATH, {"show", QString::fromStdString(file)});
    // The limit is 30 seconds; ASSERT ends the test if the program hangs or cannot be started.
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0);
    const QString out = QString::fromUtf8(process.readAllStandardOutput());
    EXPECT_EQ(out.count('\n'), 64);
    EXPECT_TRUE(out.startsWith("input\t1\tПуск Таймера (21) 3; ---; "));

    process.start(RAMVEL_CLI_PATH, {"export", QString::fromStdString(file), "--format", "json"});
    ASSERT_TRUE(process.waitForFinished(30000));
    const QByteArray json = process.readAllStandardOutput();
    process.start(RAMVEL_CLI_PATH, {"import", "-", "-o", QString::fromStdString(path("again.vkf"))});
    // The process must be running before it is written to.
    ASSERT_TRUE(process.waitForStarted(30000));
    process.write(json);
    // Closing the channel marks the end of the input; import would otherwise keep waiting for more
    // until the time limit.
    process.closeWriteChannel();
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 0) << process.readAllStandardError().toStdString();
    // The bytes passed through two real pipes, so this also catches line ends or UTF-8 text
    // changed on the way.
    EXPECT_EQ(readFile(path("again.vkf")), readFile(file));

    process.start(RAMVEL_CLI_PATH, {"diff", QString::fromStdString(file), QString::fromStdString(path("none.vkf"))});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.exitCode(), 3);

    process.start(RAMVEL_CLI_PATH, {"--version"});
    ASSERT_TRUE(process.waitForFinished(30000));
    EXPECT_EQ(process.readAllStandardOutput(), "2.1.0.0\n");
}
#endif

}  // namespace
