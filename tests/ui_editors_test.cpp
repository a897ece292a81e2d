/*
 * Drives the four element editors (inputs, outputs, timers, counters) as a user would and checks
 * what ends up in the ConfigImage they share with the test. A case loads an element into a form,
 * types, chooses or clicks through the helpers, presses OK or Cancel, then compares the image and
 * the message boxes that RecordingDialogs collected. Cases common to the four editors run from the
 * editorCases table through the Editor wrapper; the others use the forms directly, and several pin
 * the order in which fields are checked and stored. loadElement comes before OK, since it picks
 * the element to be written.
 */
#include <QClipboard>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <functional>
#include <map>
#include <gtest/gtest.h>
#include <memory>

#include "model/config_image.h"
#include "tests/support/recording_dialogs.h"
#include "tests/ui_editor_helpers.h"
#include "ui/edit_counters.h"
#include "ui/edit_inputs.h"
#include "ui/edit_outputs.h"
#include "ui/edit_timers.h"

namespace {

// Box texts are compared letter for letter, so a change of wording in the editors has to be
// repeated here. The quotes in emptyIntegerReport enclose the text that failed to read, here
// nothing; the counter test expects '99999999999' in the same place.
const QString rangeMessage = QStringLiteral("Command parameter is out of range and reseted to default.");
const QString invalidValue = QStringLiteral("Вы ввели некорректное значение. Повторите ввод.");
const QString invalidValueCaption = QStringLiteral("Неправильное значение");
const QString emptyIntegerReport = QStringLiteral("'' is not a valid integer value.");

CommandSlot slotN(int code, int n)
{
    CommandSlot s;
    s.code = static_cast<uint8_t>(code);
    s.parameter = n;
    return s;
}

// EXPECT is used because ASSERT cannot stand in a function that returns a value. A missing widget
// is reported by name and null is returned, so the caller goes on with null.
template <class T>
T* child(QWidget& w, const char* name)
{
    T* found = w.findChild<T*>(QString::fromLatin1(name));
    EXPECT_NE(found, nullptr) << name;
    return found;
}

QLineEdit* lineEdit(QWidget& w, const char* name)
{
    return child<QLineEdit>(w, name);
}

void click(QWidget& w, const char* button)
{
    QTest::mouseClick(child<QPushButton>(w, button), Qt::LeftButton);
}

// Lines in widget names count from 1, while inputCommand and setInputCommand count from 0:
// ComboBox3 shows the command stored at line index 2.
QComboBox* combo(QWidget& w, int line)
{
    return w.findChild<QComboBox*>(QStringLiteral("ComboBox%1").arg(line));
}

QLineEdit* paramBox(QWidget& w, int line)
{
    return w.findChild<QLineEdit*>(QStringLiteral("Edit%1").arg(line));
}

// Registers that differ, for readable failures.
std::string differences(const ConfigImage& a, const ConfigImage& b)
{
    // Gets one entry per differing register, such as " r7:2242/0", with the value from a before
    // the one from b; equal images give an empty string.
    std::string out;
    for (int r = 0; r < imageRegisterCount; ++r) {
        if (a.reg(r) != b.reg(r))
            out += " r" + std::to_string(r) + ":" + std::to_string(a.reg(r)) + "/" + std::to_string(b.reg(r));
    }
    return out;
}

ConfigImage patterned()
{
    ConfigImage img;
    // The cast keeps the low 16 bits: register 0 gets 12345, register 7 gets 67778 - 65536 = 2242.
    // Neighbours therefore hold different values, and a write to the wrong register shows up in a
    // comparison.
    for (int r = 0; r < imageRegisterCount; ++r)
        img.setReg(r, static_cast<uint16_t>(r * 7919 + 12345));
    return img;
}

// The four editors behind one face, for the cases that all of them share.
struct Editor {
    // Owns the form; load and edit hold a bare pointer to it, so they may be called only while
    // this dialog lives. Moving an Editor keeps that pointer valid, as the form itself stays at
    // its address.
    std::unique_ptr<QDialog> dialog;
    std::function<void(int)> load;
    std::function<int(int)> edit;
};

template <class Form>
Editor makeEditor(ConfigImage& image)
{
    auto form = std::make_unique<Form>(image);
    // Taken before std::move empties form, and kept with its full type: loadElement and
    // editElement are called on Form, while the dialog member knows it just as a QDialog.
    Form* f = form.get();
    return {std::move(form), [f](int i) { f->loadElement(i); }, [f](int i) { return f->editElement(i); }};
}

struct EditorCase {
    const char* name;
    Editor (*make)(ConfigImage&);
    ElementKind kind;
    // Counts from 0, while the title counts from 1: index 23 goes with №24.
    int index;
    int lines;  // command lines
    QString title;
    // Puts readable values into the element's own fields.
    void (*fill)(ConfigImage&, int);
    // The element's own fields at their defaults.
    void (*clear)(ConfigImage&, int);
};

const EditorCase editorCases[] = {
    {"input", makeEditor<TInputsForm>, ekInput, 23, 6, QStringLiteral("Конфигурация входа №24"),
     [](ConfigImage& img, int i) {
         // Six different codes and parameters, so that lines swapped on loading or storing would
         // not compare equal.
         const CommandSlot lines[6] = {slotN(21, 3), slotN(71, 24), slotN(91, 1),
                                       slotN(41, 250), slotN(1, 1), slotN(93, 5)};
         for (int l = 0; l < 6; ++l)
             img.setInputCommand(i, l, lines[l]);
     },
     [](ConfigImage& img, int i) {
         // Code 0 with parameter 1 is the default slot, shown as "---" and "1".
         for (int l = 0; l < 6; ++l)
             img.setInputCommand(i, l, slotN(0, 1));
     }},
    {"output", makeEditor<TOutputsForm>, ekOutput, 4, 1, QStringLiteral("Конфигурация выхода №5"),
     [](ConfigImage& img, int i) {
         img.setThreshold1(i, 100.0f);
         img.setThreshold2(i, 12.5f);
         img.setCorrection(i, -0.5f);
         img.setOutputCommand(i, slotN(21, 3));
     },
     [](ConfigImage& img, int i) {
         img.setThreshold1(i, 0.0f);
         img.setThreshold2(i, 0.0f);
         img.setCorrection(i, 0.0f);
         // Clears a single bit per mask, since each mask holds the bits of other outputs too, and
         // those must survive a Reset.
         for (ElementField m : {ElementField::initialStateMask, ElementField::dosingModeMask,
                                ElementField::directionMask})
             img.setMaskBit(m, i, false);
         img.setOutputCommand(i, slotN(0, 1));
     }},
    {"timer", makeEditor<TTimersForm>, ekTimer, 15, 1, QStringLiteral("Конфигурация таймера №16"),
     [](ConfigImage& img, int i) {
         img.setTimerTime(i, 0.1f);
         img.setTimerCommand(i, slotN(31, 8));
     },
     [](ConfigImage& img, int i) {
         img.setTimerTime(i, 0.0f);
         img.setTimerCommand(i, slotN(0, 1));
     }},
    {"counter", makeEditor<TCountersForm>, ekCounter, 7, 1, QStringLiteral("Конфигурация счетчика №8"),
     [](ConfigImage& img, int i) {
         // The key filter of this box drops a minus, so a negative preset cannot be typed and has
         // to come from the image.
         img.setCounterValue(i, -5);
         img.setCounterCommand(i, slotN(41, 250));
     },
     [](ConfigImage& img, int i) {
         img.setCounterValue(i, 0);
         img.setCounterCommand(i, slotN(0, 1));
     }},
};

class EditorsTest : public ::testing::Test {
protected:
    // The forms work on this image by reference, so it has to outlive them; as a fixture member it
    // does, and each test starts with a fresh one.
    ConfigImage image;
    RecordingDialogs dialogs;
};

TEST_F(EditorsTest, OpenOnAClearedImage)
{
    for (const EditorCase& c : editorCases) {
        SCOPED_TRACE(c.name);
        Editor e = c.make(image);
        e.load(c.index);
        e.dialog->show();
        EXPECT_EQ(e.dialog->windowTitle(), c.title);
        for (int l = 1; l <= c.lines; ++l) {
            EXPECT_EQ(combo(*e.dialog, l)->currentText(), "---");
            EXPECT_EQ(combo(*e.dialog, l)->toolTip(), QStringLiteral("Выберите команду"));
            EXPECT_EQ(paramBox(*e.dialog, l)->text(), "1");
            EXPECT_FALSE(paramBox(*e.dialog, l)->isEnabled());
        }
        // An editor without one of these boxes is simply skipped; child would count the missing
        // box as a failure.
        for (const char* name : {"LabeledEdit1", "LabeledEdit2", "LabeledEdit3"}) {
            if (auto* edit = e.dialog->findChild<QLineEdit*>(name)) {
                EXPECT_EQ(edit->text(), "0") << name;
            }
        }
        for (const char* name : {"RadioGroup1Item0", "RadioGroup2Item0", "RadioGroup3Item0"}) {
            if (auto* item = e.dialog->findChild<QRadioButton*>(name)) {
                EXPECT_TRUE(item->isChecked()) << name;
            }
        }
        EXPECT_TRUE(dialogs.boxes.isEmpty());
    }
}

TEST_F(EditorsTest, TitlesNumberFromOne)
{
    TInputsForm inputs(image);
    inputs.loadElement(6);
    EXPECT_EQ(inputs.windowTitle(), QStringLiteral("Конфигурация входа №7"));
    TOutputsForm outputs(image);
    outputs.loadElement(15);
    EXPECT_EQ(outputs.windowTitle(), QStringLiteral("Конфигурация выхода №16"));
    TTimersForm timers(image);
    timers.loadElement(0);
    EXPECT_EQ(timers.windowTitle(), QStringLiteral("Конфигурация таймера №1"));
    TCountersForm counters(image);
    counters.loadElement(7);
    EXPECT_EQ(counters.windowTitle(), QStringLiteral("Конфигурация счетчика №8"));
}

// OK without a change writes back what was loaded, negative values included;
// Reset then Cancel writes nothing; Reset then OK puts only the element's own
// fields (an output: only its own bit of each mask) to their defaults.
TEST_F(EditorsTest, EachEditorWritesOnlyItsOwnElement)
{
    for (const EditorCase& c : editorCases) {
        SCOPED_TRACE(c.name);
        // The pattern is laid anew for each editor, so that registers of other elements hold
        // distinct values that a stray write would change. The element's own fields are then
        // filled, because register noise read as a float need not survive being shown with seven
        // digits and read back.
        image = patterned();
        c.fill(image, c.index);
        const ConfigImage before = image;
        Editor e = c.make(image);

        e.load(c.index);
        e.dialog->show();
        click(*e.dialog, "bOK");
        EXPECT_FALSE(e.dialog->isVisible());
        EXPECT_EQ(e.dialog->result(), QDialog::Accepted);
        EXPECT_TRUE(image == before) << differences(image, before);

        // The same form is loaded again, so what an earlier press left in its fields must not
        // reach the next one.
        e.load(c.index);
        e.dialog->show();
        click(*e.dialog, "bDefault");
        click(*e.dialog, "bCancel");
        EXPECT_FALSE(e.dialog->isVisible());
        EXPECT_EQ(e.dialog->result(), QDialog::Rejected);
        EXPECT_TRUE(image == before) << differences(image, before);

        e.load(c.index);
        e.dialog->show();
        click(*e.dialog, "bDefault");
        click(*e.dialog, "bOK");
        ConfigImage expected = before;
        c.clear(expected, c.index);
        EXPECT_TRUE(image == expected) << differences(image, expected);
        EXPECT_TRUE(dialogs.boxes.isEmpty());
    }
}

TEST_F(EditorsTest, EditElementRunsModallyAndReturnsTheResult)
{
    for (const EditorCase& c : editorCases) {
        SCOPED_TRACE(c.name);
        Editor e = c.make(image);
        QDialog* d = e.dialog.get();
        for (const char* button : {"bOK", "bCancel"}) {
            // editElement runs its own event loop and returns after the dialog closes, so the
            // click is queued first: the zero timer fires inside that loop.
            QTimer::singleShot(0, d, [d, button] { click(*d, button); });
            // button is a const char*, so one side is made a std::string to compare the text
            // rather than the addresses.
            EXPECT_EQ(e.edit(c.index), button == std::string("bOK") ? QDialog::Accepted : QDialog::Rejected);
            EXPECT_EQ(d->windowTitle(), c.title);
        }
        // An index outside the kind's rows opens nothing.
        for (int bad : {-1, rowCount(c.kind), 99}) {
            bool shown = false;
            QTimer::singleShot(0, d, [d, &shown] {
                shown = d->isVisible();
                d->reject();  // keeps a broken guard from hanging the test
            });
            EXPECT_EQ(e.edit(bad), QDialog::Rejected) << bad;
            // A refused index starts no event loop, so the timer is still pending and has to run
            // here, while shown is in scope. Otherwise it would fire later and write to a variable
            // that is gone.
            QCoreApplication::processEvents();
            EXPECT_FALSE(shown) << bad;
        }
    }
}

TEST_F(EditorsTest, KeyFiltersOfTheValueBoxes)
{
    TOutputsForm outputs(image);
    TTimersForm timers(image);
    TCountersForm counters(image);
    struct Case {
        QDialog* form;
        const char* box;
        const char* typed;
        const char* shown;
    };
    // The filter turns a comma into a point and drops minus, plus, blanks and letters: "1e5 +"
    // leaves "15". The counter box takes digits alone, so "1.5-a,2" leaves "152".
    const Case cases[] = {
        {&outputs, "LabeledEdit1", "2,5", "2.5"},
        {&outputs, "LabeledEdit2", "-1a,5", "1.5"},  // no minus, no letters
        {&outputs, "LabeledEdit3", "1.2.3", "1.2.3"},  // not limited; refused at OK
        {&outputs, "LabeledEdit3", "1e5 +", "15"},
        {&timers, "LabeledEdit1", "0,5", "0.5"},
        {&counters, "LabeledEdit1", "1.5-a,2", "152"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        QLineEdit* edit = lineEdit(*c.form, c.box);
        typeText(edit, QString::fromUtf8(c.typed));
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown));
        QTest::keyClick(edit, Qt::Key_Backspace);  // backspace passes
        EXPECT_EQ(edit->text(), QString::fromUtf8(c.shown).chopped(1));
    }

