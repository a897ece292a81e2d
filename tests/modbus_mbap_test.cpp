// Modbus TCP framing: the MBAP header's fields, the RTU form of a frame, the check of
// a reply against its request (transaction, unit, the gateway's exceptions) and the
// stream assembler.
#include "modbus/mbap.h"
#include "modbus/modbus.h"

#include <gtest/gtest.h>

#include "tests/support/frame_bytes.h"

#include <string>
#include <vector>

// Requests the master sends: the RTU frame it was given and the MBAP frame that goes out.
TEST(MbapCodec, RequestsWrapTheRtuFrame)
{
    struct Case {
        const char* name;
        Bytes rtu;
        uint16_t transaction;
        Bytes mbap;
    };
    // The header is transaction, protocol 0 and length, two bytes each, high byte first, then the
    // unit. The RTU address becomes the unit and the CRC is dropped. The length counts what
    // follows it: an 8-byte read request leaves 6 bytes and makes a frame of 12, and the 11-byte
    // write gives length 9. Address 247 is F7.
    const Case cases[] = {
        {"read of block 0 at terminal 1", readRequestFrame(1, 4, 8), 1,
         {0x00, 0x01, 0x00, 0x00, 0x00, 0x06, 0x01, 0x03, 0x00, 0x04, 0x00, 0x08}},
        {"transaction id high byte first", readRequestFrame(247, 324, 6), 0x1234,
         {0x12, 0x34, 0x00, 0x00, 0x00, 0x06, 0xF7, 0x03, 0x01, 0x44, 0x00, 0x06}},
        {"command write: length counts unit and PDU", writeRequestFrame(3, 2, std::vector<uint16_t>{0x0115}.data(), 1),
         0xFFFF, {0xFF, 0xFF, 0x00, 0x00, 0x00, 0x09, 0x03, 0x10, 0x00, 0x02, 0x00, 0x01, 0x02, 0x01, 0x15}},
    };
    for (const Case& c : cases) {
        MbapFrame frame;
        ASSERT_TRUE(mbapFromRtu(c.rtu.data(), c.rtu.size(), c.transaction, frame)) << c.name;
        EXPECT_EQ(mbapBytes(frame), c.mbap) << c.name;
        EXPECT_EQ(frame.unit, c.rtu[0]) << c.name;
        // MBAP carries no CRC, so the way back has to compute it anew; equality with the original
        // shows that nothing else was lost.
        EXPECT_EQ(rtuFromMbap(frame), c.rtu) << c.name << ": back to the same RTU frame";
        MbapFrame parsed;
        ASSERT_TRUE(parseMbap(c.mbap.data(), c.mbap.size(), parsed)) << c.name;
        // Parsing what goes out must give the same frame in every field, the transaction included.
        EXPECT_EQ(parsed, frame) << c.name;
    }
}

TEST(MbapCodec, RtuFramesThatCannotBeWrapped)
{
    Bytes badCrc = readRequestFrame(1, 4, 8);
    // The CRC is checked before wrapping. Since it is dropped there, a damaged frame would
    // otherwise travel on with nothing to show the damage.
    badCrc.back() ^= 0xFF;
    const struct {
        const char* name;
        Bytes rtu;
    } cases[] = {
        {"CRC wrong", badCrc},
        {"no PDU", withCrc({0x01})},
        {"empty", {}},
        {"PDU of 254 bytes", withCrc(Bytes(255, 0x01))},
    };
    // Each row breaks one rule: a valid CRC, at least a function byte behind the address, some
    // bytes at all, and a PDU of at most 253 bytes. In the last row 255 bytes are the address and
    // a PDU of 254, which with the unit would need length 255, one over the limit.
    for (const auto& c : cases) {
        MbapFrame frame;
        EXPECT_FALSE(mbapFromRtu(c.rtu.data(), c.rtu.size(), 1, frame)) << c.name;
    }
}

