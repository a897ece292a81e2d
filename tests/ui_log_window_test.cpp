// The exchange log window: caption and looks, coloured lines, docking below the main window.
#include "ui/communication_data.h"
#include "ui/log_lines.h"

#include <QApplication>
#include <QClipboard>
#include <QFontDatabase>
#include <QScrollBar>
#include <QTest>
#include <QTextCursor>
#include <QTextDocument>
#include <QAction>
#include <QSignalSpy>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTime>
#include <gtest/gtest.h>

#include "tests/support/full_disk.h"
#include "tests/support/qt_files.h"
#include "tests/support/sim_process.h"
#include "tests/support/recording_dialogs.h"

namespace {

// The colour of every line, as the view draws it (invalid: the text colour).
QList<QColor> lineColours(const TComForm& form)
{
    // One entry per line of the view, in order, so a whole log can be compared with a list in one
    // step.
    QList<QColor> out;
    for (qsizetype i = 0; i < form.RichEdit1->lineCount(); ++i)
        out << form.RichEdit1->lineColour(i);
    return out;
}

}  // namespace

TEST(LogWindow, LooksAndColouredLines)
{
    TComForm form;
    form.setTimeStamps(false);  // the stamps: TimeStampsSaveClearAndBound
    EXPECT_EQ(form.windowTitle(), QStringLiteral("Vintaro tools - обмен данными"));
    // Above the main window that owns it, never above the program's dialogs.
    EXPECT_FALSE(form.windowFlags() & Qt::WindowStaysOnTopHint);
    EXPECT_FALSE(form.RichEdit1->testAttribute(Qt::WA_InputMethodEnabled)) << "read-only";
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
    const QColor plain;
    EXPECT_EQ(lineColours(form),
              (QList<QColor>{QColor(0, 0, 128), QColor(128, 0, 0), plain, plain, QColor(128, 0, 0)}));

    // Typing does not change the log.
    form.RichEdit1->setFocus();
    QKeyEvent key(QEvent::KeyPress, Qt::Key_A, Qt::NoModifier, QStringLiteral("a"));
    QApplication::sendEvent(form.RichEdit1, &key);
    EXPECT_EQ(form.RichEdit1->lineCount(), 5);
    EXPECT_FALSE(form.RichEdit1->toPlainText().contains(u'a'));
}

TEST(LogWindow, DocksBelowTheMainWindow)
{
    // The offscreen screen is 800 x 600: the log (418 x 282) fits below this main window.
    TComForm form;
    // Docked means the same left edge and a top just under the main window: left 100, top 50 + 200
    // = 250.
    const QRect main(100, 50, 400, 200);
    form.PositionForm(main);
    EXPECT_EQ(form.pos(), QPoint(100, 250));

    // `logAt` is where the log stands before the call and `mainNow` the frame of the main window
    // after its move. followMainWindow() gets nothing else and has to decide from these two.
    struct Case {
        const char* what;
        QPoint logAt;
        QRect mainNow;
        QPoint expected;
    };
    // The log follows only while the new docking place is less than 10 pixels away on both axes.
    // From (100, 250), a frame at (109, 41) docks at (109, 241), 9 off each way, so the log goes
    // there. A frame at (110, 50) docks 10 to the right, so it stays. A height of 205 docks at
    // 255, only 5 lower, and it follows. A log at (600, 20) is far off and is left alone.
    const Case cases[] = {
        {"small move follows", {100, 250}, {109, 41, 400, 200}, {109, 241}},
        {"10 pixels across", {100, 250}, {110, 50, 400, 200}, {100, 250}},
        {"10 pixels down", {100, 250}, {100, 60, 400, 200}, {100, 250}},
        {"resized main window", {100, 250}, {100, 50, 400, 205}, {100, 255}},
        {"log put elsewhere", {600, 20}, {101, 50, 400, 200}, {600, 20}},
    };
    for (const Case& c : cases) {
        // Each row starts from its own position, as the previous one may have moved the log.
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
    // top + height and not bottom(), since QRect::bottom() is one pixel less: top + height - 1.
    const QPoint docked(frame.left(), frame.top() + frame.height());
    // The event is sent by hand, so the outcome does not depend on whether the platform really
    // activates windows.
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
        // 9 pixels across and 9 up: still under the limit on both axes, so it does not count as
        // put elsewhere.
        form.move(docked + QPoint(9, -9));
        activate(form);
        EXPECT_EQ(form.pos(), docked) << "moved by less than 10 pixels: docks again";
        // A plain move() counts as the user's own when it goes far enough; the flag is set at
        // once, before any activation.
        form.move(20, 30);
        EXPECT_TRUE(form.movedByUser());
        activate(form);
        EXPECT_EQ(form.pos(), QPoint(20, 30)) << "put elsewhere by the user: stays";
        // PositionForm() is the program's move. It has to end the state left by the user's move,
        // or the log would never dock again.
        form.PositionForm(frame);  // docked again by the program
        activate(form);
        EXPECT_EQ(form.pos(), docked);
    }
    {
        // The main window moved away by 10 pixels or more; the log itself did not move.
        TComForm form;
        form.setMainWindow(&mainWindow);
        // Places the log at (0, 200), under a frame that is not where the main window is. The
        // distance is well over 10 pixels, but the log has not moved since it was placed, so
        // activation docks it all the same.
        form.PositionForm(QRect(0, 0, 300, 200));
        activate(form);
        EXPECT_EQ(form.pos(), docked);
    }
}

