// How the main window presents what the exchange engine reports: the box of each
// notice and the question before Write all of an empty configuration.
#include "ui/exchange_boxes.h"
#include "ui/main_form.h"
#include "tests/support/recording_dialogs.h"

#include "link/comport.h"
#include "link/settings_file.h"
#ifndef Q_OS_WIN
#include "tests/support/pty.h"
#endif

#include <QTemporaryDir>
#include <QTest>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#ifndef Q_OS_WIN
#include <unistd.h>
#endif

namespace {

// The settings file lies in the test's own directory, so the form does not depend on settings
// saved elsewhere. The directory has to outlive the form; the tests declare it first, so it is
// destroyed last.
std::unique_ptr<TMainForm> makeForm(const QTemporaryDir& dir)
{
    MainFormOptions options;
    options.settingsPath = dir.filePath(QStringLiteral("ramvel_tools.INI"));
    return std::make_unique<TMainForm>(options);
}

}  // namespace

// Each row puts one notice or failure through the same form and compares the single box it brings
// up. Rows differ in how the box is triggered and in the expected text, caption, icon and owner;
// the OK button is common to them.
TEST(ExchangeBoxes, EachNoticeIsABoxWithItsTextCaptionIconAndOwner)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);

    // A run that failed as the engine ends it: the failure and its text.
    const auto failed = [](ExchangeFailure failure, const QString& text) {
        ExchangeResult run;
        run.mode = emReadAll;
        run.failure = failure;
        run.failureText = text;
        return run;
    };
    // Passed as the failure text of a data loss. The row using it expects the box to keep the
    // plain data loss sentence, so showFailure must not simply show failureText for that failure.
    const QString refused = QStringLiteral("Ошибка: терминал отказал: исключение 2, недопустимый адрес данных.");
    struct Case {
        const char* what;
        // Hides whether a row calls showNotice or showFailure, so one loop can run both kinds.
        std::function<void(TMainForm&)> show;
        QString text;
        QString caption;
        BoxIcon icon;
        bool ownedByWindow;
    };
    const auto notice = [](ExchangeNotice n) { return [n](TMainForm& form) { form.showNotice(n); }; };
    // The inner lambda copies the run. The argument is a temporary that is gone once the table is
    // built, long before the loop calls the lambda.
    const auto failure = [](const ExchangeResult& run) { return [run](TMainForm& form) { form.showFailure(run); }; };
    const Case cases[] = {
        {"port not opened",
         failure(failed(ExchangeFailure::portNotOpened, fixedFailureText(ExchangeFailure::portNotOpened))),
         QStringLiteral("Can not open port.\nCheck if any other software is using comm port\n"
                        "or try to switch to another port."),
         QStringLiteral("Communicator error"), BoxIcon::warning, true},
        {"write failed, a box without owner", notice(ExchangeNotice::writeFailed),
         QStringLiteral("Cannot write to Comm port"), QStringLiteral("Error"), BoxIcon::warning, false},
        {"Write all done", notice(ExchangeNotice::writeAllDone), QStringLiteral("Запись прошла успешно"),
         QStringLiteral("Информация"), BoxIcon::information, true},
        {"Read all done", notice(ExchangeNotice::readAllDone), QStringLiteral("Чтение прошло успешно"),
         QStringLiteral("Информация"), BoxIcon::information, true},
        {"no reply", failure(failed(ExchangeFailure::noReply, QStringLiteral("Ошибка: нет ответа."))),
         QStringLiteral("Ошибка: нет ответа."), QStringLiteral("Ошибка"), BoxIcon::warning, true},
        {"data loss", failure(failed(ExchangeFailure::dataLoss, QStringLiteral("Ошибка: потеря данных."))),
         QStringLiteral("Ошибка: потеря данных."), QStringLiteral("Ошибка"), BoxIcon::warning, true},
        {"a refusal keeps the box's text", failure(failed(ExchangeFailure::dataLoss, refused)),
         QStringLiteral("Ошибка: потеря данных."), QStringLiteral("Ошибка"), BoxIcon::warning, true},
        {"terminal number outside 1..255", failure(failed(ExchangeFailure::badAddress, terminalAddressError(0))),
         QStringLiteral("Номер терминала 0 вне диапазона 1–255: запрос не отправлен."), QStringLiteral("Ошибка"),
         BoxIcon::warning, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Drops the box of the previous row; otherwise the count of one would fail from the second
        // row on.
        boxes.clear();
        c.show(*form);
        ASSERT_EQ(boxes.boxes.size(), 1);
        const BoxRequest& box = boxes.boxes[0];
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.caption, c.caption);
        EXPECT_EQ(box.icon, c.icon);
        EXPECT_EQ(box.buttons, BoxButtons::ok);
        // Only the "write failed" row expects no owner; the others belong to the form.
        EXPECT_EQ(box.owner, c.ownedByWindow ? form.get() : nullptr);
    }
}

