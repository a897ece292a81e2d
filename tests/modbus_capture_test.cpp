// Captures: the pcapng blocks (their lengths, alignment, link types, direction flags,
// time stamps, comments), the synthesised TCP packets of Modbus TCP frames, the
// JSON lines, and the verdict a frame alone gives.
#include "modbus/capture.h"
#include "modbus/mbap.h"
#include "modbus/modbus.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Takes the produced capture apart with a small reader of its own and compares its fields with the
// frames that went in; further tests cover the JSON lines, reply verdicts and frame lengths.
// blocksOf cuts the file into blocks, optionsOf cuts the options out of a block body, and
// optionValue picks one by its code. le32 and le16 read little-endian numbers without a bounds
// check, so callers must make sure the bytes are there.
uint32_t le32(const std::string& file, std::size_t at)
{
    // Going through uint8_t keeps bytes from 0x80 up from being sign-extended. The top byte is
    // widened to uint32_t first, as shifting it by 24 as an int could reach the sign bit.
    return static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8 |
           static_cast<uint8_t>(file[at + 2]) << 16 | static_cast<uint32_t>(static_cast<uint8_t>(file[at + 3])) << 24;
}
uint16_t le16(const std::string& file, std::size_t at)
{
    return static_cast<uint16_t>(static_cast<uint8_t>(file[at]) | static_cast<uint8_t>(file[at + 1]) << 8);
}

struct Block {
    uint32_t type;
    // Without the type and the two lengths, so offset 0 here is offset 8 of the block.
    std::string body;
};

// The blocks of a file, each checked for its two equal lengths and its alignment.
std::vector<Block> blocksOf(const std::string& file)
{
    std::vector<Block> blocks;
    std::size_t at = 0;
    // 12 bytes are the smallest block: type, length and the repeated length.
    while (at + 12 <= file.size()) {
        const uint32_t length = le32(file, at + 4);
        EXPECT_EQ(length % 4, 0u);
        EXPECT_LE(at + length, file.size());
        // EXPECT does not stop the function. Without this break a length of 0 would loop forever,
        // and one below 12 would make length - 12 wrap around.
        if (length < 12 || at + length > file.size())
            break;
        EXPECT_EQ(le32(file, at + length - 4), length);
        blocks.push_back({le32(file, at), file.substr(at + 8, length - 12)});
        at += length;
    }
    // Fails if stray bytes follow the last whole block.
    EXPECT_EQ(at, file.size());
    return blocks;
}

// The options after `offset` in a block body: code -> value.
std::vector<std::pair<uint16_t, std::string>> optionsOf(const std::string& body, std::size_t offset)
{
    std::vector<std::pair<uint16_t, std::string>> options;
    while (offset + 4 <= body.size()) {
        const uint16_t code = le16(body, offset);
        const uint16_t length = le16(body, offset + 2);
        options.emplace_back(code, body.substr(offset + 4, length));
        if (code == 0)
            break;
        // Skips the 4 header bytes and the value padded to a multiple of 4: a value of 17 bytes
        // moves the offset by 4 + 20 = 24. The length itself excludes the padding.
        offset += 4 + (length + 3u) / 4 * 4;
    }
    return options;
}

std::string optionValue(const std::vector<std::pair<uint16_t, std::string>>& options, uint16_t code)
{
    for (const auto& [c, v] : options)
        if (c == code)
            return v;
    // Differs from an empty value, so a test can demand that an option is absent.
    return "(none)";
}

}  // namespace

