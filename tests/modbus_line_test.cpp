// What the bytes of a line tell: the echo of an adapter and the diagnosis of a failed transfer.
#include "modbus/line_diagnosis.h"
#include "modbus/line_echo.h"

#include <gtest/gtest.h>

#include "tests/support/frame_bytes.h"

#include <string>
#include <vector>

namespace {

// The first n bytes, or all of them when there are fewer; the clamp keeps the end iterator within
// the vector.
Bytes head(const Bytes& b, std::size_t n)
{
    return Bytes(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(std::min(n, b.size())));
}

// The bytes from index from on. A start beyond the end gives an empty result instead of an invalid
// iterator.
Bytes tail(const Bytes& b, std::size_t from)
{
    return Bytes(b.begin() + static_cast<std::ptrdiff_t>(std::min(from, b.size())), b.end());
}

// The sixteen bytes run from 0x01 to 0x10 without repeats, so a shifted or cut frame cannot pass
// for the whole one. The frames below are built from these words: the read request has 8 bytes,
// its reply 5 + 16 = 21, the write request 9 + 16 = 25 and its reply 8.
const uint16_t words[8] = {0x0102, 0x0304, 0x0506, 0x0708, 0x090A, 0x0B0C, 0x0D0E, 0x0F10};
const Bytes readRequest = readRequestFrame(1, 4, 8);
const ExpectedReply readExpected = expectedRead(1, 4, 8);
const Bytes readReply = readReplyFrame(1, words, 8);
const Bytes writeRequest = writeRequestFrame(1, 12, words, 8);
const ExpectedReply writeExpected = expectedWrite(1, 12, 8);
// Its first six bytes equal those of writeRequest: address, function, start and count. They part
// at the seventh, where the request has its byte count and the reply its CRC. The echo check must
// therefore not take a matching beginning for an echo.
const Bytes writeReply = writeEchoFrame(1, 12, 8);

}  // namespace

TEST(AdapterEcho, TableOfHeardBytes)
{
    struct Case {
        const char* name;
        Bytes request, heard;
        EchoMode mode;
        EchoState state;
        // The bytes recognised as echo: the whole request when removed, the part heard so far when
        // partial, and 0 for none or damaged.
        std::size_t echoBytes;
    };
    // What differs between the modes is bytes that do not match the request. Automatic takes them
    // for a reply without echo, always calls the echo damaged, and never does not compare at all.
    // Bytes that match but stop early are partial in both comparing modes, since the rest may
    // still come. The damaged echo differs from the request in its fourth byte alone, 05 for 04.
    const Case cases[] = {
        {"echo and reply, automatic", readRequest, readRequest + readReply, EchoMode::automatic, EchoState::removed, 8},
        {"echo and reply, always", readRequest, readRequest + readReply, EchoMode::always, EchoState::removed, 8},
        {"echo alone is removed too", readRequest, readRequest, EchoMode::automatic, EchoState::removed, 8},
        {"half an echo so far", readRequest, head(readRequest, 4), EchoMode::always, EchoState::partial, 4},
        {"half an echo, automatic", readRequest, head(readRequest, 4), EchoMode::automatic, EchoState::partial, 4},
        {"reply without echo, automatic", readRequest, readReply, EchoMode::automatic, EchoState::none, 0},
        {"reply without echo, always", readRequest, readReply, EchoMode::always, EchoState::damaged, 0},
        {"damaged echo, always", readRequest, Bytes{0x01, 0x03, 0x00, 0x05} + tail(readRequest, 4) + readReply,
         EchoMode::always, EchoState::damaged, 0},
        {"echo never looked for", readRequest, readRequest + readReply, EchoMode::never, EchoState::none, 0},
        {"a write's reply begins like its request", writeRequest, writeReply, EchoMode::automatic, EchoState::none, 0},
        {"a write's echo", writeRequest, writeRequest + writeReply, EchoMode::automatic, EchoState::removed,
         writeRequest.size()},
    };
    for (const Case& c : cases) {
        const EchoCheck check = checkEcho(c.request, c.heard, c.mode);
        EXPECT_EQ(check.state, c.state) << c.name;
        EXPECT_EQ(check.echoBytes, c.echoBytes) << c.name;
    }
}

