/*
 * Checks the printable HTML passport of a program by searching the finished text for pieces that
 * must or must not be there. A sample image, optional element names and a block of document
 * details go into one call, and the string that comes back holds the element tables, masks,
 * command references and check findings. Expected cells are either written out literally or built
 * with the same summary and fingerprint functions the program uses. The tests also pin the
 * escaping of user text and the line telling where the document came from.
 */
#include "model/passport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/fingerprint.h"
#include "model/summaries.h"

namespace {

bool contains(const std::string& text, const std::string& piece) { return text.find(piece) != std::string::npos; }

// Gives the passport something for each section: input 3 starts timer 5 on its second line, timer
// 5 and output 2 have settings, and counter 1 holds an unknown code. Setters count from 0 while
// the document counts from 1.
ConfigImage sample()
{
    ConfigImage image;
    image.setInputCommand(2, 1, CommandSlot{21, 5});
    image.setTimerTime(4, 0.1f);
    image.setTimerCommand(4, CommandSlot{11, 2});
    image.setThreshold1(1, 100.0f);
    image.setCounterCommand(0, CommandSlot{20, 1});  // an error for the check
    return image;
}

}  // namespace

TEST(Passport, HoldsEveryRowWithItsNameAndNote)
{
    const ConfigImage image = sample();
    ElementNames names;
    // The name carries all three characters that HTML would misread in text, so it must come out
    // as &lt;, &gt; and &amp;.
    names.set(ekInput, 2, {"Кнопка <Пуск> & стоп", "у двери"});
    names.set(ekTimer, 4, {"Выдержка", ""});
    const std::string html = passportHtml(image, names, {"plant.vkf", "2026-12-16 14:30", std::nullopt});
    // Row numbers are printed from 1, so index 0 of each kind is looked up as a cell with 1.
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            EXPECT_TRUE(contains(html, "<td>" + std::to_string(i + 1) + "</td>")) << kind << " " << i;
    EXPECT_TRUE(contains(html, htmlEscaped(elementSummary(image, ekOutput, 1))));
    EXPECT_TRUE(contains(html, "<td>" + elementSummary(image, ekTimer, 4) + "</td>"));
    EXPECT_TRUE(contains(html, "Кнопка &lt;Пуск&gt; &amp; стоп"));
    // The escaped form being present is not enough; the raw form must be absent too, or a browser
    // would take it for a tag.
    EXPECT_FALSE(contains(html, "<Пуск>"));
    EXPECT_TRUE(contains(html, "у двери"));
    for (const char* title : {"Входы", "Выходы", "Таймеры", "Счетчики", "Маски выходов", "Ссылки",
                              "Проверка программы"})
        EXPECT_TRUE(contains(html, title)) << title;
}

TEST(Passport, TitleBlockReferencesAndFindings)
{
    const ConfigImage image = sample();
    ElementNames names;
    names.setName(ekTimer, 4, "Выдержка");
    // With terminal details present, the number, port and speed must each show up in the title
    // block.
    PassportInfo info{"цех/plant.vkf", "2026-12-16 14:30", PassportTerminal{7, "COM2", 19200}};
    const std::string html = passportHtml(image, names, info);
    EXPECT_TRUE(contains(html, "цех/plant.vkf"));
    EXPECT_TRUE(contains(html, fingerprintText(image)));
    EXPECT_TRUE(contains(html, "2026-12-16 14:30"));
    EXPECT_TRUE(contains(html, "№ 7"));
    EXPECT_TRUE(contains(html, "COM2"));
    EXPECT_TRUE(contains(html, "19200"));
    EXPECT_TRUE(contains(html, "<td>вход 3, строка 2</td><td>Пуск Таймера (21) 5</td><td>таймер 5 «Выдержка»</td>"));
    // Comes from the code 20 that the sample puts into counter 0.
    EXPECT_TRUE(contains(html, "Ошибка — счетчик 1: Код команды 20 неизвестен"));
    EXPECT_TRUE(contains(html, "size: A4"));
    EXPECT_TRUE(contains(html, "<thead><tr><th>Номер</th><th>Название</th><th>Значение</th><th>Примечание</th></tr></thead>"));
    // The sample sets no dosing flags, so the mask is zero and the cell beside it gives the
    // meaning in words.
    EXPECT_TRUE(contains(html, "<td>Режим дозирования</td><td>0x00000000</td><td>относительный</td>"));
    // The identifier belongs to the code; the reader of the document sees the Russian title
    // instead.
    EXPECT_FALSE(contains(html, "dosingModeMask"));

    const std::string fromFile = passportHtml(image, names, {"plant.vkf", "d", std::nullopt});
    EXPECT_FALSE(contains(fromFile, "Прочитано из терминала"));
}

// The origin line tells the document as it is: read and unchanged, read then changed, or from a file.
TEST(Passport, OriginLineTellsWhereTheDocumentComesFrom)
{
    struct Case {
        const char* name;
        PassportInfo info;
        std::vector<std::string> present;
        std::vector<std::string> absent;
    };
    // Two optional members steer the line: a fingerprint inside the terminal details marks a
    // document changed after reading, and a path in the last member marks one opened from a file.
    // With neither, as for a new document, no origin is stated. The headings are matched with
    // their tags because the longer one begins with the same words as the shorter one.
    const Case cases[] = {
        {"read and unchanged",
         {"", "d", PassportTerminal{1, "COM2", 9600}},
         {"<th>Прочитано из терминала</th>", "№ 1", "COM2", "9600"},
         {"изменено", "Открыто из файла"}},
        {"read, then changed",
         {"", "d", PassportTerminal{1, "COM2", 9600, "0A1B2C3D"}},
         {"<th>Прочитано из терминала, затем изменено</th>", "<th>Отпечаток прочитанного</th>", "<td>0A1B2C3D</td>",
          "COM2"},
         {"<th>Прочитано из терминала</th>", "Открыто из файла"}},
        {"from a file",
         {"plant.vkf", "d", std::nullopt, "C:\\Проекты\\plant & co.vkf"},
         {"Открыто из файла C:\\Проекты\\plant &amp; co.vkf"},
         {"Прочитано из терминала"}},
        {"new document", {"", "d", std::nullopt}, {}, {"Прочитано из терминала", "Открыто из файла"}},
    };
    for (const Case& c : cases) {
        // Adds the case name to failure messages, since all rows share the same expectations.
        SCOPED_TRACE(c.name);
        const std::string html = passportHtml(sample(), ElementNames(), c.info);
        for (const std::string& piece : c.present)
            EXPECT_TRUE(contains(html, piece)) << piece;
        for (const std::string& piece : c.absent)
            EXPECT_FALSE(contains(html, piece)) << piece;
    }
}

TEST(Passport, CleanEmptyProgramSaysSo)
{
    // Empty input must still give explicit wording: a placeholder for the missing file name and a
    // sentence in place of an empty list of commands or findings.
    const std::string html = passportHtml(ConfigImage(), ElementNames(), {"", "d", std::nullopt});
    EXPECT_TRUE(contains(html, "(без имени)"));
    EXPECT_TRUE(contains(html, "Команд нет."));
    EXPECT_TRUE(contains(html, "Ошибок и замечаний нет."));
}
