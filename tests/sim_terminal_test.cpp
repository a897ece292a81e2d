// The simulated terminal's core: requests and replies, commands, faults, pacing, framing.
#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>

#include "modbus/modbus.h"
#include "sim/frame_assembler.h"
#include "sim/sim_terminal.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Takes ints so that shifted and masked values can be listed without casts. The CRC goes low byte
// first, unlike the register values, which go high byte first.
Bytes withCrc(std::initializer_list<int> bytes)
{
    Bytes f;
    for (int b : bytes)
        f.push_back(static_cast<uint8_t>(b));
    const uint16_t crc = crc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// Start and count are split into high and low bytes: 329 = 0x0149 goes out as 01 49. Counts
// outside the protocol's range are passed on as they are, for the refusal cases.
Bytes readRequest(int address, int start, int count)
{
    return withCrc({address, 3, start >> 8, start & 0xFF, count >> 8, count & 0xFF});
}

// Built apart from withCrc because its length varies. The byte count is twice the number of words
// and has one byte to fit in: the longest request here, 124 words, gives 248.
Bytes writeRequest(int address, int start, const std::vector<uint16_t>& words)
{
    Bytes f{static_cast<uint8_t>(address), 16, static_cast<uint8_t>(start >> 8), static_cast<uint8_t>(start),
        static_cast<uint8_t>(words.size() >> 8), static_cast<uint8_t>(words.size()),
        static_cast<uint8_t>(2 * words.size())};
    for (uint16_t w : words) {
        f.push_back(static_cast<uint8_t>(w >> 8));
        f.push_back(static_cast<uint8_t>(w));
    }
    const uint16_t crc = crc16(f.data(), f.size());
    f.push_back(static_cast<uint8_t>(crc & 0xFF));
    f.push_back(static_cast<uint8_t>(crc >> 8));
    return f;
}

// Replies from terminal 1 only. The function comes back with 0x80 set, so a refused read shows
// 0x83 and a refused write 0x90.
Bytes exceptionReply(int function, int code) { return withCrc({1, function | 0x80, code}); }

// All reply bytes in order, whatever the chunks.
Bytes joined(const std::vector<ReplyChunk>& chunks)
{
    // Delays are left out, so a test that cares about timing has to look at the chunks themselves.
    Bytes all;
    for (const ReplyChunk& c : chunks)
        all.insert(all.end(), c.bytes.begin(), c.bytes.end());
    return all;
}

// Image registers 0..325 hold 0x1000 + r, so every register is told apart.
SimTerminal numberedTerminal(SimOptions options = {})
{
    SimTerminal t(options);
    // Holding register a reads as 0x1000 + a - 4: register 4 gives 0x1000 and 324 gives 0x1140. A
    // reply taken from a wrong offset therefore shows at once.
    for (int r = 0; r < imageRegisterCount; ++r)
        t.image().setReg(r, static_cast<uint16_t>(0x1000 + r));
    return t;
}

}  // namespace

