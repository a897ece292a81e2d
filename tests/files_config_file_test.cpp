/*
 * Checks the text form of a configuration image and the files that hold it. The ConfigText tests
 * stay in memory and set formatConfigText against parseConfigText, while the ConfigFileTest ones
 * save and load inside a folder made anew for each test. An image is written as 326 fields of four
 * uppercase hexadecimal digits and a blank, 1630 bytes in all, so register r starts at offset 5 *
 * r. Load and parse tests often begin with an image full of a marker value such as 0x5555, which
 * shows whether a register that had to stay untouched was written.
 */
#include "files/config_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <vector>

#ifdef _WIN32
#include <process.h>
#else
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "model/summaries.h"
#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

// One value in every register lets a test tell a register the parser wrote as zero from one it
// never reached, which a cleared image could not show.
ConfigImage filledWith(uint16_t value)
{
    ConfigImage img;
    for (int r = 0; r < imageRegisterCount; ++r)
        img.setReg(r, value);
    return img;
}

// TEST_DATA_DIR has to be defined by the build as a string literal. Turning it into a std::string
// first is what makes the + join text instead of failing on two pointers.
std::string data(const char* name)
{
    return std::string(TEST_DATA_DIR) + "/" + name;
}

// A fresh folder per test, removed afterwards.
class ConfigFileTest : public testing::Test {
protected:
    void SetUp() override
    {
        dir_ = freshTestFolder("cfg");
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Compared as a whole, the list reveals a leftover temporary under whatever name it has. It is
    // sorted because directory_iterator promises no order.
    std::vector<std::string> folderEntries() const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(dir_))
            names.push_back(pathToUtf8(e.path().filename()));
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

}  // namespace

TEST(ConfigText, WrittenFields)
{
    ConfigImage img;
    const std::string cleared = formatConfigText(img);
    // 326 fields of 5 characters give 1630, so the last field carries its trailing blank as well.
    ASSERT_EQ(cleared.size(), 1630u);
    for (int r = 0; r < imageRegisterCount; ++r)
        ASSERT_EQ(cleared.substr(5 * r, 5), "0000 ") << r;

    // 100.0f has the bits 0x42C80000. The low half goes to register 0 and the high half to
    // register 1, hence "0000 42C8 " below.
    img.setThreshold1(0, 100.0f);
    // The first command of input 0 is register 182. Code 21 is 0x15 in the low byte, and number 3
    // is stored as 2 in the high byte, which gives 0215.
    img.setInputCommand(0, 0, {21, 3});
    // Counter 7 is register 141, and -1 in 16-bit two's complement is FFFF.
    img.setCounterValue(7, -1);
    img.setReg(200, 0xABCD);
    const std::string text = formatConfigText(img);
    ASSERT_EQ(text.size(), 1630u);
    EXPECT_EQ(text.substr(0, 10), "0000 42C8 ");
    EXPECT_EQ(text.substr(5 * 182, 5), "0215 ");
    EXPECT_EQ(text.substr(5 * 141, 5), "FFFF ");
    EXPECT_EQ(text.substr(5 * 200, 5), "ABCD ");  // uppercase
    EXPECT_EQ(text.find_first_of("\r\n"), std::string::npos);
}

TEST(ConfigText, EveryBitPatternSurvivesARoundTrip)
{
    // Steps of 326 take 202 images to cover all 65536 values. The last one starts at 65526, and
    // its registers past 0xFFFF wrap round to small values through the cast.
    for (int base = 0; base < 0x10000; base += imageRegisterCount) {
        ConfigImage img;
        for (int r = 0; r < imageRegisterCount; ++r)
            img.setReg(r, static_cast<uint16_t>(base + r));
        // The marker makes a register that the parser skipped differ from the source image, except
        // where the source itself holds 0x5A5A.
        ConfigImage back = filledWith(0x5A5A);
        ASSERT_EQ(parseConfigText(formatConfigText(img), back), imageRegisterCount);
        ASSERT_EQ(back, img) << "base " << base;
    }
}

