// The exchange log window: caption and looks, coloured lines, docking below the main window.
#include "ui/communication_data.h"

#include <QApplication>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextDocument>
#include <QAction>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include "tests/support/full_disk.h"
#include "tests/support/recording_dialogs.h"

namespace {

// The colour of every line, as the view holds it.
QList<QColor> lineColours(const TComForm& form)
{
    QList<QColor> out;
    const QColor plain = QTextCharFormat().foreground().color();
    for (QTextBlock b = form.RichEdit1->document()->firstBlock(); b.isValid(); b = b.next()) {
        QColor c = plain;
        for (auto it = b.begin(); !it.atEnd(); ++it)
            c = it.fragment().charFormat().hasProperty(QTextFormat::ForegroundBrush)
                    ? it.fragment().charFormat().foreground().color()
                    : plain;
        out << c;
    }
    return out;
}

}  // namespace

TEST(LogWindow, LooksAndColouredLines)
{
    TComForm form;
    form.setTimeStamps(false);  // the stamps: TimeStampsSaveClearAndBound
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vintaro tools - обмен данными"));
    EXPECT_TRUE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_TRUE(form.RichEdit1->isReadOnly());
    EXPECT_EQ(form.size(), QSize(418, 282));
    EXPECT_EQ(form.RichEdit1->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
    EXPECT_FALSE(form.RichEdit1->focusPolicy() & Qt::TabFocus);
    EXPECT_FALSE(form.isVisible());

    // Logged while hidden, all there when shown.
    form.appendLine(QStringLiteral(">> 01 03 00 04 00 08 05 CD "), LogColour::navy);
    form.appendLine(QStringLiteral("<< 01 03 02 00 00 B8 44 "), LogColour::maroon);
    form.appendLine(QStringLiteral("<< 01 03 "), LogColour::none);
    form.appendLine(QStringLiteral("Ошибка. Повтор (попытка 1)"), LogColour::none);
    form.appendLine(QStringLiteral("Старт прошел успешно"), LogColour::maroon);
    form.ViewDataExchangeExecute();
    EXPECT_TRUE(form.isVisible());
    EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral(">> 01 03 00 04 00 08 05 CD \n"
                                                            "<< 01 03 02 00 00 B8 44 \n"
                                                            "<< 01 03 \n"
                                                            "Ошибка. Повтор (попытка 1)\n"
                                                            "Старт прошел успешно"));
    const QColor plain = QTextCharFormat().foreground().color();
    EXPECT_EQ(lineColours(form),
              (QList<QColor>{QColor(0, 0, 128), QColor(128, 0, 0), plain, plain, QColor(128, 0, 0)}));

    // Typing does not change the log.
    form.RichEdit1->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(form.RichEdit1, &key);
    EXPECT_EQ(form.RichEdit1->document()->blockCount(), 5);
    EXPECT_FALSE(form.RichEdit1->toPlainText().contains(u'a'));
}

TEST(LogWindow, DocksBelowTheMainWindow)
{
    // The offscreen screen is 800 x 600: the log (418 x 282) fits below this main window.
    TComForm form;
    const QRect main(100, 50, 400, 200);
    form.PositionForm(main);
    EXPECT_EQ(form.pos(), QPoint(100, 250));

    struct Case {
        const char* what;
        QPoint logAt;
        QRect mainNow;
        QPoint expected;
    };
    const Case cases[] = {
        {"small move follows", {100, 250}, {109, 41, 400, 200}, {109, 241}},
        {"10 pixels across", {100, 250}, {110, 50, 400, 200}, {100, 250}},
        {"10 pixels down", {100, 250}, {100, 60, 400, 200}, {100, 250}},
        {"resized main window", {100, 250}, {100, 50, 400, 205}, {100, 255}},
        {"log put elsewhere", {600, 20}, {101, 50, 400, 200}, {600, 20}},
    };
    for (const Case& c : cases) {
        form.move(c.logAt);
        followMainWindow(&form, c.mainNow);
        EXPECT_EQ(form.pos(), c.expected) << c.what;
    }
    followMainWindow(nullptr, main);  // before the log exists: nothing happens
}

// Becoming the active window docks it, unless the user has put it elsewhere since
// it was last placed.
TEST(LogWindow, ActivationDocksUnlessTheUserMovedIt)
{
    QWidget mainWindow;
    mainWindow.setGeometry(200, 100, 300, 200);
    const QRect frame = mainWindow.frameGeometry();
    const QPoint docked(frame.left(), frame.top() + frame.height());
    auto activate = [](TComForm& form) {
        QEvent activate(QEvent::WindowActivate);
        QApplication::sendEvent(&form, &activate);
    };
    {
        TComForm form;
        form.setMainWindow(&mainWindow);
        form.move(700, 700);  // where the system first put it
        activate(form);
        EXPECT_EQ(form.pos(), docked) << "first activation";
        EXPECT_FALSE(form.movedByUser());
        form.move(docked + QPoint(9, -9));
        activate(form);
        EXPECT_EQ(form.pos(), docked) << "moved by less than 10 pixels: docks again";
        form.move(20, 30);
        EXPECT_TRUE(form.movedByUser());
        activate(form);
        EXPECT_EQ(form.pos(), QPoint(20, 30)) << "put elsewhere by the user: stays";
        form.PositionForm(frame);  // docked again by the program
        activate(form);
        EXPECT_EQ(form.pos(), docked);
    }
    {
        // The main window moved away by 10 pixels or more; the log itself did not move.
        TComForm form;
        form.setMainWindow(&mainWindow);
        form.PositionForm(QRect(0, 0, 300, 200));
        activate(form);
        EXPECT_EQ(form.pos(), docked);
    }
}