// Replies as they come back, checked against the request of transaction 0x0102 to terminal 5.
TEST(MbapCodec, RepliesAreCheckedAgainstTheirRequest)
{
    struct Case {
        const char* name;
        Bytes mbap;
        // The verdict on transaction and unit alone. An exception with both right is still an
        // answer, whether it comes from the terminal or from the gateway.
        MbapCheck check;
        int exceptionCode;
        Bytes rtu;  // the RTU form handed up
    };
    // The exception code is read from the frame independently of the verdict: the late reply with
    // transaction 0x0103 still reports 11. Both bytes of the transaction count, as 0x0101 and
    // 0x0103 differ from 0x0102 in the low one and are refused.
    const Case cases[] = {
        {"read reply of one register", {0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x05, 0x03, 0x02, 0xAB, 0xCD},
         MbapCheck::answer, 0, withCrc({0x05, 0x03, 0x02, 0xAB, 0xCD})},
        {"write echo", {0x01, 0x02, 0x00, 0x00, 0x00, 0x06, 0x05, 0x10, 0x00, 0x02, 0x00, 0x01},
         MbapCheck::answer, 0, withCrc({0x05, 0x10, 0x00, 0x02, 0x00, 0x01})},
        {"the terminal's exception 2", {0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x05, 0x83, 0x02},
         MbapCheck::answer, 2, withCrc({0x05, 0x83, 0x02})},
        {"gateway exception 10: no path", {0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x05, 0x83, 0x0A},
         MbapCheck::answer, exceptionGatewayPath, withCrc({0x05, 0x83, 0x0A})},
        {"gateway exception 11: no answer", {0x01, 0x02, 0x00, 0x00, 0x00, 0x03, 0x05, 0x90, 0x0B},
         MbapCheck::answer, exceptionGatewayTarget, withCrc({0x05, 0x90, 0x0B})},
        {"an earlier transaction", {0x01, 0x01, 0x00, 0x00, 0x00, 0x05, 0x05, 0x03, 0x02, 0xAB, 0xCD},
         MbapCheck::otherTransaction, 0, withCrc({0x05, 0x03, 0x02, 0xAB, 0xCD})},
        {"low byte of the transaction differs", {0x01, 0x03, 0x00, 0x00, 0x00, 0x03, 0x05, 0x83, 0x0B},
         MbapCheck::otherTransaction, exceptionGatewayTarget, withCrc({0x05, 0x83, 0x0B})},
        {"another unit", {0x01, 0x02, 0x00, 0x00, 0x00, 0x05, 0x06, 0x03, 0x02, 0xAB, 0xCD},
         MbapCheck::otherUnit, 0, withCrc({0x06, 0x03, 0x02, 0xAB, 0xCD})},
    };
    for (const Case& c : cases) {
        MbapFrame frame;
        ASSERT_TRUE(parseMbap(c.mbap.data(), c.mbap.size(), frame)) << c.name;
        // The check gets the transaction and the unit but not the function, so a reply to another
        // function passes here; decodeReply finds that out from the RTU form.
        const MbapReply reply = checkMbapReply(frame, 0x0102, 5);
        EXPECT_EQ(reply.check, c.check) << c.name;
        EXPECT_EQ(reply.exceptionCode, c.exceptionCode) << c.name;
        // The RTU form does not depend on the verdict. A frame from unit 6 keeps its 6 as the
        // address, so the caller has to look at the check before handing it up.
        EXPECT_EQ(rtuFromMbap(frame), c.rtu) << c.name;
        EXPECT_EQ(mbapBytes(frame), c.mbap) << c.name << ": the same bytes again";
    }
}

