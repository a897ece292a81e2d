// Port settings: the settings file rules and the dialog "Параметры порта".
#include "link/comport.h"
#include "link/comport_options.h"
#include "tests/support/recording_dialogs.h"
#include "ui/spin_arrows.h"

#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <gtest/gtest.h>

namespace {

QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void writeAll(const QString& path, const QByteArray& text)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

ComportSettings settingsOf(int port, int baud, int device)
{
    ComportSettings s;
    s.portIndex = port;
    s.baudIndex = baud;
    s.deviceAddress = device;
    return s;
}

}  // namespace

TEST(SettingsFile, PathBesideExecutableAndPerUserFallback)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString exe = dir.filePath(QStringLiteral("ramvel_tools"));
#ifdef Q_OS_WIN
    EXPECT_EQ(settingsFileBeside(dir.filePath("ramvel_tools.exe")), dir.filePath("ramvel_tools.INI"));
#else
    EXPECT_EQ(settingsFileBeside(exe), exe + QStringLiteral(".INI"));
#endif
    const QString user = dir.filePath(QStringLiteral("user"));
    EXPECT_EQ(resolveSettingsFile(exe, user), settingsFileBeside(exe));

    // A folder that cannot hold the file (here: a plain file in its place).
    writeAll(dir.filePath(QStringLiteral("blocked")), "x");
    const QString blockedExe = dir.filePath(QStringLiteral("blocked/ramvel_tools"));
    const QString resolved = resolveSettingsFile(blockedExe, user);
    EXPECT_EQ(resolved, QDir(user).filePath(QFileInfo(settingsFileBeside(blockedExe)).fileName()));
    // The per-user folder is created on write, and the file reads back.
    ASSERT_TRUE(writeSettings(resolved, settingsOf(2, 3, 7)));
    EXPECT_EQ(readSettings(resolved), settingsOf(2, 3, 7));

    // Writing where nothing can be written fails without harm.
    EXPECT_FALSE(writeSettings(dir.filePath(QStringLiteral("blocked/sub/x.INI")), settingsOf(0, 1, 1)));
}

TEST(SettingsFile, MissingFileGivesDefaultsAndIsCreatedOnWrite)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    EXPECT_EQ(readSettings(path), settingsOf(0, 1, 1));
    ASSERT_TRUE(writeSettings(path, settingsOf(0, 1, 1)));
    EXPECT_EQ(readAll(path), QByteArray("[ComportSettings]\nComport=0\nBaudrate=1\nDevice=1\n"));
}

