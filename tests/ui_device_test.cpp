// The main window with the device link: the device actions against the in-process
// simulated terminal, the log window, the port options and close during a transfer.
#include "ui/exchange_options_dialog.h"
#include "ui/main_form.h"
#include "ui/window_placement.h"

#include <QAction>
#include <QApplication>
#include <QSpinBox>
#include <QComboBox>
#include <QDialog>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QToolButton>
#include <QLabel>
#include <algorithm>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <QElapsedTimer>

#include "files/config_file.h"
#include "link/exchange_pacing.h"
#include "ui/communication_data.h"
#include "ui/document_commands.h"
#include "ui/comport_options_dialog.h"
#include "simport/sim_transport.h"
#include "model/summaries.h"
#include "sim/sim_terminal.h"
#include "tests/support/qt_files.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_images.h"

// GoogleTest finds this by argument-dependent lookup. QString lives in the global namespace, so
// the function has to stand there too; inside the unnamed namespace below it would not be found
// and failures would not show strings as readable text.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

// Limit in milliseconds for one transfer. It also has to cover the paced 9600 baud write against a
// child process.
constexpr int transferTimeoutMs = 30000;

struct LogLine {
    QString text;
    QColor colour;  // invalid: no colour of its own
};

// The log's lines without their time stamps.
QList<LogLine> logLines(const TComForm& log)
{
    // Matches a stamp such as "12:34:56.789 " at the start of a line, with its space, so the
    // remaining text can be compared exactly.
    static const QRegularExpression stamp(QStringLiteral("^\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d "));
    QList<LogLine> lines;
    for (qsizetype i = 0; i < log.RichEdit1->lineCount(); ++i) {
        // Blank lines are left out, so positions in the result can differ from those in the
        // widget; the colour is still fetched by the widget's own index.
        if (log.RichEdit1->lineText(i).isEmpty())
            continue;
        lines << LogLine{log.RichEdit1->lineText(i).remove(stamp), log.RichEdit1->lineColour(i)};
    }
    return lines;
}

// Drives a whole main window against a terminal. SetUp() switches the simulated ports on and
// empties the list of commands. A test writes the settings file if it needs one, builds a window
// with makeForm(), triggers its actions, waits for emIdle and compares boxes, log, configuration
// and terminal. The settings have to be in place before makeForm(). Tests that use a real device
// path or a SimProcess call setSimulatedPorts(false) before building the window.
class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // A failed ASSERT in SetUp() makes GoogleTest skip the test's body, so the tests can use
        // dir and terminal without checking them again.
        ASSERT_TRUE(dir.isValid());
        setSimulatedPorts(true);
        terminal = simulatedTerminal();
        ASSERT_NE(terminal, nullptr);
        // Only the commands are dropped: the terminal keeps its image and its transaction count
        // from test to test. Tests therefore set the image they need and compare counts with one
        // taken at their start.
        terminal->clearCommands();
    }
    // The switch holds for the whole process, so it is put back even after tests that turned it
    // off themselves.
    void TearDown() override { setSimulatedPorts(false); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("ramvel_tools.INI")); }

    void writeSettingsFile(const QByteArray& text)
    {
        // A failing ASSERT returns from this helper, not from the test, which goes on but is
        // marked as failed.
        ASSERT_TRUE(writeAll(settingsPath(), text));
    }

    std::unique_ptr<TMainForm> makeForm()
    {
        MainFormOptions options;
        options.settingsPath = settingsPath();
        auto form = std::make_unique<TMainForm>(options);
        // Shown at once, because the tests send keys to the window and check what is visible.
        form->show();
        return form;
    }

    static bool waitForIdle(const TMainForm& form)
    {
        // Events are handled during the wait, so the exchange goes on. False means that the time
        // ran out.
        return QTest::qWaitFor([&] { return form.exchangeMode() == emIdle; }, transferTimeoutMs);
    }

    RecordingDialogs boxes;
    QTemporaryDir dir;
    SimTerminal* terminal = nullptr;
};

TEST_F(DeviceTest, ReadAllThroughCtrlRFillsTheWindowFromTheTerminal)
{
    const ConfigImage onTerminal = randomImage(11);
    terminal->image() = onTerminal;
    auto form = makeForm();
    // Saved once, so that Save is off until the read turns it on.
    boxes.saveAnswers << dir.filePath(QStringLiteral("before.vkf"));
    form->FileSave1->trigger();
    ASSERT_FALSE(form->FileSave1->isEnabled());
    form->TabControl1->setCurrentIndex(ekTimer);
    // A row other than the first, so that selectedRow() being 0 afterwards shows that the read
    // moved the selection.
    form->selectRow(5);
    // Drops what saving has shown; the single box counted below is then the read's own.
    boxes.clear();

    form->activateWindow();
    // Key events are meant for the active window; without this wait the shortcut could be lost.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    QTest::keyClick(form->ListView1, Qt::Key_R, Qt::ControlModifier);
    EXPECT_EQ(form->exchangeMode(), emReadAll);
    EXPECT_FALSE(form->progressBar->isHidden());
    ASSERT_TRUE(waitForIdle(*form));

    ASSERT_EQ(boxes.boxes.size(), 1) << boxes.texts().join('\n').toStdString();
    const BoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Чтение прошло успешно"));
    EXPECT_EQ(box.caption, QStringLiteral("Информация"));
    EXPECT_EQ(box.icon, BoxIcon::information);
    EXPECT_EQ(box.owner, form.get());

    EXPECT_TRUE(form->configImage() == onTerminal);
    // Fatal on purpose: item() gives null for a row that does not exist, and the loop below
    // dereferences it.
    ASSERT_EQ(form->ListView1->rowCount(), rowCount(ekTimer));
    for (int i = 0; i < rowCount(ekTimer); ++i)
        EXPECT_EQ(form->ListView1->item(i, 1)->text(),
                  QString::fromStdString(elementSummary(onTerminal, ekTimer, i)));
    EXPECT_EQ(form->selectedRow(), 0);
    EXPECT_TRUE(form->FileSave1->isEnabled());
    EXPECT_FALSE(form->configEmpty());
    EXPECT_TRUE(form->WriteSelected->isEnabled());
    EXPECT_TRUE(form->progressBar->isHidden());
    EXPECT_FALSE(form->engine()->comPort().isOpen());

    // Logged while the log window was hidden: every request navy, 41 good replies
    // maroon (a busy machine may add repetitions).
    EXPECT_TRUE(form->ComForm->isHidden());
    const QList<LogLine> lines = logLines(*form->ComForm);
    // 41 requests and 41 replies make 82 lines; repetitions can add more, hence "at least".
    ASSERT_GE(lines.size(), 82);
    int goodReplies = 0;
    for (const LogLine& line : lines) {
        SCOPED_TRACE(line.text.toStdString());
        if (line.text.startsWith(QStringLiteral(">> ")))
            EXPECT_EQ(line.colour, QColor(0, 0, 128));
        else if (line.colour == QColor(128, 0, 0) && line.text.startsWith(QStringLiteral("<< ")))
            ++goodReplies;
    }
    // Exact, unlike the number of lines: a repeated request adds lines but not another good reply
    // to the same block.
    EXPECT_EQ(goodReplies, 41);
    // A Modbus RTU frame: terminal 01, function 03 (read registers), first register 0004, 0008
    // registers, then the two checksum bytes.
    EXPECT_EQ(lines[0].text, QStringLiteral(">> 01 03 00 04 00 08 05 CD "));
}