TEST(LogWindow, KeepsEveryLineOfALongRun)
{
    TComForm form;
    form.setTimeStamps(false);
    // 5000 lines are within the bound of the log, so the first one must still be there at the end.
    for (int i = 0; i < 5000; ++i)
        form.appendLine(QStringLiteral("line %1").arg(i), i % 2 ? LogColour::navy : LogColour::maroon);
    EXPECT_EQ(form.RichEdit1->lineCount(), 5000);
    EXPECT_EQ(form.RichEdit1->lineText(form.RichEdit1->lineCount() - 1), QStringLiteral("line 4999"));
    EXPECT_EQ(form.RichEdit1->lineText(0), QStringLiteral("line 0"));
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
    EXPECT_EQ(QString::fromUtf8(readAll(file)), lines.join(u'\n') + u'\n');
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
    EXPECT_EQ(form.RichEdit1->lineCount(), maxLogLines);
    EXPECT_EQ(form.RichEdit1->lineText(0), QString::number(10));
    EXPECT_EQ(form.RichEdit1->lineText(form.RichEdit1->lineCount() - 1), QString::number(maxLogLines + 9));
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
    ASSERT_TRUE(writeAll(file, "the old log\n"));
    disk.fill();
    boxes.saveAnswers << file;
    const bool saved = form.saveLog();
    disk.release();
    EXPECT_FALSE(saved) << disk.describe();
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_TRUE(boxes.boxes[0].text.startsWith(QStringLiteral("Не удалось записать файл \"%1\": ").arg(file)))
        << boxes.boxes[0].text.toStdString();
    EXPECT_EQ(readAll(file), QByteArray("the old log\n")) << disk.describe();
}
#endif

namespace {

// One call of append(): `stamped` tells whether it is given the fixed time or none.
struct Logged {
    QString text;
    LogColour colour;
    bool stamped;
};

// What a text document shows for these lines, each stamped one after "12:34:56.789 ":
// the way the log window kept its lines before it kept them compactly.
QString asATextDocumentShowsThem(const QList<Logged>& logged)
{
    // QTextDocument serves as the reference: it decides which characters break a line and how
    // special ones read as plain text, so the test need not spell those rules out.
    QTextDocument doc;
    QTextCursor cursor(&doc);
    for (qsizetype i = 0; i < logged.size(); ++i) {
        // A new document already has one empty block, so a block is inserted only between entries.
        // Doing it before the first would put an empty line on top.
        if (i > 0)
            cursor.insertBlock();
        cursor.insertText(logged[i].stamped ? QStringLiteral("12:34:56.789 ") + logged[i].text : logged[i].text);
    }
    return doc.toPlainText();
}

}  // namespace