TEST(ConfigText, TokenRules)
{
    struct Case {
        std::string text;
        // What parseConfigText returns: the number of registers it stored, not the number of
        // characters read.
        int count;
        std::vector<uint16_t> first;  // expected registers from 0; the rest keep 0x5555
    };
    // Traced for "12AB 3 34 567": 12AB fills both bytes; 3 has no complete pair, so 12AB is
    // repeated; 34 replaces the high byte and gives 34AB; 567 uses only its pair 56 and gives
    // 56AB. The literal with \xFF is split in two because a hexadecimal escape would otherwise
    // swallow the digits 4444 that follow it.
    const Case cases[] = {
        {"", 0, {}},
        {" \t\r\n", 0, {}},
        {"0000 42C8 ", 2, {0x0000, 0x42C8}},
        {"ABCD abcd 1234 ", 2, {0xABCD, 0x1234}},           // lowercase run separates
        {"123456789 0000 ", 2, {0x1234, 0x0000}},           // digits past the fourth skipped
        {"\t1111\r\n2222,3333\x80\xFF" "4444", 4, {0x1111, 0x2222, 0x3333, 0x4444}},
        {"0x12Ab", 2, {0x0000, 0x1200}},                    // tokens "0" and "12A"
        {"BEEFcafeF00D", 2, {0xBEEF, 0xF00D}},
        // One to three digits: complete digit pairs fill bytes from the high one;
        // unfilled bytes keep the previous token's, zero before the first token.
        {"7 ", 1, {0x0000}},
        {"9F ", 1, {0x9F00}},
        {"ABC", 1, {0xAB00}},
        {"12AB 3 34 567 ", 4, {0x12AB, 0x12AB, 0x34AB, 0x56AB}},
        {"FFFF 0 00 ", 3, {0xFFFF, 0xFFFF, 0x00FF}},
    };
    for (const Case& c : cases) {
        ConfigImage img = filledWith(0x5555);
        EXPECT_EQ(parseConfigText(c.text, img), c.count) << c.text;
        for (int r = 0; r < imageRegisterCount; ++r) {
            // Registers beyond the listed ones must still hold the marker, so a parser that
            // cleared the image first, or wrote one value too many, fails here.
            const uint16_t want = r < int(c.first.size()) ? c.first[r] : 0x5555;
            ASSERT_EQ(img.reg(r), want) << "text \"" << c.text << "\" register " << r;
        }
    }
}

TEST(ConfigText, ShortTokenRuleDependsOnlyOnTheFile)
{
    // The same short token gives the same value whatever the image held before.
    ConfigImage a = filledWith(0x0000), b = filledWith(0xFFFF);
    // The two images differ in every bit, so an unfilled byte taken from the image instead of from
    // the previous token would make a and b disagree.
    parseConfigText("3 ABC 4D", a);
    parseConfigText("3 ABC 4D", b);
    for (int r = 0; r < 3; ++r)
        EXPECT_EQ(a.reg(r), b.reg(r)) << r;
    // 3 fills nothing and starts from zero. ABC then sets the high byte to AB, and 4D replaces it,
    // while the low byte stays 00 throughout.
    EXPECT_EQ(a.reg(0), 0x0000);
    EXPECT_EQ(a.reg(1), 0xAB00);
    EXPECT_EQ(a.reg(2), 0x4D00);
}

TEST(ConfigText, AtMost326Values)
{
    std::string text;
    // Value k + 1 lands in register k, so register 325 must hold 326, and the 74 values after it
    // must be dropped.
    for (int k = 0; k < 400; ++k) {
        // Four digits, the newline and the terminator need 6 bytes. The largest value, 400, is
        // 0190 and never widens the field.
        char field[8];
        std::snprintf(field, sizeof field, "%04X\n", k + 1);
        text += field;
    }
    ConfigImage img;
    EXPECT_EQ(parseConfigText(text, img), imageRegisterCount);
    EXPECT_EQ(img.reg(0), 1);
    const int last = imageRegisterCount - 1;
    EXPECT_EQ(img.reg(last), imageRegisterCount);

    // The last value may run up to the end of the data.
    text = std::string(last * 5, ' ');
    // Fills the first 325 fields and leaves the blank after each. The last one is appended without
    // a blank, so the text is 1629 bytes long.
    for (int r = 0; r < last; ++r)
        text.replace(5 * r, 4, "0001");
    text += "BEEF";
    // Without clearing, values from the first parse could pass for results of the second.
    img.clearImage();
    EXPECT_EQ(parseConfigText(text, img), imageRegisterCount);
    EXPECT_EQ(img.reg(last - 1), 1);
    EXPECT_EQ(img.reg(last), 0xBEEF);
}