TEST_F(DeviceTest, SelectedTransferAndStartUseTheTabAndRowOfTheWindow)
{
    // Starts from whatever the terminal holds. Timer 4 is changed too, although it is not read, so
    // that redrawing more than the selected row would show in the next row.
    ConfigImage onTerminal = terminal->image();
    onTerminal.setTimerTime(3, 42.5f);
    onTerminal.setTimerTime(4, 7.0f);
    terminal->image() = onTerminal;
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekTimer);
    const QString row5Before = form->ListView1->item(4, 1)->text();

    form->selectRow(3);
    form->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
    // Without Ctrl the key reads the selected element; with Ctrl, as in the test above, it reads
    // everything.
    QTest::keyClick(form->ListView1, Qt::Key_R);
    ASSERT_EQ(form->exchangeMode(), emReadSelected);
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_EQ(form->ListView1->item(3, 1)->text(), QString::fromStdString(elementSummary(onTerminal, ekTimer, 3)));
    EXPECT_EQ(form->ListView1->item(4, 1)->text(), row5Before) << "only the selected row is redrawn";
    // Reading a single element does not end the state in which the configuration counts as empty.
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());

    form->TabControl1->setCurrentIndex(ekCounter);
    form->selectRow(2);
    form->DeviceStart->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_FALSE(terminal->commands().empty());
    EXPECT_EQ(terminal->commands().back().code, 31);
    // The parameter counts from 1 while rows count from 0: row 2 sends 3.
    EXPECT_EQ(terminal->commands().back().parameter, 3);
    const QList<LogLine> lines = logLines(*form->ComForm);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().text, QStringLiteral("Старт прошел успешно"));
    EXPECT_EQ(lines.last().colour, QColor(128, 0, 0));
}

TEST_F(DeviceTest, WriteAllOnAFreshWindowAsksAndNoSendsNothing)
{
    auto form = makeForm();
    // The terminal counts over the whole process, so just the difference tells whether something
    // was sent.
    const long before = terminal->transactionCount();
    boxes.answers << BoxAnswer::no;
    form->DeviceWrite->trigger();

    ASSERT_EQ(boxes.boxes.size(), 1);
    const BoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Записываемый файл пуст. Хотите продолжить?"));
    EXPECT_EQ(box.caption, QStringLiteral("Внимание"));
    EXPECT_EQ(box.buttons, BoxButtons::yesNo);
    EXPECT_EQ(box.icon, BoxIcon::none);
    EXPECT_EQ(box.owner, form.get());
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_TRUE(form->progressBar->isHidden());
    EXPECT_FALSE(form->engine()->comPort().isOpen());
    QTest::qWait(10 * sendTickMs);  // a request would have gone out by now
    EXPECT_EQ(terminal->transactionCount(), before);
    EXPECT_TRUE(logLines(*form->ComForm).isEmpty());
}

TEST_F(DeviceTest, NewPortOptionsAndDeviceActionsRefuseDuringAnExchange)
{
    auto form = makeForm();
    // A value that a fresh configuration would not hold, so a reset by New would be noticed.
    form->configImage().setCounterValue(0, 9);
    const ConfigImage image = form->configImage();
    // Should the refusal fail, the options dialog must not hang the test.
    QTimer closer;
    // Fires in the dialog's own event loop as well, which is why it can end a dialog that blocks
    // the test.
    QObject::connect(&closer, &QTimer::timeout, [] {
        if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    closer.start(50);

    form->DeviceRead->trigger();
    ASSERT_EQ(form->exchangeMode(), emReadAll);

    form->FileNew1->trigger();
    form->ViewComportOptions->trigger();
    form->DeviceStart->trigger();  // ignored without a message
    form->DeviceRead->trigger();
    // Four actions, two texts: New and the port options explain their refusal, Start and a second
    // Read all are passed over silently.
    EXPECT_EQ(boxes.texts(),
              (QStringList{QStringLiteral("Невозможно выполнить Сброс конфигурации во время чтения."),
                           QStringLiteral("Невозможно выполнить настройку COM порта во время обмена данными")}));
    for (const BoxRequest& box : boxes.boxes) {
        EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
        // These refusals have no owner window, unlike the boxes that report on a transfer.
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.icon, BoxIcon::none);
    }
    EXPECT_EQ(form->exchangeMode(), emReadAll);
    EXPECT_TRUE(form->ComportOptions->isHidden());

    // Write all's question still comes during the run; its Yes starts nothing.
    boxes.clear();
    boxes.answers << BoxAnswer::yes;
    form->DeviceWrite->trigger();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Записываемый файл пуст. Хотите продолжить?")});
    EXPECT_EQ(form->exchangeMode(), emReadAll);

    // New stopped the image from being cleared; the read itself goes on.
    EXPECT_EQ(form->configImage().counterValue(0), image.counterValue(0));
    // Two log lines are enough to show that the exchange is alive. The test does not wait for
    // idle, so the window may be destroyed with the read still under way.
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->transactionCount() > 0 && logLines(*form->ComForm).size() >= 2; },
                                transferTimeoutMs));
}

