/*
 * Drives one command line, made of a command list, a number box N and its arrows, through the path
 * from register to controls and back. A test loads a slot, edits through the helpers, then stores
 * into a ConfigImage and reads the register again. The register holds the command code in its low
 * byte and N - 1 in its high byte. Too large an N is lowered silently while loading or editing,
 * whereas zero and text that is no number come up as messages, which the shared RecordingDialogs
 * collects for checking.
 */
#include "ui/command_selector.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QImage>
#include <QScrollBar>
#include <QLineEdit>
#include <QWidget>
#include <algorithm>
#include <utility>
#include <gtest/gtest.h>

#include "model/command_catalogue.h"
#include "tests/support/recording_dialogs.h"
#include "tests/ui_editor_helpers.h"

namespace {

// Compared character for character with the recorded text, so its spelling has to stay exactly as
// the program has it.
const QString rangeMessage = QStringLiteral("Command parameter is out of range and reseted to default.");

QString description(int index)
{
    return QString::fromUtf8(entryAt(index).description);
}

// Takes the raw high byte, not N: slotOf(21, 3) is register 0x0315 and shows as N = 4. The shift
// binds tighter than the |, so no brackets are needed.
CommandSlot slotOf(int code, int parameterByte)
{
    return CommandSlot::fromRegister(static_cast<uint16_t>(parameterByte << 8 | code));
}

// The order of the members matters: line receives the address of host, so host has to be
// constructed before it and is destroyed after it.
class CommandSelectorTest : public ::testing::Test {
protected:
    CommandSelectorTest() : line(&host, 1, QPoint(16, 16), 231, 265)
    {
        host.resize(300, 60);
        host.show();
    }

    // Stores over a register that held old; returns store's result and the register after it.
    bool storeOver(CommandSlot old, CommandSlot& after)
    {
        // The old content is put in first, so that a store which writes only one half of the
        // register shows up in what is read back.
        image.setReg(reg, old.toRegister());
        const bool ok = line.store(image, reg);
        after = CommandSlot::fromRegister(image.reg(reg));
        return ok;
    }