TEST(SimTerminal, AnswersRequestsAsTheMasterExpects)
{
    struct Case {
        const char* name;
        Bytes request;
        Bytes reply;  // empty: no reply
        FrameStatus status;
    };
    // Some requests are spelled out with their CRC bytes, so the framing is also checked against
    // fixed values and not just against the helper that builds the others. A silent outcome still
    // sets a status, which tells a foreign address from a bad CRC.
    const Case cases[] = {
        {"first block of a full read", Bytes{0x01, 0x03, 0x00, 0x04, 0x00, 0x08, 0x05, 0xCD},
            withCrc({1, 3, 16, 0x10, 0x00, 0x10, 0x01, 0x10, 0x02, 0x10, 0x03, 0x10, 0x04, 0x10, 0x05, 0x10, 0x06,
                0x10, 0x07}),
            FrameStatus::read},
        {"last block, registers 324..329", Bytes{0x01, 0x03, 0x01, 0x44, 0x00, 0x06, 0x84, 0x21},
            withCrc({1, 3, 12, 0x11, 0x40, 0x11, 0x41, 0x11, 0x42, 0x11, 0x43, 0x11, 0x44, 0x11, 0x45}),
            FrameStatus::read},
        {"registers 0..5: 0 to 3 read as 0", readRequest(1, 0, 6),
            withCrc({1, 3, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0x10, 0x00, 0x10, 0x01}), FrameStatus::read},
        {"read past 329", readRequest(1, 329, 2), exceptionReply(3, 2), FrameStatus::exception},
        {"read of 0 registers", readRequest(1, 4, 0), exceptionReply(3, 3), FrameStatus::exception},
        {"read of 126 registers", readRequest(1, 4, 126), exceptionReply(3, 3), FrameStatus::exception},
        {"read request one byte too long", withCrc({1, 3, 0, 4, 0, 8, 0}), exceptionReply(3, 3),
            FrameStatus::exception},
        {"write of register 329", writeRequest(1, 329, {7}), withCrc({1, 16, 0x01, 0x49, 0, 1}),
            FrameStatus::written},
        {"write past 329", writeRequest(1, 329, {7, 8}), exceptionReply(16, 2), FrameStatus::exception},
        {"write of 124 registers", writeRequest(1, 4, std::vector<uint16_t>(124)), exceptionReply(16, 3),
            FrameStatus::exception},
        {"write whose byte count disagrees", withCrc({1, 16, 0, 4, 0, 2, 2, 0, 1}), exceptionReply(16, 3),
            FrameStatus::exception},
        {"function 6", withCrc({1, 6, 0, 4, 0, 1}), exceptionReply(6, 1), FrameStatus::exception},
        {"function 4", withCrc({1, 4, 0, 4, 0, 1}), exceptionReply(4, 1), FrameStatus::exception},
        {"other address", readRequest(2, 4, 8), {}, FrameStatus::otherAddress},
        {"wrong CRC", Bytes{0x01, 0x03, 0x00, 0x04, 0x00, 0x08, 0x05, 0xCE}, {}, FrameStatus::badCrc},
        {"broadcast read", readRequest(0, 4, 8), {}, FrameStatus::exception},
        {"three bytes", Bytes{1, 3, 0}, {}, FrameStatus::tooShort},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new terminal for each case, so a register written by one cannot change what the next
        // one reads.
        SimTerminal t = numberedTerminal();
        const std::vector<ReplyChunk> chunks = t.handleFrame(c.request);
        EXPECT_EQ(joined(chunks), c.reply);
        // Without faults a reply is a single chunk, and silence is an empty list rather than a
        // chunk without bytes.
        EXPECT_EQ(chunks.size(), c.reply.empty() ? 0u : 1u);
        EXPECT_EQ(t.lastResult().status, c.status);
        // The flag may be set only together with the status written; a refused or ignored frame
        // must not report a changed image.
        EXPECT_FALSE(t.lastResult().imageWritten && c.status != FrameStatus::written);
    }
}

TEST(SimTerminal, WritesReachTheImageAndOnlyItsRegisters)
{
    SimTerminal t;
    // Registers 0..5: 0, 1, 3 dropped, 2 a command (none: code 0), 4 and 5 image registers 0 and 1.
    t.handleFrame(writeRequest(1, 0, {0xAAAA, 0xBBBB, 0x0000, 0xCCCC, 0x1234, 0x5678}));
    EXPECT_TRUE(t.lastResult().imageWritten);
    EXPECT_EQ(t.image().reg(0), 0x1234);
    EXPECT_EQ(t.image().reg(1), 0x5678);
    // Registers 0 to 3 accept a write and still read as 0, so a master cannot check such a write
    // by reading back.
    for (int a : {0, 1, 2, 3})
        EXPECT_EQ(t.holdingRegister(a), 0) << a;

    // A broadcast write is executed without a reply.
    EXPECT_TRUE(t.handleFrame(writeRequest(0, 329, {0xBEEF})).empty());
    // Holding register 329 is image register 325, the last one.
    EXPECT_EQ(t.image().reg(325), 0xBEEF);
    EXPECT_TRUE(t.lastResult().broadcast);

    // A refused write changes nothing.
    t.handleFrame(writeRequest(1, 328, {1, 2, 3}));
    // The range is checked before anything is stored: registers 328 and 329 exist, but the request
    // also reaches 330, so neither of them changes.
    EXPECT_EQ(t.image().reg(324), 0);
    EXPECT_EQ(t.image().reg(325), 0xBEEF);

    // Writes at another address are not ours.
    t.handleFrame(writeRequest(7, 4, {0x1111}));
    EXPECT_EQ(t.image().reg(0), 0x1234);
}