TEST_F(DeviceTest, ClosingDuringATransferAsksThenWritesSettingsAndClosesThePort)
{
    auto form = makeForm();
    ComportSettings settings = form->portSettings();
    // The number to look for in the settings file after closing, as Comport=6.
    settings.portIndex = 6;
    settings.deviceAddress = 1;  // the simulated terminal's number
    form->setPortSettings(settings);

    const long before = terminal->transactionCount();
    form->DeviceRead->trigger();
    // Two transactions past the start, so the port is certainly in use when the window is asked to
    // close.
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->transactionCount() >= before + 2; }, transferTimeoutMs));
    const TComPort* port = &form->engine()->comPort();
    ASSERT_TRUE(port->isOpen());
    // The spy goes on counting after the port is gone; the pointer itself must not be used once
    // the window has closed.
    QSignalSpy portDestroyed(port, &QObject::destroyed);

    boxes.answers = {BoxAnswer::no};
    form->close();  // asked first; No keeps the window and the transfer
    // No await is needed: close() returns after the question has been answered.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Идет обмен с терминалом. Прервать его и закрыть программу?"));
    EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->exchangeMode(), emReadAll);
    EXPECT_EQ(portDestroyed.count(), 0);

    boxes.clear();
    // Taken in order: the first answers the question about the transfer, the second the one about
    // saving.
    boxes.answers = {BoxAnswer::yes, BoxAnswer::no};  // abandon it; don't save what was read
    form->close();
    EXPECT_EQ(portDestroyed.count(), 1);
    // After closing there is no engine, so engine() must not be dereferenced from here on.
    EXPECT_EQ(form->engine(), nullptr);
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_FALSE(form->isVisible());
    // At least the transfer question; whether the one about saving follows depends on what the
    // document holds.
    ASSERT_GE(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);
    boxes.clear();
    EXPECT_TRUE(readAll(settingsPath()).contains("Comport=6"));

    // Actions after close do nothing.
    form->DeviceRead->trigger();
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// A Write all that ends while the question about closing is up: its outcome is
// shown once the question is answered, not under it and not never.
TEST_F(DeviceTest, AWriteThatEndsWhileTheCloseQuestionIsUpIsReportedAfterTheAnswer)
{
    const QString question = QStringLiteral("Идет обмен с терминалом. Прервать его и закрыть программу?");
    struct Case {
        const char* name;
        BoxAnswer answer;
        QStringList boxes;  // in order
        bool closed;
    };
    const Case cases[] = {
        {"No: the window stays", BoxAnswer::no, {question, QStringLiteral("Запись прошла успешно")}, false},
        {"Yes: told, then closed", BoxAnswer::yes,
         {question, QStringLiteral("Запись прошла успешно"), unsavedChangesQuestion(QString())}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto form = makeForm();
        // Assigned straight into the window's image, past the commands that edit it; the window
        // still takes its configuration for empty and asks about it.
        form->configImage() = randomImage(4);
        form->DeviceWrite->trigger();  // Yes to the question about an empty configuration
        ASSERT_EQ(form->exchangeMode(), emWriteAll);
        boxes.clear();
        int shownUnderTheQuestion = -1;
        boxes.onBox = [&](const BoxRequest& box) {
            if (box.text != question)
                return;
            // The user takes a while: the write ends while the question is up.
            EXPECT_TRUE(QTest::qWaitFor([&] { return form->exchangeMode() == emIdle; }, transferTimeoutMs));
            // The question itself is already in the list, so it is taken off: 0 means that nothing
            // else was shown while it was up.
            shownUnderTheQuestion = boxes.boxes.size() - 1;
        };
        boxes.answers = {c.answer};
        form->close();
        // The callback refers to variables of this pass and has to go before they do; the next
        // pass sets its own.
        boxes.onBox = nullptr;
        EXPECT_EQ(shownUnderTheQuestion, 0);
        EXPECT_EQ(boxes.texts(), c.boxes);
        EXPECT_EQ(form->isVisible(), !c.closed);
        // Holds for both answers, since the write was complete before either was given.
        EXPECT_TRUE(terminal->image() == form->configImage());
        boxes.clear();
    }
}

TEST_F(DeviceTest, PortThatCannotBeOpenedShowsTheBoxOverTheWindowAndStartsNothing)
{
    setSimulatedPorts(false);
    // Leads COM1 to a path in the temporary directory where nothing exists. The file names no
    // Comport, and the log line checked below shows that COM1 is then the port used.
    writeSettingsFile("[PortPaths]\nCOM1=" + dir.filePath(QStringLiteral("no-such-tty")).toUtf8() + "\n");
    auto form = makeForm();
    form->DeviceRead->trigger();

    // Checked without waiting: a failed open is reported before trigger() returns.
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Communicator error"));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Can not open port.")));
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
    EXPECT_EQ(boxes.boxes[0].owner, form.get());
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_TRUE(form->progressBar->isHidden());
    const QList<LogLine> lines = logLines(*form->ComForm);
    // Just the failure is logged; a request would have added a line.
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].text.contains(QStringLiteral("no-such-tty")));
}