TEST(AdapterEcho, ExpectedLengthCountsTheEcho)
{
    struct Case {
        const char* name;
        Bytes request, heard;
        ExpectedReply expected;
        EchoMode mode;
        // The total to wait for, echo included, or 0 while it cannot be told.
        int length;
    };
    // Its first two bytes are 01 83, which is all that is needed to expect five bytes instead of
    // 21.
    const Bytes exception = exceptionReplyFrame(1, functionReadHolding, 2);
    // Once the echo is complete, its length is added to that of the reply: 8 + 21 = 29 for the
    // read, 25 + 8 = 33 for the write. A partial echo gives 0 although its 01 03 looks like the
    // start of a read reply; taking it as one would end the wait at 21 bytes. With never, those
    // same two bytes are indeed judged as the reply and give 21.
    const Case cases[] = {
        {"echo and the reply's first two bytes", readRequest, readRequest + head(readReply, 2), readExpected,
         EchoMode::automatic, 8 + 21},
        {"echo and an exception's first two bytes", readRequest, readRequest + head(exception, 2), readExpected,
         EchoMode::always, 8 + 5},
        {"the echo alone: not yet known", readRequest, readRequest, readExpected, EchoMode::always, 0},
        {"part of the echo: not yet known", readRequest, head(readRequest, 5), readExpected, EchoMode::automatic, 0},
        {"no echo", readRequest, head(readReply, 3), readExpected, EchoMode::automatic, 21},
        {"no echo where one must be", readRequest, head(readReply, 3), readExpected, EchoMode::always, 0},
        {"a write's echo", writeRequest, writeRequest + head(writeReply, 2), writeExpected, EchoMode::automatic,
         static_cast<int>(writeRequest.size()) + 8},
        {"a write's reply without echo", writeRequest, writeReply, writeExpected, EchoMode::automatic, 8},
        {"never: the bytes are the reply", readRequest, readRequest, readExpected, EchoMode::never, 21},
    };
    for (const Case& c : cases)
        EXPECT_EQ(expectedLengthWithEcho(c.request, c.heard, c.expected, c.mode), c.length) << c.name;
}

TEST(AdapterEcho, ReplyBehindTheEcho)
{
    struct Case {
        const char* name;
        Bytes heard;
        EchoMode mode;
        Bytes reply;
        bool removed, damaged;
    };
    // Unless an echo is removed, the reply is what was heard, unchanged, even where damaged is
    // set. Half an echo splits the modes: checkEcho calls it partial in both, but here, with no
    // more bytes to wait for, always reports damage and automatic passes the bytes on as the
    // reply. An echo alone leaves an empty reply, and that is not damage.
    const Case cases[] = {
        {"echo removed", readRequest + readReply, EchoMode::automatic, readReply, true, false},
        {"no echo", readReply, EchoMode::automatic, readReply, false, false},
        {"no echo where one must be", readReply, EchoMode::always, readReply, false, true},
        {"half an echo where one must be", head(readRequest, 5), EchoMode::always, head(readRequest, 5), false, true},
        {"half an echo, automatic: the bytes stand", head(readRequest, 5), EchoMode::automatic, head(readRequest, 5),
         false, false},
        {"the echo alone", readRequest, EchoMode::always, {}, true, false},
        {"never: the echo stays", readRequest + readReply, EchoMode::never, readRequest + readReply, false, false},
    };
    for (const Case& c : cases) {
        const HeardReply r = replyBehindEcho(readRequest, c.heard, c.mode);
        EXPECT_EQ(r.reply, c.reply) << c.name;
        EXPECT_EQ(r.echoRemoved, c.removed) << c.name;
        EXPECT_EQ(r.damaged, c.damaged) << c.name;
    }
}