TEST(Capture, PcapngBlocksOfRtuAndModbusTcpFrames)
{
    const std::vector<uint8_t> request = readRequestFrame(1, 4, 8);
    const std::vector<uint16_t> words(8, 0x1234);
    const std::vector<uint8_t> reply = readReplyFrame(1, words.data(), 8);
    MbapFrame tcpRequest;
    ASSERT_TRUE(mbapFromRtu(request.data(), request.size(), 7, tcpRequest));
    // The two RTU frames come before the two TCP ones, so the second interface block is expected
    // between them. The last frame reuses the request's bytes, since only the packet around them
    // is tested.
    const std::vector<CapturedFrame> frames = {
        {1798934135290183, FrameDirection::sent, FrameEncapsulation::rtu, request, FrameVerdict::none, {}},
        {1798934135295720, FrameDirection::received, FrameEncapsulation::rtu, reply, FrameVerdict::accepted, {}},
        {1798934135400001, FrameDirection::sent, FrameEncapsulation::modbusTcp, mbapBytes(tcpRequest),
         FrameVerdict::repeated, {}},
        {1798934135400002, FrameDirection::received, FrameEncapsulation::modbusTcp, mbapBytes(tcpRequest),
         FrameVerdict::late, "транзакция 7"},
    };
    const std::string file = pcapngBytes(frames, "Vintaro tools 2.1");
    const std::vector<Block> blocks = blocksOf(file);
    // Section, the RTU interface, two packets, the Ethernet interface, two packets.
    ASSERT_EQ(blocks.size(), 7u);
    const std::vector<uint32_t> types = {0x0A0D0D0A, 1, 6, 6, 1, 6, 6};
    for (std::size_t i = 0; i < blocks.size(); ++i)
        EXPECT_EQ(blocks[i].type, types[i]) << i;
    // Reading the magic number correctly with le32 also shows that the section is little-endian.
    EXPECT_EQ(le32(blocks[0].body, 0), 0x1A2B3C4Du);
    EXPECT_EQ(optionValue(optionsOf(blocks[0].body, 16), 4), "Vintaro tools 2.1");
    // Interfaces: exported PDUs, then Ethernet, both with microsecond time stamps.
    EXPECT_EQ(le16(blocks[1].body, 0), 252);
    // The value 6 means units of 10^-6 s, which matches the microseconds in timeUs.
    EXPECT_EQ(optionValue(optionsOf(blocks[1].body, 8), 9), std::string(1, '\x06'));
    EXPECT_EQ(le16(blocks[4].body, 0), 1);

    struct Packet {
        std::size_t block;
        uint32_t interface;
        uint32_t flags;  // 2 outbound, 1 inbound
        std::string comment;
    };
    const Packet packets[] = {{2, 0, 2, "(none)"}, {3, 0, 1, "accepted"}, {5, 1, 2, "repeated"},
                              {6, 1, 1, "late: транзакция 7"}};
    for (std::size_t i = 0; i < std::size(packets); ++i) {
        const std::string& body = blocks[packets[i].block].body;
        EXPECT_EQ(le32(body, 0), packets[i].interface) << i;
        // The high half comes first. Both are needed, as these times are far above 32 bits.
        const uint64_t stamp = static_cast<uint64_t>(le32(body, 4)) << 32 | le32(body, 8);
        EXPECT_EQ(stamp, static_cast<uint64_t>(frames[i].timeUs)) << i;
        const uint32_t captured = le32(body, 12);
        EXPECT_EQ(le32(body, 16), captured) << i;
        // Options follow 20 bytes of fixed fields and the padded data: the 8-byte RTU request with
        // its 13-byte prefix gives 21, padded to 24, so they start at 44.
        const auto options = optionsOf(body, 20 + (captured + 3) / 4 * 4);
        EXPECT_EQ(optionValue(options, 2), std::string({static_cast<char>(packets[i].flags), 0, 0, 0})) << i;
        EXPECT_EQ(optionValue(options, 1), packets[i].comment) << i;
        const std::string data = body.substr(20, captured);
        const std::string frame(frames[i].bytes.begin(), frames[i].bytes.end());
        // The expected prefix is built with an explicit length of 13, because it begins with a
        // zero byte and would otherwise end up empty.
        if (frames[i].encapsulation == FrameEncapsulation::rtu) {
            // The dissector's name, the end of the tags, then the RTU frame itself.
            EXPECT_EQ(data, std::string("\x00\x0C\x00\x05mbrtu\x00\x00\x00\x00", 13) + frame) << i;
        } else {
            // Ethernet (IPv4), IPv4 of 20 bytes (TCP), TCP of 20 bytes, port 502 on the gateway's side.
            ASSERT_EQ(data.size(), 14 + 20 + 20 + frame.size()) << i;
            EXPECT_EQ(data.substr(12, 2), std::string("\x08\x00", 2));
            EXPECT_EQ(static_cast<uint8_t>(data[14]), 0x45);
            EXPECT_EQ(static_cast<uint8_t>(data[23]), 6);
            // A sent frame goes to the gateway, so 502 is the destination port at offset 36; in a
            // received one it is the source port at 34.
            const int serverPortAt = 14 + 20 + (frames[i].direction == FrameDirection::sent ? 2 : 0);
            EXPECT_EQ(static_cast<uint8_t>(data[serverPortAt]) << 8 | static_cast<uint8_t>(data[serverPortAt + 1]),
                      modbusTcpPort);
            EXPECT_EQ(data.substr(54), frame);
        }
    }
    // The gateway's sequence number follows its bytes: the second packet's ack is the first's payload.
    const std::string first = blocks[5].body.substr(20), second = blocks[6].body.substr(20);
    // Sequence numbers start at 1, so after the 12 bytes of the request the acknowledgement is 13.
    // TCP puts the high byte first, unlike the block fields.
    EXPECT_EQ(second.substr(14 + 20 + 8, 4), std::string({0, 0, 0, static_cast<char>(1 + frames[2].bytes.size())}));
    EXPECT_EQ(first.substr(14 + 20 + 4, 4), std::string({0, 0, 0, 1}));
}