TEST_F(DeviceTest, TerminalNumberFromTheSettingsFileOutsideOneTo255IsReportedAndNeverSent)
{
    // The nearest values outside the range on either side.
    for (const QByteArray& device : {QByteArray("0"), QByteArray("256")}) {
        boxes.clear();
        writeSettingsFile("[ComportSettings]\nDevice=" + device + "\n");
        auto form = makeForm();
        QList<LogLine> lines = logLines(*form->ComForm);
        // The line is there before any action: the number is reported when the window takes its
        // settings.
        ASSERT_EQ(lines.size(), 1) << device.toStdString() << " address " << form->portSettings().deviceAddress
                                   << " " << form->ComForm->RichEdit1->toPlainText().toStdString();
        EXPECT_TRUE(lines[0].text.contains(QStringLiteral("Номер терминала ") + QString::fromLatin1(device)))
            << lines[0].text.toStdString();

        const long before = terminal->transactionCount();
        form->DeviceRead->trigger();
        form->DeviceStart->trigger();
        EXPECT_EQ(form->exchangeMode(), emIdle);
        EXPECT_EQ(terminal->transactionCount(), before);
        // One box for Read all and one for Start, each refused before an exchange begins.
        ASSERT_EQ(boxes.boxes.size(), 2);
        EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
        lines = logLines(*form->ComForm);
        for (const LogLine& line : lines)
            EXPECT_FALSE(line.text.startsWith(QStringLiteral(">> "))) << line.text.toStdString();
    }
}

TEST_F(DeviceTest, FastExchangeIsAToggleKeptInTheSettingsFile)
{
    // Written with known keys, so the comparison of the whole file at the end also shows that they
    // keep their values and order.
    writeSettingsFile("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\n");
    {
        auto form = makeForm();
        ASSERT_NE(form->mFastExchange, nullptr);
        EXPECT_FALSE(form->mFastExchange->isChecked());
        form->mFastExchange->trigger();
        // The toggle changes the settings at once; the file is compared after the window has
        // closed.
        EXPECT_TRUE(form->portSettings().pacing.fast);
        // Read all with fast exchange against the simulated terminal moves the same program.
        terminal->image() = ConfigImage();
        // One register differs from a fresh configuration, so finding it in the window proves that
        // the data came from the terminal.
        terminal->image().setReg(100, 0x1234);
        form->DeviceRead->trigger();
        ASSERT_TRUE(waitForIdle(*form));
        EXPECT_EQ(form->configImage().reg(100), 0x1234);
        // Settings are on disk after close(). The window is also gone at the end of this block,
        // before the next one reads the file.
        form->close();
    }
    EXPECT_EQ(readAll(settingsPath()), QByteArray("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\nFastExchange=1\n"));
    // A second window on the same file, to show that the key is read as well as written.
    auto again = makeForm();
    EXPECT_TRUE(again->mFastExchange->isChecked());
}

TEST_F(DeviceTest, ExchangeOptionsSetTimeoutRepetitionsAndBlockKeptInTheSettingsFile)
{
    writeSettingsFile("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\n");
    {
        auto form = makeForm();
        ASSERT_NE(form->mExchangeOptions, nullptr);
        // OK takes the controls; Cancel keeps what was there.
        for (const bool ok : {false, true}) {
            // Queued before trigger(), which blocks while the dialog is open; the call then runs
            // in the dialog's event loop and has to close it, or the test would hang.
            QTimer::singleShot(0, form.get(), [ok] {
                auto* dialog = qobject_cast<TExchangeOptions*>(QApplication::activeModalWidget());
                ASSERT_NE(dialog, nullptr);
                EXPECT_EQ(dialog->windowTitle(), QStringLiteral("Параметры обмена"));
                dialog->seTimeout->setValue(250);
                dialog->seRepetitions->setValue(5);
                dialog->seBlock->setValue(61);
                ok ? dialog->accept() : dialog->reject();
            });
            form->mExchangeOptions->trigger();
            EXPECT_EQ(form->portSettings().pacing, ok ? (ExchangePacing{false, 250, 5, 61}) : ExchangePacing{}) << ok;
        }
        // Read all then moves the program in blocks of 61 registers.
        simulatedTerminal()->image() = randomImage(5);
        form->DeviceRead->trigger();
        ASSERT_TRUE(waitForIdle(*form));
        EXPECT_EQ(form->configImage(), randomImage(5));
        // The request asks for 00 3D registers, which is 3 * 16 + 13 = 61, from the same first
        // register 0004 as with blocks of 8.
        EXPECT_TRUE(form->ComForm->RichEdit1->toPlainText().contains(QStringLiteral("01 03 00 04 00 3D ")));
        form->close();
    }
    // Three keys are added after the old ones; fast exchange stayed off and leaves no key.
    EXPECT_EQ(readAll(settingsPath()), QByteArray("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\nResponseTimeout=250\n"
                                                  "Repetitions=5\nBlockRegisters=61\n"));
}

TEST_F(DeviceTest, LineOptionsOfTheExchangeDialogKeptInTheSettingsFile)
{
    writeSettingsFile("[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\n");
    {
        auto form = makeForm();
        // Queued ahead of trigger() for the same reason as above: the dialog blocks, and this call
        // is what fills it in and closes it.
        QTimer::singleShot(0, form.get(), [] {
            auto* dialog = qobject_cast<TExchangeOptions*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            EXPECT_EQ(dialog->cbEcho->currentText(), QStringLiteral("авто"));
            EXPECT_EQ(dialog->cbDirection->currentText(), QStringLiteral("адаптер"));
            EXPECT_FALSE(dialog->seRtsBefore->isEnabled());  // the delays belong to RTS switching
            // Position 1 of the list is EchoMode::always and is kept in the file as AdapterEcho=1;
            // position 0 is the automatic choice checked above.
            dialog->cbEcho->setCurrentIndex(1);
            dialog->seGap->setValue(25);
            // Choosing RTS switching is what enables the delay fields, so it comes before the
            // check and the values below.
            dialog->cbDirection->setCurrentIndex(1);
            EXPECT_TRUE(dialog->seRtsBefore->isEnabled());
            dialog->seRtsBefore->setValue(2);
            dialog->seRtsAfter->setValue(4);
            dialog->accept();
        });
        form->mExchangeOptions->trigger();
        EXPECT_EQ(form->portSettings().pacing.echo, EchoMode::always);
        EXPECT_EQ(form->portSettings().pacing.requestGapMs, 25);
        EXPECT_EQ(form->portSettings().direction, (LineDirection{RtsDirection::rtsHigh, 2, 4}));
        form->close();
    }
    // Options left alone, such as the response timeout, add no keys.
    EXPECT_EQ(readAll(settingsPath()), QByteArray("[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\nRequestGapMs=25\n"
                                                  "AdapterEcho=1\nRs485Direction=1\nRtsDelayBefore=2\nRtsDelayAfter=4\n"));
}