// Line breaks inside a logged text make lines as a text document makes them; the
// time goes on the first, the colour on each; the oldest go beyond the bound.
TEST(LogLines, KeepLinesAsATextDocumentShowsThemAndDropTheOldest)
{
    // The time is passed as milliseconds since midnight, here 45296789, which is shown as
    // 12:34:56.789.
    const int at = QTime(12, 34, 56, 789).msecsSinceStartOfDay();
    // The entries make 1 + 2 + 4 + 1 + 2 + 1 + 2 = 13 lines. "\r\n" counts as a single break, an
    // empty text is still a line, and a break at the end leaves an empty line after it.
    const QList<Logged> logged = {
        {QStringLiteral(">> 01 03 00 04 00 08 05 CD "), LogColour::navy, true},
        {QStringLiteral("Ошибка: нет ответа.\nПорт COM1"), LogColour::none, true},
        {QStringLiteral("a\r\nb\rc\u2029d"), LogColour::maroon, true},
        {QStringLiteral(""), LogColour::none, false},
        {QStringLiteral("trailing break\n"), LogColour::navy, false},
        {QStringLiteral("<< 01 03 "), LogColour::maroon, false},
        {QStringLiteral("x\u2028y\u00a0z\ufdd0w"), LogColour::none, true},
    };
    LogLines lines(100);
    // -1 means no time. It cannot be 0, as that is midnight.
    for (const Logged& l : logged)
        lines.append(l.text, l.colour, l.stamped ? at : -1);
    ASSERT_EQ(lines.size(), 13);
    // joined() takes the last index as included, hence size() - 1.
    EXPECT_EQ(lines.joined(0, lines.size() - 1), asATextDocumentShowsThem(logged));
    EXPECT_EQ(lines.text(1), QStringLiteral("12:34:56.789 Ошибка: нет ответа."));
    EXPECT_EQ(lines.text(2), QStringLiteral("Порт COM1")) << "the time on the first line only";
    // One colour per line, not per entry: the third entry breaks into four lines and gives four
    // times maroon.
    const LogColour colours[] = {LogColour::navy,   LogColour::none,   LogColour::none, LogColour::maroon,
                                 LogColour::maroon, LogColour::maroon, LogColour::maroon, LogColour::none,
                                 LogColour::navy,   LogColour::navy,   LogColour::maroon, LogColour::none,
                                 LogColour::none};
    for (qsizetype i = 0; i < lines.size(); ++i)
        EXPECT_EQ(lines.colour(i), colours[i]) << "line " << i;

    LogLines bounded(3);
    // Five lines into room for three: 0 and 1 are dropped, and first() becomes 2, the count of
    // lines gone. The indexes of text() and colour() still start from 0 at the oldest line left,
    // so colour(0) is that of "2", an even number and therefore maroon.
    for (int i = 0; i < 5; ++i)
        bounded.append(QString::number(i), i % 2 ? LogColour::navy : LogColour::maroon, -1);
    EXPECT_EQ(bounded.size(), 3);
    EXPECT_EQ(bounded.first(), 2);
    EXPECT_EQ(bounded.joined(0, 2), QStringLiteral("2\n3\n4"));
    EXPECT_EQ(bounded.colour(0), LogColour::maroon) << "the colour goes with its line";
    bounded.clear();
    EXPECT_TRUE(bounded.isEmpty());
}

// "Сохранить журнал…" writes the lines as the window shows them, at the bound too.
TEST(LogWindow, SavesWhatItShowsAtTheBound)
{
    RecordingDialogs boxes;
    TComForm form;
    for (int i = 0; i < maxLogLines + 3; ++i) {
        form.setTimeStamps(i % 3 != 0);
        form.appendLine(QStringLiteral("%1 Ответ\n").arg(i).left(i % 2 ? 100 : 7), static_cast<LogColour>(i % 3));
    }
    ASSERT_EQ(form.RichEdit1->lineCount(), maxLogLines);
    QStringList shown;
    for (qsizetype i = 0; i < form.RichEdit1->lineCount(); ++i)
        shown << form.RichEdit1->lineText(i);
    EXPECT_EQ(shown.join(u'\n'), form.RichEdit1->toPlainText());
    QTemporaryDir dir;
    boxes.saveAnswers << dir.filePath(QStringLiteral("log.txt"));
    ASSERT_TRUE(form.saveLog());
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("log.txt"))), (shown.join(u'\n') + u'\n').toUtf8());
}

