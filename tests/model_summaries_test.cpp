/*
 * Checks the texts built for the configuration tables: single numbers, single commands and whole
 * element rows. The number tests call formatReal directly, once under the locale the process
 * already has and once under a decimal-comma locale held by a scoped helper. The row tests fill a
 * ConfigImage through its setters or raw registers and compare the summary with the exact text, so
 * spacing and the trailing "; " count too. The locale is process-wide state, so the helper has to
 * put it back before another test formats numbers.
 */
#include "model/summaries.h"

#include <gtest/gtest.h>

#include <bit>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string>

#ifndef _WIN32
#include <unistd.h>
#endif

TEST(FormatReal, GeneralFormatWithSevenDigits)
{
    // Infinity is expected as a word with its sign, whereas negative zero loses its sign and
    // prints as plain 0.
    const float inf = std::numeric_limits<float>::infinity();
    struct Case { float x; const char* text; };
    // The rows pin where the notation changes: 9999999 and 0.0001 stay plain, while 1E7 and 1E-5
    // take an exponent without plus sign or padding. 12345678 has eight digits, so it is rounded
    // to 1.234568 and scaled by E7. 1234568.5 tells the rounding rules apart: half-to-even would
    // give 1234568, half away from zero gives 1234569.
    const Case cases[] = {
        {0.1f, "0.1"},
        {1.0f / 3.0f, "0.3333333"},
        {12.5f, "12.5"},
        {-0.5f, "-0.5"},
        {100.0f, "100"},
        {1000.0f, "1000"},
        {1e7f, "1E7"},
        {9999999.0f, "9999999"},
        {12345678.0f, "1.234568E7"},
        {0.0001f, "0.0001"},
        {0.00001f, "1E-5"},
        {0.00002f, "2E-5"},
        {0.001234567f, "0.001234567"},
        {123456.78f, "123456.8"},
        {-123456.78f, "-123456.8"},
        {9999999.5f, "1E7"},           // exact tie, carried out of 7 digits
        {1234567.5f, "1234568"},       // exact ties round away from zero
        {1234568.5f, "1234569"},
        {-1234568.5f, "-1234569"},
        {0.0f, "0"},
        {-0.0f, "0"},
        {inf, "INF"},
        {-inf, "-INF"},
        {std::numeric_limits<float>::max(), "3.402823E38"},
        {std::numeric_limits<float>::denorm_min(), "1.401298E-45"},
        {-2.5e-10f, "-2.5E-10"},
    };
    // The failure message prints the bit pattern, since two floats that differ in their last bit
    // can look the same in decimal.
    for (const Case& c : cases)
        EXPECT_EQ(formatReal(c.x), c.text) << "bits " << std::hex << std::bit_cast<uint32_t>(c.x);

    // NaNs are built from their bits so that sign and payload are chosen exactly. These two differ
    // in the top bit alone, and the text is expected to show it.
    EXPECT_EQ(formatReal(std::bit_cast<float>(0x7FC00000u)), "NAN");
    EXPECT_EQ(formatReal(std::bit_cast<float>(0xFFC00000u)), "-NAN");
    EXPECT_EQ(formatReal(std::bit_cast<float>(0x7F800001u)), "NAN");  // signalling
}