TEST_F(DeviceTest, SettingsFileLeadsAPortNameToRamvelSimOnItsLine)
{
    setSimulatedPorts(false);
    // Declared before the window, so the window and its port go first and the simulator's
    // directory is removed last.
    SimProcess sim;
    ConfigImage onTerminal;
    onTerminal.setCounterValue(1, 1234);
    // The directory exists from construction on, so files for the simulator can be prepared before
    // start().
    const std::string loaded = sim.path("terminal.vkf");
    ASSERT_TRUE(saveConfigFile(loaded, onTerminal));
    const std::string commands = sim.path("commands.txt");
    ASSERT_TRUE(sim.start({"--load", loaded, "--commands", commands})) << sim.error();
    // Comport counts from 0: 2 is COM3, the name that the next section leads to the device.
    // linkPath() is read after start(), which may replace it with the name that can really be
    // opened.
    writeSettingsFile("[ComportSettings]\nComport=2\n[PortPaths]\nCOM3=" + QByteArray::fromStdString(sim.linkPath()) +
                      "\n");
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekCounter);
    form->selectRow(1);

    form->ReadSelected->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_EQ(form->ListView1->item(1, 1)->text(), QString::fromStdString(elementSummary(onTerminal, ekCounter, 1)));
    form->DeviceStart->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('\n').toStdString();
    // One line for the one command: code 31 for Start and 2 for row 1, counted from 1.
    EXPECT_EQ(readAll(QString::fromStdString(commands)), QByteArray("31 2\n"));
    // An exit code of 0 after the request to end; a simulator that crashed would give another.
    EXPECT_EQ(sim.stop(), 0);
}

// A terminal that refuses every request: the box keeps its text and says what was refused,
// not what to check on the cable.
TEST_F(DeviceTest, ARefusalsBoxNamesTheRefusalInsteadOfCableAdvice)
{
    setSimulatedPorts(false);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fault-exception", "2:1"})) << sim.error();
    // Comport=2 selects COM3, which leads to the simulator's line.
    writeSettingsFile("[ComportSettings]\nComport=2\n[PortPaths]\nCOM3=" + QByteArray::fromStdString(sim.linkPath()) +
                      "\n");
    auto form = makeForm();
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_EQ(boxes.boxes.size(), 1) << boxes.texts().join('\n').toStdString();
    // The main text is the general one for lost data; the refusal is named in the informative text
    // checked below.
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Ошибка: потеря данных."))) << boxes.boxes[0].text.toStdString();
    const QString advice = boxes.boxes[0].informativeText;
    // Letter case is ignored, so the phrase may also begin a sentence.
    EXPECT_TRUE(advice.contains(QStringLiteral("терминал отказал: исключение 2, недопустимый адрес данных"), Qt::CaseInsensitive))
        << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("кабель"))) << advice.toStdString();
}

// The terminal's line goes away during Write all (ramvel_sim killed: its pseudo-terminal
// hangs up, or its TCP connection closes): within a second one box names the port and
// the lost line, says that the terminal holds a mix and how many blocks it holds (one
// more when a block's reply was lost), and offers to write everything again.
TEST_F(DeviceTest, ALostLineEndsWriteAllWithTheMixBoxNamingThePort)
{
    setSimulatedPorts(false);
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        // The boxes belong to the fixture and outlast a pass, so both lists are emptied before the
        // second line type is tried.
        boxes.clear();
        boxes.answers.clear();
        SimProcess sim;
        // The write has to last long enough for the kill further down to hit it midway.
        std::vector<std::string> options = {"--baud", "9600", "--pace"};
        // Naming --tcp keeps start() from adding its own --pty. Port 0 leaves the number to the
        // system, so the address is known only from the ready line, through devicePath().
        if (tcp)
            options.insert(options.begin(), {"--tcp", "0"});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        const QString device = QString::fromStdString(tcp ? sim.devicePath() : sim.linkPath());
        writeSettingsFile("[ComportSettings]\nComport=2\n[PortPaths]\nCOM3=" + device.toUtf8() + "\n");
        auto form = makeForm();
        form->configImage() = randomImage(21);
        QElapsedTimer sinceKill;
        QObject::connect(form->progressBar, &QProgressBar::valueChanged, form.get(), [&](int value) {
            // isValid() is false until start() is called, so the simulator is killed once, at the
            // first progress value of 10 or more.
            if (value >= 10 && !sinceKill.isValid()) {
                sim.kill();
                sinceKill.start();
            }
        });
        form->DeviceWrite->trigger();
        ASSERT_EQ(form->exchangeMode(), emWriteAll);
        // The questions before the write were answered inside trigger(), so clearing here leaves
        // the list to the lost line's box.
        boxes.clear();  // Write all's question about an empty configuration
        boxes.answers = {BoxAnswer::no};  // not again
        ASSERT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.isEmpty(); }, transferTimeoutMs));
        // Measured when the first box appears, from just after the kill.
        EXPECT_LT(sinceKill.elapsed(), 1000);
        ASSERT_TRUE(waitForIdle(*form));
        ASSERT_EQ(boxes.boxes.size(), 1) << boxes.texts().join('|').toStdString();
        const BoxRequest& box = boxes.boxes[0];
        // A device server is named by its address, a serial line by its port name and device.
        const QString port = tcp || device.startsWith(QLatin1String("COM")) ? device : QStringLiteral("COM3 (") + device + u')';
        EXPECT_TRUE(box.text.startsWith(QStringLiteral("Ошибка: линия потеряна: порт ") + port + QStringLiteral(" — ")))
            << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QStringLiteral("смесь"))) << box.text.toStdString();
        // Takes both forms: "Записано блоков: 5 из 41." fills the first group, "Записано блоков: 5
        // или 6 из 41." the third as well.
        static const QRegularExpression count(QStringLiteral("Записано блоков: (\\d+)( или (\\d+))? из 41\\."));
        const QRegularExpressionMatch match = count.match(box.text);
        ASSERT_TRUE(match.hasMatch()) << box.text.toStdString();
        EXPECT_EQ(match.captured(1).toInt(), form->engine()->lastResult().blocksTransferred);
        // A block whose reply was lost may or may not have been stored, so the upper number is one
        // above the confirmed count.
        if (form->engine()->lastResult().blockInFlight) {
            EXPECT_EQ(match.captured(3).toInt(), match.captured(1).toInt() + 1);
        }
        EXPECT_EQ(box.buttons, BoxButtons::yesNo);
        EXPECT_FALSE(box.text.contains(QStringLiteral("нет ответа")));
        EXPECT_FALSE(form->engine()->comPort().isOpen());
        EXPECT_TRUE(form->progressBar->isHidden());
        sim.stop();
    }
}