TEST(SimTerminal, CommandWordsAreRecordedAndDriveTheRunningState)
{
    SimTerminal t;
    // "Пуск Таймера (21)" on the first timer as the master sends it, with the reply it expects.
    const Bytes startTimer1{0x01, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0x00, 0x15, 0x66, 0x7D};
    // The reply to a write repeats the start and the count, not the values.
    EXPECT_EQ(joined(t.handleFrame(startTimer1)), (Bytes{0x01, 0x10, 0x00, 0x02, 0x00, 0x01, 0xA0, 0x09}));
    EXPECT_TRUE(t.isRunning(ekTimer, 0));

    // index counts from 0, while N in the command counts from 1.
    struct Step {
        uint16_t word;
        ElementKind kind;
        int index;
        bool running;
    };
    // The steps run on one terminal and build on each other. 0x1701 has 0x17 = 23 in its high byte
    // and 1 in its low byte, so it starts input N = 24 at index 23.
    const Step steps[] = {
        {0x0001, ekInput, 0, true},      // 01, N = 1
        {0x1701, ekInput, 23, true},     // 01, N = 24
        {0x0F0B, ekOutput, 15, true},    // 11, N = 16
        {0x0215, ekTimer, 2, true},      // 21, N = 3
        {0x071F, ekCounter, 7, true},    // 31, N = 8
        {0x0002, ekInput, 0, false},     // 02 stops input 1 only
        {0x1701, ekInput, 23, true},
        {0x0216, ekTimer, 2, false},     // 22
        {0x0F0C, ekOutput, 15, false},   // 12
        {0x081F, ekCounter, 7, true},    // counter N = 9 does not exist: nothing changes
        {0x0032, ekCounter, 7, true},    // code 50: recorded only
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.word);
        t.handleFrame(writeRequest(1, commandRegister, {s.word}));
        EXPECT_EQ(t.isRunning(s.kind, s.index), s.running);
        // Every command is recorded, even one that changes no state, with its code, N and the
        // number of the transaction that brought it.
        EXPECT_EQ(t.commands().back(), (ExecutedCommand{static_cast<uint8_t>(s.word & 0xFF), (s.word >> 8) + 1,
                                           t.transactionCount()}));
    }
    // The 1 is the timer start sent before the table.
    EXPECT_EQ(t.commands().size(), 1 + std::size(steps));
    // What is left after the steps: input 24, counter 8 and timer 1 from before the table. Input
    // 1, output 16 and timer 3 were stopped again.
    EXPECT_EQ(t.runningText(), "running: inputs 24; timers 1; counters 8");

    // Code 91 stops everything at once, whichever kind is running.
    t.handleFrame(writeRequest(1, commandRegister, {0x005B}));  // 91
    EXPECT_EQ(t.runningText(), "running: none");
    EXPECT_EQ(t.commands().back().code, 91);
    EXPECT_FALSE(t.lastResult().imageWritten);
    EXPECT_EQ(t.lastResult().commandsExecuted, 1);

    // A refused or foreign command write executes nothing.
    const std::size_t before = t.commands().size();
    // 124 registers are one more than a write may carry, so the whole request is refused, although
    // its first word alone would start input 1.
    t.handleFrame(writeRequest(1, commandRegister, std::vector<uint16_t>(124, 0x0001)));
    t.handleFrame(writeRequest(9, commandRegister, {0x0001}));
    EXPECT_EQ(t.commands().size(), before);
    EXPECT_FALSE(t.isRunning(ekInput, 0));
}