// Each kind of line is drawn in its colour; a click selects a line, Shift+click
// extends the selection, and "Копировать" copies the lines selected.
TEST(LogWindow, DrawsEachKindInItsColourAndSelectsLinesWithTheMouse)
{
    if (QFontDatabase::families().isEmpty())
        GTEST_SKIP() << "no font to draw the lines with";
    TComForm form;
    form.setTimeStamps(false);
    form.appendLine(QStringLiteral("NAVY NAVY NAVY"), LogColour::navy);
    form.appendLine(QStringLiteral("MAROON MAROON"), LogColour::maroon);
    form.appendLine(QStringLiteral("PLAIN PLAIN PLAIN"), LogColour::none);
    form.ViewDataExchangeExecute();
    // The view has to be laid out and painted before the picture is taken and the mouse is used.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QApplication::processEvents();

    LogView& view = *form.RichEdit1;
    // Only the viewport is grabbed, so its coordinates are those used for the clicks below and no
    // scroll bar gets into the picture.
    const QImage image = view.viewport()->grab().toImage();
    const int lineHeight = QFontMetrics(view.font()).height();
    // Counts of pixels within the band of one line.
    struct Seen {
        int bluish = 0;
        int reddish = 0;
        int dark = 0;
    };
    QList<Seen> bands(3);
    for (int band = 0; band < 3; ++band) {
        // The first line starts 4 pixels down and the others follow at the height of the font. One
        // row is left out at each edge, so that a neighbour's letters are not counted: with a
        // height of 16, band 1 covers y from 21 to 34.
        for (int y = 4 + band * lineHeight + 1; y < 4 + (band + 1) * lineHeight - 1; ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Navy (0, 0, 128) and maroon (128, 0, 0) are 128 apart in red and blue, while
                // greys are 0 apart. A difference of 60 also takes in letter edges partly blended
                // with the background, and only what is nearly grey can count as dark.
                if (c.blue() > c.red() + 60)
                    ++bands[band].bluish;
                else if (c.red() > c.blue() + 60)
                    ++bands[band].reddish;
                else if (c.lightness() < 100)
                    ++bands[band].dark;
            }
        }
    }
    EXPECT_GT(bands[0].bluish, 0);
    EXPECT_EQ(bands[0].reddish, 0);
    EXPECT_GT(bands[1].reddish, 0);
    EXPECT_EQ(bands[1].bluish, 0);
    EXPECT_GT(bands[2].dark, 0);
    EXPECT_EQ(bands[2].bluish + bands[2].reddish, 0) << "plain lines in the text colour";

    // The middle of the line's height, so a small rounding difference does not hit the neighbour.
    auto lineCentre = [&](int line) { return QPoint(20, 4 + line * lineHeight + lineHeight / 2); };
    EXPECT_FALSE(form.LogCopy->isEnabled());
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, lineCentre(1));
    EXPECT_TRUE(form.LogCopy->isEnabled());
    // Emptied first, so the text found afterwards must come from this copy.
    QApplication::clipboard()->clear();
    form.LogCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MAROON MAROON"));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::ShiftModifier, lineCentre(2));
    form.LogCopy->trigger();
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("MAROON MAROON\nPLAIN PLAIN PLAIN"));
    // Two pixels above the bottom edge, far below the three lines.
    QTest::mouseClick(view.viewport(), Qt::LeftButton, Qt::NoModifier, QPoint(20, view.viewport()->height() - 2));
    EXPECT_FALSE(form.LogCopy->isEnabled()) << "a click below the lines selects nothing";
}