TEST(ExchangeBoxes, EmptyWriteQuestionIsAYesNoBoxOfTheWindow)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    RecordingDialogs boxes;
    const auto form = makeForm(dir);

    // Queued in the order of the two calls: yes makes the first confirmEmptyWrite return true, no
    // makes the second return false.
    boxes.answers << BoxAnswer::yes << BoxAnswer::no;
    EXPECT_TRUE(form->confirmEmptyWrite());
    EXPECT_FALSE(form->confirmEmptyWrite());
    ASSERT_EQ(boxes.boxes.size(), 2);
    // Both calls ask the same question, so only the first box is looked at in detail.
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
    // Each row gets the same failure text, but only the no-reply row expects to see it. The other
    // rows thus also check that a success, a stop or idle does not let it through.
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

    // With the element named.
    const QString element = QStringLiteral("таймер 5 «Выдержка»");
    // On success the element follows a colon. On a failure or a stop it stands in brackets after
    // the action, because the colon there introduces the outcome.
    EXPECT_EQ(finishedStatusText(emReadSelected, true, ExchangeFailure::none, {}, element),
              QStringLiteral("Выбранное прочитано: таймер 5 «Выдержка»"));
    EXPECT_EQ(finishedStatusText(emWriteSelected, false, ExchangeFailure::noReply, QStringLiteral("Ошибка: нет ответа."),
                                 element),
              QStringLiteral("Запись выбранного (таймер 5 «Выдержка»): ошибка. Ошибка: нет ответа."));
    EXPECT_EQ(finishedStatusText(emReadSelected, false, ExchangeFailure::stopped, {}, element),
              QStringLiteral("Чтение выбранного (таймер 5 «Выдержка»): остановлено"));
}

