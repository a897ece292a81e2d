// The port's capture of RTU frames: requests as written, replies cut by their length, an
// echo of the request, the line's silence and the next request; the verdicts a frame alone
// gives, a reply to a repeated request late; and the recorder's files.
#include "link/comport.h"
#include "link/frame_capture.h"
#include "link/transport.h"
#include "modbus/modbus.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/qt_files.h"

#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>

#include <deque>

namespace {


// Answers each request it is written with the chunks scripted for it, a chunk due
// `delayMs` after the one before.
struct Chunk {
    int delayMs;
    Bytes bytes;
};

std::deque<std::vector<Chunk>>& script()
{
    static std::deque<std::vector<Chunk>> answers;
    return answers;
}

// Chunks scheduled and not yet delivered.
int& undelivered()
{
    static int count = 0;
    return count;
}

class ScriptedTransport : public SerialTransport {
public:
    bool open(const QString&, int, QString&) override { return open_ = true; }
    void close() override { open_ = false; }
    bool isOpen() const override { return open_; }
    bool writeFrame(const QByteArray&) override
    {
        int at = 0;
        if (!script().empty()) {
            for (const Chunk& chunk : script().front()) {
                at += chunk.delayMs;
                ++undelivered();
                QTimer::singleShot(at, this, [this, bytes = chunk.bytes] {
                    --undelivered();
                    emit bytesArrived(QByteArray(reinterpret_cast<const char*>(bytes.data()),
                                                 static_cast<qsizetype>(bytes.size())));
                });
            }
            script().pop_front();
        }
        return open_;
    }

private:
    bool open_ = false;
};

class PortCapture : public ::testing::Test {
protected:
    void SetUp() override
    {
        port.setTransportFactory([](const QString&) { return std::make_unique<ScriptedTransport>(); });
        port.setPortPaths({{QStringLiteral("COM1"), QStringLiteral("scripted")}});
        setFrameTap(&recorder);
        ASSERT_TRUE(port.open(0, 4800));  // the gap: 7.3 ms
    }
    void TearDown() override
    {
        setFrameTap(nullptr);
        script().clear();
        undelivered() = 0;
    }
    // Writes a request and waits until its scripted answer has come.
    void send(const Bytes& frame)
    {
        port.writeFrame(frame);
        ASSERT_TRUE(QTest::qWaitFor([] { return undelivered() == 0; }, 5000));
    }
    // direction and verdict of every frame: ">", "< accepted", ...
    std::vector<std::string> seen()
    {
        port.close();
        std::vector<std::string> out;
        for (const CapturedFrame& f : recorder.frames())
            out.push_back((f.direction == FrameDirection::sent ? std::string(">") : std::string("<")) +
                          (f.verdict == FrameVerdict::none ? "" : std::string(" ") + verdictName(f.verdict)) + " " +
                          std::to_string(f.bytes.size()));
        return out;
    }

    FrameRecorder recorder;
    TComPort port;
};

const std::vector<uint16_t> words(8, 0x0102);

}  // namespace

TEST_F(PortCapture, FramesAreCutAndJudged)
{
    const Bytes request = readRequestFrame(1, 4, 8);
    const Bytes reply = readReplyFrame(1, words.data(), 8);  // 21 bytes
    const Bytes other = readReplyFrame(2, words.data(), 8);
    script() = {
        {{5, request + reply}},                                                // an echoing adapter
        {{5, Bytes(reply.begin(), reply.begin() + 9)}, {0, Bytes(reply.begin() + 9, reply.end())}},  // in pieces
        {{5, other + reply}},                                                  // another terminal's, then ours
        {{5, Bytes(reply.begin(), reply.begin() + 4)}},                        // cut short: ends with the next request
        {{5, reply}},
    };
    send(request);
    send(request);  // the same again: the one before was not taken in its time
    send(readRequestFrame(1, 12, 8));
    send(readRequestFrame(1, 20, 8));
    send(readRequestFrame(1, 20, 8));
    EXPECT_EQ(seen(), (std::vector<std::string>{"> 8", "< echo 8", "< late 21", "> repeated 8", "< accepted 21",
                                                "> 8", "< foreign 21", "< accepted 21", "> 8", "< damaged 4",
                                                "> repeated 8", "< accepted 21"}));
    const std::vector<CapturedFrame> frames = recorder.frames();
    for (std::size_t i = 1; i < frames.size(); ++i)
        EXPECT_LE(frames[i - 1].timeUs, frames[i].timeUs) << i;
    EXPECT_EQ(frames[6].note, "терминал 2 вместо 1");
}

TEST_F(PortCapture, SilenceEndsAFrameAndAnExceptionIsNamed)
{
    const Bytes reply = readReplyFrame(1, words.data(), 8);
    // Part of a reply, a silence far longer than the gap, then an exception.
    script() = {{{5, Bytes(reply.begin(), reply.begin() + 6)}, {60, exceptionReplyFrame(1, 3, 2)}}};
    send(readRequestFrame(1, 4, 8));
    EXPECT_EQ(seen(), (std::vector<std::string>{"> 8", "< damaged 6", "< 5"}));
    EXPECT_EQ(recorder.frames()[2].note, exceptionText(2));
}

TEST_F(PortCapture, AStrayByteStaysWithItsFrame)
{
    Bytes withStray = readReplyFrame(1, words.data(), 8);
    withStray.push_back(0x00);
    script() = {{{5, withStray}}, {{5, writeEchoFrame(1, 2, 1) + exceptionReplyFrame(1, 16, 4)}}};
    send(readRequestFrame(1, 4, 8));
    const uint16_t command = 0x0115;
    send(writeRequestFrame(1, 2, &command, 1));
    // The stray byte begins no frame: one damaged frame. An exception after an echo: two.
    EXPECT_EQ(seen(), (std::vector<std::string>{"> 8", "< damaged 22", "> 11", "< accepted 8", "< 5"}));
    EXPECT_EQ(recorder.frames()[4].note, exceptionText(4));
}

TEST(FrameRecorder, KeepsTheLastFramesAndWritesEitherFormat)
{
    FrameRecorder recorder(2);
    for (int i = 1; i <= 3; ++i)
        recorder.frame({i, FrameDirection::sent, FrameEncapsulation::rtu, {static_cast<uint8_t>(i)}, FrameVerdict::none, {}});
    ASSERT_EQ(recorder.frames().size(), 2u);
    EXPECT_EQ(recorder.frames()[0].timeUs, 2);
    QTemporaryDir dir;
    QString reason;
    ASSERT_TRUE(recorder.save(dir.filePath(QStringLiteral("c.JSONL")), reason)) << reason.toStdString();
    ASSERT_TRUE(recorder.save(dir.filePath(QStringLiteral("c.pcapng")), reason)) << reason.toStdString();
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("c.JSONL"))).count('\n'), 2);
    EXPECT_EQ(readAll(dir.filePath(QStringLiteral("c.pcapng"))).left(4), QByteArray::fromHex("0A0D0D0A"));
    EXPECT_FALSE(recorder.save(dir.filePath(QStringLiteral("no-such/c.pcapng")), reason));
    EXPECT_FALSE(reason.isEmpty());
    recorder.clear();
    EXPECT_TRUE(recorder.frames().empty());
}