TEST_F(ConfigFileTest, SaveAndLoadGiveBackEveryBit)
{
    ConfigImage img;
    // The multiplier is odd, so the 326 products stay different from one another modulo 65536 and
    // two swapped registers are noticed.
    for (int r = 0; r < imageRegisterCount; ++r)
        img.setReg(r, static_cast<uint16_t>(r * 0x9E37u + 0x1234u));
    // Raw bits are set because float comparison cannot judge these values: a NaN is unequal to
    // itself, and negative zero equals zero. Any step that went through text such as "nan" or "-0"
    // would lose them.
    img.setFloatBits(ElementField::threshold1, 3, 0x7FC00001u);   // a NaN payload
    img.setFloatBits(ElementField::correction, 15, 0x80000000u);  // negative zero
    img.setFloatBits(ElementField::timerTime, 0, 0x00000001u);    // denormal
    img.setMask(ElementField::directionMask, 0x80000001u);        // bit 31 of no output
    img.setCounterValue(0, -32768);
    img.setCounterValue(1, -1);

    const fs::path file = dir_ / "all.vkf";
    ASSERT_TRUE(saveConfigFile(file.string(), img));
    EXPECT_EQ(fs::file_size(file), 1630u);
    // Ties the file to the in-memory text, so what the ConfigText tests establish about the format
    // holds for saved files too.
    EXPECT_EQ(readFile(file), formatConfigText(img));

    ConfigImage back;
    ASSERT_EQ(loadConfigFile(file.string(), back), LoadResult::read);
    EXPECT_EQ(back, img);
    EXPECT_EQ(back.counterValue(0), -32768);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"all.vkf"});  // no temporary left
}

TEST_F(ConfigFileTest, ClearedImageIs326EmptyFields)
{
    const fs::path file = dir_ / "new.vkf";
    ASSERT_TRUE(saveConfigFile(file.string(), ConfigImage{}));
    // Spelled out here rather than taken from formatConfigText, so that a change to the format
    // itself is caught.
    std::string want;
    for (int r = 0; r < imageRegisterCount; ++r)
        want += "0000 ";
    EXPECT_EQ(readFile(file), want);
}