// The header's own rules: the protocol id, the length field, the frame's own length.
TEST(MbapCodec, HeaderFields)
{
    struct Case {
        const char* name;
        Bytes bytes;
        // The length of the whole frame, 0 while too few bytes are there to tell, or -1 for a
        // header that cannot be valid.
        long length;  // mbapFrameLength
        bool parses;
    };
    // The whole length is the length field plus the six bytes up to and including it: 3 gives 9,
    // and the largest, 254, gives 260. The field must be at least 2, for unit and function, and
    // both protocol bytes must be 0. A known length does not mean a complete frame: parsing
    // succeeds only when exactly that many bytes are given, neither fewer nor more.
    const Case cases[] = {
        {"whole frame", {0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02}, 9, true},
        {"three bytes: not known yet", {0x00, 0x07, 0x00}, 0, false},
        {"five bytes: not known yet", {0x00, 0x07, 0x00, 0x00, 0x00}, 0, false},
        {"header only", {0x00, 0x07, 0x00, 0x00, 0x00, 0x03, 0x01}, 9, false},
        {"one byte more than its length", {0x00, 0x07, 0x00, 0x00, 0x00, 0x02, 0x01, 0x83, 0x02}, 8, false},
        {"protocol 1", {0x00, 0x07, 0x00, 0x01, 0x00, 0x03, 0x01, 0x83, 0x02}, -1, false},
        {"protocol 0x0100", {0x00, 0x07, 0x01, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02}, -1, false},
        {"length 1: no function", {0x00, 0x07, 0x00, 0x00, 0x00, 0x01, 0x01}, -1, false},
        {"length 255", {0x00, 0x07, 0x00, 0x00, 0x00, 0xFF, 0x01}, -1, false},
        {"length 254 is the largest", {0x00, 0x07, 0x00, 0x00, 0x00, 0xFE, 0x01}, 260, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(mbapFrameLength(c.bytes.data(), c.bytes.size()), c.length) << c.name;
        MbapFrame frame;
        EXPECT_EQ(parseMbap(c.bytes.data(), c.bytes.size(), frame), c.parses) << c.name;
    }
}

TEST(MbapCodec, AssemblerCutsTheStream)
{
    const Bytes first{0x00, 0x01, 0x00, 0x00, 0x00, 0x03, 0x01, 0x83, 0x02};
    const Bytes second{0x00, 0x02, 0x00, 0x00, 0x00, 0x05, 0x01, 0x03, 0x02, 0x12, 0x34};
    const Bytes stream = first + second;

    // Every way of cutting the two frames in two pieces gives the same two frames.
    for (std::size_t cut = 0; cut <= stream.size(); ++cut) {
        // A new assembler for each cut, since it keeps unfinished bytes from one feed to the next.
        MbapAssembler assembler;
        std::vector<MbapFrame> frames = assembler.feed(stream.data(), cut);
        const std::vector<MbapFrame> rest = assembler.feed(stream.data() + cut, stream.size() - cut);
        frames.insert(frames.end(), rest.begin(), rest.end());
        // Has to stop the test here, as the lines below index both frames.
        ASSERT_EQ(frames.size(), 2u) << "cut at " << cut;
        EXPECT_EQ(mbapBytes(frames[0]), first) << "cut at " << cut;
        EXPECT_EQ(mbapBytes(frames[1]), second) << "cut at " << cut;
        // Nothing may be left waiting or have been thrown away once both frames are out.
        EXPECT_FALSE(assembler.pending());
        EXPECT_EQ(assembler.droppedBytes(), 0u);
    }

    // A malformed header is dropped; the next frame after it is whole again.
    MbapAssembler assembler;
    // The third and fourth bytes stand where the protocol id belongs and are not 0, so the header
    // is refused. All six bytes are dropped, not just the first, and the next feed starts at a
    // frame boundary.
    const Bytes garbage{0x00, 0x09, 0x47, 0x45, 0x54, 0x20};
    EXPECT_TRUE(assembler.feed(garbage.data(), garbage.size()).empty());
    EXPECT_EQ(assembler.droppedBytes(), garbage.size());
    const std::vector<MbapFrame> after = assembler.feed(first.data(), first.size());
    ASSERT_EQ(after.size(), 1u);
    EXPECT_EQ(after[0].transaction, 1);
}

// What the RTU form of a gateway's exception says, through the reply codec.
TEST(MbapCodec, GatewayExceptionsReachTheReplyCodec)
{
    for (const int code : {exceptionGatewayPath, exceptionGatewayTarget}) {
        // Function 0x83 is the read's 0x03 with the exception bit, matching the request for
        // terminal 9 below. rtuFromMbap adds the CRC, without which decodeReply would call the
        // frame damaged.
        MbapFrame frame{0x0001, 0, 9, {0x83, static_cast<uint8_t>(code)}};
        const Reply reply = decodeReply(rtuFromMbap(frame), expectedRead(9, 4, 8));
        EXPECT_EQ(reply.kind, ReplyKind::exception);
        EXPECT_EQ(reply.exceptionCode, code);
    }
    // The terminal's number is passed both times, but appears only where the terminal stayed
    // silent.
    EXPECT_EQ(exceptionText(exceptionGatewayPath, 9), "шлюз: нет пути к линии");
    EXPECT_EQ(exceptionText(exceptionGatewayTarget, 9), "шлюз: терминал 9 не ответил");
}
