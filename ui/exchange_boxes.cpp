/*
 * Turns the outcome of an exchange into what the window shows: box requests, advice under a
 * failure, and status bar text. The functions build and return a value and leave the showing to
 * the caller, except confirmResetAll, which shows its box itself and may change the settings
 * passed to it. failureAdvice combines the port description from triedText with either the run's
 * diagnosis, the terminal's refusal or general advice. HeldOutcome is the one piece with lasting
 * state: between hold and the matching release it queues calls, so a report does not interrupt an
 * open question.
 */
#include "ui/exchange_boxes.h"

#include "link/comport.h"
#include "link/settings_file.h"
#include "link/exchange_engine.h"
#include "link/port_list.h"
#include "modbus/modbus.h"

#include <QDir>
#include <cerrno>
#include <cstring>

namespace {

const QString findTerminalHint = QStringLiteral("Номер и скорость терминала можно найти: «Терминал» → «Найти терминал…».");

// "COM1 (/dev/ttyUSB0), 9600 бод, терминал 1"; a port chosen as a device by that device.
QString triedText(const ComportSettings& settings)
{
    return QStringLiteral("%1, %2 бод, терминал %3")
        .arg(chosenPortText(settings))
        .arg(baudRateOf(settings.baudIndex))
        .arg(settings.deviceAddress);
}

// Why the port did not open, in Russian, with what to do.
QString portAdvice(const QString& portError)
{
    // "LABEL: reason"; no label ("COM2 (/dev/ttyUSB0)", "/dev/ttyUSB0", "tcp://host:4001") holds ": ".
    const QString system = portError.section(QStringLiteral(": "), 1);
    // The causes are recognised by searching the error text, so these tests depend on the exact
    // wording put into portError. The first match wins, and a text that matches none falls through
    // to the bare reason at the end.
    if (portError.contains(portBusyReason)) {
        // The search for the parenthesis starts at the busy reason, because the port label before
        // it may have one of its own, as in "COM2 (/dev/ttyUSB0): ...".
        const qsizetype open = portError.indexOf(u'(', portError.indexOf(portBusyReason));
        // Drops the final character as the closing parenthesis, so the holder must end the text:
        // "(abc)" gives "abc". Without a parenthesis the holder stays empty and the message names
        // no program.
        const QString holder = open < 0 ? QString() : portError.mid(open + 1).chopped(1);
        return (holder.isEmpty() ? QStringLiteral("Порт занят другой программой.")
                                 : QStringLiteral("Порт занят другой программой (%1).").arg(holder)) +
               QStringLiteral("\nЗакройте её или выберите другой порт («Настройка» → «COM port»).");
    }
    if (portError.contains(portGroupReason))
        return QStringLiteral("Нет прав на доступ к порту. Пользователь должен входить в группу, которой "
                              "принадлежит устройство (обычно dialout): sudo adduser $USER dialout, затем войти "
                              "в систему заново.");
    // The system's wording for a missing device depends on the locale, so it is asked for at run
    // time instead of being written out here.
    if (portError.contains(QString::fromLocal8Bit(std::strerror(ENOENT))))
        return QStringLiteral("Такого устройства нет. Проверьте, что адаптер подключен, и выберите порт "
                              "(«Настройка» → «COM port»).");
    // The reason is everything after the first ": ", so one that contains ": " itself stays whole:
    // "COM2: open: failed" gives "open: failed". A text without that separator gives no advice.
    return system.isEmpty() ? QString() : QStringLiteral("Причина: %1").arg(system);
}

}  // namespace

BoxRequest noticeBox(ExchangeNotice notice, QWidget* mainWindow)
{
    // The buttons are not set here, so a notice gets whatever BoxRequest has by default.
    BoxRequest box;
    box.text = noticeText(notice);
    box.owner = mainWindow;
    box.caption = QStringLiteral("Информация");
    box.icon = BoxIcon::information;
    if (notice == ExchangeNotice::writeFailed) {
        box.caption = QStringLiteral("Error");
        box.icon = BoxIcon::warning;
        box.owner = nullptr;
    }
    return box;
}