TEST(Capture, JsonLines)
{
    // The last six digits of the time, 290183, become the fraction of the second. The quotes in
    // the note check the escaping.
    const CapturedFrame frame{1798934135290183, FrameDirection::received, FrameEncapsulation::rtu,
                              {0x01, 0x83, 0x02, 0xC0, 0xF1}, FrameVerdict::foreign, "терминал 2 вместо \"1\""};
    EXPECT_EQ(jsonLine(frame), "{\"time_us\":1798934135290183,\"time\":\"2027-01-02T23:55:35.290183Z\","
                               "\"direction\":\"received\",\"encapsulation\":\"rtu\",\"bytes\":\"01 83 02 C0 F1\","
                               "\"verdict\":\"foreign\",\"note\":\"терминал 2 вместо \\\"1\\\"\"}");
    const CapturedFrame sent{0, FrameDirection::sent, FrameEncapsulation::modbusTcp, {}, FrameVerdict::none, "\t"};
    EXPECT_EQ(jsonLine(sent), "{\"time_us\":0,\"time\":\"1970-01-01T00:00:00.000000Z\",\"direction\":\"sent\","
                              "\"encapsulation\":\"modbus-tcp\",\"bytes\":\"\",\"verdict\":\"\",\"note\":\"\\u0009\"}");
}

TEST(Capture, VerdictOfAReplyByItsFrame)
{
    const std::vector<uint16_t> words(8, 7);
    std::vector<uint8_t> damaged = readReplyFrame(1, words.data(), 8);
    // One flipped bit in the last byte spoils only the CRC, so the rest still looks like the right
    // reply.
    damaged.back() ^= 1;
    const struct {
        const char* name;
        std::vector<uint8_t> request;
        std::vector<uint8_t> reply;
        FrameVerdict verdict;
    } cases[] = {
        {"the registers asked for", readRequestFrame(1, 4, 8), readReplyFrame(1, words.data(), 8),
         FrameVerdict::accepted},
        {"a write's echo", writeRequestFrame(1, 2, words.data(), 1), writeEchoFrame(1, 2, 1), FrameVerdict::accepted},
        {"another terminal", readRequestFrame(1, 4, 8), readReplyFrame(2, words.data(), 8), FrameVerdict::foreign},
        {"another length", readRequestFrame(1, 4, 8), readReplyFrame(1, words.data(), 7), FrameVerdict::foreign},
        {"a wrong CRC", readRequestFrame(1, 4, 8), damaged, FrameVerdict::damaged},
        {"an exception", readRequestFrame(1, 4, 8), exceptionReplyFrame(1, 3, 2), FrameVerdict::none},
    };
    // The request frame is decoded first, since the verdict depends on what was asked: 7 registers
    // with a good CRC are foreign when 8 were requested. An exception gets no verdict from the
    // frame alone.
    for (const auto& c : cases) {
        ExpectedReply request;
        ASSERT_TRUE(requestOfFrame(c.request, request)) << c.name;
        EXPECT_EQ(replyVerdict(decodeReply(c.reply, request)), c.verdict) << c.name;
    }
    ExpectedReply none;
    // A frame is refused as a request for its function code, and the next one because it is too
    // short.
    EXPECT_FALSE(requestOfFrame({0x01, 0x06, 0x00, 0x02, 0x00, 0x01, 0xE9, 0xCA}, none)) << "function 6";
    EXPECT_FALSE(requestOfFrame({0x01, 0x03}, none));
    const FrameVerdict all[] = {FrameVerdict::accepted, FrameVerdict::repeated, FrameVerdict::damaged,
                                FrameVerdict::foreign, FrameVerdict::late, FrameVerdict::echo};
    // Must stay in the order of the array above, as the two are compared by index.
    const char* names[] = {"accepted", "repeated", "damaged", "foreign", "late", "echo"};
    for (std::size_t i = 0; i < std::size(all); ++i)
        EXPECT_STREQ(verdictName(all[i]), names[i]);
    EXPECT_STREQ(verdictName(FrameVerdict::none), "");
}

TEST(Capture, RequestAndReplyLengthsByTheirFunction)
{
    const std::vector<uint16_t> words(3, 1);
    // The same bytes are measured both as a request and as a reply, because the function code does
    // not tell the direction. A length of 0 means that none can be given from these bytes.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        std::size_t request;
        std::size_t reply;
    } cases[] = {
        {"read request", readRequestFrame(1, 4, 8), 8, 5},  // as a reply: 5 + its third byte, 0
        {"write request", writeRequestFrame(1, 4, words.data(), 3), 15, 8},
        {"read reply", readReplyFrame(1, words.data(), 3), 8, 11},
        {"exception", exceptionReplyFrame(1, 3, 2), 0, 5},
        {"one byte", {0x01}, 0, 0},
        {"write request without its count yet", {0x01, 0x10, 0x00, 0x04, 0x00, 0x03}, 0, 8},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(requestFrameLength(c.bytes.data(), c.bytes.size()), c.request) << c.name;
        EXPECT_EQ(replyFrameLength(c.bytes.data(), c.bytes.size()), c.reply) << c.name;
    }
}
