// The dialog "Параметры порта" over the port settings.
#include "ui/comport_options_dialog.h"
#include "tests/port_settings_of.h"
#include "tests/support/recording_dialogs.h"
#include "ui/spin_arrows.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

class ComportOptionsDialog : public testing::Test {
protected:
    // Runs the dialog and presses `button` once it is up.
    bool runAndPress(ComportSettings& settings, QPushButton* button)
    {
        // The click is queued before execute() starts and is delivered by the dialog's own event
        // loop. Clicking directly here would come before the dialog is up, and nothing would then
        // end execute().
        QTimer::singleShot(0, button, [button] { button->click(); });
        return dialog.execute(settings);
    }

    RecordingDialogs boxes;
    TComportOptions dialog;
};

}  // namespace

TEST_F(ComportOptionsDialog, FilledOnceCancelKeepsChoicesOkApplies)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Параметры порта"));
    EXPECT_EQ(dialog.size(), QSize(291, 192));
    // COM1..COM9, then (the system's ports when shown and) "Сетевой порт…".
    EXPECT_EQ(dialog.cbComport->count(), 10);
    EXPECT_EQ(dialog.cbComport->itemText(8), QStringLiteral("COM9"));
    EXPECT_EQ(dialog.cbComport->itemText(9), QStringLiteral("Сетевой порт…"));
    EXPECT_EQ(dialog.cbBaudrate->itemText(5), QStringLiteral("115200"));

    // The arguments are port index, speed index and terminal number, so this is COM1 at speed
    // index 1 with terminal 1.
    ComportSettings settings = settingsOf(0, 1, 1);
    dialog.fill(settings);
    dialog.cbComport->setCurrentIndex(3);   // COM4
    dialog.cbBaudrate->setCurrentIndex(2);  // 19200
    EXPECT_FALSE(runAndPress(settings, dialog.bCancel));
    EXPECT_EQ(settings, settingsOf(0, 1, 1));
    // Shown again: the unapplied choices are still there; OK applies them.
    EXPECT_EQ(dialog.cbComport->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(dialog.cbBaudrate->currentText(), QStringLiteral("19200"));
    dialog.leDevice->setText(QStringLiteral("247"));
    // fill() is not called again before this second run, so the port and speed applied here are
    // the ones left over from the cancelled run.
    EXPECT_TRUE(runAndPress(settings, dialog.bOK));
    EXPECT_EQ(settings, settingsOf(3, 2, 247));
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// 0 is the broadcast address every terminal on the line executes, and 256 goes
// out as 0: such numbers are refused and the dialog stays open with nothing applied.
TEST_F(ComportOptionsDialog, NumberThatAddressesNoSingleTerminalKeepsTheDialogOpen)
{
    for (const char* typed : {"0", "256", "300", "-1"}) {
        // Each round expects exactly one message, so those of the round before have to go.
        boxes.boxes.clear();
        ComportSettings settings = settingsOf(0, 1, 7);
        dialog.fill(settings);
        dialog.cbBaudrate->setCurrentIndex(3);
        dialog.leDevice->setText(QString::fromLatin1(typed));
        bool accepted = true;
        // Both clicks happen inside execute(): the first must be refused and leave the dialog
        // visible, the second, with 12, closes it so that execute() can return.
        QTimer::singleShot(0, &dialog, [&] {
            dialog.bOK->click();
            EXPECT_TRUE(dialog.isVisible()) << typed;
            dialog.leDevice->setText(QStringLiteral("12"));
            dialog.bOK->click();
        });
        accepted = dialog.execute(settings);
        EXPECT_TRUE(accepted) << typed;
        ASSERT_EQ(boxes.boxes.size(), 1) << typed;
        EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Номер терминала должен быть от 1 до 255")) << typed;
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Ошибка")) << typed;
        // The speed chosen before the refused click is not lost; it is applied together with the
        // corrected number.
        EXPECT_EQ(settings, settingsOf(0, 3, 12)) << typed;
    }
}

// Text that is no number is treated differently from a number out of range: the dialog closes as
// accepted, port and speed are applied, and the terminal number keeps its old value 5.
TEST_F(ComportOptionsDialog, BadNumberIsReportedAndKeepsOnlyTheAddress)
{
    ComportSettings settings = settingsOf(0, 1, 5);
    dialog.fill(settings);
    dialog.cbComport->setCurrentIndex(1);
    dialog.cbBaudrate->setCurrentIndex(4);
    dialog.leDevice->setText(QStringLiteral("abc"));
    EXPECT_TRUE(runAndPress(settings, dialog.bOK));
    EXPECT_EQ(settings, settingsOf(1, 4, 5));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("'abc' is not a valid integer value."));
}

TEST_F(ComportOptionsDialog, OutOfTableIndexShowsNoSelectionAndArrowsStayInRange)
{
    // Port index 12 lies beyond the list's entries 0 to 9. It must show as no selection and not as
    // some other port.
    dialog.fill(settingsOf(12, 9, 255));
    EXPECT_EQ(dialog.cbComport->currentIndex(), -1);
    EXPECT_EQ(dialog.cbBaudrate->currentIndex(), -1);
    dialog.UpDown1->upButton()->click();
    EXPECT_EQ(dialog.leDevice->text(), QStringLiteral("255"));
    dialog.leDevice->setText(QStringLiteral("1"));
    dialog.UpDown1->downButton()->click();
    EXPECT_EQ(dialog.leDevice->text(), QStringLiteral("1"));
    dialog.leDevice->setText(QStringLiteral("300"));  // typed numbers are not limited ...
    dialog.UpDown1->downButton()->click();            // ... but the arrows are
    // The step counts from the upper limit: 300 is brought to 255 and then lowered by one, where
    // plain counting would give 299.
    EXPECT_EQ(dialog.leDevice->text(), QStringLiteral("254"));
}

TEST_F(ComportOptionsDialog, RefusedDuringExchange)
{
    ComportSettings settings = settingsOf(0, 1, 1);
    dialog.fill(settings);
    dialog.cbComport->setCurrentIndex(5);
    // With an exchange running, the call returns false after one message, without showing the
    // dialog or changing the settings.
    EXPECT_FALSE(viewComportOptions(true, dialog, settings));
    ASSERT_EQ(boxes.boxes.size(), 1);
    const BoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Невозможно выполнить настройку COM порта во время обмена данными"));
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(box.icon, BoxIcon::none);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings, settingsOf(0, 1, 1));

    // The same dialog is used again without fill(), so the port chosen before the refusal, index
    // 5, is still selected and is now applied.
    QTimer::singleShot(0, dialog.bOK, [this] { dialog.bOK->click(); });
    EXPECT_TRUE(viewComportOptions(false, dialog, settings));
    EXPECT_EQ(settings.portIndex, 5);
}
