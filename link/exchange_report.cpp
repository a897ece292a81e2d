/*
 * Turns the outcome of a run into the Russian and English texts the user reads. failureMessage is
 * the entry for a whole result: it takes the fixed text of the failure and falls back on the text
 * the run carried with it. The functions keep no state, so they may be called in any order.
 */
#include "link/exchange_report.h"

#include "link/comport.h"
#include "model/config_image.h"

QString noticeText(ExchangeNotice notice)
{
    switch (notice) {
    case ExchangeNotice::writeFailed: return QStringLiteral("Cannot write to Comm port");
    case ExchangeNotice::writeAllDone: return QStringLiteral("Запись прошла успешно");
    case ExchangeNotice::readAllDone: return QStringLiteral("Чтение прошло успешно");
    }
    // Reached for a value outside the enumerators; having no default lets the compiler point out a
    // notice added without a text.
    return QString();
}

QString fixedFailureText(ExchangeFailure failure)
{
    switch (failure) {
    case ExchangeFailure::portNotOpened:
        return QStringLiteral("Can not open port.\nCheck if any other software is using comm port\n"
                              "or try to switch to another port.");
    case ExchangeFailure::noReply: return QStringLiteral("Ошибка: нет ответа.");
    case ExchangeFailure::dataLoss: return QStringLiteral("Ошибка: потеря данных.");
    case ExchangeFailure::none:
    case ExchangeFailure::badAddress:
    case ExchangeFailure::stopped:
    case ExchangeFailure::lineLost: break;
    }
    return QString();
}

int lastRefusal(const std::vector<TryFault>& faults)
{
    // Just the last fault counts: a refusal followed by a try without reply gives 0. The empty
    // check must come first, since back() of an empty vector is undefined.
    return !faults.empty() && faults.back().kind == TryFault::exception ? faults.back().exceptionCode : 0;
}

int ExchangeResult::refusal() const
{
    // Faults also pile up in runs that later succeeded or ended otherwise, so a refusal among them
    // counts only with dataLoss.
    return failure == ExchangeFailure::dataLoss ? lastRefusal(faults) : 0;
}

QString failureMessage(const ExchangeResult& run)
{
    if (run.failure == ExchangeFailure::none || run.failure == ExchangeFailure::stopped)
        return QString();
    const QString fixed = fixedFailureText(run.failure);
    // badAddress and lineLost have no fixed text, so theirs comes from failureText.
    return fixed.isEmpty() ? run.failureText : fixed;
}

QString emptyWriteQuestion()
{
    return QStringLiteral("Записываемый файл пуст. Хотите продолжить?");
}

QString writtenBlocksText(int blocks, int total, bool blockInFlight)
{
    // With all blocks counted there is no next one to be in doubt: 41 of 41 takes the plain form
    // even when the flag is set.
    if (blockInFlight && blocks < total)
        return QStringLiteral("Записано блоков: %1 или %2 из %3.").arg(blocks).arg(blocks + 1).arg(total);
    return QStringLiteral("Записано блоков: %1 из %2.").arg(blocks).arg(total);
}

QString asSentence(const std::string& phrase)
{
    QString text = QString::fromStdString(phrase);
    if (!text.isEmpty())
        text[0] = text[0].toUpper();
    return text;
}

QString lineLostText(const QString& port, const QString& reason)
{
    QString text = QStringLiteral("Ошибка: линия потеряна: порт %1").arg(port);
    if (!reason.isEmpty())
        text += QStringLiteral(" — ") + reason;
    // A reason that brings its own full stop does not get a second one.
    return text + (text.endsWith(u'.') ? QString() : QStringLiteral("."));
}
