// Modbus RTU framing: CRC, request bytes and log texts, the receive buffer, the reply codec.
#include "modbus/modbus.h"
#include "model/config_image.h"

#include <gtest/gtest.h>

#include "tests/support/frame_bytes.h"

#include <string>
#include <vector>

namespace {

// Puts the bytes into a receive buffer with one append, so a test can send the same frame through
// the buffer overloads of decodeReply and expectedReplyLength. Input longer than the buffer is
// allowed: rxCount then counts every byte, while the oldest ones fall out.
ReceiveBuffer received(const Bytes& bytes)
{
    ReceiveBuffer rx;
    rx.append(bytes.data(), bytes.size());
    return rx;
}

// Goes through the log formatter, so each byte ends in a space, the last one too. Expected texts
// written out by hand need that trailing space.
std::string hex(const Bytes& bytes)
{
    return frameLogText("", bytes.data(), bytes.size());
}

}  // namespace

TEST(ModbusCrc, CheckValueAndZeroOverWholeFrame)
{
    // The nine digits are the usual check input of CRC-16/MODBUS, and 0x4B37 is its published
    // result, so a wrong polynomial, start value or bit order shows here.
    const std::string digits = "123456789";
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x4B37);
    // Feeding bytes one at a time from the start value 0xFFFF must end at the same value as crc16
    // over the whole block.
    uint16_t crc = 0xFFFF;
    for (char c : digits)
        crc = crcUpdate(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x4B37);

    // The CRC goes out low byte first: 0xCD05 for this frame is sent as 05 CD. In that order the
    // CRC over the frame and its own CRC bytes comes to 0; swapped bytes would break this.
    const Bytes frame = withCrc({0x01, 0x03, 0x00, 0x04, 0x00, 0x08});
    EXPECT_EQ(crc16(frame.data(), frame.size()), 0);
}

TEST(ModbusRequests, BytesOfKnownFrames)
{
    struct Case {
        const char* what;
        Bytes frame;
        std::string expected;
    };
    const uint16_t startWord = 0x0015;  // timers tab (2 * 10 + 1), row 0
    // All four bytes differ, so a swapped byte or word order would change the frame.
    const uint16_t words[] = {0x1234, 0xABCD};
    // A write carries address, function 0x10, start, register count, byte count, data and CRC,
    // while a read stops after the register count. Block 40 starts at 324 = 0x0144, sent as 01 44.
    // Address 300 is 0x12C, of which 2C goes out. The rows built with hex(withCrc(...)) check the
    // fields, and the literal ones pin the CRC bytes as well.
    const Case cases[] = {
        {"first read of a full read", readRequestFrame(1, 4, 8), "01 03 00 04 00 08 05 CD "},
        {"block 40", readRequestFrame(1, 324, 6), "01 03 01 44 00 06 84 21 "},
        {"start timer 1", writeRequestFrame(1, commandRegister, &startWord, 1), "01 10 00 02 00 01 02 00 15 66 7D "},
        {"address 300 keeps its low byte", readRequestFrame(300, 4, 8), hex(withCrc({0x2C, 0x03, 0x00, 0x04, 0x00, 0x08}))},
        {"two words high byte first", writeRequestFrame(7, 0x0104, words, 2),
         hex(withCrc({0x07, 0x10, 0x01, 0x04, 0x00, 0x02, 0x04, 0x12, 0x34, 0xAB, 0xCD}))},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hex(c.frame), c.expected) << c.what;

    // A 200-register write: byte count taken to 8 bits (400 -> 0x90), length 9 + 2n.
    std::vector<uint16_t> many(200, 0x0102);
    // The frame length comes from the register count and not from the shortened byte count. Seven
    // bytes precede the data and two CRC bytes follow it, so 200 registers give 7 + 400 + 2 = 409.
    // Index 6 is the byte count, behind address, function, start and register count.
    const Bytes big = writeRequestFrame(1, 4, many.data(), 200);
    ASSERT_EQ(big.size(), 9u + 400u);
    EXPECT_EQ(big[6], 0x90);
    EXPECT_EQ(crc16(big.data(), big.size()), 0);
}