TEST(SimTerminal, EachFaultHitsOnlyItsTransaction)
{
    const Bytes request = readRequest(1, 4, 8);
    // Taken from a terminal without faults, this is the reference that every check below compares
    // with.
    const Bytes normal = joined(numberedTerminal().handleFrame(request));
    ASSERT_EQ(normal.size(), 21u);

    struct Case {
        const char* name;
        // A pointer to the member, so one loop can set any of the rules without a branch for each.
        FaultRule SimOptions::*rule;
        // Checks the faulty reply of transaction 2.
        std::function<void(const std::vector<ReplyChunk>&, const SimOptions&)> check;
    };
    // The names must match what the terminal reports in faults, since the loop below compares
    // them. In a list of chunks a delay counts from the chunk before it, and the first one from
    // the request.
    const Case cases[] = {
        {"no-reply", &SimOptions::noReply, [](const auto& chunks, const auto&) { EXPECT_TRUE(chunks.empty()); }},
        {"hang-up", &SimOptions::hangUp, [](const auto& chunks, const auto&) { EXPECT_TRUE(chunks.empty()); }},
        {"bad-crc", &SimOptions::badCrc,
            [&](const auto& chunks, const auto&) {
                const Bytes b = joined(chunks);
                ASSERT_EQ(b.size(), normal.size());
                // Only the two CRC bytes may differ; the damage must not reach the data.
                EXPECT_TRUE(std::equal(b.begin(), b.end() - 2, normal.begin()));
                EXPECT_NE(crc16(b.data(), b.size()), 0);
            }},
        {"truncate", &SimOptions::truncate,
            [&](const auto& chunks, const auto&) {
                EXPECT_EQ(joined(chunks), Bytes(normal.begin(), normal.begin() + 10));
            }},
        {"extra-byte", &SimOptions::extraByte,
            [&](const auto& chunks, const auto&) {
                Bytes expected = normal;
                expected.push_back(0);
                EXPECT_EQ(joined(chunks), expected);
            }},
        {"split", &SimOptions::split,
            [&](const auto& chunks, const auto& o) {
                ASSERT_EQ(chunks.size(), 2u);
                EXPECT_EQ(joined(chunks), normal);
                EXPECT_EQ(chunks[0].delayMs, o.turnaroundMs);
                // Just the gap, not the turnaround plus the gap, because it counts from the first
                // piece.
                EXPECT_EQ(chunks[1].delayMs, o.splitGapMs);
            }},
        {"late", &SimOptions::late,
            [&](const auto& chunks, const auto& o) {
                ASSERT_EQ(chunks.size(), 1u);
                EXPECT_EQ(chunks[0].bytes, normal);
                // The lateness is added to the turnaround and does not replace it.
                EXPECT_EQ(chunks[0].delayMs, o.turnaroundMs + o.lateMs);
            }},
        {"exception", &SimOptions::exception,
            [&](const auto& chunks, const auto& o) { EXPECT_EQ(joined(chunks), exceptionReply(3, o.exceptionCode)); }},
        {"duplicate", &SimOptions::duplicate,
            [&](const auto& chunks, const auto& o) {
                ASSERT_EQ(chunks.size(), 2u);
                EXPECT_EQ(chunks[0], (ReplyChunk{o.turnaroundMs, normal}));
                EXPECT_EQ(chunks[1], (ReplyChunk{o.duplicateGapMs, normal}));
            }},
        {"ignore", &SimOptions::ignore, [](const auto& chunks, const auto&) { EXPECT_TRUE(chunks.empty()); }},
        {"other-address", &SimOptions::otherAddress,
            [&](const auto& chunks, const auto&) {
                const Bytes b = joined(chunks);
                ASSERT_EQ(b.size(), normal.size());
                // The CRC fits the changed address, as the check on 0 below shows, so a master can
                // notice this fault only by comparing the address.
                EXPECT_EQ(b[0], 2);
                EXPECT_TRUE(std::equal(b.begin() + 1, b.end() - 2, normal.begin() + 1));
                EXPECT_EQ(crc16(b.data(), b.size()), 0);
            }},
        {"echo", &SimOptions::echo,
            [&](const auto& chunks, const auto& o) {
                // The echo comes at once, before the turnaround, which is then counted for the
                // reply alone.
                EXPECT_EQ(chunks, (std::vector<ReplyChunk>{{0, request}, {o.turnaroundMs, normal}}));
            }},
        {"bad-echo", &SimOptions::badEcho,
            [&](const auto& chunks, const auto& o) {
                Bytes echo = request;
                // A single flipped bit in the last byte makes the echo differ from the request
                // while its length stays the same.
                echo.back() ^= 0x01;
                EXPECT_EQ(chunks, (std::vector<ReplyChunk>{{0, echo}, {o.turnaroundMs, normal}}));
            }},
        {"wrong-speed", &SimOptions::wrongSpeed,
            [&](const auto& chunks, const auto&) {
                const Bytes b = joined(chunks);
                // Half the length, rounded up: 21 bytes arrive as 11.
                EXPECT_EQ(b.size(), (normal.size() + 1) / 2);
                EXPECT_GE(b[0], 0xF0);  // no terminal number
                EXPECT_NE(crc16(b.data(), b.size()), 0);
            }},
        {"lost-head", &SimOptions::lostHead,
            [&](const auto& chunks, const auto&) { EXPECT_EQ(joined(chunks), Bytes(normal.begin() + 2, normal.end())); }},
        {"other-master", &SimOptions::otherMaster,
            [&](const auto& chunks, const auto& o) {
                // A foreign request, a read of two registers from terminal 200, stands ahead of
                // the normal reply, which itself is unchanged.
                EXPECT_EQ(chunks, (std::vector<ReplyChunk>{{0, readRequest(200, 0, 2)}, {o.turnaroundMs, normal}}));
            }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SimOptions o;
        // The times all differ from one another, so a fault that used the setting of another would
        // be caught.
        o.splitGapMs = 40;
        o.lateMs = 300;
        o.duplicateGapMs = 70;
        o.exceptionCode = 6;
        (o.*c.rule).transactions = {2};
        SimTerminal t = numberedTerminal(o);
        // Transactions count from 1. The first and third must be clean, which shows that a fault
        // neither starts early nor leaves anything behind.
        for (long n = 1; n <= 3; ++n) {
            const std::vector<ReplyChunk> chunks = t.handleFrame(request);
            if (n == 2) {
                c.check(chunks, o);
                EXPECT_EQ(t.lastResult().faults, std::vector<std::string>{c.name});
            } else {
                EXPECT_EQ(chunks, (std::vector<ReplyChunk>{{o.turnaroundMs, normal}}));
                EXPECT_TRUE(t.lastResult().faults.empty());
            }
        }
    }
}

// The adapter's latency holds every piece back to the next multiple of it after the
// request; the echo of a request without reply comes all the same.
TEST(SimTerminal, LatencyAndEchoOfTheLine)
{
    const Bytes request = readRequest(1, 4, 8);
    SimOptions o;
    o.latencyMs = 16;
    o.turnaroundMs = 5;
    o.split.transactions = {2};
    // The second piece is due at 5 + 20 = 25 ms and is held to the tick at 32. Its delay is 16,
    // the distance from the first piece at 16, not 32.
    o.splitGapMs = 20;
    o.echo.transactions = {3};
    o.noReply.transactions = {3};
    SimTerminal t = numberedTerminal(o);
    const std::vector<ReplyChunk> first = t.handleFrame(request);
    ASSERT_EQ(first.size(), 1u);
    EXPECT_EQ(first[0].delayMs, 16);  // 5 ms turnaround, held to the first tick
    const Bytes normal = first[0].bytes;
    // Split at 5 and 25 ms: handed over at 16 and 32.
    EXPECT_EQ(t.handleFrame(request), (std::vector<ReplyChunk>{{16, Bytes(normal.begin(), normal.begin() + 10)},
                                                                {16, Bytes(normal.begin() + 10, normal.end())}}));
    // The echo is due at once, yet it too waits for the first tick.
    EXPECT_EQ(t.handleFrame(request), (std::vector<ReplyChunk>{{16, request}}));
    // The names come in a fixed order that does not follow the order in which the options were
    // set.
    EXPECT_EQ(t.lastResult().faults, (std::vector<std::string>{"no-reply", "echo"}));
}

TEST(SimTerminal, AnIgnoredCommandIsNotExecutedAndAPacedCopyTakesItsWireTime)
{
    SimOptions o;
    o.ignore.transactions = {2};
    SimTerminal t = numberedTerminal(o);
    // Command 21 with N = 1, used because an execution leaves a trace in commands().
    const Bytes start = writeRequest(1, commandRegister, {0x0015});
    EXPECT_FALSE(t.handleFrame(start).empty());
    EXPECT_TRUE(t.handleFrame(start).empty());
    EXPECT_EQ(t.commands().size(), 1u);
    // An ignored request still counts as a transaction, so the numbers in a rule follow the frames
    // sent and not those answered.
    EXPECT_EQ(t.transactionCount(), 2);
    // The adapter still echoes a request the terminal ignores.
    SimOptions echoing;
    echoing.ignore.transactions = {1};
    echoing.echo.transactions = {1};
    SimTerminal e = numberedTerminal(echoing);
    EXPECT_EQ(e.handleFrame(start), (std::vector<ReplyChunk>{{0, start}}));
    EXPECT_TRUE(e.commands().empty());

    SimOptions paced;
    paced.pace = true;
    paced.baud = 9600;
    paced.duplicate.transactions = {1};
    paced.duplicateGapMs = 10;
    SimTerminal d = numberedTerminal(paced);
    const std::vector<ReplyChunk> chunks = d.handleFrame(readRequest(1, 4, 8));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[1].bytes, chunks[0].bytes);
    // 21 bytes at 9600 baud take 21.9 ms: the copy is due 10 ms after the first ended.
    EXPECT_EQ(chunks[1].delayMs, 32);
}