// The informative text under a failure's box: what was tried and what to check.
TEST(ExchangeBoxes, FailuresSayWhatWasTriedAndWhatToCheck)
{
    ComportSettings settings;
    // The port index counts from zero, so 1 is COM2, and baud index 2 is 19200. With the path and
    // number set below, these give the line in tried.
    settings.portIndex = 1;
    settings.baudIndex = 2;
    settings.deviceAddress = 7;
    settings.portPaths = {{QStringLiteral("COM2"), QStringLiteral("/dev/ttyUSB0")}};
    // The trailing line break is part of the check: whatever follows has to begin on a line of its
    // own.
    const QString tried = QStringLiteral("Порт: COM2 (/dev/ttyUSB0), 19200 бод, терминал 7.\n");
    const QString find = QStringLiteral("«Терминал» → «Найти терминал…»");
    struct Case {
        const char* what;
        ExchangeFailure failure;
        QString portError;
        // Fragments of the advice, not the whole text, so wording between them can change without
        // touching the table.
        QStringList says;  // in this order
        QString notSays;
        // Zero means that no exception is added to the run.
        int exceptionCode = 0;  // the terminal's refusal
    };
    // The port errors are built from the port layer's own constants and from strerror, so the rows
    // follow their wording. The "holder unknown" row wants the full stop right after the sentence
    // and no empty brackets. The "other reason" rows put three kinds of port label before the
    // reason; the network label contains colons itself, so the reason cannot be found by cutting
    // at the first colon. The line in tried comes from the settings and stays the same whichever
    // label the error carries.
    const Case cases[] = {
        {"no reply", ExchangeFailure::noReply, {}, {tried, QStringLiteral("номер терминала и скорость"), find}, {}},
        {"data loss", ExchangeFailure::dataLoss, {}, {tried, QStringLiteral("искаженными"), find}, {}},
        {"a refusal: what was refused, no cable advice", ExchangeFailure::dataLoss, {},
         {tried, QStringLiteral("Терминал отказал: исключение 3, недопустимое значение данных.")},
         QStringLiteral("кабель"), 3},
        {"busy, holder named", ExchangeFailure::portNotOpened,
         QStringLiteral("COM2 (/dev/ttyUSB0): ") + portBusyReason + QStringLiteral(" (process 4242, minicom)"),
         {tried, QStringLiteral("Порт занят другой программой (process 4242, minicom)."),
          QStringLiteral("Закройте её или выберите другой порт")},
         QStringLiteral("Найти")},
        {"busy, holder unknown", ExchangeFailure::portNotOpened,
         QStringLiteral("COM2 (/dev/ttyUSB0): ") + portBusyReason,
         {tried, QStringLiteral("Порт занят другой программой.\n")}, QStringLiteral("()")},
        {"not allowed", ExchangeFailure::portNotOpened,
         QStringLiteral("COM2 (/dev/ttyUSB0): Permission denied") + portGroupReason +
             QStringLiteral(" \"dialout\" that owns /dev/ttyUSB0 (usually dialout)"),
         {tried, QStringLiteral("Нет прав на доступ к порту"), QStringLiteral("dialout")}, {}},
        {"no such device", ExchangeFailure::portNotOpened,
         QStringLiteral("COM2 (/dev/ttyUSB0): ") + QString::fromLocal8Bit(std::strerror(ENOENT)),
         {tried, QStringLiteral("Такого устройства нет")}, {}},
        {"other reason", ExchangeFailure::portNotOpened, QStringLiteral("COM2 (/dev/ttyUSB0): Input/output error"),
         {tried, QStringLiteral("Причина: Input/output error")}, {}},
        {"other reason, a device chosen as such", ExchangeFailure::portNotOpened,
         QStringLiteral("/dev/ttyUSB0: Input/output error"), {tried, QStringLiteral("Причина: Input/output error")}, {}},
        {"other reason, a network port", ExchangeFailure::portNotOpened,
         QStringLiteral("tcp://10.0.0.7:4001: Connection refused"), {tried, QStringLiteral("Причина: Connection refused")},
         {}},
        {"success has none", ExchangeFailure::none, {}, {}, QStringLiteral("Порт")},
        {"a stop has none", ExchangeFailure::stopped, {}, {}, QStringLiteral("Порт")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ExchangeResult run;
        run.failure = c.failure;
        run.portError = c.portError;
        // The refusal row has the same failure value as plain data loss. Only this fault, with
        // code 3, tells them apart and makes the cable advice give way to the terminal's refusal.
        if (c.exceptionCode != 0)
            run.faults.push_back({TryFault::exception, QString(), c.exceptionCode, 0});
        const QString advice = failureAdvice(run, settings);
        // Start of the next search, which enforces the order of the fragments.
        qsizetype at = 0;
        for (const QString& part : c.says) {
            // A missing fragment gives -1, which is below any start, so the check fails; so does
            // one that occurs only before the previous fragment.
            const qsizetype found = advice.indexOf(part, at);
            EXPECT_GE(found, at) << part.toStdString() << " in " << advice.toStdString();
            // After a miss the position stays where it was, so the remaining fragments are still
            // checked from a valid place.
            at = std::max(found, at);
        }
        if (!c.notSays.isEmpty()) {
            EXPECT_FALSE(advice.contains(c.notSays)) << advice.toStdString();
        }
        // An empty list is a demand of its own: the success and stop rows must give no advice at
        // all, not merely advice without the word "Порт".
        if (c.says.isEmpty()) {
            EXPECT_TRUE(advice.isEmpty());
        }
    }
}

#ifndef Q_OS_WIN  // a pseudo-terminal as the silent line
// A silent line in the window: the usual text stays the box's text, the advice is
// under it.
TEST(ExchangeBoxes, SilentTerminalBoxCarriesTheAdvice)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    std::string slave;
    // The test holds the master side and never writes to it. The port therefore opens normally,
    // and the requests get no answer.
    const int master = openPtyMaster(slave);
    ASSERT_GE(master, 0);
    RecordingDialogs boxes;
    const auto form = makeForm(dir);
    // Starts from the form's own settings and changes only the path and the number, so the speed
    // keeps its default, the 9600 expected in the text below.
    ComportSettings settings = form->portSettings();
    settings.portPaths = {{QStringLiteral("COM1"), QString::fromStdString(slave)}};
    settings.deviceAddress = 3;
    form->setPortSettings(settings);
    form->DeviceStart->trigger();
    // Runs the event loop until the box appears, for 15 seconds at most; the engine makes its four
    // tries in that time. EXPECT rather than ASSERT lets a timeout still reach the close of the
    // master.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !boxes.boxes.isEmpty(); }, 15000));
    ::close(master);
    ASSERT_EQ(boxes.boxes.size(), 1);
    EXPECT_EQ(boxes.boxes[0].text, QStringLiteral("Ошибка: нет ответа."));
    EXPECT_TRUE(boxes.boxes[0].informativeText.startsWith(
        QStringLiteral("Порт: COM1 (%1), 9600 бод, терминал 3.\n").arg(QString::fromStdString(slave))))
        << boxes.boxes[0].informativeText.toStdString();
    EXPECT_TRUE(boxes.boxes[0].informativeText.contains(QStringLiteral("Найти терминал")));
    // What the bytes showed: not one in four tries.
    EXPECT_TRUE(boxes.boxes[0].informativeText.contains(QStringLiteral("Причина: за 4 попытки не пришло ни байта")))
        << boxes.boxes[0].informativeText.toStdString();
}
#endif