TEST_F(DeviceTest, PortOptionsStartFilledFromTheSettingsFileAndApplyOnOk)
{
    // Comport counts from 0, so 3 shows as COM4. The speed is written in hexadecimal, which the
    // reader accepts: 0x2 is index 2, shown as 19200.
    writeSettingsFile("[ComportSettings]\nComport=3\nBaudrate=0x2\nDevice=7\n");
    auto form = makeForm();
    EXPECT_EQ(form->ComportOptions->cbComport->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(form->ComportOptions->cbBaudrate->currentText(), QStringLiteral("19200"));

    QStringList seen;
    QTimer chooser;
    // Tries every 10 ms until the modal dialog is there, then changes the port and presses OK.
    // Without it the dialog would block the test.
    QObject::connect(&chooser, &QTimer::timeout, [&] {
        auto* dialog = qobject_cast<TComportOptions*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        seen << dialog->windowTitle();
        dialog->cbComport->setCurrentIndex(1);
        dialog->bOK->click();
    });
    chooser.start(10);
    form->ViewComportOptions->trigger();
    chooser.stop();

    // A single title: the dialog came up once and the first press of OK closed it.
    EXPECT_EQ(seen, QStringList{QStringLiteral("Параметры порта")});
    EXPECT_EQ(form->portSettings().portIndex, 1);
    // Speed and terminal number come through the dialog unchanged although OK applies all its
    // fields.
    EXPECT_EQ(form->portSettings().baudIndex, 2);
    EXPECT_EQ(form->portSettings().deviceAddress, 7);
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(DeviceTest, LogWindowOpensFromTheActionAndFollowsSmallMoves)
{
    auto form = makeForm();
    ASSERT_TRUE(form->ComForm->isHidden());
    EXPECT_EQ(form->ComForm->parentWidget(), form.get()) << "it goes with the main window";
    form->ViewDataExchange->trigger();
    EXPECT_TRUE(form->ComForm->isVisible());
    EXPECT_FALSE(form->ComForm->isModal());
    // Becoming active docks it (PositionForm); let that happen before the moves.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form->ComForm));

    // Below the main window where it fits on the screen, else beside or over it.
    const auto docked = [&] {
        return form->ComForm->pos() == logWindowPlace(form->frameGeometry(), form->ComForm->frameGeometry().size(),
                                                      availableArea(form.get()));
    };
    form->ComForm->PositionForm(form->frameGeometry());
    ASSERT_TRUE(docked());
    // Below the limit of 10 pixels in both directions, so the log window has to follow.
    form->move(form->pos() + QPoint(6, 4));
    EXPECT_TRUE(QTest::qWaitFor(docked, 2000));

    const QPoint away = form->ComForm->pos();
    const QPoint target = form->pos() + QPoint(40, 0);
    form->move(target);
    // The move may arrive late. Handling the events after it gives the log window its chance to
    // follow; comparing sooner would prove nothing.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() == target; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ComForm->pos(), away) << "a move of 10 pixels or more leaves it where it was";
}

}  // namespace

namespace {

// Stopping a transfer from the window: Esc or the button beside the progress bar
// ends it between two transactions; the window ends idle, the port released.
TEST_F(DeviceTest, StopEndsATransferBetweenTransactions)
{
    struct Case {
        const char* name;
        ExchangeMode mode;
        bool byButton;
        BoxAnswer writeAgain;  // for Write all
    };
    const Case cases[] = {
        {"Read all by Esc", emReadAll, false, BoxAnswer::no},
        {"Write all by the button, not written again", emWriteAll, true, BoxAnswer::no},
        {"Write all by Esc, written again", emWriteAll, false, BoxAnswer::yes},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        boxes.answers.clear();
        // Terminal and window hold different random images, so a register's value usually tells
        // which side it came from.
        terminal->image() = randomImage(3);
        const ConfigImage onTerminal = terminal->image();
        auto form = makeForm();
        form->configImage() = randomImage(5);
        const ConfigImage inWindow = form->configImage();
        form->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
        EXPECT_FALSE(form->DeviceStopExchange->isEnabled());
        EXPECT_TRUE(form->stopButton->isHidden());

        // What the terminal and the log held when the run ended.
        const long before = terminal->transactionCount();
        long done = -1;
        ConfigImage terminalAtStop;
        QList<LogLine> lines;
        // Takes its pictures when the first run ends, because a Write all started again could
        // change the terminal and the log before the test looks. Later ends are ignored once done
        // is set.
        QObject::connect(form->engine(), &ExchangeEngine::finished, form.get(), [&] {
            if (done >= 0)
                return;
            done = terminal->transactionCount() - before;
            terminalAtStop = terminal->image();
            lines = logLines(*form->ComForm);
        });
        (c.mode == emReadAll ? form->DeviceRead : form->DeviceWrite)->trigger();
        ASSERT_EQ(form->exchangeMode(), c.mode);
        boxes.clear();  // Write all's question about an empty configuration
        // Three transactions in: far enough to have moved data, well short of the 41 of a whole
        // run.
        ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->transactionCount() >= before + 3; }, transferTimeoutMs));
        EXPECT_TRUE(form->DeviceStopExchange->isEnabled());
        EXPECT_TRUE(form->stopButton->isVisible());
        // Set before the stop, since the box that asks about writing again comes up as a result of
        // it.
        boxes.answers = {c.writeAgain};
        if (c.byButton)
            QTest::mouseClick(form->stopButton, Qt::LeftButton);
        else
            QTest::keyClick(form->ListView1, Qt::Key_Escape);
        ASSERT_TRUE(QTest::qWaitFor([&] { return done >= 0; }, transferTimeoutMs));

        EXPECT_GT(done, 2);
        EXPECT_LT(done, 41);
        int requests = 0;
        for (const LogLine& l : lines)
            requests += l.text.startsWith(QStringLiteral(">> ")) ? 1 : 0;
        // A request that was logged but cut off would make the two numbers differ.
        EXPECT_EQ(requests, done) << "every request reached the terminal whole, none after the stop";
        EXPECT_TRUE(std::any_of(lines.begin(), lines.end(),
                                [&](const LogLine& l) { return l.text == stoppedLogLine(c.mode); }));
        if (c.mode == emReadAll) {
            // Nothing of a stopped read stays: the document is as it was.
            EXPECT_TRUE(boxes.boxes.isEmpty()) << boxes.texts().join('|').toStdString();
            EXPECT_EQ(form->configImage(), inWindow);
            EXPECT_FALSE(form->EditUndo->isEnabled());
        } else {
            // Written again: that Write all asks its own questions at once, as the first one did.
            const qsizetype shown = c.writeAgain == BoxAnswer::yes ? 3 : 1;
            ASSERT_EQ(boxes.boxes.size(), shown) << boxes.texts().join(QStringLiteral("|")).toStdString();
            EXPECT_TRUE(boxes.boxes[0].text.contains(QStringLiteral("смесь")));
            if (shown == 3) {
                EXPECT_TRUE(boxes.boxes[1].text.startsWith(QStringLiteral("В программе есть ошибки")));
                EXPECT_EQ(boxes.boxes[2].text, emptyWriteQuestion());
            }
            EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);
            // The division gives a register's block. With 8 registers to a block and 3 blocks
            // done, registers 0 to 23 come from the window, and 24, in block 3, still has the
            // terminal's old value.
            for (int r = 0; r < imageRegisterCount; ++r)
                ASSERT_EQ(terminalAtStop.reg(r), r / exchangeBlockSize < done ? inWindow.reg(r) : onTerminal.reg(r));
            if (c.writeAgain == BoxAnswer::yes) {
                ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->image() == inWindow; }, transferTimeoutMs));
                ASSERT_TRUE(waitForIdle(*form));
            }
        }
        // Lets the window finish what it does at the end of a run before its final state is
        // checked.
        QCoreApplication::processEvents();
        EXPECT_EQ(form->exchangeMode(), emIdle);
        EXPECT_FALSE(form->engine()->comPort().isOpen());
        EXPECT_TRUE(form->progressBar->isHidden());
        EXPECT_TRUE(form->stopButton->isHidden());
        EXPECT_FALSE(form->DeviceStopExchange->isEnabled());
        boxes.clear();
    }
}