TEST(SimTerminal, PreviousReplyAnswersTheRequestBefore)
{
    SimOptions o;
    // Two transactions in a row, to tell the reply last sent from the reply last due.
    o.previousReply.transactions = {2, 3};
    SimTerminal t = numberedTerminal(o);
    SimTerminal reference = numberedTerminal();
    const Bytes first = readRequest(1, 4, 8);
    const Bytes second = readRequest(1, 12, 8);
    const Bytes third = readRequest(1, 20, 4);
    const Bytes fourth = readRequest(1, 28, 2);
    EXPECT_EQ(joined(t.handleFrame(first)), joined(reference.handleFrame(first)));
    EXPECT_EQ(joined(t.handleFrame(second)), joined(reference.handleFrame(first)));
    EXPECT_EQ(t.lastResult().faults, std::vector<std::string>{"previous-reply"});
    // The third request gets the second one's own reply, although the second was answered with the
    // first's. What is kept is therefore the proper reply, not the bytes that went out.
    EXPECT_EQ(joined(t.handleFrame(third)), joined(reference.handleFrame(second)));
    // With the fault over, the fourth request is answered normally again, with nothing left over
    // from the third.
    EXPECT_EQ(joined(t.handleFrame(fourth)), joined(reference.handleFrame(fourth)));
}