// The diagnosis takes the general advice's place under the box's text; a refusal
// gets no advice to search for the terminal.
TEST(ExchangeBoxes, DiagnosisUnderTheText)
{
    ComportSettings settings;
    settings.deviceAddress = 3;
    // Without a closing full stop: failureAdvice adds it, as the endsWith check below shows.
    const QString refusal = QStringLiteral("Причина: терминал отказал: исключение 2, недопустимый адрес данных");
    ExchangeResult run;
    run.failure = ExchangeFailure::dataLoss;
    run.diagnosis = refusal;
    // The first try got no reply, the second was refused with code 2. One refusal among the tries
    // is enough to leave out the cable advice, since the terminal has answered.
    run.faults = {{TryFault::noReply, QString(), 0, 0}, {TryFault::exception, QString(), 2, 0}};
    const QString advice = failureAdvice(run, settings);
    EXPECT_TRUE(advice.startsWith(QStringLiteral("Порт: COM1")));
    // The diagnosis has to be the last line, so no general advice may follow it.
    EXPECT_TRUE(advice.endsWith(u'\n' + refusal + u'.')) << advice.toStdString();
    EXPECT_FALSE(advice.contains(QStringLiteral("кабель")));
    const QString speed = QStringLiteral("Причина: пришло 10 байт, но ни одного кадра на скорости 9600 — у терминала другая скорость");
    run.diagnosis = speed;
    // The run is used again with its failure unchanged. The faults must be replaced along with the
    // diagnosis, or the old refusal would remain; with a damaged reply the advice to search for
    // the terminal comes back.
    run.faults = {{TryFault::damaged, QString(), 0, 0}};
    EXPECT_TRUE(failureAdvice(run, settings).contains(QStringLiteral("Найти терминал")));
}
