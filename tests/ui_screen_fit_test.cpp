// Both windows on small and scaled screens: the main window and the log window lie
// whole on the screen's available area; the log docks below where it fits.
#include "ui/window_placement.h"

#include <QCoreApplication>
#include <functional>
#include <QTimer>
#include <QTabBar>
#include <QDialog>
#include <QAction>
#include <QApplication>
#include <QDir>
#include <QProcess>
#include <QScreen>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

#include "tests/support/qt_files.h"
#include "tests/support/recording_dialogs.h"
#include "ui/communication_data.h"
#include "ui/main_form.h"

namespace {

// Checks where the log window and the dialogs are placed, first as plain calculations on
// rectangles and then with real windows. The calculations run through tables of a main window, a
// log window and a screen. For the real windows a test starts this same program again once for
// each screen, with Qt's offscreen platform set up by a small configuration file. The child run
// opens the windows and dialogs and prints their places; the parent reads its exit code and
// output. An environment variable carries the expected screen size and also tells the child test
// that it was started on purpose.
TEST(LogWindowPlace, BelowBesideOrOverTheMainWindow)
{
    const QSize log(422, 286);
    struct Case {
        const char* name;
        QRect main;
        QRect available;
        QPoint expected;
    };
    // Order of preference: below, right, left, then over the lower part. In the second case below
    // would end at 111 + 533 + 286 = 930, past 740, so x becomes 197 + 674 = 871. In the third the
    // right side would end at 1696, past 1366, so x is 600 - 422 = 178. In the fourth nothing fits
    // and y is 512 - 286 = 226.
    const Case cases[] = {
        {"fits below", {197, 111, 674, 300}, {0, 0, 1920, 1040}, {197, 411}},
        {"no room below: to the right", {197, 111, 674, 533}, {0, 0, 1366, 740}, {871, 111}},
        {"no room below nor right: to the left", {600, 111, 674, 533}, {0, 0, 1366, 740}, {178, 111}},
        {"nowhere beside: over the lower part", {0, 0, 674, 512}, {0, 0, 911, 512}, {0, 226}},
        {"second screen to the left", {-1000, 100, 674, 300}, {-1280, 0, 1280, 1024}, {-1000, 400}},
        {"panel at the top", {0, 30, 683, 354}, {0, 30, 683, 354}, {0, 98}},
    };
    for (const Case& c : cases) {
        const QPoint place = logWindowPlace(c.main, log, c.available);
        EXPECT_EQ(place, c.expected) << c.name;
        // Holds for the fallback as well: the log may cover the main window but must not leave the
        // available area.
        EXPECT_TRUE(c.available.contains(QRect(place, log))) << c.name;
    }
}

TEST(DialogPlace, OffTheLogWindowWhereTheScreenHasRoom)
{
    const QRect laptop(0, 0, 1366, 740);
    struct Case {
        const char* name;
        QRect dialog;
        QRect log;
        QRect available;
        QPoint expected;
    };
    // A dialog moves only if it overlaps the log, and then along one axis: above gives y = 450 -
    // 200 = 250, below gives 60 + 286 = 346, left gives x = 500 - 300 = 200. Where no side has
    // room it keeps its place over the log.
    const Case cases[] = {
        {"apart: stays", {100, 100, 300, 200}, {100, 400, 422, 286}, laptop, {100, 100}},
        {"over the log: just above it", {150, 350, 300, 200}, {100, 450, 422, 286}, laptop, {150, 250}},
        {"no room above: below", {150, 50, 300, 200}, {100, 60, 422, 286}, laptop, {150, 346}},
        {"no room above nor below: left", {400, 100, 300, 600}, {500, 100, 422, 500}, laptop, {200, 100}},
        {"no room at all on a small screen: stays", {0, 0, 683, 384}, {0, 98, 422, 286}, {0, 0, 683, 384}, {0, 0}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(dialogPlace(c.dialog, c.log, c.available), c.expected) << c.name;
}

// Runs in a child process with the screen its parent configured.
TEST(ScreenFitChild, BothWindowsLieOnTheScreen)
{
    const QByteArray expected = qgetenv("VINTARO_SCREEN_EXPECTED");
    // Skips in an ordinary run, where the screen is not the one the checks are meant for.
    if (expected.isEmpty())
        GTEST_SKIP() << "started by ScreenFit.BothWindowsLieOnTheScreen";
    RecordingDialogs boxes;
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    TMainForm form(options);
    const QRect available = QGuiApplication::primaryScreen()->availableGeometry();
    // Proves that the configured screen and scale took effect; without it the checks below could
    // pass on some other screen.
    ASSERT_EQ(QByteArray::number(available.width()) + 'x' + QByteArray::number(available.height()), expected);
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    form.ViewDataExchange->trigger();
    // The log has to be shown and active before the frames are read, or its final place might not
    // be known yet.
    ASSERT_TRUE(QTest::qWaitForWindowActive(form.ComForm));
    QCoreApplication::processEvents();
    const QRect mainFrame = form.frameGeometry();
    const QRect logFrame = form.ComForm->frameGeometry();
    // The parent searches the output for "screen" followed by the size, so the beginning of this
    // line must keep its form.
    std::printf("screen %dx%d main %d,%d %dx%d log %d,%d %dx%d\n", available.width(), available.height(),
                mainFrame.x(), mainFrame.y(), mainFrame.width(), mainFrame.height(), logFrame.x(), logFrame.y(),
                logFrame.width(), logFrame.height());
    EXPECT_TRUE(available.contains(mainFrame));
    EXPECT_TRUE(available.contains(logFrame));
    // The bar's geometry is relative to the window, so it is moved by the window's global origin
    // before it is compared with the screen.
    EXPECT_TRUE(available.contains(form.StatusBar->geometry().translated(form.mapToGlobal(QPoint()))))
        << "the status bar is on the screen";
    EXPECT_TRUE(form.isVisible() && form.ComForm->isVisible());
    EXPECT_TRUE(boxes.boxes.isEmpty());
    EXPECT_FALSE(form.ComForm->windowFlags() & Qt::WindowStaysOnTopHint) << "the log would lie over every dialog";

    // Each dialog lies whole on the screen, and off the log window, or (no room for that) is
    // the active window over it.
    struct Shown {
        QString title;
        QRect frame;
        QRect log;
        bool active = false;
    };
    QList<Shown> shown;
    // Must be armed before the dialog opens, since the opening call blocks until the dialog is
    // closed. The timer then runs in the dialog's event loop, records its place and rejects it.
    const auto closeNextDialog = [&] {
        QTimer::singleShot(20, [&] {
            QWidget* dialog = QApplication::activeModalWidget();
            // Nothing is recorded in this case, and the count of four below reports it.
            if (!dialog) {
                return;
            }
            // Lets pending moves and activations finish, so that the recorded frame is the final
            // one.
            QCoreApplication::processEvents();
            shown.append({dialog->windowTitle(), dialog->frameGeometry(), form.ComForm->frameGeometry(),
                          QApplication::activeWindow() == dialog});
            static_cast<QDialog*>(dialog)->reject();
        });
    };
    // The setup action edits the selected element of the current tab, so the tab decides which
    // editor opens.
    form.TabControl1->setCurrentIndex(ekOutput);
    const std::function<void()> openers[] = {
        [&] { form.EditSetup->trigger(); },           // the output editor
        [&] { form.ViewComportOptions->trigger(); },  // the port settings
        [&] { form.HelpAbout1->trigger(); },
        [&] { form.FilePrint->trigger(); },  // the print preview
    };
    for (const auto& open : openers) {
        closeNextDialog();
        open();
    }
    ASSERT_EQ(shown.size(), 4);
    for (const Shown& dialog : shown) {
        SCOPED_TRACE(dialog.title.toStdString());
        std::printf("dialog \"%s\" %d,%d %dx%d\n", dialog.title.toUtf8().constData(), dialog.frame.x(),
                    dialog.frame.y(), dialog.frame.width(), dialog.frame.height());
        EXPECT_TRUE(available.contains(dialog.frame));
        if (dialog.frame.intersects(dialog.log)) {
            // An overlap is accepted only if dialogPlace finds nothing better, which it shows by
            // returning the dialog's present corner.
            EXPECT_EQ(dialogPlace(dialog.frame, dialog.log, available), dialog.frame.topLeft())
                << "over the log window though the screen has room beside it";
            EXPECT_TRUE(dialog.active);
        }
    }
}

// A laptop's 1366 x 768 at 100, 150 and 200 % (the system's logical dots per inch), and a
// desktop's 1920 x 1080 at 100 %.
TEST(ScreenFit, BothWindowsLieOnTheScreen)
{
    struct Case {
        const char* name;
        int width;
        int height;
        int dpi;
        const char* expected;  // the screen in the program's pixels
    };
    // The expected size is the physical one times 96 / dpi: at 144 it is 1366 * 96 / 144 = 910.7,
    // rounded to 911, and 768 * 96 / 144 = 512.
    const Case cases[] = {
        {"100 %", 1366, 768, 96, "1366x768"},
        {"150 %", 1366, 768, 144, "911x512"},
        {"200 %", 1366, 768, 192, "683x384"},
        {"1920 x 1080", 1920, 1080, 96, "1920x1080"},
    };
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString config = dir.filePath(QStringLiteral("screen-%1.json").arg(QLatin1String(c.expected)));
        // Width and height are given in physical pixels; Qt derives the scale from logicalDpi
        // divided by logicalBaseDpi, for example 192 / 96 = 2.
        ASSERT_TRUE(writeAll(config, QStringLiteral("{\"screens\": [{\"name\": \"screen\", \"x\": 0, \"y\": 0, "
                                                    "\"width\": %1, \"height\": %2, \"logicalDpi\": %3, "
                                                    "\"logicalBaseDpi\": 96}]}")
                                         .arg(c.width)
                                         .arg(c.height)
                                         .arg(c.dpi)
                                         .toUtf8()));
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen:configfile=") + config);
        env.insert(QStringLiteral("VINTARO_SCREEN_EXPECTED"), QString::fromLatin1(c.expected));
        // A scale factor inherited from the environment would change the size on top of the
        // configured one.
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        env.remove(QStringLiteral("QT_SCREEN_SCALE_FACTORS"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        // The filter selects only the child's test group, so the child does not start this test
        // again.
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--gtest_filter=ScreenFitChild.*"), QStringLiteral("--gtest_brief=1")});
        ASSERT_TRUE(child.waitForFinished(60000));
        const QByteArray output = child.readAll();
        EXPECT_EQ(child.exitCode(), 0) << output.constData();
        // A skipped test also exits with 0, so the printed size is needed to show that the child's
        // checks really ran on this screen.
        EXPECT_TRUE(output.contains("screen " + QByteArray(c.expected))) << output.constData();
    }
}

}  // namespace