TEST(SimTerminal, BadStoreAcknowledgesAWriteButKeepsOtherValues)
{
    SimOptions o;
    o.badStore.transactions = {2};
    SimTerminal t(o);
    SimTerminal reference;
    const std::vector<uint16_t> words = {0x1234, 0x0000, 0xFFFF};
    for (long n = 1; n <= 3; ++n) {
        SCOPED_TRACE(n);
        // The starts are 14, 18 and 22 with three words each, so the writes do not overlap and
        // each can be checked by itself.
        const Bytes request = writeRequest(1, 10 + 4 * static_cast<int>(n), words);
        // The acknowledgement is the one a good write gets.
        EXPECT_EQ(joined(t.handleFrame(request)), joined(reference.handleFrame(request)));
        // The reply gives nothing away, but the terminal still names the fault in its own result.
        EXPECT_EQ(t.lastResult().faults.empty(), n != 2);
        for (std::size_t j = 0; j < words.size(); ++j) {
            const int a = 10 + 4 * static_cast<int>(n) + static_cast<int>(j);
            // The faulty write stores each word with all its bits inverted: 0x1234 becomes 0xEDCB,
            // 0x0000 becomes 0xFFFF and 0xFFFF becomes 0x0000. No word can therefore match by
            // chance.
            EXPECT_EQ(t.holdingRegister(a), n == 2 ? static_cast<uint16_t>(~words[j]) : words[j]) << a;
        }
    }
    // Commands are executed as sent.
    o.badStore.transactions = {1};
    SimTerminal commands(o);
    commands.handleFrame(writeRequest(1, 2, {0x0115}));
    ASSERT_EQ(commands.commands().size(), 1u);
    EXPECT_EQ(commands.commands()[0].code, 0x15);
}