#ifndef _WIN32  // permissions, links and file size limits of POSIX
TEST_F(ConfigFileTest, SaveReplacesAnExistingFileAndKeepsItsPermissions)
{
    const fs::path file = dir_ / "old.vkf";
    // With 5000 bytes in place, a save that wrote over the start without shortening the file would
    // leave 3370 x's behind the new text.
    writeFile(file, std::string(5000, 'x'));  // longer than a configuration
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ConfigImage img;
    img.setOutputCommand(0, {91, 1});
    ASSERT_TRUE(saveConfigFile(file.string(), img));
    EXPECT_EQ(readFile(file), formatConfigText(img));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The mask drops the file type bits that st_mode also carries. 0640 differs from the 0644 a
    // new file usually gets, so a mode that was not carried over shows.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}
#endif

#ifndef _WIN32  // permissions, links and file size limits of POSIX
TEST_F(ConfigFileTest, SaveThroughALinkUpdatesTheLinkedFile)
{
    const fs::path real = dir_ / "real.vkf", link = dir_ / "link.vkf";
    writeFile(real, "old");
    fs::create_symlink(real, link);
    ConfigImage img;
    img.setReg(7, 0x0777);
    // Renaming a finished file onto the given name would turn the link into a regular file and
    // leave real.vkf with its old text. The two checks below cover both halves of that.
    ASSERT_TRUE(saveConfigFile(link.string(), img));
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(readFile(real), formatConfigText(img));
}
#endif

TEST_F(ConfigFileTest, SaveThatCannotWriteFailsAndLeavesTheFolderAsItWas)
{
    ConfigImage img;
    img.setReg(0, 0x1111);

    // The folder is a regular file: nothing can be created in it.
    const fs::path notAFolder = dir_ / "plain";
    writeFile(notAFolder, "plain");
    EXPECT_FALSE(saveConfigFile((notAFolder / "x.vkf").string(), img));
    EXPECT_EQ(readFile(notAFolder), "plain");

    // The target is a folder: the finished file cannot take its place.
    const fs::path folder = dir_ / "folder.vkf";
    fs::create_directory(folder);
    writeFile(folder / "inside", "kept");
    EXPECT_FALSE(saveConfigFile(folder.string(), img));
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_EQ(readFile(folder / "inside"), "kept");

    // An empty path names no file at all, and must be reported as a failure rather than end in an
    // exception.
    EXPECT_FALSE(saveConfigFile("", img));
    // One list covers all three failed saves: no temporary, no new file. The extra parentheses
    // keep the macro from splitting its arguments at the comma inside the braces.
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"folder.vkf", "plain"}));
}