    // Copy works; the paste shortcut is discarded like any control character.
    QLineEdit* edit = lineEdit(outputs, "LabeledEdit1");
    edit->setText("12.5");
    QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), "12.5");
    QApplication::clipboard()->setText("-7");
    // End drops the selection made by Ctrl+A, so a paste that got through would be appended and
    // show as "12.5-7".
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit->text(), "12.5");
}

TEST_F(EditorsTest, InputLinesOutOfRangeAreReportedInLineOrder)
{
    const int i = 2;
    for (int l = 0; l < 6; ++l)
        image.setInputCommand(i, l, slotN(21, l + 1));
    TInputsForm form(image);
    form.loadElement(i);
    form.show();
    // A zero is accepted while typing, with no box; OK then reports it and resets the parameter to
    // 1.
    typeText(paramBox(form, 2), "0");
    typeText(paramBox(form, 5), "0");
    chooseEntry(combo(form, 6), 19);  // line 6: Пуск Счетчика (31), N 6
    // At each message the lines before have been stored and the later ones not yet.
    QList<CommandSlot> line2, line5;
    // Runs while a box is being shown, in the middle of OK, and so catches the image between two
    // stores.
    dialogs.onBox = [&](const BoxRequest&) {
        line2 << image.inputCommand(i, 1);
        line5 << image.inputCommand(i, 4);
    };
    click(form, "bOK");
    EXPECT_EQ(dialogs.texts(), QStringList({rangeMessage, rangeMessage}));
    ASSERT_EQ(line2.size(), 2);
    EXPECT_EQ(line2[0], slotN(21, 1));
    EXPECT_EQ(line5[0], slotN(21, 5));  // not yet stored at the first message
    EXPECT_EQ(line5[1], slotN(21, 1));
    const CommandSlot expected[6] = {slotN(21, 1), slotN(21, 1), slotN(21, 3),
                                     slotN(21, 4), slotN(21, 1), slotN(31, 6)};
    for (int l = 0; l < 6; ++l)
        EXPECT_EQ(image.inputCommand(i, l), expected[l]) << "line " << l + 1;
    EXPECT_FALSE(form.isVisible());
}