TEST(SimTerminal, FaultsFollowTheSeedAndSpareBroadcasts)
{
    // Marks each of 200 requests as lost or answered, so that the runs of two seeds can be
    // compared as strings.
    const auto pattern = [](uint32_t seed) {
        SimOptions o;
        o.seed = seed;
        o.noReply.probability = 0.3;
        SimTerminal t(o);
        std::string hits;
        for (int n = 0; n < 200; ++n)
            hits += t.handleFrame(readRequest(1, 4, 1)).empty() ? 'x' : '.';
        return hits;
    };
    const std::string first = pattern(7);
    EXPECT_EQ(pattern(7), first);
    EXPECT_NE(pattern(8), first);
    const auto hits = std::count(first.begin(), first.end(), 'x');
    // 200 requests at 0.3 make 60 losses on average. The bounds are wide because the count depends
    // on the seed, and they only rule out a probability that is far off.
    EXPECT_GT(hits, 30);
    EXPECT_LT(hits, 90);

    // An exception fault refuses the request: the write is not executed.
    SimOptions o;
    o.exception.probability = 1.0;
    SimTerminal t(o);
    // The refusal takes the place of the execution; code 4 is what the options give when none is
    // set.
    EXPECT_EQ(joined(t.handleFrame(writeRequest(1, 4, {0x4444}))), exceptionReply(16, 4));
    EXPECT_EQ(t.image().reg(0), 0);
    // ... but a broadcast carries no reply to spoil and is executed.
    EXPECT_TRUE(t.handleFrame(writeRequest(0, 4, {0x4444})).empty());
    // Even a probability of 1 leaves a broadcast alone, so its write reaches the image.
    EXPECT_EQ(t.image().reg(0), 0x4444);
}

