// Modbus RTU framing: CRC, request bytes and log texts, the receive buffer, the reply check.
#include "modbus/modbus.h"
#include "model/config_image.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

Bytes withCrc(Bytes frame)
{
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(static_cast<uint8_t>(crc & 0xFF));
    frame.push_back(static_cast<uint8_t>(crc >> 8));
    return frame;
}

ReceiveBuffer received(const Bytes& bytes)
{
    ReceiveBuffer rx;
    for (uint8_t b : bytes)
        rx.byteReceived(b);
    return rx;
}

std::string hex(const Bytes& bytes)
{
    return frameLogText("", bytes.data(), bytes.size());
}

}  // namespace

TEST(ModbusCrc, CheckValueAndZeroOverWholeFrame)
{
    const std::string digits = "123456789";
    EXPECT_EQ(crc16(reinterpret_cast<const uint8_t*>(digits.data()), digits.size()), 0x4B37);
    uint16_t crc = 0xFFFF;
    for (char c : digits)
        crc = crcUpdate(crc, static_cast<uint8_t>(c));
    EXPECT_EQ(crc, 0x4B37);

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
    const uint16_t words[] = {0x1234, 0xABCD};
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
    const Bytes big = writeRequestFrame(1, 4, many.data(), 200);
    ASSERT_EQ(big.size(), 9u + 400u);
    EXPECT_EQ(big[6], 0x90);
    EXPECT_EQ(crc16(big.data(), big.size()), 0);
}

TEST(ModbusRequests, SendHandsEveryByteAndReturnsLogLine)
{
    Bytes written;
    int calls = 0;
    // Every second byte fails: the loop goes on and the log text is unchanged.
    const ByteWriter writer = [&](uint8_t b) {
        written.push_back(b);
        return (calls++ % 2) == 0;
    };
    int failed = -1;
    const std::string text = sendReadRequest(writer, 1, 4, 8, &failed);
    EXPECT_EQ(text, ">> 01 03 00 04 00 08 05 CD ");
    EXPECT_EQ(written, (Bytes{0x01, 0x03, 0x00, 0x04, 0x00, 0x08, 0x05, 0xCD}));
    EXPECT_EQ(failed, 4);

    written.clear();
    const uint16_t word = 0x0015;
    EXPECT_EQ(sendWriteRequest([&](uint8_t b) { written.push_back(b); return true; }, 1, 2, &word, 1, &failed),
              ">> 01 10 00 02 00 01 02 00 15 66 7D ");
    EXPECT_EQ(failed, 0);
    EXPECT_EQ(written.size(), 11u);
}

TEST(ModbusReceiveBuffer, NewestFirstShiftRegister)
{
    ReceiveBuffer rx;
    for (int i = 0; i < 130; ++i)
        rx.byteReceived(static_cast<uint8_t>(i));
    EXPECT_EQ(rx.rxCount, 130);
    EXPECT_EQ(rx.rxBuffer[0], 129);
    EXPECT_EQ(rx.rxBuffer[127], 2);  // bytes 0 and 1 fell out
    const Bytes held = rx.heldBytes();
    ASSERT_EQ(held.size(), 128u);
    EXPECT_EQ(held.front(), 2);
    EXPECT_EQ(held.back(), 129);

    rx.clear();
    EXPECT_EQ(rx.rxCount, 0);
    EXPECT_TRUE(rx.heldBytes().empty());
    rx.byteReceived(0xAA);
    EXPECT_EQ(rx.heldBytes(), Bytes{0xAA});
}