TEST(SettingsFile, ValuesCaseAndHexadecimal)
{
    struct Case {
        const char* text;
        ComportSettings expected;
    };
    const Case cases[] = {
        {"[ComportSettings]\nComport=3\nBaudrate=0x3\nDevice=300\n", settingsOf(3, 3, 300)},
        {"[comportsettings]\r\nCOMPORT = 2\r\nbaudrate=0X5\r\ndevice=  17 \r\n", settingsOf(2, 5, 17)},
        {"[ComportSettings]\nComport=abc\nBaudrate=\nDevice=12x\n", settingsOf(0, 1, 1)},
        {"[Other]\nComport=5\n[ComportSettings]\nDevice=9\n", settingsOf(0, 1, 9)},
        {"[ComportSettings]\nComport=4\nComport=6\n", settingsOf(4, 1, 1)},
        {"[ComportSettings]\nComport=-1\nBaudrate=99\n", settingsOf(-1, 99, 1)},
        {"; just a comment\n", settingsOf(0, 1, 1)},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    for (const Case& c : cases) {
        writeAll(path, c.text);
        EXPECT_EQ(readSettings(path), c.expected) << c.text;
    }
}

TEST(SettingsFile, WritesOnlyTheThreeKeysAndKeepsEveryOtherLine)
{
    const QByteArray original = "; settings of the tool\r\n"
                                "[PortPaths]\r\n"
                                "COM1=/dev/pts/7\r\n"
                                "\r\n"
                                "[comportsettings]\r\n"
                                "  baudrate = 0x3   \r\n"
                                "Extra=keep me  \r\n"
                                "\r\n"
                                "[Tail]\r\n"
                                "x=\xD0\xB9 unchanged\r\n";
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    writeAll(path, original);

    const ComportSettings read = readSettings(path);
    EXPECT_EQ(read.baudIndex, 3);
    EXPECT_EQ(read.portPaths.value(QStringLiteral("COM1")), QStringLiteral("/dev/pts/7"));
    EXPECT_EQ(portDevice(0, read.portPaths), QStringLiteral("/dev/pts/7"));

    ASSERT_TRUE(writeSettings(path, read));
    EXPECT_EQ(readAll(path), QByteArray("; settings of the tool\r\n"
                                        "[PortPaths]\r\n"
                                        "COM1=/dev/pts/7\r\n"
                                        "\r\n"
                                        "[comportsettings]\r\n"
                                        "Baudrate=3\r\n"
                                        "Extra=keep me  \r\n"
                                        "Comport=0\r\n"
                                        "Device=1\r\n"
                                        "\r\n"
                                        "[Tail]\r\n"
                                        "x=\xD0\xB9 unchanged\r\n"));
    // Writing the same again changes nothing.
    const QByteArray once = readAll(path);
    ASSERT_TRUE(writeSettings(path, readSettings(path)));
    EXPECT_EQ(readAll(path), once);
}

TEST(SettingsFile, SectionAddedToFileWithoutFinalNewline)
{
    EXPECT_EQ(updateSettingsText("[A]\nk=v", settingsOf(1, 2, 3)),
              QByteArray("[A]\nk=v\n[ComportSettings]\nComport=1\nBaudrate=2\nDevice=3\n"));
    EXPECT_EQ(updateSettingsText("[ComportSettings]\nDevice=5", settingsOf(1, 2, 3)),
              QByteArray("[ComportSettings]\nDevice=3\nComport=1\nBaudrate=2\n"));
}

TEST(PortNames, DevicesBehindNames)
{
    QMap<QString, QString> paths;
    paths.insert(QStringLiteral("com3"), QStringLiteral("/dev/ttyUSB0"));
    EXPECT_EQ(portName(0), QStringLiteral("COM1"));
    EXPECT_EQ(portName(8), QStringLiteral("COM9"));
    EXPECT_TRUE(portName(9).isEmpty());
    EXPECT_TRUE(portName(-1).isEmpty());
    EXPECT_EQ(portDevice(2, paths), QStringLiteral("/dev/ttyUSB0"));
#ifndef Q_OS_WIN
    EXPECT_EQ(portDevice(0, paths), QStringLiteral("/dev/ttyS0"));
    EXPECT_EQ(portDevice(8, paths), QStringLiteral("/dev/ttyS8"));
#endif
    EXPECT_TRUE(portDevice(9, paths).isEmpty());
    EXPECT_EQ(baudRateOf(0), 4800);
    EXPECT_EQ(baudRateOf(5), 115200);
    EXPECT_EQ(baudRateOf(6), 0);
    EXPECT_EQ(baudRateOf(-1), 0);
}

class ComportOptionsDialog : public testing::Test {
protected:
    // Runs the dialog and presses `button` once it is up.
    bool runAndPress(ComportSettings& settings, QPushButton* button)
    {
        QTimer::singleShot(0, button, [button] { button->click(); });
        return dialog.execute(settings);
    }

    RecordingDialogs boxes;
    TComportOptions dialog;
};

TEST_F(ComportOptionsDialog, FilledOnceCancelKeepsChoicesOkApplies)
{
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Параметры порта"));
    EXPECT_EQ(dialog.size(), QSize(291, 192));
    EXPECT_EQ(dialog.cbComport->count(), 9);
    EXPECT_EQ(dialog.cbBaudrate->itemText(5), QStringLiteral("115200"));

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
    EXPECT_TRUE(runAndPress(settings, dialog.bOK));
    EXPECT_EQ(settings, settingsOf(3, 2, 247));
    EXPECT_TRUE(boxes.boxes.isEmpty());
}

// 0 is the broadcast address every terminal on the line executes, and 256 goes
// out as 0: such numbers are refused and the dialog stays open with nothing applied.
TEST_F(ComportOptionsDialog, NumberThatAddressesNoSingleTerminalKeepsTheDialogOpen)
{
    for (const char* typed : {"0", "256", "300", "-1"}) {
        boxes.boxes.clear();
        ComportSettings settings = settingsOf(0, 1, 7);
        dialog.fill(settings);
        dialog.cbBaudrate->setCurrentIndex(3);
        dialog.leDevice->setText(QString::fromLatin1(typed));
        bool accepted = true;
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
        EXPECT_EQ(settings, settingsOf(0, 3, 12)) << typed;
    }
}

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
    EXPECT_EQ(dialog.leDevice->text(), QStringLiteral("254"));
}

TEST_F(ComportOptionsDialog, RefusedDuringExchange)
{
    ComportSettings settings = settingsOf(0, 1, 1);
    dialog.fill(settings);
    dialog.cbComport->setCurrentIndex(5);
    EXPECT_FALSE(viewComportOptions(true, dialog, settings));
    ASSERT_EQ(boxes.boxes.size(), 1);
    const BoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Невозможно выполнить настройку COM порта во время обмена данными"));
    EXPECT_EQ(box.caption, QStringLiteral("Ошибка"));
    EXPECT_EQ(box.icon, BoxIcon::none);
    EXPECT_EQ(box.owner, nullptr);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings, settingsOf(0, 1, 1));

    QTimer::singleShot(0, dialog.bOK, [this] { dialog.bOK->click(); });
    EXPECT_TRUE(viewComportOptions(false, dialog, settings));
    EXPECT_EQ(settings.portIndex, 5);
}
