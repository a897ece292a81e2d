// A host for the exchange engine that records what the engine asks of its owner.
#pragma once

#include "link/exchange_engine.h"
#include "model/config_image.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QList>
#include <QPair>
#include <QRegularExpression>
#include <QStringList>
#include <QTest>
#include <functional>
#include <random>

// Stands in for the engine's owner in tests: queries are answered from plain fields the test sets
// beforehand, and what the engine reports is appended to lists or counted for later checks. The
// optional callbacks run inside the engine's call, after the event is recorded, so a test can act
// in the middle of an exchange. The helpers filter the log by line prefix, and the free functions
// pump the event loop and build repeatable images.
struct LogLine {
    QString text;
    LogColour colour;
};

class FakeHost : public ExchangeHost {
public:
    ConfigImage image;
    ComportSettings settings;
    int tab = 0;
    int row = 0;
    bool empty = false;

    QList<ExchangeNotice> notices;                  // in the order told
    QStringList noticeTexts;                        // their texts
    std::function<void(ExchangeNotice)> onNotice;   // runs while a notice is "up"
    int questions = 0;                              // confirmEmptyWrite calls
    QList<bool> answers;                            // their answers in order; yes when empty
    std::function<void()> onQuestion;               // runs while the question is "up"

    QList<LogLine> log;
    std::function<void(const LogLine&)> onLog;  // runs after each line is noted
    std::function<void(int)> onProgress;        // runs after each progress position
    QList<int> selections;
    int rebuilds = 0;
    QList<QPair<int, int>> refreshed;
    QList<int> progress;  // every position shown or set
    bool progressVisible = false;
    int readAllOk = 0;
    bool writeSelectedEnabled = false;

    ConfigImage& configImage() override { return image; }
    ComportSettings portSettings() const override { return settings; }
    int currentTab() const override { return tab; }
    int selectedRow() const override { return row; }
    void selectRow(int r) override
    {
        row = r;
        // Only calls through selectRow land here; a test that assigns row directly leaves no
        // trace.
        selections << r;
    }
    bool configEmpty() const override { return empty; }
    void rebuildList() override { ++rebuilds; }
    void refreshRow(int kind, int r) override { refreshed << qMakePair(kind, r); }
    // Records the position without running onProgress, which only setProgress triggers.
    void showProgress(int position) override
    {
        progressVisible = true;
        progress << position;
    }
    void setProgress(int position) override
    {
        progress << position;
        if (onProgress)
            onProgress(position);
    }
    void hideProgress() override { progressVisible = false; }
    void appendLog(const QString& line, LogColour colour) override
    {
        log << LogLine{line, colour};
        // The callback gets a reference into log, valid only until the list changes.
        if (onLog)
            onLog(log.last());
    }
    void notify(ExchangeNotice notice, const QString& text) override
    {
        notices << notice;
        noticeTexts << text;
        if (onNotice)
            onNotice(notice);
    }
    void clearNotices()
    {
        notices.clear();
        noticeTexts.clear();
    }
    bool confirmEmptyWrite() override
    {
        ++questions;
        // Runs before the answer is picked, so the callback can still append the answer to this
        // very question.
        if (onQuestion)
            onQuestion();
        // Each question uses up one queued answer; once the queue is empty, further questions get
        // yes.
        return answers.isEmpty() || answers.takeFirst();
    }
    void readAllSucceeded() override
    {
        ++readAllOk;
        // Later configEmpty calls then return false until a test sets the field again.
        empty = false;
    }
    void enableWriteSelected() override { writeSelectedEnabled = true; }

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

// The same seed gives the same image, so a failure can be repeated; the cast keeps the low 16 bits
// of each 32-bit draw.
inline ConfigImage randomImage(unsigned seed)
{
    std::mt19937 rng(seed);
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(rng()));
    return image;
}