namespace {

// A C locale whose decimal point is a comma: an installed one (Linux or Windows
// names), or on Linux one compiled into a temporary folder when localedef and
// the locale sources are present; the folder goes again with the object.
class CommaLocale {
public:
    CommaLocale()
    {
        // A null name only queries the current locale. The result is copied into a string because
        // a later setlocale call may overwrite the storage it points to.
        const char* old = std::setlocale(LC_NUMERIC, nullptr);
        saved_ = old ? old : "C";
        // The first name that the system accepts wins. Returning here leaves folder_ empty, which
        // tells the destructor that there is no folder or LOCPATH to undo.
        for (const char* name : {"ru_RU.UTF-8", "de_DE.UTF-8", "ru_RU.utf8", "de_DE.utf8",  // Linux
                                 "Russian_Russia.1251", "German_Germany.1252", "ru-RU", "de-DE"})  // Windows
            if (std::setlocale(LC_NUMERIC, name)) {
                selected_ = true;
                return;
            }
#ifndef _WIN32
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        folder_ = testing::TempDir() + "vintaro_locales_" + std::to_string(::getpid());
        const std::string cmd = "mkdir -p '" + folder_ + "' && localedef -i ru_RU -f UTF-8 '" + folder_ +
                                "/ru_RU.UTF-8' >/dev/null 2>&1";
        // On failure folder_ stays set, so the destructor still removes whatever mkdir had
        // created.
        if (std::system(cmd.c_str()) != 0)
            return;
        // glibc looks for compiled locales in LOCPATH, so it must be set before the setlocale call
        // that follows.
        setenv("LOCPATH", folder_.c_str(), 1);
        selected_ = std::setlocale(LC_NUMERIC, "ru_RU.UTF-8") != nullptr;
#endif
    }
    ~CommaLocale()
    {
        // The saved locale comes back first, while the folder of the compiled one still exists.
        std::setlocale(LC_NUMERIC, saved_.c_str());
#ifndef _WIN32
        if (!folder_.empty()) {
            unsetenv("LOCPATH");
            // With an error code remove_all reports a failure through ec instead of throwing a
            // filesystem error out of a destructor.
            std::error_code ec;
            std::filesystem::remove_all(folder_, ec);
        }
#endif
    }
    bool selected() const { return selected_; }

private:
    std::string saved_;
    // Empty when an installed locale was selected, and on Windows.
    std::string folder_;
    bool selected_ = false;
};

}  // namespace

TEST(FormatReal, DecimalPointDoesNotFollowTheLocale)
{
    // Lives until the end of the test, so the old locale also returns after a skip or a failed
    // ASSERT.
    const CommaLocale locale;
    if (!locale.selected())
        GTEST_SKIP() << "no locale with a decimal comma available";
    // Proves that printf really writes a comma now. Without this check the expectations below
    // could pass under a locale that changed nothing.
    char probe[16];
    std::snprintf(probe, sizeof probe, "%.1f", 1.5);
    ASSERT_STREQ(probe, "1,5");
    EXPECT_EQ(formatReal(12.5f), "12.5");
    EXPECT_EQ(formatReal(0.3333333f), "0.3333333");
    EXPECT_EQ(formatReal(12345678.0f), "1.234568E7");
    EXPECT_EQ(formatReal(1234567.5f), "1234568");
}

TEST(CommandText, NameAndParameter)
{
    struct Case { uint8_t code; int n; const char* text; };
    // The code is padded to two digits, as in (01). A command without a parameter still ends with
    // the space that would precede it.
    const Case cases[] = {
        {0, 1, "---"},
        {0, 5, "---"},                             // parameter of no command is not shown
        {20, 9, "---"},                            // unknown codes show as no command
        {255, 1, "---"},
        {21, 3, "Пуск Таймера (21) 3"},
        {91, 8, "Общий СБРОС (91) "},              // takes no parameter
        {55, 99, "Индикатор: вывести ошибку (55) 99"},
        {93, 99, "Установить глубину фильтрации (93) 99"},  // shown even outside its range
        {41, 256, "Пуск Устройства (41) 256"},
        {1, 1, "Пуск Входа (01) 1"},
    };
    // The code is streamed as int because a uint8_t would be printed as a character.
    for (const Case& c : cases)
        EXPECT_EQ(commandText({c.code, c.n}), c.text) << int(c.code);
    // The low byte 0x15 is code 21. The high byte 7 counts from zero, so the text shows 8.
    EXPECT_EQ(commandText(CommandSlot::fromRegister(0x0715)), "Пуск Таймера (21) 8");
}

TEST(Summaries, ClearedImage)
{
    ConfigImage img;
    img.setReg(0, 1);  // something to clear
    img.clearImage();
    // An input row has six command slots and no values of its own.
    for (int i = 0; i < 24; ++i)
        EXPECT_EQ(inputSummary(img, i), "---; ---; ---; ---; ---; ---; ");
    for (int i = 0; i < 16; ++i) {
        // The two spaces after Порог2 belong to the expected text.
        EXPECT_EQ(outputSummary(img, i),
                  "Порог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ");
        EXPECT_EQ(timerSummary(img, i), "Время=0; ---; ");
    }
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(counterSummary(img, i), "Счетчик=0; ---; ");
}