TEST(ModbusCheckReply, TableOfReplies)
{
    Bytes f3two = withCrc({0x01, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD});
    Bytes extraAfterF3 = f3two;
    extraAfterF3.push_back(0x55);
    Bytes f16 = withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x08});
    Bytes f16Nine = withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x08, 0x00});
    // A 0 byte after a correct frame keeps the CRC at 0: only the length rules catch it.
    Bytes f16ExtraZero = f16;
    f16ExtraZero.push_back(0x00);
    Bytes f3ExtraZero = f3two;
    f3ExtraZero.push_back(0x00);

    // Block 2 starts at image register 16, holding register 20.
    const ExpectedReply readOne = expectedRead(1, 20, 1);
    const ExpectedReply readTwo = expectedRead(1, 20, 2);
    const ExpectedReply writeEight = expectedWrite(1, 20, 8);
    struct Case {
        const char* what;
        Bytes reply;
        ExpectedReply expected;
        bool valid;
        bool mismatch;  // judged as not answering the request
        std::vector<std::pair<int, uint16_t>> stored;  // image register, value
    };
    const std::vector<Case> cases = {
        {"f3 one register", withCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}), readOne, true, false, {{16, 0xBEEF}}},
        {"f3 two registers", f3two, readTwo, true, false, {{16, 0x1234}, {17, 0xABCD}}},
        {"five-byte exception reply", withCrc({0x01, 0x83, 0x02}), readTwo, false, false, {}},
        {"exception bit with correct CRC", withCrc({0x01, 0x83, 0x02, 0x00, 0x00}), readTwo, false, false, {}},
        {"f3 byte count disagrees with length", withCrc({0x01, 0x03, 0x04, 0x12, 0x34}), readTwo, false, false, {}},
        {"f3 byte count 0", withCrc({0x01, 0x03, 0x00, 0x00, 0x00}), readTwo, false, false, {}},
        {"f3 bad CRC", Bytes{0x01, 0x03, 0x02, 0xBE, 0xEF, 0x00, 0x00}, readOne, false, false, {}},
        {"extra byte after f3", extraAfterF3, readTwo, false, false, {}},
        {"f16 echo of the request", f16, writeEight, true, false, {}},
        {"f16 nine bytes with CRC over all", f16Nine, writeEight, false, false, {}},
        {"f16 with extra 0 byte", f16ExtraZero, writeEight, false, false, {}},
        {"f3 with extra 0 byte", f3ExtraZero, readTwo, false, false, {}},
        {"six bytes only", withCrc({0x01, 0x10, 0x00, 0x04}), writeEight, false, false, {}},
        {"one byte", Bytes{0x01}, readOne, false, false, {}},
        // A frame that is whole but answers another request.
        {"f3 from another terminal", withCrc({0x02, 0x03, 0x04, 0x12, 0x34, 0xAB, 0xCD}), readTwo, false, true, {}},
        {"f3 more registers than asked", f3two, readOne, false, true, {}},
        {"f3 fewer registers than asked", withCrc({0x01, 0x03, 0x02, 0xBE, 0xEF}), readTwo, false, true, {}},
        {"f3 odd byte count", withCrc({0x01, 0x03, 0x03, 0x11, 0x22, 0x33}), readOne, false, true, {}},
        {"write echo answering a read", f16, readTwo, false, true, {}},
        {"read reply answering a write", f3two, writeEight, false, true, {}},
        {"f16 echoing another start", withCrc({0x01, 0x10, 0x00, 0x1C, 0x00, 0x08}), writeEight, false, true, {}},
        {"f16 echoing another count", withCrc({0x01, 0x10, 0x00, 0x14, 0x00, 0x0C}), writeEight, false, true, {}},
        {"f16 from another terminal", withCrc({0x09, 0x10, 0x00, 0x14, 0x00, 0x08}), writeEight, false, true, {}},
        {"other function", withCrc({0x01, 0x06, 0x00, 0x02, 0x00, 0x15}), writeEight, false, true, {}},
        {"exception of another function", withCrc({0x01, 0x86, 0x02, 0x00, 0x00}), readTwo, false, true, {}},
        {"address sent as its low byte matches", withCrc({0x2C, 0x03, 0x02, 0xBE, 0xEF}), expectedRead(300, 20, 1),
         true, false, {{16, 0xBEEF}}},
    };
    for (const Case& c : cases) {
        ConfigImage image;
        image.setReg(17, 0x7777);
        const ReceiveBuffer rx = received(c.reply);
        std::string line;
        std::string mismatch = "stale";
        EXPECT_EQ(checkReply(rx, rx.rxCount, c.expected, 2, image, line, &mismatch), c.valid) << c.what;
        EXPECT_EQ(line, "<< " + hex(c.reply)) << c.what;
        EXPECT_EQ(!mismatch.empty(), c.mismatch) << c.what << ": " << mismatch;
        ConfigImage expected;
        expected.setReg(17, 0x7777);
        for (auto [r, v] : c.stored)
            expected.setReg(r, v);
        EXPECT_TRUE(image == expected) << c.what;
    }
}

TEST(ModbusCheckReply, LongReplyIsRefusedAndStoresNothing)
{
    // Sixteen registers answering a read of six for block 40 (image registers 320..325).
    Bytes data{0x01, 0x03, 0x20};
    for (int i = 0; i < 32; ++i)
        data.push_back(static_cast<uint8_t>(i));
    const Bytes reply = withCrc(data);
    ConfigImage image;
    const ReceiveBuffer rx = received(reply);
    std::string line;
    EXPECT_FALSE(checkReply(rx, rx.rxCount, expectedRead(1, 324, 6), 40, image, line));
    EXPECT_TRUE(image == ConfigImage());
}

TEST(ModbusCheckReply, MoreThanBufferIsInvalidAndReadsOnlyTheBuffer)
{
    // 130 bytes whose last 128 would form a valid-looking f3 reply are still invalid.
    Bytes data{0x01, 0x03, 118};
    for (int i = 0; i < 118; ++i)
        data.push_back(static_cast<uint8_t>(i));
    Bytes reply = withCrc(data);                   // 123 bytes
    reply.insert(reply.begin(), {0, 0, 0, 0, 0, 0, 0});  // 130 bytes
    ConfigImage image;
    const ReceiveBuffer rx = received(reply);
    ASSERT_EQ(rx.rxCount, 130);
    std::string line;
    EXPECT_FALSE(checkReply(rx, rx.rxCount, expectedRead(1, 4, 59), 0, image, line));
    EXPECT_TRUE(image == ConfigImage());
    // The log shows what the buffer holds: the newest 128 bytes.
    EXPECT_EQ(line, "<< " + hex(Bytes(reply.begin() + 2, reply.end())));

    // A count larger than anything received never reads outside the buffer either.
    EXPECT_FALSE(checkReply(rx, 100000, expectedRead(1, 4, 59), 0, image, line));
    EXPECT_EQ(line.size(), 3u + 3u * 128u);
}
