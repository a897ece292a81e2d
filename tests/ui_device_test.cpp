// The main window with the device link: the device actions against the in-process
// simulated terminal, the log window, the port options and close during a transfer.
#include "ui/main_form.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>
#include <random>

#include "files/config_file.h"
#include "ui/communication_data.h"
#include "ui/comport_options_dialog.h"
#include "link/sim_transport.h"
#include "model/summaries.h"
#include "sim/sim_terminal.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/sim_process.h"

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

namespace {

constexpr int transferTimeoutMs = 30000;

ConfigImage randomImage(unsigned seed)
{
    std::mt19937 rng(seed);
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(rng()));
    return image;
}

struct LogLine {
    QString text;
    QColor colour;  // invalid: no colour of its own
};

QList<LogLine> logLines(const TComForm& log)
{
    QList<LogLine> lines;
    for (QTextBlock b = log.RichEdit1->document()->firstBlock(); b.isValid(); b = b.next()) {
        if (b.text().isEmpty())
            continue;
        const QTextCharFormat format = b.begin().fragment().charFormat();
        lines << LogLine{b.text(), format.hasProperty(QTextFormat::ForegroundBrush) ? format.foreground().color()
                                                                                     : QColor()};
    }
    return lines;
}

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        setSimulatedPorts(true);
        terminal = simulatedTerminal();
        ASSERT_NE(terminal, nullptr);
        terminal->clearCommands();
    }
    void TearDown() override { setSimulatedPorts(false); }

    QString settingsPath() const { return dir.filePath(QStringLiteral("ramvel_tools.INI")); }

    void writeSettingsFile(const QByteArray& text)
    {
        QFile file(settingsPath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(text);
    }

    std::unique_ptr<TMainForm> makeForm()
    {
        MainFormOptions options;
        options.settingsPath = settingsPath();
        auto form = std::make_unique<TMainForm>(options);
        form->show();
        return form;
    }

    static bool waitForIdle(const TMainForm& form)
    {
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
    form->selectRow(5);
    boxes.clear();

    form->activateWindow();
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
    ASSERT_GE(lines.size(), 82);
    int goodReplies = 0;
    for (const LogLine& line : lines) {
        SCOPED_TRACE(line.text.toStdString());
        if (line.text.startsWith(QStringLiteral(">> ")))
            EXPECT_EQ(line.colour, QColor(0, 0, 128));
        else if (line.colour == QColor(128, 0, 0) && line.text.startsWith(QStringLiteral("<< ")))
            ++goodReplies;
    }
    EXPECT_EQ(goodReplies, 41);
    EXPECT_EQ(lines[0].text, QStringLiteral(">> 01 03 00 04 00 08 05 CD "));
}

TEST_F(DeviceTest, SelectedTransferAndStartUseTheTabAndRowOfTheWindow)
{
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
    QTest::keyClick(form->ListView1, Qt::Key_R);
    ASSERT_EQ(form->exchangeMode(), emReadSelected);
    ASSERT_TRUE(waitForIdle(*form));
    EXPECT_EQ(form->ListView1->item(3, 1)->text(), QString::fromStdString(elementSummary(onTerminal, ekTimer, 3)));
    EXPECT_EQ(form->ListView1->item(4, 1)->text(), row5Before) << "only the selected row is redrawn";
    EXPECT_TRUE(form->configEmpty());
    EXPECT_TRUE(boxes.boxes.isEmpty());

    form->TabControl1->setCurrentIndex(ekCounter);
    form->selectRow(2);
    form->DeviceStart->trigger();
    ASSERT_TRUE(waitForIdle(*form));
    ASSERT_FALSE(terminal->commands().empty());
    EXPECT_EQ(terminal->commands().back().code, 31);
    EXPECT_EQ(terminal->commands().back().parameter, 3);
    const QList<LogLine> lines = logLines(*form->ComForm);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.last().text, QStringLiteral("Старт прошел успешно"));
    EXPECT_EQ(lines.last().colour, QColor(128, 0, 0));
}