BoxRequest failureBox(ExchangeFailure failure, const QString& text, QWidget* mainWindow)
{
    return {text,
            failure == ExchangeFailure::portNotOpened ? QStringLiteral("Communicator error") : QStringLiteral("Ошибка"),
            BoxIcon::warning, BoxButtons::ok, mainWindow};
}

// Goes from the specific to the general: a diagnosis first, then the exception code, then advice
// by kind of failure. The order matters, since a refused run that also has a diagnosis must show
// the diagnosis, and without the search hint.
QString failureAdvice(const ExchangeResult& run, const ComportSettings& settings)
{
    const ExchangeFailure failure = run.failure;
    const QString& diagnosis = run.diagnosis;
    // Zero is treated below as "the terminal refused nothing".
    const int exceptionCode = run.refusal();
    const QString tried = QStringLiteral("Порт: %1.").arg(triedText(settings));
    // What the bytes showed takes the place of the general advice; a refusal needs no search.
    if (!diagnosis.isEmpty() && (failure == ExchangeFailure::noReply || failure == ExchangeFailure::dataLoss))
        return tried + u'\n' + diagnosis + u'.' + (exceptionCode != 0 ? QString() : u' ' + findTerminalHint);
    // A data loss gets here only with an empty diagnosis, as the branch above has already returned
    // otherwise.
    if (failure == ExchangeFailure::dataLoss && exceptionCode != 0) {
        // The line works: the terminal answered and would not do what was asked.
        return tried + u'\n' + asSentence(exceptionText(exceptionCode)) +
               QStringLiteral(".\nТерминал отвечает, но не выполняет этот запрос: связь в порядке, терминал не "
                              "принимает запрошенные регистры или значения.");
    }
    // A port that did not open comes straight here, because both branches above accept only
    // noReply or dataLoss.
    switch (failure) {
    case ExchangeFailure::noReply:
        return tried + QStringLiteral("\nПроверьте, что терминал включен и подключен к этому порту, что номер "
                                      "терминала и скорость совпадают с заданными в терминале, и кабель. ") +
               findTerminalHint;
    case ExchangeFailure::dataLoss:
        return tried + QStringLiteral("\nОтветы приходят искаженными: проверьте скорость, кабель и его "
                                      "экран, и что на линии нет второго ведущего устройства. ") +
               findTerminalHint;
    case ExchangeFailure::portNotOpened:
        return tried + u'\n' + portAdvice(run.portError);
    // Returns an empty text without even the port line, so a caller can tell that there is nothing
    // to add to the box.
    default:
        return QString();
    }
}

BoxRequest emptyWriteBox(QWidget* mainWindow)
{
    return {emptyWriteQuestion(), QStringLiteral("Внимание"), BoxIcon::none, BoxButtons::yesNo, mainWindow};
}

namespace {

// Shared by the stopped and the interrupted write, so both describe the terminal's state in the
// same words. They are UTF-8 bytes and need fromUtf8 wherever they are used.
const char* const mixedProgramText = "Запись прервана: терминал теперь хранит смесь новой и прежней программы.";
const char* const writeAgainQuestion = "Записать все снова?";

}  // namespace

BoxRequest stoppedWriteBox(QWidget* mainWindow)
{
    return {QString::fromUtf8(mixedProgramText) + u'\n' + QString::fromUtf8(writeAgainQuestion),
            QStringLiteral("Внимание"), BoxIcon::warning, BoxButtons::yesNo, mainWindow};
}

