// A short probe of a line for a diagnosis: one read at the set speed and number;
// when nothing useful came back, the other speeds with that number, then the first
// few numbers at the set speed. Only reads are sent. Ends with a verdict in one line.
#pragma once

#include "link/exchange_engine.h"
#include "model/config_image.h"

#include <QObject>
#include <QString>
#include <vector>

struct ProbeStep {
    int baud = 0;
    int address = 0;
    bool answered = false;
    QString result;  // "ответ", the failure's cause, or why the port did not open
};

struct ProbeVerdict {
    bool answered = false;  // the terminal answers at the set speed and number
    int baud = 0;           // where a terminal answered (0: nowhere)
    int address = 0;
    QString text;           // the verdict, one line
    std::vector<ProbeStep> steps;
};

// Numbers tried at the set speed after the other speeds.
constexpr int probedAddresses = 8;

class LineProbe : public QObject {
    Q_OBJECT
public:
    explicit LineProbe(QObject* parent = nullptr);
    // Starts probing the line of `settings` (its port, speed, number and pacing).
    void start(const ComportSettings& settings);
    ExchangeEngine& engine() { return engine_; }

signals:
    void finished(const ProbeVerdict& verdict);

private:
    struct Try {
        int baudIndex;
        int address;
    };
    void next();
    void onFinished(const ExchangeResult& result);
    void end(const QString& text);

    ExchangeEngine engine_;
    ConfigImage scratch_;
    ComportSettings settings_;
    std::vector<Try> tries_;
    std::size_t at_ = 0;
    ProbeVerdict verdict_;
};
