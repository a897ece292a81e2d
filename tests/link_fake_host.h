// A host for the exchange engine that records what the engine asks of its owner.
#pragma once

#include "link/exchange_engine.h"
#include "link/frame_capture.h"
#include "model/config_image.h"
#include "tests/support/test_images.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <functional>

// The frames the engines exchange, captured while it lives.
struct Capture {
    Capture() { setFrameTap(&recorder); }
    ~Capture() { setFrameTap(nullptr); }
    int count(FrameDirection direction) const
    {
        int n = 0;
        for (const CapturedFrame& f : recorder.frames())
            n += f.direction == direction;
        return n;
    }
    int count(FrameVerdict verdict) const
    {
        int n = 0;
        for (const CapturedFrame& f : recorder.frames())
            n += f.verdict == verdict;
        return n;
    }
    FrameRecorder recorder;
};

// Stands in for the engine's owner in tests: queries are answered from plain fields the test sets
// beforehand, and what the engine reports is appended to lists or counted for later checks. The
// optional callbacks run inside the engine's call, after the event is recorded, so a test can act
// in the middle of an exchange. The helpers filter the log by line prefix, and the free functions
// pump the event loop and build repeatable images.
struct LogLine {
    QString text;
    LogColour colour;
};

// Starts an engine's runs with its settings, image and element, and records what
// the engine emits: log lines, progress, states, results and what they tell.
class FakeHost {
public:
    ConfigImage image;
    ComportSettings settings;
    int tab = 0;
    int row = 0;

    QList<ExchangeNotice> notices;    // the results' notices, in order
    QList<ExchangeFailure> failures;  // the failures the user is told of (not a stop)
    QStringList toldTexts;            // what the user is told: the notices' texts and the failures' messages
    QList<ExchangeResult> results;
    QList<EngineState> states;

    QList<LogLine> log;
    std::function<void(const LogLine&)> onLog;  // runs after each line is noted
    std::function<void(int)> onProgress;        // runs after each progress position
    QList<int> progress;  // every position shown
    bool progressVisible = false;

    // Records what `engine` emits from now on.
    void follow(ExchangeEngine& engine)
    {
        QObject::connect(&engine, &ExchangeEngine::logLine, &engine, [this](const QString& line, LogColour colour) {
            log << LogLine{line, colour};
            if (onLog)
                onLog(log.last());
        });
        QObject::connect(&engine, &ExchangeEngine::progressChanged, &engine, [this](int position) {
            progressVisible = position != progressHidden;
            if (!progressVisible)
                return;
            progress << position;
            if (onProgress)
                onProgress(position);
        });
        QObject::connect(&engine, &ExchangeEngine::stateChanged, &engine, [this](EngineState state) { states << state; });
        QObject::connect(&engine, &ExchangeEngine::finished, &engine, [this](const ExchangeResult& result) {
            results << result;
            for (const ExchangeNotice notice : result.notices) {
                notices << notice;
                toldTexts << noticeText(notice);
            }
            const QString failure = failureMessage(result);
            if (!failure.isEmpty()) {
                failures << result.failure;
                toldTexts << failure;
            }
        });
    }
    ExchangeJob job() const { return ExchangeJob{settings, tab, row}; }
    bool start(ExchangeEngine& engine, ExchangeMode mode) { return engine.start(mode, job(), image); }

    void clearNotices()
    {
        notices.clear();
        failures.clear();
        toldTexts.clear();
    }

    // Lines starting with `prefix`, in order.
    QList<LogLine> linesStartingWith(const QString& prefix) const
    {
        QList<LogLine> out;
        for (const LogLine& l : log)
            if (l.text.startsWith(prefix))
                out << l;
        return out;
    }
    QStringList texts() const
    {
        QStringList out;
        for (const LogLine& l : log)
            out << l.text;
        return out;
    }
    // (start register, count) of every request line; for function 16 as well.
    QList<QPair<int, int>> requests() const
    {
        QList<QPair<int, int>> out;
        for (const LogLine& l : linesStartingWith(QStringLiteral(">> "))) {
            const QStringList b = l.text.mid(3).split(u' ', Qt::SkipEmptyParts);
            // Indexes 2 to 5 are read below, so shorter lines are skipped. Bytes are hex, high
            // byte first: ">> 01 03 01 2C 00 0A" gives start 1*256+44 = 300 and count 10. Anything
            // after the sixth byte is ignored.
            if (b.size() < 6)
                continue;
            out << qMakePair(b[2].toInt(nullptr, 16) * 256 + b[3].toInt(nullptr, 16),
                             b[4].toInt(nullptr, 16) * 256 + b[5].toInt(nullptr, 16));
        }
        return out;
    }
    QStringList retryLines() const
    {
        QStringList out;
        for (const LogLine& l : log)
            if (l.text.startsWith(QStringLiteral("Ошибка")))
                out << l.text;
        return out;
    }
};

// Processes events until `done` or the deadline; true when done.
inline bool waitUntil(const std::function<bool()>& done, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    // The condition is tested before the clock, so one that already holds succeeds even with a
    // zero timeout.
    while (!done()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        // Runs the event loop while waiting; a plain sleep would hold up the timers and signals of
        // this thread.
        QTest::qWait(5);
    }
    return true;
}

// Runs `mode` on `engine` with `host`'s job to its end; true when it ended within
// the time and succeeded.
inline bool runToEnd(FakeHost& host, ExchangeEngine& engine, ExchangeMode mode, int timeoutMs = 20000)
{
    const qsizetype before = host.results.size();
    if (!host.start(engine, mode))
        return false;
    return waitUntil([&] { return host.results.size() > before; }, timeoutMs) && host.results.last().success();
}