// Lines logged while the window is hidden are all there when it is shown, which
// shows the end; a new line brings a view scrolled back to the end.
TEST(LogWindow, ShowsTheEndOfWhatWasLoggedWhileHidden)
{
    TComForm form;
    for (int i = 0; i < 1000; ++i)
        form.appendLine(QStringLiteral("<< 01 03 10 12 34 56 78 9A BC DE F0 12 34 56 78 9A BC DE F0 E4 59 %1").arg(i),
                        LogColour::maroon);
    form.ViewDataExchangeExecute();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QScrollBar* bar = form.RichEdit1->verticalScrollBar();
    // The range of the bar is known only once the shown window has been laid out, so it is waited
    // for. It counts lines: 1000 less those that fit in the window, which puts it between 900 and
    // 1000.
    QTRY_VERIFY(bar->maximum() > 900);
    EXPECT_LT(bar->maximum(), 1000);
    EXPECT_EQ(bar->value(), bar->maximum());
    // Scrolled to the very start, so the jump to the end after the next line cannot be mistaken
    // for a view that was there already.
    bar->setValue(0);
    EXPECT_EQ(form.RichEdit1->topLine(), 0);
    form.appendLine(QStringLiteral("new"), LogColour::none);
    QTRY_COMPARE(bar->value(), bar->maximum());
    // The stamps are on in this test, so only the end of the line is compared, together with the
    // space that separates it from the time.
    EXPECT_EQ(form.RichEdit1->lineText(form.RichEdit1->lineCount() - 1).right(4), QStringLiteral(" new"));
}

// "Сохранить захват…": the frames of the exchanges while the window lives, as pcapng or
// JSON lines by the name chosen; "Очистить" empties the capture too.
TEST(LogWindow, SavesTheCaptureOfTheFramesExchanged)
{
    RecordingDialogs boxes;
    TComForm form;
    const QList<QAction*> menu = form.RichEdit1->actions();
    const auto save = std::find(menu.begin(), menu.end(), form.LogSave);
    ASSERT_NE(save, menu.end());
    ASSERT_NE(save + 1, menu.end());
    EXPECT_EQ(*(save + 1), form.LogSaveCapture);
    EXPECT_EQ(form.LogSaveCapture->text(), QStringLiteral("Сохранить &захват…"));

    SimProcess sim;
    ASSERT_TRUE(sim.start({})) << sim.error();
    ConfigImage image;
    ExchangeJob job;
    job.settings.portPaths.insert(QStringLiteral("COM1"), QString::fromStdString(sim.linkPath()));
    ExchangeEngine engine;
    QSignalSpy finished(&engine, &ExchangeEngine::finished);
    ASSERT_TRUE(engine.start(emStart, job, image));
    ASSERT_TRUE(finished.wait(10000));
    ASSERT_TRUE(engine.lastResult().success());

    QTemporaryDir dir;
    const QString lines = dir.filePath(QStringLiteral("capture.jsonl"));
    const QString pcapng = dir.filePath(QStringLiteral("capture.pcapng"));
    boxes.saveAnswers << lines << pcapng;
    form.LogSaveCapture->trigger();
    ASSERT_EQ(boxes.saveDialogs.size(), 1);
    EXPECT_EQ(boxes.saveDialogs[0].defaultSuffix, QStringLiteral("pcapng"));
    ASSERT_TRUE(form.saveCapture());
    const QList<QByteArray> rows = readAll(lines).split('\n');
    ASSERT_EQ(rows.size(), 3);  // the command, its echo and the end of the last line
    EXPECT_TRUE(rows[0].contains("\"direction\":\"sent\",\"encapsulation\":\"rtu\",\"bytes\":\"01 10 00 02 00 01 02"))
        << rows[0].toStdString();
    EXPECT_TRUE(rows[1].contains("\"direction\":\"received\"")) << rows[1].toStdString();
    EXPECT_TRUE(rows[1].contains("\"verdict\":\"accepted\"")) << rows[1].toStdString();
    EXPECT_TRUE(readAll(pcapng).startsWith(QByteArray::fromHex("0A0D0D0A")));

    form.LogClear->trigger();
    EXPECT_TRUE(form.capture().frames().empty());
    EXPECT_TRUE(boxes.boxes.isEmpty());
}
