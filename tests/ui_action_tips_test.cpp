// The tips of the commands beyond the original set are Russian, the log's context
// menu copies and selects, the stop button has a place of its own.
#include "ui/action_tips.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

#include "link/settings_file.h"
#include "tests/support/recording_dialogs.h"
#include "ui/communication_data.h"
#include "ui/main_form.h"
#include "ui/scan_dialog.h"

namespace {

// Gives each form a settings path inside the caller's QTemporaryDir, so tests share no settings.
// The directory must outlive the form; the callers declare it first, so it is destroyed last.
std::unique_ptr<TMainForm> makeForm(const QTemporaryDir& dir)
{
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    return std::make_unique<TMainForm>(options);
}

TEST(ActionTips, EveryCommandOfTheTableHasItsRussianTips)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);
    const QRegularExpression latin(QStringLiteral("[A-Za-z]"));
    // The table drives the check: an entry whose name fits no QAction fails with that name in the
    // trace. Tool tips are compared but, unlike status tips, may hold Latin letters.
    for (const ActionTip& tip : actionTips()) {
        SCOPED_TRACE(tip.action);
        auto* action = form->findChild<QAction*>(QString::fromLatin1(tip.action));
        ASSERT_NE(action, nullptr) << "no such command";
        EXPECT_EQ(action->toolTip(), QString::fromUtf8(tip.toolTip));
        EXPECT_EQ(action->statusTip(), QString::fromUtf8(tip.statusTip));
        EXPECT_FALSE(action->statusTip().contains(latin)) << action->statusTip().toStdString();
    }
    const QString fast = form->mFastExchange->statusTip();
    EXPECT_TRUE(fast.contains(QStringLiteral("2,5 раза")) && fast.contains(QStringLiteral("в 8 раз")))
        << "what fast exchange gives";
}

TEST(LogWindowMenu, CopiesAndSelectsAll)
{
    TComForm form;
    form.setTimeStamps(false);
    form.appendLine(QStringLiteral(">> 01 03 00 04 00 08 05 CD "), LogColour::navy);
    form.appendLine(QStringLiteral("<< 01 03 "), LogColour::none);
    const QList<QAction*> menu = form.RichEdit1->actions();
    QStringList captions;
    // Separators are skipped, so the positions count commands; mid(0, 2) lets further entries
    // follow the two.
    for (const QAction* a : menu)
        if (!a->isSeparator())
            captions << a->text();
    EXPECT_EQ(captions.mid(0, 2), (QStringList{QStringLiteral("&Копировать"), QStringLiteral("Выделить &все")}));
    EXPECT_FALSE(form.LogCopy->isEnabled()) << "nothing selected";
    form.LogSelectAll->trigger();
    EXPECT_TRUE(form.LogCopy->isEnabled());
    // Cleared first, so the text found below can have come from LogCopy alone.
    QApplication::clipboard()->clear();
    form.LogCopy->trigger();
    // Trailing spaces survive, one line break joins the two lines and none follows the last.
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral(">> 01 03 00 04 00 08 05 CD \n<< 01 03 "));
}

TEST(StatusBarPlaces, StopButtonBesideTheProgressNotOverTheFingerprint)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);
    form->resize(500, 300);
    form->show();
    // The resize may arrive later than show(); the geometry below is meaningful once the bar has
    // its width.
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusBar->width() == 500; }, 2000));
    form->showProgress(10);
    form->stopButton->show();
    // Called after each change of the button's visibility, because the places of button and
    // progress bar depend on it.
    form->StatusBarResize();
    auto* fingerprint = form->findChild<QLabel*>(QStringLiteral("statusPanel1"));
    ASSERT_NE(fingerprint, nullptr);
    const QRect stop = form->stopButton->geometry();
    EXPECT_FALSE(stop.intersects(fingerprint->geometry()));
    EXPECT_FALSE(stop.intersects(form->progressBar->geometry()));
    EXPECT_GT(stop.width(), 0);
    // QRect::right() is left + width - 1: a button at 180 with width 20 has right() 199 and ends
    // at 200.
    EXPECT_EQ(stop.right() + 1, form->statusPanelWidth(0)) << "at the right end of panel 0";
    form->stopButton->hide();
    form->StatusBarResize();
    EXPECT_EQ(form->progressBar->width(), form->statusPanelWidth(0)) << "the whole panel without the button";
}

TEST(ScanTake, SaysWhatItTook)
{
    ComportSettings settings;
    // An index, not a speed: 2 has to come out as 19200.
    settings.baudIndex = 2;
    settings.deviceAddress = 17;
    EXPECT_EQ(takenSettingsText(settings), QStringLiteral("В настройки взяты скорость 19200 бод и номер терминала 17"));
}

}  // namespace
