/*
 * Turns exchange results into box descriptions and status texts, without showing a box itself. The
 * box functions fill a BoxRequest for the caller to present, and the stopped and interrupted write
 * share the same two sentences. HeldOutcome is the one part with state: it queues calls while a
 * hold is active and replays them at the last release.
 */
#include "ui/exchange_boxes.h"

#include "link/exchange_engine.h"

BoxRequest noticeBox(ExchangeNotice notice, const QString& text, QWidget* mainWindow)
{
    BoxRequest box;
    box.text = text;
    box.owner = mainWindow;
    // The switch has no default, so a compiler can warn when a new notice gets no caption or icon
    // here.
    switch (notice) {
    case ExchangeNotice::portNotOpened:
        box.caption = QStringLiteral("Communicator error");
        box.icon = BoxIcon::warning;
        break;
    case ExchangeNotice::writeFailed:
        box.caption = QStringLiteral("Error");
        box.icon = BoxIcon::warning;
        box.owner = nullptr;
        break;
    case ExchangeNotice::writeAllDone:
    case ExchangeNotice::readAllDone:
        box.caption = QStringLiteral("Информация");
        box.icon = BoxIcon::information;
        break;
    case ExchangeNotice::noReply:
    case ExchangeNotice::dataLoss:
    case ExchangeNotice::badAddress:
    case ExchangeNotice::lineLost:
        box.caption = QStringLiteral("Ошибка");
        box.icon = BoxIcon::warning;
        break;
    }
    return box;
}

BoxRequest emptyWriteBox(QWidget* mainWindow)
{
    return {emptyWriteQuestion(), QStringLiteral("Внимание"), BoxIcon::none, BoxButtons::yesNo, mainWindow};
}

namespace {

const char* const mixedProgramText = "Запись прервана: терминал теперь хранит смесь новой и прежней программы.";
const char* const writeAgainQuestion = "Записать все снова?";

}  // namespace

BoxRequest stoppedWriteBox(QWidget* mainWindow)
{
    return {QString::fromUtf8(mixedProgramText) + u'\n' + QString::fromUtf8(writeAgainQuestion),
            QStringLiteral("Внимание"), BoxIcon::warning, BoxButtons::yesNo, mainWindow};
}

QString interruptedWriteText(const QString& why, int blocks, bool blockInFlight, int total)
{
    // writtenBlocksText takes the total before the in-flight flag, the reverse of this function's
    // own parameters. The question is left out because interruptedWriteBox adds it.
    return why + u'\n' + QString::fromUtf8(mixedProgramText) + u' ' + writtenBlocksText(blocks, total, blockInFlight);
}

BoxRequest interruptedWriteBox(const QString& what, QWidget* mainWindow)
{
    return {what + u'\n' + QString::fromUtf8(writeAgainQuestion), QStringLiteral("Внимание"), BoxIcon::warning,
            BoxButtons::yesNo, mainWindow};
}

BoxRequest closeDuringTransferBox(QWidget* mainWindow)
{
    return {QStringLiteral("Идет обмен с терминалом. Прервать его и закрыть программу?"), QStringLiteral("Внимание"),
            BoxIcon::question, BoxButtons::yesNo, mainWindow};
}

QString finishedStatusText(int mode, bool success, ExchangeFailure failure, const QString& failureText)
{
    struct Texts {
        int mode;
        const char* name;
        const char* done;
    };
    // One row per mode: the name opens the stopped and error messages, the last text stands alone
    // on success.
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
        if (success)
            return QString::fromUtf8(t.done);
        // A stop is told apart from an error, and failureText is dropped for it.
        if (failure == ExchangeFailure::stopped)
            return QString::fromUtf8(t.name) + QStringLiteral(": остановлено");
        return QString::fromUtf8(t.name) + QStringLiteral(": ошибка. ") + failureText;
    }
    // A mode without a row gives an empty text.
    return QString();
}

QString failedReadText(int blocks, int total)
{
    // Zero blocks means the document was not touched, so undo is not mentioned. With 3 of 10 the
    // text gives both numbers and points to undo.
    if (blocks <= 0)
        return QStringLiteral("С терминала не прочитано ни одного блока: документ не изменён.");
    return QStringLiteral("С терминала прочитано блоков: %1 из %2; остальные регистры документа прежние.\n"
                          "Прежний документ возвращает \"Правка\" → \"Отменить\" (Ctrl+Z).")
        .arg(blocks)
        .arg(total);
}

void HeldOutcome::release()
{
    // Holds nest: after two hold() calls the first release takes depth_ from 2 to 1 and returns,
    // the second reaches 0 and runs the queue. A release without a hold leaves depth_ at 0.
    if (depth_ > 0 && --depth_ > 0)
        return;
    std::vector<std::function<void()>> calls;
    // The queue is moved out first, so a call that holds and defers again fills a fresh calls_
    // instead of changing the vector being walked.
    calls.swap(calls_);
    for (const std::function<void()>& call : calls)
        call();
}

bool HeldOutcome::defer(std::function<void()> call)
{
    // False means the call was not stored, so the caller has to run it itself.
    if (depth_ == 0)
        return false;
    calls_.push_back(std::move(call));
    return true;
}