TEST_F(EditorsTest, InputLineNotANumberStoresNothing)
{
    const int i = 0;
    for (int l = 0; l < 6; ++l)
        image.setInputCommand(i, l, slotN(1, l + 1));
    const ConfigImage before = image;
    TInputsForm form(image);
    form.loadElement(i);
    form.show();
    chooseEntry(combo(form, 1), 55);  // changed, but must not be stored
    eraseText(paramBox(form, 4));
    EXPECT_EQ(dialogs.texts(), QStringList{emptyIntegerReport});  // at once
    click(form, "bOK");
    EXPECT_EQ(dialogs.texts(), QStringList({emptyIntegerReport, emptyIntegerReport}));
    EXPECT_TRUE(image == before) << differences(image, before);
    EXPECT_TRUE(form.isVisible());
}

TEST_F(EditorsTest, InputLineWithAnUnknownCodeStoresNoCommand)
{
    image.setInputCommand(5, 2, CommandSlot::fromRegister(0x0714));  // code 20, byte 7
    TInputsForm form(image);
    form.loadElement(5);
    form.show();
    EXPECT_EQ(combo(form, 3)->currentText(), "---");
    click(form, "bOK");
    EXPECT_EQ(image.reg(registerOfElement(ElementField::inputCommands, 5) + 2), 0);
}