// The flag comes before total here, but after it in unfinishedWriteText and writtenBlocksText. int
// and bool convert to each other silently, so swapped arguments would still compile.
QString interruptedWriteText(const QString& why, int blocks, bool blockInFlight, int total)
{
    return why + u'\n' + QString::fromUtf8(mixedProgramText) + u' ' + writtenBlocksText(blocks, total, blockInFlight);
}

// The question is added here and not in interruptedWriteText, which leaves that text usable where
// nothing is asked.
BoxRequest interruptedWriteBox(const QString& what, QWidget* mainWindow)
{
    return {what + u'\n' + QString::fromUtf8(writeAgainQuestion), QStringLiteral("Внимание"), BoxIcon::warning,
            BoxButtons::yesNo, mainWindow};
}

bool confirmResetAll(ComportSettings& settings, QWidget* mainWindow)
{
    if (!settings.confirmResetAll)
        return true;
    bool dontAsk = false;
    BoxRequest box{QStringLiteral("Сбросить все элементы терминала %1?").arg(settings.deviceAddress),
                   QStringLiteral("Внимание"), BoxIcon::question, BoxButtons::yesNo, mainWindow};
    box.checkBox = QStringLiteral("Больше не спрашивать");
    // The box writes the tick through this pointer into a local variable, so the pointer must not
    // be used after this function returns.
    box.checked = &dontAsk;
    // A refusal returns before the tick is looked at: No with the box ticked leaves the question
    // on for the next time.
    if (dialogs().showBox(box) != BoxAnswer::yes)
        return false;
    // Changes only the struct in memory; storing it is left to the caller.
    if (dontAsk)
        settings.confirmResetAll = false;
    return true;
}

BoxRequest alreadyHeldBox(int address, const QString& fingerprint, QWidget* mainWindow)
{
    return {QStringLiteral("Терминал %1 уже содержит эту программу (%2).\nЗапись не выполнялась.")
                .arg(address)
                .arg(fingerprint),
            QStringLiteral("Информация"), BoxIcon::information, BoxButtons::ok, mainWindow};
}

// Built on checkFailureBox, so its caption, icon and button follow any change made there.
BoxRequest backupFailedBox(const QString& why, QWidget* mainWindow)
{
    return checkFailureBox(why + QStringLiteral("\nЗапись не выполнялась."), mainWindow);
}

QString verifyDiffersText(const QString& elements, bool restored)
{
    return (restored ? QStringLiteral("Проверка записи: программа терминала отличается от резервной копии.\n")
                     : QStringLiteral("Проверка записи: программа терминала отличается от документа.\n")) +
           QStringLiteral("Элементы: %1").arg(elements);
}

QString unfinishedWriteText(int blocks, int total, bool blockInFlight)
{
    return QStringLiteral("Запись не завершена. %1").arg(writtenBlocksText(blocks, total, blockInFlight));
}

BoxRequest checkFailureBox(const QString& what, QWidget* mainWindow)
{
    return {what, QStringLiteral("Ошибка"), BoxIcon::warning, BoxButtons::ok, mainWindow};
}

BoxRequest restoreOfferBox(const QString& what, const QString& backupFile, QWidget* mainWindow)
{
    // arg applies to the literal alone and not to the joined text, so a percent sign inside `what`
    // is not taken for a placeholder. The path is shown with the platform's own separators.
    return {what + QStringLiteral("\n\nПрежняя программа терминала сохранена в файле\n%1\n\nЗаписать её обратно в "
                                  "терминал?")
                       .arg(QDir::toNativeSeparators(backupFile)),
            QStringLiteral("Внимание"), BoxIcon::warning, BoxButtons::yesNo, mainWindow};
}

BoxRequest restoredBox(const QString& text, QWidget* mainWindow)
{
    return {text, QStringLiteral("Информация"), BoxIcon::information, BoxButtons::ok, mainWindow};
}

BoxRequest journalProblemBox(const QString& problem, QWidget* mainWindow)
{
    return {QStringLiteral("Журнал записей не может быть записан:\n%1\n\nЗаписать в терминал без записи в журнал?")
                .arg(problem),
            QStringLiteral("Внимание"), BoxIcon::warning, BoxButtons::yesNo, mainWindow};
}