TEST(Summaries, ExampleRows)
{
    ConfigImage img;
    img.setInputCommand(0, 0, {21, 3});
    EXPECT_EQ(inputSummary(img, 0), "Пуск Таймера (21) 3; ---; ---; ---; ---; ---; ");
    // The last input and its last slot, to catch an index that slips into a neighbouring row.
    img.setInputCommand(23, 5, {93, 5});
    EXPECT_EQ(inputSummary(img, 23), "---; ---; ---; ---; ---; Установить глубину фильтрации (93) 5; ");

    img.setThreshold1(15, 100.0f);
    img.setThreshold2(15, 12.5f);
    img.setCorrection(15, -0.5f);
    img.setMaskBit(ElementField::initialStateMask, 15, true);
    img.setMaskBit(ElementField::dosingModeMask, 15, true);
    img.setMaskBit(ElementField::directionMask, 15, true);
    img.setOutputCommand(15, {91, 1});
    EXPECT_EQ(outputSummary(img, 15),
              "Порог1=100; Порог2=12.5;  Корр.=-0.5; Нач.сост.=акт.; Режим=отн.; Напр.=разгр.; "
              "Общий СБРОС (91) ; ");
    // The neighbour's bits are its own.
    EXPECT_EQ(outputSummary(img, 14),
              "Порог1=0; Порог2=0;  Корр.=0; Нач.сост.=пасс.; Режим=абс.; Напр.=загр.; ---; ");
    // setMask replaces the whole mask, so bit 15 set above is cleared. The bits 16 to 31 set here
    // belong to no output and must not show up in one.
    img.setMask(ElementField::dosingModeMask, 0xFFFF0000u);  // bits of no output
    EXPECT_NE(outputSummary(img, 15).find("Режим=абс."), std::string::npos);

    img.setTimerTime(0, 0.1f);
    img.setTimerCommand(0, {11, 2});
    EXPECT_EQ(timerSummary(img, 0), "Время=0.1; Пуск алгоритма Выхода (11) 2; ");

    // The raw register 0xFFFF must read as signed 16-bit, so -1 and not 65535.
    img.setReg(registerOfElement(ElementField::counterValue, 7), 0xFFFF);
    EXPECT_EQ(counterSummary(img, 7), "Счетчик=-1; ---; ");
    img.setCounterValue(0, -32768);
    img.setCounterCommand(0, {36, 8});
    EXPECT_EQ(counterSummary(img, 0), "Счетчик=-32768; Уменьшить Счетчик (36) 8; ");
    img.setCounterValue(0, 32767);
    EXPECT_EQ(counterSummary(img, 0), "Счетчик=32767; Уменьшить Счетчик (36) 8; ");

    img.setThreshold1(1, 1e7f);
    img.setThreshold2(1, 9999999.0f);
    // Compares just the start of the row. Both sides are measured in bytes, so the multi-byte
    // Cyrillic letters do not matter.
    EXPECT_EQ(outputSummary(img, 1).substr(0, std::string("Порог1=1E7; Порог2=9999999;").size()),
              "Порог1=1E7; Порог2=9999999;");
}

TEST(Summaries, ElementSummaryDispatchesByKind)
{
    // The four elements share index 3 but hold different commands, so a call passed on to the
    // wrong kind gives a different text.
    ConfigImage img;
    img.setTimerCommand(3, {22, 4});
    img.setCounterCommand(3, {32, 4});
    img.setOutputCommand(3, {12, 4});
    img.setInputCommand(3, 0, {2, 4});
    EXPECT_EQ(elementSummary(img, ekInput, 3), inputSummary(img, 3));
    EXPECT_EQ(elementSummary(img, ekOutput, 3), outputSummary(img, 3));
    EXPECT_EQ(elementSummary(img, ekTimer, 3), timerSummary(img, 3));
    EXPECT_EQ(elementSummary(img, ekCounter, 3), counterSummary(img, 3));
    // A literal text as well, since the four lines above only compare one call with another.
    EXPECT_EQ(elementSummary(img, ekTimer, 3), "Время=0; Стоп Таймера (22) 4; ");
    // A kind outside the four gives an empty text.
    EXPECT_EQ(elementSummary(img, -1, 0), "");
    EXPECT_EQ(elementSummary(img, 4, 0), "");
}

#ifndef NDEBUG
// Compiled only where assert is active. EXPECT_DEATH runs the call in a child process and looks
// for "outside" in its error output.
TEST(SummariesDeathTest, IndexOutsideItsKindAsserts)
{
    ConfigImage img;
    // There are eight counters, 0 to 7, so 8 is the first index past the end.
    EXPECT_DEATH(counterSummary(img, 8), "outside");
    EXPECT_DEATH(inputSummary(img, -1), "outside");
}
#endif