TEST_F(DeviceTest, WriteAllOnAFreshWindowAsksAndNoSendsNothing)
{
    auto form = makeForm();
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
    QTest::qWait(200);  // a request would go out after 20 ms
    EXPECT_EQ(terminal->transactionCount(), before);
    EXPECT_TRUE(logLines(*form->ComForm).isEmpty());
}

TEST_F(DeviceTest, NewPortOptionsAndDeviceActionsRefuseDuringAnExchange)
{
    auto form = makeForm();
    form->configImage().setCounterValue(0, 9);
    const ConfigImage image = form->configImage();
    // Should the refusal fail, the options dialog must not hang the test.
    QTimer closer;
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
    EXPECT_EQ(boxes.texts(),
              (QStringList{QStringLiteral("Невозможно выполнить Сброс конфигурации во время чтения."),
                           QStringLiteral("Невозможно выполнить настройку COM порта во время обмена данными")}));
    for (const BoxRequest& box : boxes.boxes) {
        EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
        EXPECT_EQ(box.owner, nullptr);
        EXPECT_EQ(box.icon, BoxIcon::none);
    }
    EXPECT_EQ(form->exchangeMode(), emReadAll);
    EXPECT_TRUE(form->ComportOptions->isHidden());

    // New stopped the image from being cleared; the read itself goes on.
    EXPECT_EQ(form->configImage().counterValue(0), image.counterValue(0));
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->transactionCount() > 0 && logLines(*form->ComForm).size() >= 2; },
                                transferTimeoutMs));
}

TEST_F(DeviceTest, ClosingDuringATransferWritesSettingsAndClosesThePortSilently)
{
    auto form = makeForm();
    ComportSettings settings = form->portSettings();
    settings.portIndex = 6;
    settings.deviceAddress = 1;  // the simulated terminal's number
    form->setPortSettings(settings);

    const long before = terminal->transactionCount();
    form->DeviceRead->trigger();
    ASSERT_TRUE(QTest::qWaitFor([&] { return terminal->transactionCount() >= before + 2; }, transferTimeoutMs));
    TComPort* port = &form->engine()->comPort();
    ASSERT_TRUE(port->isOpen());
    QSignalSpy portDestroyed(port, &QObject::destroyed);

    form->close();
    EXPECT_EQ(portDestroyed.count(), 1);
    EXPECT_EQ(form->engine(), nullptr);
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_TRUE(boxes.boxes.isEmpty());
    QFile written(settingsPath());
    ASSERT_TRUE(written.open(QIODevice::ReadOnly));
    EXPECT_TRUE(written.readAll().contains("Comport=6"));

    // Actions after close do nothing.
    form->DeviceRead->trigger();
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

TEST_F(DeviceTest, PortThatCannotBeOpenedShowsTheBoxOverTheWindowAndStartsNothing)
{
    setSimulatedPorts(false);
    writeSettingsFile("[PortPaths]\nCOM1=" + dir.filePath(QStringLiteral("no-such-tty")).toUtf8() + "\n");
    auto form = makeForm();
    form->DeviceRead->trigger();

    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].caption, QStringLiteral("Communicator error"));
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Can not open port.")));
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);
    EXPECT_EQ(boxes.boxes[0].owner, form.get());
    EXPECT_EQ(form->exchangeMode(), emIdle);
    EXPECT_TRUE(form->progressBar->isHidden());
    const QList<LogLine> lines = logLines(*form->ComForm);
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].text.contains(QStringLiteral("no-such-tty")));
}