BoxRequest journalNotWrittenBox(const QString& error, QWidget* mainWindow)
{
    return {QStringLiteral("Запись не внесена в журнал записей:\n%1").arg(error), QStringLiteral("Ошибка"),
            BoxIcon::warning, BoxButtons::ok, mainWindow};
}

BoxRequest closeDuringTransferBox(QWidget* mainWindow)
{
    return {QStringLiteral("Идет обмен с терминалом. Прервать его и закрыть программу?"), QStringLiteral("Внимание"),
            BoxIcon::question, BoxButtons::yesNo, mainWindow};
}

// For emReadSelected and element "вход 3", success gives "Выбранное прочитано: вход 3" and a
// failure gives "Чтение выбранного (вход 3): ошибка. " followed by failureText.
QString finishedStatusText(int mode, bool success, ExchangeFailure failure, const QString& failureText,
                           const QString& element)
{
    struct Texts {
        int mode;
        const char* name;
        const char* done;
    };
    // A mode needs a row here to get a status text; one without a row ends in the empty string
    // after the loop.
    static const Texts texts[] = {
        {emStart, "Старт", "Старт прошел успешно"},
        {emStop, "Стоп", "Стоп прошел успешно"},
        {emResetAll, "Общий сброс", "Общий сброс прошел успешно"},
        {emReadSelected, "Чтение выбранного", "Выбранное прочитано"},
        {emWriteSelected, "Запись выбранного", "Выбранное записано"},
        {emReadAll, "Чтение всего", "Конфигурация прочитана"},
        {emWriteAll, "Запись всего", "Конфигурация записана"},
    };
    for (const Texts& t : texts) {
        if (t.mode != mode)
            continue;
        // success is tested first, so failure and failureText have no effect on a run that
        // succeeded.
        if (success)
            return element.isEmpty() ? QString::fromUtf8(t.done) : QString::fromUtf8(t.done) + ": " + element;
        const QString name =
            element.isEmpty() ? QString::fromUtf8(t.name) : QString::fromUtf8(t.name) + " (" + element + ")";
        // A stop is not worded as an error, and failureText is left out.
        if (failure == ExchangeFailure::stopped)
            return name + QStringLiteral(": остановлено");
        return name + QStringLiteral(": ошибка. ") + failureText;
    }
    return QString();
}

QString failedReadText(int blocks, int total)
{
    // With no block received there is nothing to undo, so the hint about undo is given only in the
    // other text.
    if (blocks <= 0)
        return QStringLiteral("С терминала не прочитано ни одного блока: документ не изменён.");
    return QStringLiteral("С терминала прочитано блоков: %1 из %2; остальные регистры документа прежние.\n"
                          "Прежний документ возвращает \"Правка\" → \"Отменить\" (Ctrl+Z).")
        .arg(blocks)
        .arg(total);
}

void HeldOutcome::release()
{
    // Holds nest: with two open, the first release lowers the depth to 1 and returns, and the
    // second reaches 0 and runs the queue. A release without a hold does not take the depth below
    // zero.
    if (depth_ > 0 && --depth_ > 0)
        return;
    std::vector<std::function<void()>> calls;
    // The queue is emptied before the first call runs, because a call may itself hold and defer;
    // that would otherwise grow the vector being iterated. The depth is already 0 here, so a call
    // that defers without a new hold gets false.
    calls.swap(calls_);
    for (const std::function<void()>& call : calls)
        call();
}

// The function is taken by value, so a caller that moves it in no longer has it when the answer is
// false, and must keep a copy to run it then.
bool HeldOutcome::defer(std::function<void()> call)
{
    if (depth_ == 0)
        return false;
    calls_.push_back(std::move(call));
    return true;
}