#ifndef _WIN32  // permissions, links and file size limits of POSIX
TEST_F(ConfigFileTest, SaveThatFailsHalfWayLeavesTheExistingFileIntact)
{
    const fs::path file = dir_ / "work.vkf";
    ConfigImage before;
    before.setThreshold1(0, 100.0f);
    ASSERT_TRUE(saveConfigFile(file.string(), before));
    const std::string original = readFile(file);

    // Files may not grow past 1000 bytes: the write stops in the middle of the data.
    struct rlimit saved {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
    // The default action of SIGXFSZ ends the process. Ignored, it lets the write fail with an
    // error that the save can report.
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit small = saved;
    // Only the soft limit is lowered, since a process may raise that again up to the hard limit
    // without privileges. The text of 1630 bytes passes 1000 in any case.
    small.rlim_cur = 1000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    ConfigImage after;
    after.setThreshold1(0, 12.5f);
    // The result is kept and checked only after the limit and the handler are back, because a
    // failure message going to a log file would run into the same limit.
    const bool saved_ok = saveConfigFile(file.string(), after);
    ::setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_FALSE(saved_ok);
    // The first 1000 bytes of the new text would already differ from the old in register 1, so a
    // file written in place could not pass.
    EXPECT_EQ(readFile(file), original);
    EXPECT_EQ(folderEntries(), std::vector<std::string>{"work.vkf"});
}
#endif

TEST_F(ConfigFileTest, LoadReportsWhatHappenedAndChangesNothingWhenItCannotRead)
{
    const ConfigImage before = filledWith(0x5555);
    struct Case { std::string path; LoadResult result; };
    const fs::path emptyFile = dir_ / "empty.vkf";
    writeFile(emptyFile, "");
    writeFile(dir_ / "plain", "plain");
    // A path that goes through a regular file counts as missing, like an absent name, because
    // nothing can exist there. A folder does exist, so it is unreadable instead.
    std::vector<Case> cases = {
        {(dir_ / "absent.vkf").string(), LoadResult::missing},
        {(dir_ / "plain" / "x.vkf").string(), LoadResult::missing},
        {"", LoadResult::missing},
        {dir_.string(), LoadResult::unreadable},     // a folder
        {emptyFile.string(), LoadResult::read},      // read, and nothing in it
    };
#ifndef _WIN32
    const fs::path fifo = dir_ / "pipe.vkf";
    // Opening a FIFO for reading normally blocks until someone opens it for writing, and nobody
    // does so here.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    cases.push_back({fifo.string(), LoadResult::read});  // no writer: nothing in it, and no hang
#endif
    for (const Case& c : cases) {
        ConfigImage img = before;
        // The third argument bounds the wait, which keeps the FIFO case from stalling the whole
        // run.
        EXPECT_EQ(loadConfigFile(c.path, img, 200), c.result) << c.path;
        EXPECT_EQ(img, before) << c.path;
    }
    // A regular file whose reading fails.
    if (fs::exists("/proc/self/mem")) {
        // Opening this file succeeds, but reading from offset 0 fails because no memory is mapped
        // at address 0. That reaches the path where the error comes after a good open.
        ConfigImage img = before;
        EXPECT_EQ(loadConfigFile("/proc/self/mem", img), LoadResult::unreadable);
        EXPECT_EQ(img, before);
    }
}

TEST(ConfigFileFixtures, PartialAndMalformedFiles)
{
    ConfigImage img = filledWith(0x5555);
    ASSERT_EQ(loadConfigFile(data("config_partial.vkf"), img), LoadResult::read);
    // The threshold takes registers 0 and 1, so the loop that expects the marker starts at 2.
    EXPECT_EQ(img.threshold1(0), 100.0f);
    for (int r = 2; r < imageRegisterCount; ++r)
        ASSERT_EQ(img.reg(r), 0x5555) << r;

    // Filled again so that values from the previous fixture cannot pass for ones just loaded.
    img = filledWith(0x5555);
    ASSERT_EQ(loadConfigFile(data("config_lowercase_run.vkf"), img), LoadResult::read);
    EXPECT_EQ(img.reg(0), 0xABCD);
    EXPECT_EQ(img.reg(1), 0x1234);
    EXPECT_EQ(img.reg(2), 0x5555);

    img = filledWith(0x5555);
    ASSERT_EQ(loadConfigFile(data("config_long_token.vkf"), img), LoadResult::read);
    EXPECT_EQ(img.reg(0), 0x1234);
    EXPECT_EQ(img.reg(1), 0x0000);
    EXPECT_EQ(img.reg(2), 0x5555);
}

TEST_F(ConfigFileTest, SampleFileReadsAsItsRows)
{
    ConfigImage img = filledWith(0x5555);
    ASSERT_EQ(loadConfigFile(data("config_sample.vkf"), img), LoadResult::read);
    EXPECT_EQ(outputSummary(img, 0),
              "Порог1=100; Порог2=0;  Корр.=0; Нач.сост.=акт.; Режим=абс.; Напр.=загр.; ---; ");
    // Output 15 is the last one, so an error in the stride between outputs that leaves output 0
    // right is still seen here.
    EXPECT_EQ(outputSummary(img, 15),
              "Порог1=0; Порог2=12.5;  Корр.=-0.5; Нач.сост.=акт.; Режим=абс.; Напр.=загр.; "
              "Общий СБРОС (91) ; ");
    EXPECT_EQ(timerSummary(img, 0), "Время=0.1; Пуск алгоритма Выхода (11) 2; ");
    EXPECT_EQ(counterSummary(img, 7), "Счетчик=-1; ---; ");
    EXPECT_EQ(inputSummary(img, 0), "Пуск Таймера (21) 3; ---; ---; ---; ---; ---; ");
    EXPECT_EQ(inputSummary(img, 23), "---; ---; ---; ---; ---; Установить глубину фильтрации (93) 5; ");
    // Bits 0, 15 and 31 are set. Bit 31 belongs to no output, yet it has to come through for the
    // copy below to match byte for byte.
    EXPECT_EQ(img.mask(ElementField::initialStateMask), 0x80008001u);

    // Written back, it is the same file byte for byte.
    const fs::path copy = dir_ / "copy.vkf";
    ASSERT_TRUE(saveConfigFile(copy.string(), img));
    EXPECT_EQ(readFile(copy), readFile(data("config_sample.vkf")));

    // Re-broken with one value per line (CR LF), it loads the same registers.
    std::string lines;
    const std::string text = readFile(copy);
    // Takes the four digits of each field and replaces the blank by two characters, so fields are
    // now 6 bytes apart and a reader relying on fixed offsets would fail.
    for (int r = 0; r < imageRegisterCount; ++r)
        lines += text.substr(5 * r, 4) + "\r\n";
    const fs::path broken = dir_ / "lines.vkf";
    writeFile(broken, lines);
    // A different marker from the one img began with: a register that both loads missed would hold
    // 0xAAAA here and 0x5555 there.
    ConfigImage again = filledWith(0xAAAA);
    ASSERT_EQ(loadConfigFile(broken.string(), again), LoadResult::read);
    EXPECT_EQ(again, img);
}

TEST_F(ConfigFileTest, LoadStopsAfter326ValuesOfALargeFile)
{
    std::string text = formatConfigText(filledWith(0x0102));
    // These 4 MiB of digits form a single field, number 327, which is below the limit of 652, so
    // the file is accepted and the surplus ignored.
    text += std::string(4 << 20, 'F');  // one long token past the last register
    const fs::path file = dir_ / "big.vkf";
    writeFile(file, text);
    ConfigImage img;
    ASSERT_EQ(loadConfigFile(file.string(), img), LoadResult::read);
    EXPECT_EQ(img, filledWith(0x0102));
}

// A file holding what no configuration file has is refused whole, with the
// place of its first foreign byte; what the reader always took still loads.
TEST_F(ConfigFileTest, FilesThatAreNoConfigurationAreRefusedAndChangeNothing)
{
    std::string random(4096, '\0');
    // The fixed seed gives the same bytes on every run, so a failure can be repeated.
    std::mt19937 rng(7);
    for (char& c : random)
        c = static_cast<char>(rng());
    std::string atLimit;
    // Blanks and line ends alternate to show that both count as separators. The last field ends in
    // a newline, so the "0001" added in one case is a new field and not more digits of the last.
    for (int k = 0; k < configFieldLimit; ++k)
        atLimit += k % 2 ? "0001\n" : "0001 ";
    const std::string sample = readFile(data("config_sample.vkf"));
    // For cases where the offset is not worth working out. -2 can be neither an offset nor the -1
    // that stands for too many fields.
    constexpr long long anywhere = -2;
    struct Case {
        const char* name;
        std::string text;
        LoadResult result;
        long long foreignAt;  // -1: too many fields
    };
    // The PNG text gives its length, 16, because it holds NUL bytes at which a plain literal would
    // be cut. Offsets count from 0: in "0000 42C8 hello" the h is at 10. The comma row is stricter
    // than parseConfigText, which takes a comma as a separator. Rows that end in read never have
    // their foreignAt compared.
    const Case cases[] = {
        {"a PNG", std::string("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16), LoadResult::notConfiguration, 0},
        {"random bytes", random, LoadResult::notConfiguration, anywhere},
        {"a configuration and a NUL byte", sample + std::string(1, '\0'), LoadResult::notConfiguration, 1630},
        {"words after the values", "0000 42C8 hello", LoadResult::notConfiguration, 10},
        {"commas between values", "0000,42C8 ", LoadResult::notConfiguration, 4},
        {"a Cyrillic letter", "0000 \xD0\x96", LoadResult::notConfiguration, 5},
        {"one field past the limit", atLimit + "0001", LoadResult::notConfiguration, -1},
        {"fields up to the limit", atLimit, LoadResult::read, -1},
        {"lowercase runs", "ABCD abcd 1234 ", LoadResult::read, -1},
        {"lines, tabs and form feeds", "0000\r\n42C8\t\v\f", LoadResult::read, -1},
        {"an empty file", "", LoadResult::read, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir_ / "file.vkf";
        writeFile(file, c.text);
        const ConfigImage before = filledWith(0x5555);
        ConfigImage img = before;
        const LoadOutcome loaded = readConfigFile(file, img);
        EXPECT_EQ(loaded.result, c.result);
        // The same bytes go through the in-memory reader, which must come to the same verdict and
        // leave the same image as the file reader.
        ConfigImage fromText = before;
        EXPECT_EQ(readConfigText(c.text, fromText).result, c.result);
        EXPECT_EQ(readFile(file), c.text);
        // An accepted text must give exactly what parseConfigText gives, so the check in front of
        // it cannot change any value.
        if (c.result == LoadResult::read) {
            ConfigImage parsed = before;
            parseConfigText(c.text, parsed);
            EXPECT_EQ(img, parsed);
            EXPECT_EQ(fromText, parsed);
            continue;
        }
        EXPECT_EQ(img, before);
        EXPECT_EQ(fromText, before);
        if (c.foreignAt != anywhere) {
            EXPECT_EQ(loaded.foreignAt, c.foreignAt);
        }
        const std::string reason = notConfigurationReason(loaded);
        EXPECT_NE(reason.find(c.foreignAt == -1 ? "more than 652 fields" : "is not a hexadecimal digit"),
                  std::string::npos)
            << reason;
    }
    // The fixtures the reader has always taken load as before (PartialAndMalformedFiles checks their values).
    for (const char* fixture : {"config_partial.vkf", "config_lowercase_run.vkf", "config_long_token.vkf"}) {
        ConfigImage img;
        EXPECT_EQ(loadConfigFile(data(fixture), img), LoadResult::read) << fixture;
    }
}

// Folders and names in any script, and with blanks: the file lands under exactly
// that name (no code page in between) and reads back.
TEST_F(ConfigFileTest, SaveAndLoadUnderNamesInAnyScript)
{
    struct Case {
        const char* what;
        const char* folder;  // UTF-8
        const char* name;
    };
    const Case cases[] = {
        {"Cyrillic", "Конфиг", "завод.vkf"},
        {"accented", "dossier é", "plant_ü.vkf"},
        {"CJK", "設定", "工場.vkf"},
        {"blank in the name", "plain", "plant one.vkf"},
        {"mixed", "Иван ü 工", "Файл ü 工.vkf"},
    };
    // Each case saves a different number, so a load that reached another case's file would not
    // match.
    int value = 1;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Built from UTF-8 explicitly: a path made from a plain char string on Windows is read in
        // the active code page and could name another file.
        const fs::path folder = dir_ / pathFromUtf8(c.folder);
        ASSERT_TRUE(fs::create_directories(folder));
        const fs::path file = folder / pathFromUtf8(c.name);
        EXPECT_EQ(pathToUtf8(file.filename()), c.name);

        ConfigImage img;
        img.setReg(10, static_cast<uint16_t>(value++));
        ASSERT_TRUE(saveConfigFile(file, img));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(pathToUtf8(e.path().filename()));
        EXPECT_EQ(names, std::vector<std::string>{c.name});  // no temporary, no other spelling

        ConfigImage back = filledWith(0x5555);
        ASSERT_EQ(loadConfigFile(file, back), LoadResult::read);
        EXPECT_EQ(back, img);
        ASSERT_TRUE(saveConfigFile(file, back));  // replaces it
        EXPECT_EQ(readFile(file), formatConfigText(img));
    }
}

// The temporary file of a save never takes the name of a file already there.
TEST_F(ConfigFileTest, SaveLeavesFilesNamedLikeItsTemporaryAlone)
{
    const fs::path file = dir_ / "plant.vkf";
    // Likely names for a temporary of plant.vkf. A save that used one of them without looking
    // would overwrite it or rename it away.
    const std::vector<std::string> others = {"plant.vkf.tmp", "plant.vkf.tmp1", "plant.vkf~"};
    for (const std::string& name : others)
        writeFile(dir_ / name, "mine: " + name);
    ConfigImage img;
    img.setReg(3, 0x0303);
    // Saved twice on purpose: the first call creates plant.vkf, and the second replaces a file
    // that already exists.
    ASSERT_TRUE(saveConfigFile(file, img));
    ASSERT_TRUE(saveConfigFile(file, img));
    for (const std::string& name : others)
        EXPECT_EQ(readFile(dir_ / name), "mine: " + name) << name;
    EXPECT_EQ(folderEntries(), (std::vector<std::string>{"plant.vkf", "plant.vkf.tmp", "plant.vkf.tmp1", "plant.vkf~"}));
}