TEST_F(DeviceTest, StatusBarSaysWhatAFinishedOperationDid)
{
    struct Case {
        const char* name;
        // A pointer to the window's member, so the table can name an action before a window
        // exists.
        QAction* TMainForm::*action;
        const char* message;
    };
    const Case cases[] = {
        {"Start", &TMainForm::DeviceStart, "Старт прошел успешно"},
        {"Stop", &TMainForm::DeviceStop, "Стоп прошел успешно"},
        {"Reset all", &TMainForm::DeviceResetAll, "Общий сброс прошел успешно"},
        // R and T name the element they transferred.
        {"R", &TMainForm::ReadSelected, "Выбранное прочитано: вход 3 «Пуск»"},
        {"T", &TMainForm::WriteSelected, "Выбранное записано: вход 3 «Пуск»"},
    };
    auto form = makeForm();
    // Nothing has been read in this window, so the action is enabled by hand; triggering a
    // disabled action does nothing.
    form->WriteSelected->setEnabled(true);
    // Index 2 is shown as input 3, together with this name.
    form->setElementName(ekInput, 2, QStringLiteral("Пуск"));
    form->selectRow(2);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Removes the previous message, so a case that shows none fails instead of matching an old
        // text.
        form->StatusBar->clearMessage();
        (form.get()->*c.action)->trigger();
        ASSERT_TRUE(waitForIdle(*form));
        EXPECT_EQ(form->StatusBar->currentMessage(), QString::fromUtf8(c.message));
    }
}

TEST_F(DeviceTest, SimulatedTerminalIsNamedInTheStatusBarAndThePortTooltips)
{
    auto form = makeForm();
    auto* label = form->StatusBar->findChild<QLabel*>(QStringLiteral("simulatedLabel"));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->text(), QStringLiteral("Симулятор терминала"));
    for (int i = 0; i < portNameCount; ++i)  // COM1..COM9; the system's own ports follow them
        EXPECT_EQ(form->ComportOptions->cbComport->itemData(i, Qt::ToolTipRole).toString(), simulatedPortTip);

    // Affects windows built from here on, so a second one is made while the first still exists.
    setSimulatedPorts(false);
    auto real = makeForm();
    // Without the simulation the label is not created at all, not merely hidden.
    EXPECT_EQ(real->StatusBar->findChild<QLabel*>(QStringLiteral("simulatedLabel")), nullptr);
    EXPECT_NE(real->ComportOptions->cbComport->itemData(0, Qt::ToolTipRole).toString(), simulatedPortTip);
}

TEST_F(DeviceTest, ReadsAreUndoneAsOneStep)
{
    terminal->image() = randomImage(9);
    auto form = makeForm();
    form->TabControl1->setCurrentIndex(ekTimer);
    form->selectRow(3);
    form->ReadSelected->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    const ConfigImage afterSelected = form->configImage();
    // The selected read must have changed something, or the two undo steps could not be told
    // apart.
    ASSERT_NE(afterSelected, ConfigImage());
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_EQ(form->configImage(), terminal->image());
    boxes.clear();

    form->EditUndo->trigger();
    // One step takes back the whole Read all and leaves what the selected read had brought.
    EXPECT_EQ(form->configImage(), afterSelected);
    form->EditUndo->trigger();
    EXPECT_EQ(form->configImage(), ConfigImage());
    EXPECT_FALSE(form->EditUndo->isEnabled());
    // Back at its starting point, the document no longer counts as changed.
    EXPECT_FALSE(form->windowTitle().endsWith(u'*'));
    // Redo runs the same two steps forward: the selected element first, then the whole program.
    form->EditRedo->trigger();
    form->EditRedo->trigger();
    EXPECT_EQ(form->configImage(), terminal->image());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

}  // namespace