TEST(ModbusRequests, WholeFramesAndTheirLogLines)
{
    const Bytes read = readRequestFrame(1, 4, 8);
    EXPECT_EQ(read, (Bytes{0x01, 0x03, 0x00, 0x04, 0x00, 0x08, 0x05, 0xCD}));
    // The prefix is put in front unchanged, and the bytes follow in the same form as in hex().
    EXPECT_EQ(frameLogText(">> ", read.data(), read.size()), ">> 01 03 00 04 00 08 05 CD ");
    const uint16_t word = 0x0015;
    const Bytes write = writeRequestFrame(1, 2, &word, 1);
    EXPECT_EQ(frameLogText(">> ", write.data(), write.size()), ">> 01 10 00 02 00 01 02 00 15 66 7D ");
}

TEST(ModbusReceiveBuffer, ChunksInArrivalOrderTheLastOnesHeld)
{
    ReceiveBuffer rx;
    // Every byte holds its own index, so the first held value tells how many bytes have fallen
    // out.
    Bytes sent(130);
    for (std::size_t i = 0; i < sent.size(); ++i)
        sent[i] = static_cast<uint8_t>(i);
    rx.append(sent.data(), 50);
    rx.append(sent.data() + 50, 1);
    // 51 bytes are already in, so these 79 bring the total to 130 and run two past the 128 the
    // buffer holds. The overflow happens in the middle of a chunk, not at a chunk's start.
    rx.append(sent.data() + 51, 79);
    // rxCount is the number of bytes that arrived, not the number held. The codec needs the
    // difference to tell an overrun from a reply that just fits.
    EXPECT_EQ(rx.rxCount, 130);
    const Bytes held = rx.heldBytes();
    ASSERT_EQ(held.size(), 128u);
    EXPECT_EQ(held.front(), 2);  // bytes 0 and 1 fell out
    EXPECT_EQ(held.back(), 129);
    // A read of 61 registers expects 5 + 2 * 61 = 127 bytes, the longest reply that fits, and 130
    // have arrived.
    EXPECT_EQ(decodeReply(rx, expectedRead(1, 4, 61)).kind, ReplyKind::damaged) << "more than the buffer holds";

    // Clearing must reset the count and the held bytes together. The single byte appended next has
    // to come out alone, with nothing left over from the overflow.
    rx.clear();
    EXPECT_EQ(rx.rxCount, 0);
    EXPECT_TRUE(rx.heldBytes().empty());
    const uint8_t one = 0xAA;
    rx.append(&one, 1);
    EXPECT_EQ(rx.heldBytes(), Bytes{0xAA});
}