TEST(SimTerminal, PacingDelaysRepliesByTheirWireTime)
{
    struct Case {
        int baud;
        bool pace;
        int turnaround;
        int registers;
    };
    for (const Case c : {Case{9600, true, 5, 8}, Case{4800, true, 0, 125}, Case{115200, true, 5, 1},
             Case{9600, false, 5, 8}, Case{9600, false, 0, 8}}) {
        SCOPED_TRACE(std::to_string(c.baud) + (c.pace ? " paced " : " ") + std::to_string(c.registers));
        SimOptions o;
        o.baud = c.baud;
        o.pace = c.pace;
        o.turnaroundMs = c.turnaround;
        SimTerminal t(o);
        const auto chunks = t.handleFrame(readRequest(1, 4, c.registers));
        ASSERT_EQ(chunks.size(), 1u);
        // The wire time covers the 8 bytes of the request as well as the 5 + 2n of the reply.
        // Eight registers at 9600 baud make 29 bytes or 30.2 ms; with 5 ms of turnaround that is
        // 35.2, so 36 is expected.
        const double wireMs = c.pace ? (8 + 5 + 2 * c.registers) * 10 * 1000.0 / c.baud : 0;
        // The small subtraction keeps a sum that is whole except for a rounding error from being
        // raised by another millisecond.
        EXPECT_EQ(chunks[0].delayMs, static_cast<int>(std::ceil(c.turnaround + wireMs - 1e-9)));
    }
}

TEST(FrameAssembler, CutsFramesBySilenceAndByLength)
{
    const Bytes read = readRequest(1, 4, 8);
    const Bytes write = writeRequest(1, 4, {1, 2, 3});
    const Bytes other = withCrc({1, 0x2B, 0x0E, 1, 0});  // length not fixed by its function

    // One assembler serves all the steps below, so their times, in microseconds, have to rise from
    // step to step.
    FrameAssembler a(9600);
    // 3.5 * 11 bits at 9600 baud are 4010.4 microseconds, rounded up.
    EXPECT_EQ(a.silenceUs(), 4011);  // 3.5 characters of 11 bits
    // 115200 baud would give about 334 microseconds; for speeds above 19200 Modbus uses a fixed
    // 1750 instead.
    EXPECT_EQ(FrameAssembler(115200).silenceUs(), 1750);

    // Back to back in one piece: cut by length.
    Bytes stream = read;
    stream.insert(stream.end(), write.begin(), write.end());
    stream.insert(stream.end(), read.begin(), read.end());
    // A read request has a fixed length, and a write carries its byte count, so all three can be
    // cut without any silence between them.
    EXPECT_EQ(a.feed(stream, 1000), (std::vector<Bytes>{read, write, read}));
    EXPECT_FALSE(a.pending());

    // A write in two pieces within the silence: one frame when complete.
    EXPECT_TRUE(a.feed(Bytes(write.begin(), write.begin() + 5), 2000).empty());
    // The first five bytes end before the byte count, so the length is not known yet. The rest
    // comes 2000 microseconds later, less than the 4011 that would end the frame.
    EXPECT_EQ(a.feed(Bytes(write.begin() + 5, write.end()), 4000), (std::vector<Bytes>{write}));

    // An unknown function ends only by silence.
    EXPECT_TRUE(a.feed(other, 10000).empty());
    EXPECT_EQ(a.deadlineUs(), 10000 + 4011);
    // The silence has to be complete: one microsecond short of the deadline the bytes are still
    // held back.
    EXPECT_TRUE(a.poll(10000 + 4010).empty());
    EXPECT_EQ(a.poll(10000 + 4011), other);
    // -1 means that nothing is waiting, so there is no time to wake for.
    EXPECT_EQ(a.deadlineUs(), -1);

    // A silence inside a frame ends it there; the rest starts a new frame.
    EXPECT_TRUE(a.feed(Bytes(read.begin(), read.begin() + 3), 20000).empty());
    // The gap of 10000 microseconds is noticed by feed itself, without a poll in between. The
    // three old bytes come out as a frame of their own, ahead of the complete one, and are not
    // joined to it.
    EXPECT_EQ(a.feed(read, 30000), (std::vector<Bytes>{Bytes(read.begin(), read.begin() + 3), read}));
}