TEST_F(EditorsTest, OutputThreshold2EmptyAfterANewThreshold1)
{
    image.setThreshold1(3, 1.0f);
    image.setThreshold2(3, 2.0f);
    image.setCorrection(3, 3.0f);
    TOutputsForm form(image);
    form.loadElement(3);
    form.show();
    form.activateWindow();
    // QApplication::focusWidget gives null unless a window of the application is active, so the
    // focus check below needs this wait.
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    QLineEdit* t1 = lineEdit(form, "LabeledEdit1");
    typeText(t1, "7,25");
    eraseText(lineEdit(form, "LabeledEdit2"));
    // The third box holds a readable number, so a correction still at 3 shows that storing stopped
    // at the empty second box.
    typeText(lineEdit(form, "LabeledEdit3"), "9");
    t1->setFocus();
    QTest::keyClick(t1, Qt::Key_Return);  // Enter presses OK
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, invalidValue);
    EXPECT_EQ(dialogs.boxes[0].caption, invalidValueCaption);
    EXPECT_EQ(dialogs.boxes[0].icon, BoxIcon::none);
    EXPECT_EQ(dialogs.boxes[0].owner, nullptr);
    EXPECT_EQ(QApplication::focusWidget(), lineEdit(form, "LabeledEdit2"));
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(image.threshold1(3), 7.25f);  // already stored
    EXPECT_EQ(image.threshold2(3), 2.0f);
    EXPECT_EQ(image.correction(3), 3.0f);
    click(form, "bCancel");  // does not undo
    EXPECT_EQ(image.threshold1(3), 7.25f);
}