TEST_F(DeviceTest, TerminalNumberFromTheSettingsFileOutsideOneTo255IsReportedAndNeverSent)
{
    for (const QByteArray& device : {QByteArray("0"), QByteArray("256")}) {
        boxes.clear();
        writeSettingsFile("[ComportSettings]\nDevice=" + device + "\n");
        auto form = makeForm();
        QList<LogLine> lines = logLines(*form->ComForm);
        ASSERT_EQ(lines.size(), 1) << device.toStdString() << " address " << form->portSettings().deviceAddress
                                   << " " << form->ComForm->RichEdit1->toPlainText().toStdString();
        EXPECT_TRUE(lines[0].text.contains(QStringLiteral("Номер терминала ") + QString::fromLatin1(device)))
            << lines[0].text.toStdString();

        const long before = terminal->transactionCount();
        form->DeviceRead->trigger();
        form->DeviceStart->trigger();
        EXPECT_EQ(form->exchangeMode(), emIdle);
        EXPECT_EQ(terminal->transactionCount(), before);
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
    writeSettingsFile("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\n");
    {
        auto form = makeForm();
        ASSERT_NE(form->mFastExchange, nullptr);
        EXPECT_FALSE(form->mFastExchange->isChecked());
        form->mFastExchange->trigger();
        EXPECT_TRUE(form->portSettings().pacing.fast);
        // Read all with fast exchange against the simulated terminal moves the same program.
        terminal->image() = ConfigImage();
        terminal->image().setReg(100, 0x1234);
        form->DeviceRead->trigger();
        ASSERT_TRUE(waitForIdle(*form));
        EXPECT_EQ(form->configImage().reg(100), 0x1234);
        form->close();
    }
    QFile file(settingsPath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), QByteArray("[ComportSettings]\nComport=0\nBaudrate=5\nDevice=1\nFastExchange=1\n"));
    auto again = makeForm();
    EXPECT_TRUE(again->mFastExchange->isChecked());
}

TEST_F(DeviceTest, SettingsFileLeadsAPortNameToRamvelSimOnAPty)
{
    setSimulatedPorts(false);
    SimProcess sim;
    ConfigImage onTerminal;
    onTerminal.setCounterValue(1, 1234);
    const std::string loaded = sim.path("terminal.vkf");
    ASSERT_TRUE(saveConfigFile(loaded, onTerminal));
    const std::string commands = sim.path("commands.txt");
    ASSERT_TRUE(sim.start({"--load", loaded, "--commands", commands})) << sim.error();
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
    QFile executed(QString::fromStdString(commands));
    ASSERT_TRUE(executed.open(QIODevice::ReadOnly));
    EXPECT_EQ(executed.readAll(), QByteArray("31 2\n"));
    EXPECT_EQ(sim.stop(), 0);
}

TEST_F(DeviceTest, PortOptionsStartFilledFromTheSettingsFileAndApplyOnOk)
{
    writeSettingsFile("[ComportSettings]\nComport=3\nBaudrate=0x2\nDevice=7\n");
    auto form = makeForm();
    EXPECT_EQ(form->ComportOptions->cbComport->currentText(), QStringLiteral("COM4"));
    EXPECT_EQ(form->ComportOptions->cbBaudrate->currentText(), QStringLiteral("19200"));

    QStringList seen;
    QTimer chooser;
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

    EXPECT_EQ(seen, QStringList{QStringLiteral("Параметры порта")});
    EXPECT_EQ(form->portSettings().portIndex, 1);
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

    const auto docked = [&] {
        const QRect frame = form->frameGeometry();
        return form->ComForm->pos() == QPoint(frame.left(), frame.bottom() + 1);
    };
    form->ComForm->PositionForm(form->frameGeometry());
    ASSERT_TRUE(docked());
    form->move(form->pos() + QPoint(6, 4));
    EXPECT_TRUE(QTest::qWaitFor(docked, 2000));

    const QPoint away = form->ComForm->pos();
    const QPoint target = form->pos() + QPoint(40, 0);
    form->move(target);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->pos() == target; }, 2000));
    QCoreApplication::processEvents();
    EXPECT_EQ(form->ComForm->pos(), away) << "a move of 10 pixels or more leaves it where it was";
}

}  // namespace