TEST(LogWindow, KeepsEveryLineOfALongRun)
{
    TComForm form;
    form.setTimeStamps(false);
    for (int i = 0; i < 5000; ++i)
        form.appendLine(QStringLiteral("line %1").arg(i), i % 2 ? LogColour::navy : LogColour::maroon);
    EXPECT_EQ(form.RichEdit1->document()->blockCount(), 5000);
    EXPECT_EQ(form.RichEdit1->document()->lastBlock().text(), QStringLiteral("line 4999"));
    EXPECT_EQ(form.RichEdit1->document()->firstBlock().text(), QStringLiteral("line 0"));
}

TEST(LogWindow, TimeStampsSaveClearAndBound)
{
    RecordingDialogs boxes;
    TComForm form;
    EXPECT_TRUE(form.timeStamps()) << "on at start";
    EXPECT_TRUE(form.LogTimeStamps->isChecked());
    const QTime before = QTime::currentTime();
    form.appendLine(QStringLiteral(">> 01 03 "), LogColour::navy);
    const QTime after = QTime::currentTime();
    form.LogTimeStamps->trigger();  // the menu toggle
    EXPECT_FALSE(form.timeStamps());
    form.appendLine(QStringLiteral("plain"), LogColour::none);

    const QStringList lines = form.RichEdit1->toPlainText().split(u'\n');
    ASSERT_EQ(lines.size(), 2);
    const QRegularExpressionMatch stamped =
        QRegularExpression(QStringLiteral("^(\\d\\d:\\d\\d:\\d\\d\\.\\d\\d\\d) >> 01 03 $")).match(lines[0]);
    ASSERT_TRUE(stamped.hasMatch()) << lines[0].toStdString();
    const QTime at = QTime::fromString(stamped.captured(1), QStringLiteral("hh:mm:ss.zzz"));
    if (before <= after) {  // not across midnight
        EXPECT_TRUE(at >= before.addMSecs(-1) && at <= after) << stamped.captured(1).toStdString();
    }
    EXPECT_EQ(lines[1], QStringLiteral("plain"));

    // Saved as text, through the program's file dialog; a cancelled dialog writes nothing.
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("log.txt"));
    form.LogSave->trigger();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    EXPECT_EQ(boxes.saveDialogs[0].defaultSuffix, QStringLiteral("txt"));
    EXPECT_FALSE(QFile::exists(file));
    boxes.saveAnswers << file;
    EXPECT_TRUE(form.saveLog());
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(QString::fromUtf8(saved.readAll()), lines.join(u'\n') + u'\n');
    // A file that cannot be written is reported.
    boxes.saveAnswers << dir.filePath(QStringLiteral("no-such-folder/log.txt"));
    EXPECT_FALSE(form.saveLog());
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].icon, BoxIcon::warning);

    form.LogClear->trigger();
    EXPECT_TRUE(form.RichEdit1->toPlainText().isEmpty());
    form.appendLine(QStringLiteral("after clear"), LogColour::none);
    EXPECT_EQ(form.RichEdit1->toPlainText(), QStringLiteral("after clear"));

    // The oldest lines go once the bound is reached.
    form.LogClear->trigger();
    for (int i = 0; i < maxLogLines + 10; ++i)
        form.appendLine(QString::number(i), LogColour::none);
    EXPECT_EQ(form.RichEdit1->document()->blockCount(), maxLogLines);
    EXPECT_EQ(form.RichEdit1->document()->firstBlock().text(), QString::number(10));
    EXPECT_EQ(form.RichEdit1->document()->lastBlock().text(), QString::number(maxLogLines + 9));
}

// A log saved onto a full disk: the old file stays as it was, and the box says why.
#ifndef Q_OS_WIN  // a full disk is a tmpfs mount or RLIMIT_FSIZE
TEST(LogWindow, ASaveOnAFullDiskKeepsTheOldFileAndSaysSo)
{
    RecordingDialogs boxes;
    TComForm form;
    for (int i = 0; i < 2000; ++i)
        form.appendLine(QStringLiteral(">> 01 03 00 04 00 08 05 CD %1").arg(i), LogColour::navy);
    QTemporaryDir dir;
    FullDisk disk(QDir(dir.path()).filePath(QStringLiteral("disk")).toStdString());
    const QString file = dir.filePath(QStringLiteral("disk/log.txt"));
    {
        QFile old(file);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        old.write("the old log\n");
    }
    disk.fill();
    boxes.saveAnswers << file;
    const bool saved = form.saveLog();
    disk.release();
    EXPECT_FALSE(saved) << disk.describe();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Не удалось записать файл \"%1\": ").arg(file)))
        << boxes.boxes[0].text.toStdString();
    QFile old(file);
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("the old log\n")) << disk.describe();
}
#endif