TEST(LineDiagnosisTest, TableOfWhatArrived)
{
    // A whole request frame addressed to terminal 7. A terminal's reply to our own request would
    // carry number 1.
    const Bytes otherMasterRequest = readRequestFrame(7, 100, 2);
    const Bytes otherTerminalReply = readReplyFrame(2, words, 8);
    const Bytes exception = exceptionReplyFrame(1, functionReadHolding, 2);
    Bytes badCrc = readReply;
    // Inverting the last byte spoils the CRC and leaves the length and all fields as they were.
    badCrc.back() ^= 0xFF;
    const Bytes wrongSpeed = {0xF0, 0x80, 0xFE, 0x00, 0xF8, 0x80, 0xE0, 0xFF, 0x00, 0x80};
    struct Case {
        const char* name;
        Bytes request;
        ExpectedReply expected;
        // One entry for each attempt, in order; an empty entry is an attempt that stayed silent.
        std::vector<Bytes> tries;
        EchoMode echo;
        LineCause cause;
        int count;        // bytes (noFrame), missing bytes (lostHead), else tries
        const char* says; // part of the text
    };
    // For noFrame the bytes of all attempts are added up, 10 + 10 + 0 + 3 = 23, and an echo is not
    // counted: the eight bytes in front of the noise leave 10. For lostHead the count is the bytes
    // missing in front. Otherwise it is all attempts, also those that showed something else: two
    // refusals among four tries give 4. One telling attempt is enough, so a refusal wins over
    // silence and noise, and a request from another master wins over the good reply behind it.
    const Case cases[] = {
        {"silence", readRequest, readExpected, {{}, {}, {}, {}}, EchoMode::automatic, LineCause::nothing, 4,
         "за 4 попытки не пришло ни байта"},
        {"only our own request came back", readRequest, readExpected,
         {readRequest, readRequest, readRequest, readRequest}, EchoMode::automatic, LineCause::echoOnly, 4, "эхо"},
        {"bytes that form no frame", readRequest, readExpected, {wrongSpeed, wrongSpeed, {}, head(wrongSpeed, 3)},
         EchoMode::automatic, LineCause::noFrame, 23, "пришло 23 байта, но ни одного кадра на скорости 9600"},
        {"bytes that form no frame behind the echo", readRequest, readExpected, {readRequest + wrongSpeed},
         EchoMode::always, LineCause::noFrame, 10, "пришло 10 байт, но ни одного кадра"},
        {"a read reply missing its first two bytes", readRequest, readExpected, {tail(readReply, 2)},
         EchoMode::automatic, LineCause::lostHead, 2, "без первых байтов (2)"},
        {"a write reply missing its first byte", writeRequest, writeExpected, {tail(writeReply, 1)},
         EchoMode::automatic, LineCause::lostHead, 1, "RTS"},
        {"an exception missing its terminal number", readRequest, readExpected, {tail(exception, 1)},
         EchoMode::automatic, LineCause::lostHead, 1, "без первых байтов (1)"},
        {"another master's request", readRequest, readExpected, {otherMasterRequest + readReply, {}},
         EchoMode::automatic, LineCause::otherMaster, 2, "другого ведущего (к терминалу 7)"},
        {"another terminal answered", readRequest, readExpected, {otherTerminalReply, otherTerminalReply},
         EchoMode::automatic, LineCause::otherTerminal, 2, "ответил терминал 2 вместо 1"},
        {"the terminal refused", readRequest, readExpected, {exception, {}, exception, {}},
         EchoMode::automatic, LineCause::exception, 4, "терминал отказал: исключение 2, недопустимый адрес данных"},
        {"the gateway's terminal did not answer", readRequest, readExpected,
         {exceptionReplyFrame(1, functionReadHolding, exceptionGatewayTarget)}, EchoMode::automatic,
         LineCause::exception, 1, "шлюз: терминал 1 не ответил"},
        {"a refusal behind the echo", readRequest, readExpected, {readRequest + exception}, EchoMode::automatic,
         LineCause::exception, 1, "исключение 2"},
        {"a damaged reply", readRequest, readExpected, {badCrc, head(readReply, 10)}, EchoMode::automatic,
         LineCause::damaged, 2, "искажены (2 попытки)"},
        {"a reply to another request", readRequest, readExpected, {readReplyFrame(1, words, 4)},
         EchoMode::automatic, LineCause::foreign, 1, "таймаут"},
        {"an echo the setting says never comes", readRequest, readExpected, {readRequest + readReply},
         EchoMode::never, LineCause::echoKept, 1, "выберите «авто»"},
        {"no echo where the setting wants one", readRequest, readExpected, {readReply}, EchoMode::always,
         LineCause::echoMissing, 1, "без эха"},
        {"the refusal outweighs silence and noise", readRequest, readExpected, {{}, wrongSpeed, exception},
         EchoMode::automatic, LineCause::exception, 3, "исключение 2"},
    };
    for (const Case& c : cases) {
        // The 9600 is the line speed, which the noFrame text names.
        const LineDiagnosis d = diagnoseLine({c.request, c.expected, c.tries, 9600, c.echo});
        EXPECT_EQ(d.cause, c.cause) << c.name;
        EXPECT_EQ(d.count, c.count) << c.name;
        // A part of the text is looked for, so the advice around it can be reworded without
        // touching the table.
        EXPECT_NE(d.text.find(c.says), std::string::npos) << c.name << ": " << d.text;
        // rfind from position 0 can match at the very start alone, so this checks that the text
        // begins with the word for "cause". The next check keeps it to one line.
        EXPECT_EQ(d.text.rfind("Причина: ", 0), 0u) << c.name;
        EXPECT_EQ(d.text.find('\n'), std::string::npos) << c.name;
    }
}

TEST(LineDiagnosisTest, RefusalGivesNoCableAdvice)
{
    const LineDiagnosis d =
        diagnoseLine({readRequest, readExpected, {exceptionReplyFrame(1, functionReadHolding, 4)}, 9600,
                      EchoMode::automatic});
    // The code is handed over as a number too, so a caller need not take it out of the text.
    EXPECT_EQ(d.exceptionCode, 4);
    // The whole text is compared here, unlike in the table, so anything added after the reason
    // fails. A terminal that refuses has received the request and answered it, so the line itself
    // works.
    EXPECT_EQ(d.text, "Причина: терминал отказал: исключение 4, отказ устройства");
}
