/*
 * Finds out whether a terminal answers with the set speed and address and, if not, which other
 * speed or address gets a reply. start() lists the tries, next() runs one as a short read through
 * the engine, and onFinished() records it and either ends the probe or goes on. The tries run one
 * after another, with at_ as the position shared between them.
 */
#include "link/line_probe.h"

namespace {

// Causes that show a terminal answering on this line: the alternatives would only cost time.
bool lineAnswers(LineCause cause)
{
    // These three causes leave open that the speed or address is wrong, so only they make the
    // alternatives worth trying.
    return cause != LineCause::nothing && cause != LineCause::noFrame && cause != LineCause::echoOnly;
}

}  // namespace

LineProbe::LineProbe(QObject* parent) : QObject(parent) {}

void LineProbe::start(const ComportSettings& settings)
{
    settings_ = settings;
    verdict_ = ProbeVerdict();
    // The set line must stay first: position 0 decides the repetitions, the early end and the
    // wording of the verdict.
    tries_ = {{settings.baudIndex, settings.deviceAddress}};
    for (int b = 0; b < static_cast<int>(baudRates.size()); ++b)
        if (b != settings.baudIndex)
            tries_.push_back({b, settings.deviceAddress});
    // Each alternative changes one setting only: other speeds keep the set address, and other
    // addresses keep the set speed. The set values are skipped, having been tried already.
    for (int a = firstTerminalAddress; a < firstTerminalAddress + probedAddresses; ++a)
        if (a != settings.deviceAddress)
            tries_.push_back({settings.baudIndex, a});
    at_ = 0;
    next();
}

void LineProbe::next()
{
    const Try t = tries_[at_];
    ExchangeJob job;
    job.settings = settings_;
    job.settings.baudIndex = t.baudIndex;
    job.settings.deviceAddress = t.address;
    // The set line gets one repetition; each alternative one try.
    job.settings.pacing.repetitions = at_ == 0 ? 1 : 0;
    job.tab = ekInput;
    job.row = 0;
    // Asked from the last try's completion, the engine starts it once that run has ended.
    engine_.start(emReadSelected, job, scratch_, [this](const ExchangeResult& result) { onFinished(result); });
}

void LineProbe::onFinished(const ExchangeResult& result)
{
    const Try t = tries_[at_];
    ProbeStep step{baudRateOf(t.baudIndex), t.address, result.success(), QString()};
    // The most telling text available: the port's own error, then the diagnosis, then the plain
    // failure text.
    step.result = result.success() ? QStringLiteral("ответ")
                  : result.failure == ExchangeFailure::portNotOpened
                      ? result.portError
                      : (result.diagnosis.isEmpty() ? result.failureText : result.diagnosis);
    verdict_.steps.push_back(step);
    const int setBaud = baudRateOf(settings_.baudIndex);
    if (result.success()) {
        verdict_.baud = step.baud;
        verdict_.address = step.address;
        // True for the set line alone; a reply to an alternative leaves it false, though baud and
        // address are filled in.
        verdict_.answered = at_ == 0;
        // An alternative with another address ran at the set speed, so the last branch is left
        // with those that differ in speed.
        if (at_ == 0)
            end(QStringLiteral("Терминал %1 отвечает на скорости %2").arg(step.address).arg(step.baud));
        else if (step.address != settings_.deviceAddress)
            end(QStringLiteral("На скорости %1 отвечает терминал %2, а в настройках номер %3 — проверьте номер "
                               "терминала")
                    .arg(step.baud)
                    .arg(step.address)
                    .arg(settings_.deviceAddress));
        else
            end(QStringLiteral("Терминал %1 отвечает на скорости %2, а в настройках %3 — выберите скорость %2")
                    .arg(step.address)
                    .arg(step.baud)
                    .arg(setBaud));
        return;
    }
    // Only the first try can end the probe by failing; a failed alternative just leads to the next
    // one.
    if (at_ == 0) {
        if (result.failure == ExchangeFailure::portNotOpened || result.failure == ExchangeFailure::badAddress ||
            lineAnswers(result.cause)) {
            end(step.result);
            return;
        }
    }
    // Counts on before comparing: with three tries, the failure at position 2 makes it 3 and ends
    // the probe.
    if (++at_ >= tries_.size()) {
        // The set line's result leads the text, since it concerns the settings the user has; the
        // alternatives add only that they brought no reply.
        end(verdict_.steps.front().result +
            QStringLiteral("; на других скоростях и с номерами %1–%2 ответа тоже нет")
                .arg(firstTerminalAddress)
                .arg(firstTerminalAddress + probedAddresses - 1));
        return;
    }
    next();
}

void LineProbe::end(const QString& text)
{
    // The verdict is complete, steps included, before the signal hands it over.
    verdict_.text = text;
    emit finished(verdict_);
}