    QWidget host;
    CommandSelector line;
    RecordingDialogs dialogs;
    ConfigImage image;
    // Element 3 of the timer commands, the same one that setTimerCommand(3, ...) fills in the
    // comparison image further down.
    const int reg = registerOfElement(ElementField::timerCommand, 3);
    QLineEdit* edit() { return line.edit(); }
};

TEST_F(CommandSelectorTest, ControlsCarryTheirNamesAndTheFullList)
{
    EXPECT_EQ(host.findChild<QComboBox*>("ComboBox1"), line.comboBox());
    EXPECT_EQ(host.findChild<QLineEdit*>("Edit1"), line.edit());
    EXPECT_EQ(host.findChild<TSpinArrows*>("UpDown1"), line.upDown());
    // A new line has nothing selected (-1) and shows the placeholder; this differs from entry 0,
    // "---", which reset() selects.
    EXPECT_EQ(line.comboBox()->currentIndex(), -1);
    EXPECT_EQ(line.comboBox()->placeholderText(), QStringLiteral("Введите исполняемую команда"));
    EXPECT_EQ(edit()->text(), "1");

    // The captions are the catalogue's names without their trailing blank, but for two short ones.
    ASSERT_EQ(line.comboBox()->count(), commandEntryCount);
    for (int k = 0; k < commandEntryCount; ++k) {
        QString expected = QString::fromUtf8(entryAt(k).listName);
        // Entry 0 has no trailing blank. For the others the blank is asserted before chop(1),
        // which would otherwise cut off a letter.
        if (k > 0) {
            ASSERT_TRUE(expected.endsWith(' '));
            expected.chop(1);
        }
        if (k == 49)
            expected = QStringLiteral("Записать смещение (83)");
        if (k == 51)
            expected = QStringLiteral("Сброс буфера смещений (85)");
        EXPECT_EQ(line.comboBox()->itemText(k), expected) << k;
    }
}

TEST_F(CommandSelectorTest, LoadClampsAndStoreWritesBack)
{
    struct Case {
        int code, byte;
        int entry;
        const char* shown;
        bool enabled;
        int storedCode, storedN;
    };
    // The byte is N - 1, and the command's maximum limits the result: byte 200 of code 21 means
    // 201 and becomes 16, byte 98 of code 93 means 99 and becomes 5. Code 5 is not in the
    // catalogue, so it falls to entry 0 and is stored as code 0.
    const Case cases[] = {
        {21, 3, 14, "4", true, 21, 4},
        {21, 200, 14, "16", true, 21, 16},  // clamped when loading
        {51, 0, 29, "1", false, 51, 1},
        {5, 9, 0, "1", false, 0, 1},        // no such command
        {55, 98, 33, "99", true, 55, 99},
        {93, 98, 57, "5", true, 93, 5},
        {91, 7, 55, "1", false, 91, 1},     // no parameter: byte dropped
        {41, 249, 25, "250", true, 41, 250},
        {1, 0, 1, "1", true, 1, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "code " << c.code << " byte " << c.byte);
        line.load(slotOf(c.code, c.byte));
        EXPECT_EQ(line.comboBox()->currentIndex(), c.entry);
        EXPECT_EQ(edit()->text(), c.shown);
        EXPECT_EQ(edit()->isEnabled(), c.enabled);
        EXPECT_TRUE(line.upDown()->isEnabled());
        EXPECT_EQ(line.comboBox()->toolTip(), description(c.entry));

        CommandSlot slot;
        // Stores over the very register that was loaded, so a corrected value has to be written
        // back: 0xC815 (code 21, byte 200) becomes 0x0F15, which is N = 16.
        EXPECT_TRUE(storeOver(slotOf(c.code, c.byte), slot));
        EXPECT_EQ(slot.code, c.storedCode);
        EXPECT_EQ(slot.parameter, c.storedN);
    }
    // Corrections made while loading are silent, even for the unknown code.
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // A description of several lines keeps its line feeds in the tooltip.
    line.load(slotOf(1, 0));
    EXPECT_TRUE(line.comboBox()->toolTip().contains('\n'));
    line.load(slotOf(0, 0));
    EXPECT_EQ(line.comboBox()->toolTip(), QStringLiteral("Выберите команду"));
}

TEST_F(CommandSelectorTest, ChoosingACommandOnlyEverLowersN)
{
    line.load(slotOf(21, 15));
    ASSERT_EQ(edit()->text(), "16");
    // The maximum of entry 19 is 8, so 16 drops to 8. Going back to entry 14, which allows 16,
    // does not bring the old number back.
    chooseEntry(&line, 19);  // Пуск Счетчика (31)
    EXPECT_EQ(line.selection(), 19);
    EXPECT_EQ(edit()->text(), "8");
    EXPECT_EQ(line.comboBox()->toolTip(), description(19));
    chooseEntry(&line, 14);  // Пуск Таймера (21)
    EXPECT_EQ(edit()->text(), "8");
    // A command without a parameter has the maximum 1, so N falls to 1 and the box is disabled
    // until a command with a parameter is chosen.
    chooseEntry(&line, 29);  // no parameter
    EXPECT_EQ(edit()->text(), "1");
    EXPECT_FALSE(edit()->isEnabled());
    chooseEntry(&line, 25);
    EXPECT_TRUE(edit()->isEnabled());
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(CommandSelectorTest, TypingAndSteppingStayWithinTheMaximum)
{
    line.load(slotOf(41, 0));
    // The limit acts while typing: 300 is replaced by the maximum 250 without a message.
    typeText(edit(), "300");
    EXPECT_EQ(edit()->text(), "250");
    clickSpin(&line, true);
    EXPECT_EQ(edit()->text(), "250");
    clickSpin(&line, false);
    EXPECT_EQ(edit()->text(), "249");

    // The arrows stay usable beside a disabled box; the clamp puts N back to 1.
    line.load(slotOf(51, 0));
    clickSpin(&line, true);
    EXPECT_EQ(edit()->text(), "1");
    clickSpin(&line, false);
    EXPECT_EQ(edit()->text(), "1");

    // A step starts from the number in the box.
    line.load(slotOf(21, 0));
    typeText(edit(), "7");
    // The result 8 shows that the typed 7 was used; counting from the loaded N of 1 would have
    // given 2.
    clickSpin(&line, true);
    EXPECT_EQ(edit()->text(), "8");
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(CommandSelectorTest, OutOfRangeAtStoreShowsTheMessageAndStoresNOne)
{
    // 0 in the box: no lower clamp while editing, the range message at store.
    line.load(slotOf(21, 3));
    typeText(edit(), "0");
    EXPECT_EQ(edit()->text(), "0");
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    // The slot is written before the message is shown.
    QList<uint16_t> atMessage;
    // Runs at the moment the message is requested and notes the register then. 0x0015 is code 21
    // with byte 0, so N had already been set to 1.
    dialogs.onBox = [&](const BoxRequest&) { atMessage << image.reg(reg); };
    CommandSlot slot;
    // An N out of range still counts as stored and returns true, unlike text that is no number.
    EXPECT_TRUE(storeOver(slotOf(7, 9), slot));
    EXPECT_EQ(slot, slotOf(21, 0));
    EXPECT_EQ(atMessage, QList<uint16_t>{0x0015});
    // A fresh image with only this timer command set equals the stored one only if no other
    // register was touched.
    EXPECT_EQ(image, [] {
        ConfigImage expected;
        expected.setTimerCommand(3, slotOf(21, 0));
        return expected;
    }());  // nothing else written
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, rangeMessage);
    EXPECT_EQ(dialogs.boxes[0].caption, "Error");
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::none);
    EXPECT_EQ(dialogs.boxes[0].owner, nullptr);

    // 0 left in a box that turns disabled.
    dialogs.clear();
    // Entry 29 has the maximum 1, and 0 is not above it, so the 0 stays in the box and is reported
    // only by the next store.
    chooseEntry(&line, 29);
    EXPECT_FALSE(edit()->isEnabled());
    EXPECT_EQ(edit()->text(), "0");
    EXPECT_TRUE(storeOver(slotOf(21, 3), slot));
    EXPECT_EQ(slot, slotOf(51, 0));
    EXPECT_EQ(dialogs.texts(), QStringList{rangeMessage});
}

TEST_F(CommandSelectorTest, ResetKeepsTooltipAndEnabledState)
{
    line.load(slotOf(21, 3));
    line.reset();
    EXPECT_EQ(line.comboBox()->currentIndex(), 0);
    EXPECT_EQ(line.comboBox()->currentText(), "---");
    EXPECT_EQ(edit()->text(), "1");
    EXPECT_TRUE(edit()->isEnabled());
    // reset() leaves the tooltip of entry 14 and the enabled box alone, whereas loading an unknown
    // code, which also selects entry 0, disables the box.
    EXPECT_EQ(line.comboBox()->toolTip(), description(14));
    CommandSlot slot;
    EXPECT_TRUE(storeOver(slotOf(21, 3), slot));
    EXPECT_EQ(slot, slotOf(0, 0));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(CommandSelectorTest, TextThatIsNotANumberIsReportedAndEndsStore)
{
    const QString emptyReport = QStringLiteral("'' is not a valid integer value.");
    line.load(slotOf(21, 3));
    eraseText(edit());
    ASSERT_EQ(dialogs.boxes.size(), 1);  // reported as soon as the box is empty
    EXPECT_EQ(dialogs.boxes[0].text, emptyReport);
    EXPECT_EQ(dialogs.boxes[0].caption, "Ramvel Tools");
    EXPECT_EQ(edit()->text(), "");

    chooseEntry(&line, 19);  // the change step converts again and ends there
    EXPECT_EQ(dialogs.boxes.size(), 2);

    // store: the code first, then the conversion fails; the parameter stays as it was.
    CommandSlot slot;
    // Returns false with the register half updated: code 5 has become 31, the byte 6 of the old
    // slot remains.
    EXPECT_FALSE(storeOver(slotOf(5, 6), slot));
    EXPECT_EQ(slot, slotOf(31, 6));
    // One report each from emptying the box, choosing a command and storing.
    EXPECT_EQ(dialogs.texts(), QStringList({emptyReport, emptyReport, emptyReport}));

    // Letters are not filtered from the parameter box, and are reported.
    dialogs.clear();
    typeText(edit(), "x");
    EXPECT_EQ(dialogs.texts(), QStringList{QStringLiteral("'x' is not a valid integer value.")});
}

}  // namespace

namespace {

// The first and last pixel columns of `row` whose colour differs from the row's background.
std::pair<int, int> inkColumns(const QImage& image, const QRect& row)
{
    // One pixel inside the corner serves as background, so the row must have no text there.
    const QRgb background = image.pixel(row.left() + 1, row.top() + 1);
    // These start values mark a row without ink: an image 300 wide gives {300, -1}, a span of -300
    // that fails the width check of the caller.
    int first = image.width(), last = -1;
    for (int y = row.top(); y <= row.bottom() && y < image.height(); ++y)
        for (int x = row.left(); x <= row.right() && x < image.width(); ++x)
            if (image.pixel(x, y) != background) {
                first = std::min(first, x);
                last = std::max(last, x);
            }
    return {first, last};
}

TEST_F(CommandSelectorTest, DropDownShowsEveryNameWholeInAboutTwentyRows)
{
    QComboBox* combo = line.comboBox();
    QAbstractItemView* view = combo->view();
    int longest = 0;
    // Compares drawn widths, not numbers of characters, because letters differ in width.
    for (int i = 1; i < combo->count(); ++i)
        if (view->fontMetrics().horizontalAdvance(combo->itemText(i)) >
            view->fontMetrics().horizontalAdvance(combo->itemText(longest)))
            longest = i;

    combo->showPopup();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(view->window()));
    // visualRect() is relative to the viewport, so the scrolling has to come first for the row to
    // lie inside the screenshot.
    view->scrollTo(view->model()->index(longest, 0));
    const QRect row = view->visualRect(view->model()->index(longest, 0));
    EXPECT_GE(view->viewport()->width(), view->fontMetrics().horizontalAdvance(combo->itemText(longest)));
    EXPECT_GT(view->viewport()->width(), combo->width()) << "wider than the closed box";
    EXPECT_TRUE(view->verticalScrollBar()->isVisible());
    // The integer division leaves out a row that is only partly visible.
    const int rowsShown = view->viewport()->height() / row.height();
    EXPECT_GE(rowsShown, 18);
    EXPECT_LE(rowsShown, 22);

    // The screenshot: the longest name ends before the list's right edge.
    const QImage shot = view->viewport()->grab().toImage();
    // The picture is saved only when the variable names a directory; the checks do not depend on
    // it.
    if (const QByteArray out = qgetenv("VINTARO_SHOT_DIR"); !out.isEmpty())
        shot.save(QString::fromLocal8Bit(out) + QStringLiteral("/selector.png"));
    const auto [first, last] = inkColumns(shot, row.adjusted(0, 1, 0, -1));
    const int whole = view->fontMetrics().horizontalAdvance(combo->itemText(longest));
    // The advance includes blank space at the sides of letters, so the ink is a little narrower. A
    // name with an advance of 400 has to cover at least 380 columns.
    EXPECT_GE(last - first + 1, whole * 95 / 100) << "the name is shortened";
    // Ink within the last four columns counts as a cut name: at a width of 300, column 295 is the
    // last one allowed.
    EXPECT_LT(last, shot.width() - 4) << "the name is cut at the edge";
    combo->hidePopup();
}

}  // namespace