TEST_F(EditorsTest, OutputParameterNotANumberAfterTheValues)
{
    const int i = 9;
    // With the mask at zero, a click on Item1 that reached the image would set bit 9; a zero at
    // the end therefore shows that the masks come after the command.
    image.setMask(ElementField::initialStateMask, 0x00000000);
    image.setOutputCommand(i, slotN(11, 5));
    TOutputsForm form(image);
    form.loadElement(i);
    form.show();
    typeText(lineEdit(form, "LabeledEdit1"), "1");
    typeText(lineEdit(form, "LabeledEdit2"), "2");
    typeText(lineEdit(form, "LabeledEdit3"), "3");
    QTest::mouseClick(child<QRadioButton>(form, "RadioGroup1Item1"), Qt::LeftButton);
    chooseEntry(combo(form, 1), 19);  // Пуск Счетчика (31)
    eraseText(paramBox(form, 1));
    // Erasing may already have reported the empty parameter, as it does in the input editor;
    // dropping that leaves the report OK raises.
    dialogs.clear();
    click(form, "bOK");
    EXPECT_EQ(dialogs.texts(), QStringList{emptyIntegerReport});
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(image.threshold1(i), 1.0f);
    EXPECT_EQ(image.threshold2(i), 2.0f);
    EXPECT_EQ(image.correction(i), 3.0f);
    EXPECT_EQ(image.outputCommand(i), slotN(31, 5));  // new code, old parameter
    EXPECT_EQ(image.mask(ElementField::initialStateMask), 0u);  // not reached
}

TEST_F(EditorsTest, OutputRadioGroupsSetOnlyTheirOwnBit)
{
    const ElementField masks[3] = {ElementField::initialStateMask, ElementField::dosingModeMask,
                                   ElementField::directionMask};
    // Bits of the other outputs in a mixed pattern, with bit 4 kept clear so that each case can
    // add it or not.
    const uint32_t others = 0xA5A5'0F0Fu & ~(1u << 4);
    for (int g = 0; g < 3; ++g) {
        for (int item : {1, 0}) {
            SCOPED_TRACE(testing::Message() << "group " << g + 1 << " item " << item);
            // Starts from the opposite of what the click asks for, so the click has to change
            // something: for item 1 the masks begin at 0xA5A50F0F and the chosen one ends at
            // 0xA5A50F1F, for item 0 the other way round.
            for (int m = 0; m < 3; ++m)
                image.setMask(masks[m], others | (item == 1 ? 0u : 1u << 4));
            TOutputsForm form(image);
            form.loadElement(4);  // output 5: bit 4
            form.show();
            const QString name = QStringLiteral("RadioGroup%1Item%2").arg(g + 1).arg(item);
            QTest::mouseClick(form.findChild<QRadioButton*>(name), Qt::LeftButton);
            click(form, "bOK");
            for (int m = 0; m < 3; ++m) {
                const uint32_t unchanged = others | (item == 1 ? 0u : 1u << 4);
                const uint32_t changed = others | (item == 1 ? 1u << 4 : 0u);
                EXPECT_EQ(image.mask(masks[m]), m == g ? changed : unchanged) << "mask " << m;
            }
        }
    }
}

