// How the main window presents what the exchange engine reports: the box of each
// notice and the question before Write all of an empty configuration.
#include "ui/exchange_boxes.h"
#include "ui/main_form.h"
#include "tests/support/recording_dialogs.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

std::unique_ptr<TMainForm> makeForm(const QTemporaryDir& dir)
{
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    return std::make_unique<TMainForm>(options);
}

}  // namespace

TEST(ExchangeBoxes, EachNoticeIsABoxWithItsTextCaptionIconAndOwner)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);

    struct Case {
        const char* what;
        ExchangeNotice notice;
        QString text;
        QString caption;
        BoxIcon icon;
        bool ownedByWindow;
    };
    const Case cases[] = {
        {"port not opened", ExchangeNotice::portNotOpened,
         QStringLiteral("Can not open port.\nCheck if any other software is using comm port\n"
                        "or try to switch to another port."),
         QStringLiteral("Communicator error"), BoxIcon::warning, true},
        {"write failed, a box without owner", ExchangeNotice::writeFailed, QStringLiteral("Cannot write to Comm port"),
         QStringLiteral("Error"), BoxIcon::warning, false},
        {"Write all done", ExchangeNotice::writeAllDone, QStringLiteral("Запись прошла успешно"),
         QStringLiteral("Информация"), BoxIcon::information, true},
        {"Read all done", ExchangeNotice::readAllDone, QStringLiteral("Чтение прошло успешно"),
         QStringLiteral("Информация"), BoxIcon::information, true},
        {"no reply", ExchangeNotice::noReply, QStringLiteral("Ошибка: нет ответа."), QStringLiteral("Ошибка"),
         BoxIcon::warning, true},
        {"data loss", ExchangeNotice::dataLoss, QStringLiteral("Ошибка: потеря данных."), QStringLiteral("Ошибка"),
         BoxIcon::warning, true},
        {"terminal number outside 1..255", ExchangeNotice::badAddress,
         QStringLiteral("Номер терминала 0 вне диапазона 1–255: запрос не отправлен."), QStringLiteral("Ошибка"),
         BoxIcon::warning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        // The engine's text: the notice's own, or the refusal that names the number.
        const QString told =
            c.notice == ExchangeNotice::badAddress ? terminalAddressError(0) : noticeText(c.notice);
        form->notify(c.notice, told);
        ASSERT_EQ(boxes.boxes.size(), 1);
        const BoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, BoxButtons::ok);
        EXPECT_EQ(box.owner, c.ownedByWindow ? form.get() : nullptr);
    }
}

TEST(ExchangeBoxes, EmptyWriteQuestionIsAYesNoBoxOfTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);

    boxes.answers << BoxAnswer::yes << BoxAnswer::no;
    EXPECT_TRUE(form->confirmEmptyWrite());
    EXPECT_FALSE(form->confirmEmptyWrite());
    ASSERT_EQ(boxes.boxes.size(), 2);
    const BoxRequest& box = boxes.boxes[0];
    EXPECT_EQ(box.text, QStringLiteral("Записываемый файл пуст. Хотите продолжить?"));
    EXPECT_EQ(box.caption, QStringLiteral("Внимание"));
    EXPECT_EQ(box.icon, BoxIcon::none);
    EXPECT_EQ(box.buttons, BoxButtons::yesNo);
    EXPECT_EQ(box.owner, form.get());
}

TEST(ExchangeBoxes, StatusTextOfAFinishedRun)
{
    struct Case {
        const char* name;
        ExchangeMode mode;
        bool success;
        ExchangeFailure failure;
        const char* expected;
    };
    const Case cases[] = {
        {"Start done", emStart, true, ExchangeFailure::none, "Старт прошел успешно"},
        {"Reset all done", emResetAll, true, ExchangeFailure::none, "Общий сброс прошел успешно"},
        {"T done", emWriteSelected, true, ExchangeFailure::none, "Выбранное записано"},
        {"Stop without reply", emStop, false, ExchangeFailure::noReply, "Стоп: ошибка. Ошибка: нет ответа."},
        {"R stopped", emReadSelected, false, ExchangeFailure::stopped, "Чтение выбранного: остановлено"},
        {"Write all stopped", emWriteAll, false, ExchangeFailure::stopped, "Запись всего: остановлено"},
        {"idle says nothing", emIdle, true, ExchangeFailure::none, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(finishedStatusText(c.mode, c.success, c.failure, QStringLiteral("Ошибка: нет ответа.")),
                  QString::fromUtf8(c.expected))
            << c.name;
}