// What each kind of reply decodes to against the request it must answer.
TEST(ModbusReplyCodec, TableOfReplies)
{
    // The byte count 4 covers two registers, high byte first: 12 34 is 0x1234 and AB CD is 0xABCD.
    Bytes f3two = withCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD});
    Bytes extraAfterF3 = f3two;
    extraAfterF3.push_back(0x55);
    // Start 0x0014 = 20 and count 8 repeat what writeEight asks for, which makes this frame its
    // proper echo.
    Bytes f16 = withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x08});
    // Here the CRC is computed over the additional byte too, so it is correct; the frame fails
    // because a write echo is eight bytes long.
    Bytes f16Nine = withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x08, 0x00});
    // A 0 byte after a correct frame keeps the CRC at 0: only the length rules catch it.
    Bytes f16ExtraZero = f16;
    f16ExtraZero.push_back(0x00);
    Bytes f3ExtraZero = f3two;
    f3ExtraZero.push_back(0x00);
    Bytes exceptionBadCrc = withCrc({0x01, 0x83, 0x02});
    // One flipped bit in the last CRC byte leaves length, address and function right, so the CRC
    // alone decides this case.
    exceptionBadCrc.back() ^= 0x01;

    const ExpectedReply readOne = expectedRead(1, 20, 1);
    const ExpectedReply readTwo = expectedRead(1, 20, 2);
    const ExpectedReply writeEight = expectedWrite(1, 20, 8);
    using K = ReplyKind;
    // registers is filled for K::registers alone and exceptionCode is nonzero for K::exception
    // alone; every other kind leaves them empty and 0.
    struct Case {
        const char* what;
        Bytes reply;
        ExpectedReply expected;
        ReplyKind kind;
        std::vector<uint16_t> registers;
        int exceptionCode;
    };
    // Damaged means the bytes form no whole frame: wrong CRC, or a length that does not suit the
    // function. Foreign means a whole frame that answers something else. A byte count of 4 with
    // two data bytes is damaged, while an odd count of 3 with three data bytes is consistent in
    // itself and so foreign. Seven bytes with function 0x83 are damaged for a read, since that is
    // its own exception at the wrong length, but with 0x86 they are foreign.
    const std::vector<Case> cases = {
        {"f3 one register", withCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}), readOne, K::registers, {0xBEEF}, 0},
        {"f3 two registers", f3two, readTwo, K::registers, {0x1234, 0xABCD}, 0},
        {"five-byte exception reply", withCrc({0x01, 0x83, 0x02}), readTwo, K::exception, {}, 2},
        {"exception to a write", withCrc({0x01, 0x90, 0x06}), writeEight, K::exception, {}, 6},
        {"exception bit with correct CRC, seven bytes", withCrc({0x01, 0x83, 0x02, 0x00, 0x00}), readTwo, K::damaged,
         {}, 0},
        {"exception reply with a bad CRC", exceptionBadCrc, readTwo, K::damaged, {}, 0},
        {"f3 byte count disagrees with length", withCrc({0x01, 0x03, 0x04, 0x12, 0x34}), readTwo, K::damaged, {}, 0},
        {"f3 byte count 0", withCrc({0x01, 0x03, 0x00, 0x00, 0x00}), readTwo, K::damaged, {}, 0},
        {"f3 bad CRC", Bytes{0x01, 0x03, 0x02, 0xBE, 0xEF, 0x00, 0x00}, readOne, K::damaged, {}, 0},
        {"extra byte after f3", extraAfterF3, readTwo, K::damaged, {}, 0},
        {"f16 echo of the request", f16, writeEight, K::writeEcho, {}, 0},
        {"f16 nine bytes with CRC over all", f16Nine, writeEight, K::damaged, {}, 0},
        {"f16 with extra 0 byte", f16ExtraZero, writeEight, K::damaged, {}, 0},
        {"f3 with extra 0 byte", f3ExtraZero, readTwo, K::damaged, {}, 0},
        {"six bytes only", withCrc({0x01, 0x10, 0x00, 0x04}), writeEight, K::damaged, {}, 0},
        {"one byte", Bytes{0x01}, readOne, K::damaged, {}, 0},
        {"nothing", Bytes{}, readOne, K::damaged, {}, 0},
        // Whole frames that answer another request.
        {"f3 from another terminal", withCrc({0x02, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}), readTwo, K::foreign, {}, 0},
        {"exception from another terminal", withCrc({0x02, 0x83, 0x02}), readTwo, K::foreign, {}, 0},
        {"f3 more registers than asked", f3two, readOne, K::foreign, {}, 0},
        {"f3 fewer registers than asked", withCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}), readTwo, K::foreign, {}, 0},
        {"f3 odd byte count", withCrc({0x01, 0x03, 0x03, 0x11, 0x22, 0x33}), readOne, K::foreign, {}, 0},
        {"write echo answering a read", f16, readTwo, K::foreign, {}, 0},
        {"read reply answering a write", f3two, writeEight, K::foreign, {}, 0},
        {"f16 echoing another start", withCrc({0x01, 0x10, 0x00, 0x1C, 0x00, 0x08}), writeEight, K::foreign, {}, 0},
        {"f16 echoing another count", withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x0C}), writeEight, K::foreign, {}, 0},
        {"f16 from another terminal", withCrc({0x09, 0x10, 0x00, 0x14, 0x00, 0x08}), writeEight, K::foreign, {}, 0},
        {"other function", withCrc({0x01, 0x06, 0x00, 0x02, 0x00, 0x15}), writeEight, K::foreign, {}, 0},
        {"exception of another function", withCrc({0x01, 0x86, 0x02, 0x00, 0x00}), readTwo, K::foreign, {}, 0},
        {"five-byte exception of another function", withCrc({0x01, 0x90, 0x02}), readTwo, K::foreign, {}, 0},
        {"address sent as its low byte matches", withCrc({0x2C, 0x03, 0x02, 0xBE, 0xEF}), expectedRead(300, 20, 1),
         K::registers, {0xBEEF}, 0},
    };
    for (const Case& c : cases) {
        const Reply reply = decodeReply(c.reply, c.expected);
        EXPECT_EQ(reply.kind, c.kind) << c.what;
        // Two kinds count as success. An exception is a well-formed answer to the request, yet it
        // is not accepted.
        EXPECT_EQ(reply.accepted(), c.kind == K::registers || c.kind == K::writeEcho) << c.what;
        EXPECT_EQ(reply.registers, c.registers) << c.what;
        EXPECT_EQ(reply.exceptionCode, c.exceptionCode) << c.what;
        // The explanation is written for foreign replies alone; damaged ones and exceptions leave
        // it empty.
        EXPECT_EQ(!reply.mismatch.empty(), c.kind == K::foreign) << c.what << ": " << reply.mismatch;
        // The same bytes collected in the receive buffer are judged alike.
        EXPECT_EQ(decodeReply(received(c.reply), c.expected).kind, c.kind) << c.what;
    }
}

