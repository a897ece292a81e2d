// RS-485 direction by RTS against a recorded modem-line layer (pseudo-terminals
// have no modem lines): the order and timing of RTS, write, drain and RTS back.
#include "link/line_direction.h"

#include <QElapsedTimer>
#include <QThread>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Records each call with the time it came, in ms since the recorder was made.
class RecordedLines : public ModemLines {
public:
    struct Event {
        std::string what;
        qint64 atMs;
    };
    RecordedLines() { clock_.start(); }

    bool setRts(bool high) override { return note(high ? "rts high" : "rts low", true); }
    // The bytes are kept before the result is given, so a write set to fail still shows what it
    // was handed.
    bool write(const QByteArray& frame) override
    {
        written += frame;
        return note("write " + std::to_string(frame.size()), writeWorks);
    }
    bool drain() override { return note("drain", true); }
    // Really sleeps but leaves no event: a delay shows only as a gap between the times of its
    // neighbours, and order() lists just the calls on the line.
    void pause(int ms) override { QThread::msleep(static_cast<unsigned long>(ms)); }

    std::vector<std::string> order() const
    {
        std::vector<std::string> names;
        for (const Event& e : events)
            names.push_back(e.what);
        return names;
    }
    // Time of the first event with this name, or -1 when there is none, so check order() before
    // subtracting two of these.
    qint64 at(const std::string& what) const
    {
        for (const Event& e : events)
            if (e.what == what)
                return e.atMs;
        return -1;
    }

    std::vector<Event> events;
    QByteArray written;
    bool writeWorks = true;

private:
    // Hands `result` back so that an override can record its call and answer in one expression.
    bool note(const std::string& what, bool result)
    {
        events.push_back({what, clock_.elapsed()});
        return result;
    }
    QElapsedTimer clock_;
};

// The length is given because the frame holds zero bytes: read as a C string it would end after
// two.
const QByteArray frame("\x01\x03\x00\x04\x00\x08\x05\xCD", 8);

}  // namespace

TEST(LineDirectionTest, OrderOfTheSwitchedSend)
{
    struct Case {
        const char* name;
        LineDirection direction;
        bool writeWorks;
        std::vector<std::string> order;
        bool sent;
    };
    // The lists are compared whole, so an extra call fails a case too. After a failed write there
    // is no drain, yet RTS still returns to its listening level.
    const Case cases[] = {
        {"left to the adapter: only the write", {}, true, {"write 8"}, true},
        {"RTS high while sending", {RtsDirection::rtsHigh, 0, 0}, true, {"rts high", "write 8", "drain", "rts low"}, true},
        {"RTS low while sending", {RtsDirection::rtsLow, 0, 0}, true, {"rts low", "write 8", "drain", "rts high"}, true},
        {"a failed write still lets go of the line", {RtsDirection::rtsHigh, 0, 0}, false,
         {"rts high", "write 8", "rts low"}, false},
    };
    for (const Case& c : cases) {
        // A new recorder for each case, as events and bytes add up.
        RecordedLines lines;
        lines.writeWorks = c.writeWorks;
        EXPECT_EQ(sendDirected(lines, c.direction, frame), c.sent) << c.name;
        EXPECT_EQ(lines.order(), c.order) << c.name;
        EXPECT_EQ(lines.written, frame) << c.name;
    }
}

TEST(LineDirectionTest, DelaysBeforeAndAfterSending)
{
    RecordedLines lines;
    ASSERT_TRUE(sendDirected(lines, {RtsDirection::rtsHigh, 20, 30}, frame));
    ASSERT_EQ(lines.order(), (std::vector<std::string>{"rts high", "write 8", "drain", "rts low"}));
    // Only lower bounds, since a sleep may overrun. Cutting to whole milliseconds does no harm:
    // 0.9 to 20.9 still gives 20.
    EXPECT_GE(lines.at("write 8") - lines.at("rts high"), 20);
    EXPECT_GE(lines.at("rts low") - lines.at("drain"), 30);
}

TEST(LineDirectionTest, LevelsAndRanges)
{
    EXPECT_TRUE(rtsWhileListening({}));  // by the adapter: RTS on, as always
    EXPECT_TRUE(rtsWhileSending({RtsDirection::rtsHigh, 0, 0}));
    EXPECT_FALSE(rtsWhileListening({RtsDirection::rtsHigh, 0, 0}));
    EXPECT_FALSE(rtsWhileSending({RtsDirection::rtsLow, 0, 0}));
    EXPECT_TRUE(rtsWhileListening({RtsDirection::rtsLow, 0, 0}));
    // An unknown mode falls back to the adapter, -5 rises to 0 and 5000 becomes the maximum.
    EXPECT_EQ(clampedDirection({static_cast<RtsDirection>(9), -5, 5000}),
              (LineDirection{RtsDirection::adapter, 0, maxRtsDelayMs}));
}