TEST_F(EditorsTest, OutputValuesShowAndStoreWithSevenDigits)
{
    // The nearest float is 123456.78125; seven digits show it as 123456.8, and OK reads that text
    // back. Pressing OK without an edit can therefore alter a stored value that has more digits
    // than the box shows.
    image.setThreshold1(0, 123456.78f);
    image.setThreshold2(0, 0.1f);
    image.setCorrection(0, -0.5f);
    TOutputsForm form(image);
    form.loadElement(0);
    form.show();
    EXPECT_EQ(lineEdit(form, "LabeledEdit1")->text(), "123456.8");
    EXPECT_EQ(lineEdit(form, "LabeledEdit2")->text(), "0.1");
    EXPECT_EQ(lineEdit(form, "LabeledEdit3")->text(), "-0.5");
    click(form, "bOK");
    EXPECT_EQ(image.threshold1(0), 123456.8f);
    EXPECT_EQ(image.threshold2(0), 0.1f);
    EXPECT_EQ(image.correction(0), -0.5f);

    // Typed with a comma, stored and shown again with a point.
    form.loadElement(0);
    form.show();
    typeText(lineEdit(form, "LabeledEdit1"), "2,5");
    click(form, "bOK");
    EXPECT_EQ(image.threshold1(0), 2.5f);
    form.loadElement(0);
    EXPECT_EQ(lineEdit(form, "LabeledEdit1")->text(), "2.5");
}

TEST_F(EditorsTest, ValuesThatDoNotReadAreRefused)
{
    // "5e39" has the form of a number but lies above the largest float, about 3.4e38.
    for (const char* text : {"", "1.2.3", ".", "5e39"}) {
        SCOPED_TRACE(text);
        dialogs.clear();
        image.clearImage();
        TOutputsForm form(image);
        form.loadElement(1);
        form.show();
        // setText goes round the key filter, which would drop the e and leave "539".
        lineEdit(form, "LabeledEdit3")->setText(QString::fromLatin1(text));
        click(form, "bOK");
        EXPECT_EQ(dialogs.texts(), QStringList{invalidValue});
        EXPECT_TRUE(form.isVisible());
        EXPECT_EQ(image.correction(1), 0.0f);

        dialogs.clear();
        TTimersForm timer(image);
        timer.loadElement(1);
        timer.show();
        lineEdit(timer, "LabeledEdit1")->setText(QString::fromLatin1(text));
        click(timer, "bOK");
        EXPECT_EQ(dialogs.texts(), QStringList{invalidValue});
        EXPECT_TRUE(timer.isVisible());
    }
}

TEST_F(EditorsTest, TimerTimeEmptyKeepsFocusAndStoresNothing)
{
    image.setTimerTime(2, 1.5f);
    image.setTimerCommand(2, slotN(22, 2));
    const ConfigImage before = image;
    TTimersForm form(image);
    form.loadElement(2);
    form.show();
    form.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
    // Entry 14 is code 21, a change from 22. It must stay out of the image as long as the time is
    // refused, because the time is checked first.
    chooseEntry(combo(form, 1), 14);
    QLineEdit* time = lineEdit(form, "LabeledEdit1");
    eraseText(time);
    time->setFocus();
    QTest::keyClick(time, Qt::Key_Return);
    ASSERT_EQ(dialogs.boxes.size(), 1);
    EXPECT_EQ(dialogs.boxes[0].text, invalidValue);
    EXPECT_EQ(dialogs.boxes[0].caption, invalidValueCaption);
    EXPECT_EQ(QApplication::focusWidget(), time);
    EXPECT_TRUE(form.isVisible());
    EXPECT_TRUE(image == before) << differences(image, before);

    // The dialog stays usable after the refusal: once the time reads, OK stores it together with
    // the command chosen before.
    typeText(time, "0,5");
    EXPECT_EQ(time->text(), "0.5");
    click(form, "bOK");
    EXPECT_EQ(image.timerTime(2), 0.5f);
    EXPECT_EQ(image.timerCommand(2), slotN(21, 2));
}

TEST_F(EditorsTest, TimerParameterNotANumberAfterTheTime)
{
    image.setTimerCommand(0, slotN(22, 4));
    TTimersForm form(image);
    form.loadElement(0);
    form.show();
    typeText(lineEdit(form, "LabeledEdit1"), "3");
    chooseEntry(combo(form, 1), 20);  // Стоп Счетчика (32)
    eraseText(paramBox(form, 1));
    dialogs.clear();
    click(form, "bOK");
    EXPECT_EQ(dialogs.texts(), QStringList{emptyIntegerReport});
    EXPECT_TRUE(form.isVisible());
    // The time is stored before the command, and the command's code before its parameter, so the
    // failed OK leaves 3.0 and code 32 with the old parameter 4.
    EXPECT_EQ(image.timerTime(0), 3.0f);
    EXPECT_EQ(image.timerCommand(0), slotN(32, 4));
}

