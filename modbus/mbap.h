// Modbus TCP framing (MBAP): a transaction id, protocol 0, the length of what
// follows, the unit id, then the PDU (function and data) without a CRC. A gateway
// forwards the PDU to the RTU line, the unit id being the terminal number, and
// answers for it. Also the stream assembler that cuts received bytes into frames.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

constexpr int modbusTcpPort = 502;
constexpr int mbapProtocolId = 0;
constexpr int mbapHeaderLength = 7;  // transaction 2, protocol 2, length 2, unit 1
// The length field counts the unit id and the PDU; an RTU frame's PDU is at most 253 bytes.
constexpr int mbapLengthMin = 2;
constexpr int mbapLengthMax = 254;
struct MbapFrame {
    uint16_t transaction = 0;
    uint16_t protocol = mbapProtocolId;
    uint8_t unit = 0;
    std::vector<uint8_t> pdu;  // function and data
    bool operator==(const MbapFrame&) const = default;
};

// The frame's bytes, its length field taken from the PDU.
std::vector<uint8_t> mbapBytes(const MbapFrame& frame);
// The MBAP form of an RTU frame (address, PDU, CRC): the address becomes the
// unit id, the CRC goes. False when the RTU frame is too short or its CRC is wrong.
bool mbapFromRtu(const uint8_t* rtu, std::size_t length, uint16_t transaction, MbapFrame& out);
// The RTU form of a frame: unit id, PDU, CRC.
std::vector<uint8_t> rtuFromMbap(const MbapFrame& frame);

// The whole frame at `bytes`: its length from the header (0 while the header is
// incomplete, -1 when the header cannot begin a frame: a protocol other than 0, a
// length outside mbapLengthMin..mbapLengthMax).
long mbapFrameLength(const uint8_t* bytes, std::size_t available);
// Parses exactly one whole frame; false when `length` is not the header's.
bool parseMbap(const uint8_t* bytes, std::size_t length, MbapFrame& out);

// How a received frame stands against the request it must answer.
enum class MbapCheck {
    answer,            // this request's transaction and unit
    otherTransaction,  // a reply to another (earlier) request
    otherUnit,         // this transaction, another terminal
};
struct MbapReply {
    MbapCheck check = MbapCheck::answer;
    int exceptionCode = 0;  // an exception reply's code (10 and 11: the gateway's own), else 0
};
MbapReply checkMbapReply(const MbapFrame& reply, uint16_t transaction, uint8_t unit);

// Cuts a TCP byte stream into MBAP frames. A header that cannot begin a frame
// leaves the stream without a frame boundary: what is held is dropped and
// counted, and the stream goes on from the next bytes.
class MbapAssembler {
public:
    // Adds received bytes; returns the frames they complete, oldest first.
    std::vector<MbapFrame> feed(const uint8_t* data, std::size_t n);
    // Bytes dropped since construction for a malformed header.
    std::size_t droppedBytes() const { return dropped_; }
    bool pending() const { return !buffer_.empty(); }
    void clear() { buffer_.clear(); }

private:
    std::vector<uint8_t> buffer_;
    std::size_t dropped_ = 0;
};
