// A single-shot wait for a moment on the line, kept to well below a millisecond:
// a precise timer covers the whole milliseconds, turns of the event loop the rest,
// so that the port's bytes are still handled while it waits.
#pragma once

#include <QDeadlineTimer>
#include <QObject>
#include <QTimer>

class LineWait : public QObject {
    Q_OBJECT
public:
    explicit LineWait(QObject* parent = nullptr);

    // Fires timeout() once `deadline` has passed (at once, from the event loop, when it has).
    void start(const QDeadlineTimer& deadline);
    void stop() { timer_.stop(); }
    bool isActive() const { return timer_.isActive(); }

    // A deadline `ns` nanoseconds from now.
    static QDeadlineTimer in(qint64 ns);
    // The whole milliseconds left until `deadline` (rounded down, 0 when it has passed):
    // the interval of a timer that must not fire after it.
    static int wholeMsLeft(const QDeadlineTimer& deadline);

signals:
    void timeout();

private:
    void arm();
    void tick();

    QTimer timer_;
    QDeadlineTimer deadline_;
};