namespace {

// "Общий сброс" asks first; "Больше не спрашивать" with Yes is kept in the
// settings file and the next runs reset without the question.
TEST_F(DeviceTest, ResetAllAsksFirstUnlessToldNotTo)
{
    struct Step {
        const char* name;
        BoxAnswer answer;
        bool tick;
        bool asked;
        bool reset;
    };
    const Step steps[] = {
        {"No: nothing is sent", BoxAnswer::no, false, true, false},
        {"No with the box ticked: nothing sent, still asked", BoxAnswer::no, true, true, false},
        {"Yes: reset, asked again next time", BoxAnswer::yes, false, true, true},
        {"Yes with the box ticked: reset", BoxAnswer::yes, true, true, true},
        {"then without a question", BoxAnswer::no, false, false, true},
    };
    // One window for all steps, because they build on each other: the last goes unasked only
    // because the step before it ticked the box with Yes.
    auto form = makeForm();
    for (const Step& s : steps) {
        SCOPED_TRACE(s.name);
        boxes.clear();
        boxes.answers = {s.answer};
        boxes.onBox = [&](const BoxRequest& box) {
            // checked is null for boxes without a check box. Writing through it plays the user's
            // tick, and the caller reads it along with the answer.
            if (box.checked)
                *box.checked = s.tick;
        };
        terminal->clearCommands();
        form->DeviceResetAll->trigger();
        ASSERT_TRUE(waitForIdle(*form));
        // In the last step the queued No must stay unused; if the question still came, the count
        // would be 1 instead of 0.
        ASSERT_EQ(boxes.boxes.size(), s.asked ? 1 : 0);
        if (s.asked) {
            EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Сбросить все элементы терминала 1?"));
            EXPECT_EQ(boxes.boxes[0].checkBox, QStringLiteral("Больше не спрашивать"));
            EXPECT_EQ(boxes.boxes[0].buttons, BoxButtons::yesNo);
            EXPECT_EQ(boxes.boxes[0].owner, form.get());
        }
        ASSERT_EQ(terminal->commands().size(), s.reset ? 1u : 0u);
        if (s.reset) {
            // The code that the terminal receives for a reset of all elements.
            EXPECT_EQ(terminal->commands().back().code, 91);
        }
    }
    // The callback refers to a step that no longer exists, and close() may bring up a box.
    boxes.onBox = nullptr;
    form->close();
    // Stored as 0 for "don't ask"; the window built next has to read it back as false.
    EXPECT_TRUE(readAll(settingsPath()).contains("ConfirmResetAll=0"));
    auto again = makeForm();
    EXPECT_FALSE(again->portSettings().confirmResetAll) << "read back from the settings file";
}

}  // namespace

// Through a Modbus TCP gateway chosen as the port: the window's Read all and Write all;
// a unit without a terminal is the gateway's exception 11 in the log and in the failure.
TEST_F(DeviceTest, ReadAndWriteAllThroughAModbusTcpGateway)
{
    setSimulatedPorts(false);
    SimProcess sim;
    const ConfigImage onTerminal = randomImage(34);
    ASSERT_TRUE(saveConfigFile(sim.path("t.vkf"), onTerminal));
    // Naming --modbus-tcp keeps start() from adding a --pty line. The address 4 must equal Device
    // in the settings below, or the gateway finds no terminal.
    ASSERT_TRUE(sim.start({"--modbus-tcp", "0", "--address", "4", "--load", sim.path("t.vkf"), "--save",
                           sim.path("saved.vkf")}))
        << sim.error();
    // Comport=0 is COM1, led here to a network address from the ready line instead of a serial
    // device.
    writeSettingsFile("[ComportSettings]\nComport=0\nDevice=4\n[PortPaths]\nCOM1=" +
                      QByteArray::fromStdString(sim.devicePath()) + "\n");
    auto form = makeForm();
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("Чтение прошло успешно")});
    EXPECT_TRUE(form->configImage() == onTerminal);

    boxes.clear();
    const ConfigImage written = randomImage(3434);
    form->configImage() = written;
    boxes.answers = {BoxAnswer::yes};  // random registers make a program with errors: written all the same
    form->DeviceWrite->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_FALSE(boxes.texts().isEmpty());
    // Only the last text is compared, as the questions before the write come first in the list.
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("Запись прошла успешно"));
    ConfigImage saved;
    // The simulator is still running, so the file must hold the new program as soon as the window
    // reports success.
    ASSERT_EQ(loadConfigFile(sim.path("saved.vkf"), saved), LoadResult::read);
    EXPECT_TRUE(saved == written);

    boxes.clear();
    form->ComForm->clearLog();
    ComportSettings settings = form->portSettings();
    // The gateway has a terminal at 4 and none at 9, so the next read reaches the gateway but gets
    // no answer from a terminal.
    settings.deviceAddress = 9;
    form->setPortSettings(settings);
    form->DeviceRead->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Ошибка: потеря данных."))) << boxes.boxes[0].text.toStdString();
    QStringList texts;
    for (const LogLine& line : logLines(*form->ComForm))
        texts << line.text;
    // The gateway's answer is logged four times before the run gives up, while the user sees a
    // single box. The log's last line names the gateway and the terminal's number.
    EXPECT_EQ(texts.count(QStringLiteral("Шлюз: терминал 9 не ответил")), 4) << texts.join('\n').toStdString();
    EXPECT_EQ(texts.last(), QStringLiteral("Ошибка: шлюз: терминал 9 не ответил.")) << texts.join('\n').toStdString();
}