TEST(ModbusReplyCodec, ForeignRepliesSayWhy)
{
    // The texts read "terminal 2 instead of 1", "function 10 instead of 03", "4 data bytes instead
    // of 2" and "registers 12+8 instead of 4+8". Function numbers are two hex digits, so 10 is
    // 0x10, while the rest are decimal: start 0x000C appears as 12. The whole text is compared, so
    // a reply with another function is described by that function alone.
    const struct {
        Bytes reply;
        ExpectedReply expected;
        std::string why;
    } cases[] = {
        {withCrc({0x02, 0x03, 0x02, 0xBE, 0xEF}), expectedRead(1, 4, 1), "терминал 2 вместо 1"},
        {withCrc({0x01, 0x10, 0x00, 0x04, 0x00, 0x01}), expectedRead(1, 4, 1), "функция 10 вместо 03"},
        {withCrc({0x01, 0x03, 0x04, 0x00, 0x01, 0x00, 0x02}), expectedRead(1, 4, 1), "4 байт данных вместо 2"},
        {withCrc({0x01, 0x10, 0x00, 0x0C, 0x00, 0x08}), expectedWrite(1, 4, 8), "регистры 12+8 вместо 4+8"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(decodeReply(c.reply, c.expected).mismatch, c.why) << c.why;
}

// The shortest and the longest reads and writes, built as the terminal builds them.
TEST(ModbusReplyCodec, LengthsAtBothEnds)
{
    // Each count runs the full circle: the terminal's frame is built, its length compared with the
    // prediction, then it is decoded back to the same words.
    for (const int count : {1, 2, maxReadRegisters - 1, maxReadRegisters}) {
        std::vector<uint16_t> words;
        for (int i = 0; i < count; ++i)
            words.push_back(static_cast<uint16_t>(0x0101 * i + 7));
        const ExpectedReply read = expectedRead(1, 4, count);
        const Bytes frame = readReplyFrame(1, words.data(), count);
        ASSERT_EQ(frame.size(), static_cast<std::size_t>(replyLength(read))) << count;
        // The five fixed bytes are address, function, byte count and two of CRC, so one register
        // takes 7 bytes and two take 9.
        ASSERT_EQ(readReplyLength(count), 5 + 2 * count);
        // Decoding starts from the bytes themselves and not through received(), so the 128 bytes
        // of the receive buffer set no limit on the longest read here.
        const Reply reply = decodeReply(frame, read);
        EXPECT_EQ(reply.kind, ReplyKind::registers) << count;
        EXPECT_EQ(reply.registers, words) << count;
        // One byte short or one byte over is damaged, never a shorter or longer read.
        EXPECT_EQ(decodeReply(Bytes(frame.begin(), frame.end() - 1), read).kind, ReplyKind::damaged) << count;
        Bytes over = frame;
        over.push_back(0x00);
        EXPECT_EQ(decodeReply(over, read).kind, ReplyKind::damaged) << count;
    }
    // A write echo has eight bytes for any count, because it repeats the start and the count
    // without the data. The request does grow, by two bytes a register: 11 bytes for one.
    for (const int count : {1, maxWriteRegisters}) {
        const ExpectedReply write = expectedWrite(1, 4, count);
        const Bytes echo = writeEchoFrame(1, 4, count);
        EXPECT_EQ(echo.size(), static_cast<std::size_t>(replyLength(write)));
        EXPECT_EQ(decodeReply(echo, write).kind, ReplyKind::writeEcho) << count;
        std::vector<uint16_t> words(static_cast<std::size_t>(count), 0x1234);
        EXPECT_EQ(writeRequestFrame(1, 4, words.data(), count).size(), static_cast<std::size_t>(requestLength(write)));
    }
    EXPECT_EQ(requestLength(expectedRead(1, 4, 8)), 8);
    // With a count of 0 the builder gets a null pointer and must not read from it; the result is a
    // frame without data.
    EXPECT_EQ(readReplyFrame(1, nullptr, 0).size(), static_cast<std::size_t>(readReplyLength(0)));
    // The largest read whose reply the receive buffer holds, and the one after it.
    EXPECT_EQ(readRegistersFitting(rxBufferSize), 61);
    for (const int count : {61, 62}) {
        std::vector<uint16_t> words(static_cast<std::size_t>(count), 0xA5A5);
        const ExpectedReply read = expectedRead(1, 4, count);
        EXPECT_EQ(decodeReply(received(readReplyFrame(1, words.data(), count)), read).kind,
                  count == 61 ? ReplyKind::registers : ReplyKind::damaged)
            << count;
    }
}

TEST(ModbusReplyCodec, EveryExceptionCodeKeepsItsCodeAndName)
{
    // Indexed by code - 1. The null in ninth place stands for code 9, which has no name, so its
    // text ends after the number.
    const char* const names[] = {
        "недопустимая функция",   "недопустимый адрес данных",   "недопустимое значение данных",
        "отказ устройства",       "запрос принят, выполняется",  "устройство занято",
        "отрицательное подтверждение", "ошибка чётности памяти", nullptr,
    };
    for (int code = 1; code <= 11; ++code) {
        // Both functions are tried because the exception carries the request's function with the
        // top bit set: 0x03 becomes 0x83 and 0x10 becomes 0x90. The code itself must not depend on
        // which one it was.
        for (const ExpectedReply& request : {expectedRead(7, 4, 8), expectedWrite(7, 2, 1)}) {
            const Bytes frame = exceptionReplyFrame(7, request.function, code);
            EXPECT_EQ(frame, withCrc({0x07, static_cast<uint8_t>(request.function | 0x80), static_cast<uint8_t>(code)}));
            const Reply reply = decodeReply(frame, request);
            EXPECT_EQ(reply.kind, ReplyKind::exception) << code;
            EXPECT_EQ(reply.exceptionCode, code);
            EXPECT_FALSE(reply.accepted());
        }
        // This check has to come before the lookup below: names has nine entries, and codes 10 and
        // 11 would index past its end.
        if (code >= 10)
            continue;  // the gateway's own, below
        const char* name = names[code - 1];
        EXPECT_EQ(exceptionText(code),
                  "терминал отказал: исключение " + std::to_string(code) + (name ? std::string(", ") + name : ""));
    }
    EXPECT_EQ(exceptionText(2), "терминал отказал: исключение 2, недопустимый адрес данных");
    // Codes without a name (0, 12 and 200) give the number alone. The optional second argument is
    // the terminal's number; it appears in the text of code 11, which stays complete without it,
    // and is left out for code 10, where the path to the line is missing.
    EXPECT_EQ(exceptionText(0), "терминал отказал: исключение 0");
    EXPECT_EQ(exceptionText(10, 7), "шлюз: нет пути к линии");
    EXPECT_EQ(exceptionText(11, 7), "шлюз: терминал 7 не ответил");
    EXPECT_EQ(exceptionText(11), "шлюз: терминал не ответил");
    EXPECT_EQ(exceptionText(12, 7), "терминал отказал: исключение 12");
    EXPECT_EQ(exceptionText(200), "терминал отказал: исключение 200");
}

TEST(ModbusReplyCodec, LongReplyIsRefused)
{
    // Sixteen registers answering a read of six for block 40.
    Bytes data{0x01, 0x03, 0x20};
    for (int i = 0; i < 32; ++i)
        data.push_back(static_cast<uint8_t>(i));
    // The frame has 3 + 32 + 2 = 37 bytes and a correct CRC, so it is whole and nothing falls out
    // of the buffer. Six registers would be 12 data bytes, not 32, which makes it foreign. The
    // first six registers are not handed out as a partial result.
    const Reply reply = decodeReply(received(withCrc(data)), expectedRead(1, 324, 6));
    EXPECT_EQ(reply.kind, ReplyKind::foreign);
    EXPECT_TRUE(reply.registers.empty());
}

TEST(ModbusReplyCodec, MoreThanBufferIsDamagedAndReadsOnlyTheBuffer)
{
    // 130 bytes whose last 128 would form a valid-looking f3 reply are still damaged.
    Bytes data{0x01, 0x03, 118};
    for (int i = 0; i < 118; ++i)
        data.push_back(static_cast<uint8_t>(i));
    Bytes reply = withCrc(data);                   // 123 bytes
    // Seven zeros in front bring the 123 bytes to 130. The buffer then holds five zeros followed
    // by the whole reply to a read of 59 registers.
    reply.insert(reply.begin(), {0, 0, 0, 0, 0, 0, 0});  // 130 bytes
    const ReceiveBuffer rx = received(reply);
    ASSERT_EQ(rx.rxCount, 130);
    // The request matches the frame that sits inside the buffer, 5 + 2 * 59 = 123 bytes, yet the
    // reply is refused: the codec does not search the held bytes for a frame.
    EXPECT_EQ(decodeReply(rx, expectedRead(1, 4, 59)).kind, ReplyKind::damaged);
    // The log shows what the buffer holds: the newest 128 bytes.
    EXPECT_EQ(rx.heldBytes(), Bytes(reply.begin() + 2, reply.end()));
}

TEST(ModbusReplyCodec, ExpectedLengthFollowsTheFunctionByte)
{
    const ExpectedReply read = expectedRead(1, 4, 8);
    // 0 means not known yet: the function byte has not arrived.
    EXPECT_EQ(expectedReplyLength(received({0x01}), read), 0);
    // Two bytes are enough, before the byte count has come, because the data length follows from
    // the request: 5 + 2 * 8 = 21. The top bit in the function byte switches to the five bytes of
    // an exception, and a write expects its eight-byte echo.
    EXPECT_EQ(expectedReplyLength(received({0x01, 0x03}), read), 21);
    EXPECT_EQ(expectedReplyLength(received({0x01, 0x83}), read), 5);
    EXPECT_EQ(expectedReplyLength(received({0x01, 0x10}), expectedWrite(1, 4, 8)), 8);
}