TEST_F(EditorsTest, ParameterRangeFollowsTheCommandNotTheElementKind)
{
    TTimersForm timer(image);
    TCountersForm counter(image);
    struct Case {
        QDialog* form;
        int entry;
        const char* shown;
        int code;
    };
    const Case cases[] = {
        {&timer, 19, "8", 31},    // Пуск Счетчика (31) in a timer
        {&counter, 14, "16", 21},  // Пуск Таймера (21) in a counter
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.shown);
        c.form->show();
        chooseEntry(combo(*c.form, 1), c.entry);
        // The upper limit acts while typing: 20 turns into 8 for code 31 and into 16 for code 21,
        // whichever editor holds the line. A zero waits for OK instead, as the input test shows.
        typeText(paramBox(*c.form, 1), "20");
        EXPECT_EQ(paramBox(*c.form, 1)->text(), c.shown);
    }
    // Loading starts both lines from the image again, so the second round does not depend on what
    // the first left in the boxes.
    timer.loadElement(0);
    counter.loadElement(0);
    for (const Case& c : cases) {
        c.form->show();
        chooseEntry(combo(*c.form, 1), c.entry);
        typeText(paramBox(*c.form, 1), c.shown);
        click(*c.form, "bOK");
    }
    EXPECT_EQ(image.timerCommand(0), slotN(31, 8));
    EXPECT_EQ(image.counterCommand(0), slotN(21, 16));
    EXPECT_TRUE(dialogs.boxes.isEmpty());
}

TEST_F(EditorsTest, CounterPresetIsCheckedBeforeAnythingIsStored)
{
    struct Case {
        const char* typed;
        QString box;  // "" when stored
        int stored;
    };
    // 32767 is the largest signed 16-bit value, so 32768 is the first to be refused for its size.
    // The eleven nines do not even fit a 32-bit int and so bring the integer report instead of
    // invalidValue.
    const Case cases[] = {
        {"", emptyIntegerReport, 0},
        {"40000", invalidValue, 0},
        {"32768", invalidValue, 0},
        {"99999999999", QStringLiteral("'99999999999' is not a valid integer value."), 0},
        {"32767", QString(), 32767},
        {"007", QString(), 7},
        {"0", QString(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        image.clearImage();
        image.setCounterValue(3, 11);
        image.setCounterCommand(3, slotN(32, 2));
        const ConfigImage before = image;
        TCountersForm form(image);
        form.loadElement(3);
        form.show();
        chooseEntry(combo(form, 1), 19);  // a changed command
        typeText(lineEdit(form, "LabeledEdit1"), "1");
        typeText(lineEdit(form, "LabeledEdit1"), QString::fromLatin1(c.typed));
        // Typing an empty string sends no key and leaves the old text selected, so the empty case
        // has to be erased by hand.
        if (!*c.typed)
            eraseText(lineEdit(form, "LabeledEdit1"));
        dialogs.clear();
        click(form, "bOK");
        if (c.box.isEmpty()) {
            EXPECT_TRUE(dialogs.boxes.isEmpty());
            EXPECT_FALSE(form.isVisible());
            EXPECT_EQ(image.counterValue(3), c.stored);
            EXPECT_EQ(image.counterCommand(3), slotN(31, 2));
        } else {
            EXPECT_EQ(dialogs.texts(), QStringList{c.box});
            EXPECT_TRUE(form.isVisible());
            EXPECT_TRUE(image == before) << differences(image, before);
        }
    }
}

TEST_F(EditorsTest, NegativeCounterPresetRoundTrips)
{
    // 0x8000 is -32768, the lowest signed 16-bit value, written raw. Together with -1 it shows
    // that the box reads the register as signed and that OK stores the same bits.
    image.setReg(registerOfElement(ElementField::counterValue, 0), 0x8000);
    image.setCounterValue(1, -1);
    const ConfigImage before = image;
    TCountersForm form(image);
    for (int i : {0, 1}) {
        form.loadElement(i);
        form.show();
        EXPECT_EQ(lineEdit(form, "LabeledEdit1")->text(), i == 0 ? "-32768" : "-1");
        click(form, "bOK");
    }
    EXPECT_TRUE(image == before) << differences(image, before);
}

// Numbers use "." even when the locale writes ",".
TEST_F(EditorsTest, DecimalPointUnderACommaLocale)
{
    const QLocale saved;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // The default locale is global to the process. The destructor puts the old one back even when
    // an ASSERT leaves the test early, so later tests do not run under the German one.
    struct Restore {
        QLocale locale;
        ~Restore() { QLocale::setDefault(locale); }
    } restore{saved};
    // Without a comma locale in force, the checks below would prove nothing.
    ASSERT_EQ(QLocale().decimalPoint(), QStringLiteral(","));

    image.setThreshold2(0, 12.5f);
    image.setTimerTime(0, 1.25f);
    TOutputsForm output(image);
    output.loadElement(0);
    EXPECT_EQ(lineEdit(output, "LabeledEdit2")->text(), "12.5");
    TTimersForm timer(image);
    timer.loadElement(0);
    timer.show();
    EXPECT_EQ(lineEdit(timer, "LabeledEdit1")->text(), "1.25");
    typeText(lineEdit(timer, "LabeledEdit1"), "0,5");
    click(timer, "bOK");
    EXPECT_TRUE(dialogs.boxes.isEmpty());
    EXPECT_EQ(image.timerTime(0), 0.5f);
    timer.loadElement(0);
    EXPECT_EQ(lineEdit(timer, "LabeledEdit1")->text(), "0.5");
}

}  // namespace

namespace {

// Each editor is opened twice with the same form: once to end it in one of the ways below, then
// again to see where the focus starts. A form that kept its last focus would send Enter to Cancel
// or Reset instead of OK.
TEST_F(EditorsTest, EveryOpeningStartsInTheFirstFieldAndEnterMeansOk)
{
    // How the previous opening ended, leaving the focus somewhere else.
    struct Ending {
        const char* name;
        bool clearAfter;  // the next opening shows the element cleared (its parameter box disabled)
        void (*act)(QDialog&);
    };
    const Ending endings[] = {
        {"Cancel with the focus on it", false,
         [](QDialog& d) {
             child<QPushButton>(d, "bCancel")->setFocus();
             click(d, "bCancel");
         }},
        {"OK with the focus on it", false,
         [](QDialog& d) {
             child<QPushButton>(d, "bOK")->setFocus();
             click(d, "bOK");
         }},
        {"Reset with the focus on it, then the close box", false,
         [](QDialog& d) {
             child<QPushButton>(d, "bDefault")->setFocus();
             click(d, "bDefault");
             d.close();
         }},
        {"Cancel with the focus in a parameter box", true,
         [](QDialog& d) {
             paramBox(d, 1)->setFocus();
             d.reject();
         }},
    };
    const std::map<std::string, const char*> firstFields = {
        {"input", "ComboBox1"}, {"output", "LabeledEdit1"}, {"timer", "LabeledEdit1"}, {"counter", "LabeledEdit1"}};
    for (const EditorCase& c : editorCases) {
        for (const Ending& ending : endings) {
            SCOPED_TRACE(std::string(c.name) + ": " + ending.name);
            image = ConfigImage();
            c.fill(image, c.index);
            Editor e = c.make(image);
            QDialog* d = e.dialog.get();
            QTimer::singleShot(0, d, [d, &ending] { ending.act(*d); });
            e.edit(c.index);
            ASSERT_FALSE(d->isVisible());
            // The next load then disables the parameter box in which the focus was left, as
            // OpenOnAClearedImage shows for a cleared line.
            if (ending.clearAfter)
                c.clear(image, c.index);

            QString focused;
            bool stayedOpen = false;
            // The locals may be captured by reference because the edit call below does not return
            // before the dialog closes.
            QTimer::singleShot(0, d, [&] {
                // The dialog's own focusWidget is asked, not the application's, so the result does
                // not depend on the window being active.
                QWidget* focus = d->focusWidget();
                focused = focus ? focus->objectName() : QString();
                QTest::keyClick(focus ? focus : d, Qt::Key_Return);
                stayedOpen = d->isVisible();
                if (stayedOpen)
                    d->reject();  // keeps a wrong focus from hanging the test
            });
            // Accepted means Enter reached OK. A focus left on Cancel would end in Rejected, and
            // one on Reset would leave the dialog open until the lambda rejects it.
            EXPECT_EQ(e.edit(c.index), QDialog::Accepted) << "Enter went to " << focused.toStdString();
            EXPECT_EQ(focused, QString::fromLatin1(firstFields.at(c.name)));
            EXPECT_FALSE(stayedOpen);
            EXPECT_TRUE(dialogs.boxes.isEmpty()) << dialogs.texts().join('|').toStdString();
            dialogs.clear();
        }
    }
}

}  // namespace
