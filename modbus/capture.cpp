/*
 * Turns captured Modbus frames into a pcapng file held in memory or into JSON lines, and sorts
 * replies into verdicts. pcapngBytes builds each block body in an Out buffer and lets block() add
 * the type and lengths. A Modbus TCP frame is first wrapped in made-up Ethernet, IPv4 and TCP
 * headers, an RTU frame in tags that name its dissector, so that a packet analyser can decode
 * both. The sequence numbers and packet ids run on from frame to frame within one call, so the
 * frames must come in the order they were captured.
 */
#include "modbus/capture.h"

#include "model/hex_text.h"
#include "modbus/mbap.h"

#include <chrono>
#include <cstdio>

namespace {

// pcapng block types and options (little-endian throughout, as written here).
constexpr uint32_t sectionHeaderBlock = 0x0A0D0D0A;
constexpr uint32_t interfaceBlock = 1;
constexpr uint32_t enhancedPacketBlock = 6;
constexpr uint32_t byteOrderMagic = 0x1A2B3C4D;
constexpr uint16_t optEnd = 0;
constexpr uint16_t optComment = 1;
constexpr uint16_t shbUserApplication = 4;
constexpr uint16_t ifName = 2;
constexpr uint16_t ifTimeStampResolution = 9;  // 6: microseconds
constexpr uint16_t epbFlags = 2;
constexpr uint32_t flagInbound = 1;
constexpr uint32_t flagOutbound = 2;
// Link types.
constexpr uint16_t linkEthernet = 1;
constexpr uint16_t linkUpperPdu = 252;
// Exported PDU tags (big-endian): the dissector's name, the end of the tags.
constexpr uint16_t exportedPduProtocolName = 12;
constexpr uint16_t exportedPduEnd = 0;
// The two sides of the synthesised TCP connection.
constexpr uint32_t masterIPv4 = 0x0A000001;  // 10.0.0.1
constexpr uint32_t gatewayIPv4 = 0x0A000002;  // 10.0.0.2, the Modbus TCP peer
// The first port of the dynamic range, so the master's side is not mistaken for a known service.
constexpr uint16_t masterTcpPort = 49152;

// A growing byte buffer that writes numbers by shifting, so the result does not depend on the byte
// order of the machine. The le calls serve the pcapng fields, the be calls the network headers and
// tags.
class Out {
public:
    void u8(uint8_t v) { bytes.push_back(static_cast<char>(v)); }
    // The 16-bit writers take 32 bits and keep the low half without notice, so a length passed to
    // them must fit in 65535.
    void le16(uint32_t v) { u8(v & 0xFF), u8((v >> 8) & 0xFF); }
    void le32(uint32_t v) { le16(v & 0xFFFF), le16(v >> 16); }
    void be16(uint32_t v) { u8((v >> 8) & 0xFF), u8(v & 0xFF); }
    void be32(uint32_t v) { be16(v >> 16), be16(v & 0xFFFF); }
    void raw(const void* data, std::size_t n) { bytes.append(static_cast<const char*>(data), n); }
    void raw(const std::vector<uint8_t>& v) { raw(v.data(), v.size()); }
    void raw(const std::string& s) { bytes += s; }
    // Fills up to a multiple of 4, counted from the start of this buffer: 5 bytes get three zeros,
    // 8 get none. This is right in the file only because each body starts at a multiple of 4
    // there.
    void pad() { bytes.append((4 - bytes.size() % 4) % 4, '\0'); }
    std::string bytes;
};

// The length is that of the value without its padding: 5 bytes of text are recorded as 5 but take
// 12 with the code, the length and three zeros. The buffer must already be aligned when an option
// starts.
void option(Out& out, uint16_t code, const std::string& value)
{
    out.le16(code);
    out.le16(static_cast<uint32_t>(value.size()));
    out.raw(value);
    out.pad();
}

// Option values are passed as strings, so a number is laid out as its four bytes first: 2 becomes
// 02 00 00 00.
std::string le32Bytes(uint32_t v)
{
    Out o;
    o.le32(v);
    return o.bytes;
}

// A block: type, total length, body (padded), options, total length again.
void block(std::string& file, uint32_t type, const std::string& body)
{
    Out out;
    out.le32(type);
    // The 12 are the type and the two lengths, 4 bytes each, so a body of 16 gives 28 at both
    // ends. The body must already be a multiple of 4, as nothing is padded here.
    out.le32(static_cast<uint32_t>(12 + body.size()));
    out.raw(body);
    out.le32(static_cast<uint32_t>(12 + body.size()));
    file += out.bytes;
}

// The ones' complement sum of IPv4 and TCP over big-endian 16-bit words; an odd last byte counts
// as the high half of a word. The casts to uint8_t matter, since a plain char may be signed and
// bytes from 0x80 up would then be added as negative numbers.
uint16_t internetChecksum(const std::string& data, uint32_t sum = 0)
{
    for (std::size_t i = 0; i + 1 < data.size(); i += 2)
        sum += (static_cast<uint8_t>(data[i]) << 8) | static_cast<uint8_t>(data[i + 1]);
    if (data.size() % 2)
        sum += static_cast<uint8_t>(data.back()) << 8;
    // Carries are folded back until none is left, since a fold can itself carry. A sum of 0x12345
    // becomes 0x2346, and its complement 0xDCB9 is returned.
    while (sum >> 16)
        sum = (sum & 0xFFFF) + (sum >> 16);
    return static_cast<uint16_t>(~sum);
}

// Ethernet, IPv4 and TCP headers around `payload`; seq and ack follow each direction.
std::string tcpPacket(const std::vector<uint8_t>& payload, bool fromMaster, uint32_t& masterSeq, uint32_t& gatewaySeq,
                      uint16_t& ipId)
{
    const uint32_t src = fromMaster ? masterIPv4 : gatewayIPv4;
    const uint32_t dst = fromMaster ? gatewayIPv4 : masterIPv4;
    const uint16_t srcPort = fromMaster ? masterTcpPort : static_cast<uint16_t>(modbusTcpPort);
    const uint16_t dstPort = fromMaster ? static_cast<uint16_t>(modbusTcpPort) : masterTcpPort;
    // seq is a reference to the sender's counter, ack a copy of the other side's. With both at 1,
    // a request of 12 bytes goes out with seq 1 and ack 1 and moves masterSeq to 13; the reply
    // then has seq 1 and ack 13.
    uint32_t& seq = fromMaster ? masterSeq : gatewaySeq;
    const uint32_t ack = fromMaster ? gatewaySeq : masterSeq;

    Out tcp;
    tcp.be16(srcPort);
    tcp.be16(dstPort);
    tcp.be32(seq);
    tcp.be32(ack);
    tcp.u8(5 << 4);   // 20 bytes of header
    tcp.u8(0x18);     // PSH, ACK
    tcp.be16(65535);  // window
    tcp.be16(0);      // checksum, below
    tcp.be16(0);      // urgent pointer
    tcp.raw(payload);
    // The pseudo header is only summed, never written to the file. It is 12 bytes long, an even
    // number, so the TCP words after it stay aligned for the sum. The checksum field must still be
    // zero at that point; the result then goes into bytes 16 and 17.
    Out pseudo;
    pseudo.be32(src);
    pseudo.be32(dst);
    pseudo.be16(6);
    pseudo.be16(static_cast<uint32_t>(tcp.bytes.size()));
    const uint16_t tcpSum = internetChecksum(pseudo.bytes + tcp.bytes);
    tcp.bytes[16] = static_cast<char>(tcpSum >> 8);
    tcp.bytes[17] = static_cast<char>(tcpSum & 0xFF);
    // Moved on only after the header was built, because the number in a packet is that of its
    // first payload byte.
    seq += static_cast<uint32_t>(payload.size());

    Out ip;
    ip.u8(0x45);
    ip.u8(0);
    // The total covers both headers: 12 bytes of payload give 20 + 20 + 12 = 52.
    ip.be16(static_cast<uint32_t>(20 + tcp.bytes.size()));
    ip.be16(ipId++);
    ip.be16(0x4000);  // don't fragment
    ip.u8(64);
    ip.u8(6);  // TCP
    ip.be16(0);
    ip.be32(src);
    ip.be32(dst);
    // Unlike the TCP sum, this one covers the 20 header bytes alone, so the payload plays no part.
    const uint16_t ipSum = internetChecksum(ip.bytes);
    ip.bytes[10] = static_cast<char>(ipSum >> 8);
    ip.bytes[11] = static_cast<char>(ipSum & 0xFF);

    Out eth;
    // The 0x02 in the first byte marks a locally administered address, which cannot belong to a
    // maker's real card. Ethernet puts the destination first, hence the swapped order below.
    const uint8_t masterMac[6] = {0x02, 0, 0, 0, 0, 0x01};
    const uint8_t gatewayMac[6] = {0x02, 0, 0, 0, 0, 0x02};
    eth.raw(fromMaster ? gatewayMac : masterMac, 6);
    eth.raw(fromMaster ? masterMac : gatewayMac, 6);
    eth.be16(0x0800);
    return eth.bytes + ip.bytes + tcp.bytes;
}

// Each tag is a code, a length and a value. The name tag takes 9 bytes and the end tag, with
// length 0, another 4, so the RTU frame starts at byte 13.
std::string exportedPdu(const std::vector<uint8_t>& rtu)
{
    static const std::string dissector = "mbrtu";
    Out out;
    out.be16(exportedPduProtocolName);
    out.be16(static_cast<uint32_t>(dissector.size()));
    out.raw(dissector);
    out.be16(exportedPduEnd);
    out.be16(0);
    out.raw(rtu);
    return out.bytes;
}

// Bytes from 0x80 up pass unchanged, so UTF-8 text stays UTF-8. Without the cast to unsigned char
// they could be negative, pass the test for control characters and be escaped one by one.
std::string jsonString(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\')
            out.append(1, '\\').append(1, c);
        else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned char>(c));
            out += escaped;
        } else
            out += c;
    }
    return out + "\"";
}

std::string isoTime(long long timeUs)
{
    using namespace std::chrono;
    const sys_time<microseconds> at{microseconds{timeUs}};
    // floor rounds towards the past, so a time before 1970 keeps a positive time of day: -1 gives
    // 1969-12-31T23:59:59.999999Z.
    const sys_days day = floor<days>(at);
    const year_month_day date{day};
    const hh_mm_ss<microseconds> time{at - day};
    char text[80];
    std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02d:%02d:%02d.%06dZ", static_cast<int>(date.year()),
                  static_cast<unsigned>(date.month()), static_cast<unsigned>(date.day()),
                  static_cast<int>(time.hours().count()), static_cast<int>(time.minutes().count()),
                  static_cast<int>(time.seconds().count()), static_cast<int>(time.subseconds().count()));
    return text;
}

// The frame's packet comment: the verdict and the note ("foreign: transaction 7, awaited 8").
std::string frameComment(const CapturedFrame& frame)
{
    std::string comment = verdictName(frame.verdict);
    // A request has no verdict name, so its note stands alone without the colon. With no note
    // either the comment is empty, and pcapngBytes leaves the option out.
    if (!frame.note.empty())
        comment += (comment.empty() ? "" : ": ") + frame.note;
    return comment;
}

}  // namespace

const char* verdictName(FrameVerdict verdict)
{
    switch (verdict) {
    case FrameVerdict::accepted: return "accepted";
    case FrameVerdict::repeated: return "repeated";
    case FrameVerdict::damaged: return "damaged";
    case FrameVerdict::foreign: return "foreign";
    case FrameVerdict::late: return "late";
    case FrameVerdict::echo: return "echo";
    case FrameVerdict::exception: return "exception";
    case FrameVerdict::stray: return "stray";
    case FrameVerdict::none:
    case FrameVerdict::request: break;
    }
    return "";
}

// The length is tested before any byte is read, and out is left alone on false. Only the fixed
// head is taken: address, function and the two words after them; the data of a write is not looked
// at.
bool requestOfFrame(const std::vector<uint8_t>& frame, ExpectedReply& out)
{
    if (frame.size() < static_cast<std::size_t>(fixedRequestLength) ||
        (frame[1] != functionReadHolding && frame[1] != functionWriteMultiple))
        return false;
    out = {frame[0], frame[1], wordAt(frame, 2), wordAt(frame, 4)};
    return true;
}

// An exception reply comes out as none, so FrameVerdict::exception is never given from here.
FrameVerdict replyVerdict(const Reply& reply)
{
    switch (reply.kind) {
    case ReplyKind::registers:
    case ReplyKind::writeEcho: return FrameVerdict::accepted;
    case ReplyKind::foreign: return FrameVerdict::foreign;
    case ReplyKind::damaged: return FrameVerdict::damaged;
    case ReplyKind::exception: break;
    }
    return FrameVerdict::none;
}

std::string pcapngBytes(const std::vector<CapturedFrame>& frames, const std::string& application)
{
    std::string file;
    Out shb;
    shb.le32(byteOrderMagic);
    shb.le16(1);  // version 1.0
    shb.le16(0);
    shb.le32(0xFFFFFFFF);  // section length unknown
    shb.le32(0xFFFFFFFF);
    option(shb, shbUserApplication, application);
    option(shb, optEnd, {});
    block(file, sectionHeaderBlock, shb.bytes);

    // Interfaces in the order first used: their ids.
    int interfaceOf[2] = {-1, -1};
    int interfaces = 0;
    uint32_t masterSeq = 1, gatewaySeq = 1;
    uint16_t ipId = 1;
    for (const CapturedFrame& frame : frames) {
        const bool tcp = frame.encapsulation == FrameEncapsulation::modbusTcp;
        int& id = interfaceOf[tcp ? 1 : 0];
        // The interface block has to stand before the first packet that names it, so it is written
        // when its kind first appears. If a TCP frame comes first, TCP gets id 0 and RTU, if it
        // follows, id 1; a kind that is not used gets no block.
        if (id < 0) {
            Out idb;
            idb.le16(tcp ? linkEthernet : linkUpperPdu);
            idb.le16(0);
            idb.le32(0);  // no snapshot limit
            option(idb, ifName, tcp ? "Modbus TCP" : "Modbus RTU line");
            // The value is one raw byte, not the digit: 6 means units of 10^-6 seconds, so timeUs
            // needs no scaling.
            option(idb, ifTimeStampResolution, std::string(1, '\x06'));
            option(idb, optEnd, {});
            block(file, interfaceBlock, idb.bytes);
            id = interfaces++;
        }
        const bool sent = frame.direction == FrameDirection::sent;
        // tcpPacket moves the counters on, so it must be called exactly once for each TCP frame.
        const std::string data =
            tcp ? tcpPacket(frame.bytes, sent, masterSeq, gatewaySeq, ipId) : exportedPdu(frame.bytes);
        Out epb;
        epb.le32(static_cast<uint32_t>(id));
        // The stamp is unsigned, so a negative time becomes 0 instead of a huge one. The high half
        // goes first: 5000000000 is written as 1 and 705032704.
        const unsigned long long stamp = static_cast<unsigned long long>(frame.timeUs < 0 ? 0 : frame.timeUs);
        epb.le32(static_cast<uint32_t>(stamp >> 32));
        epb.le32(static_cast<uint32_t>(stamp & 0xFFFFFFFF));
        // Captured and original length are equal, since no frame is cut. Both leave out the
        // padding, which is how a reader finds the true end of the data.
        epb.le32(static_cast<uint32_t>(data.size()));
        epb.le32(static_cast<uint32_t>(data.size()));
        epb.raw(data);
        epb.pad();
        option(epb, epbFlags, le32Bytes(sent ? flagOutbound : flagInbound));
        if (const std::string comment = frameComment(frame); !comment.empty())
            option(epb, optComment, comment);
        option(epb, optEnd, {});
        block(file, enhancedPacketBlock, epb.bytes);
    }
    return file;
}

// Gives one object without a line end. Verdict and note are written even when empty, and a
// negative time is kept here, unlike in pcapngBytes.
std::string jsonLine(const CapturedFrame& frame)
{
    std::string line = "{\"time_us\":" + std::to_string(frame.timeUs);
    line += ",\"time\":" + jsonString(isoTime(frame.timeUs));
    line += ",\"direction\":";
    line += frame.direction == FrameDirection::sent ? "\"sent\"" : "\"received\"";
    line += ",\"encapsulation\":";
    line += frame.encapsulation == FrameEncapsulation::rtu ? "\"rtu\"" : "\"modbus-tcp\"";
    // A space at the end of the hex text is dropped; the test for empty keeps back() from being
    // called for a frame without bytes.
    std::string hex = hexBytes(frame.bytes.data(), frame.bytes.size());
    if (!hex.empty() && hex.back() == ' ')
        hex.pop_back();
    line += ",\"bytes\":" + jsonString(hex);
    line += ",\"verdict\":" + jsonString(verdictName(frame.verdict));
    line += ",\"note\":" + jsonString(frame.note) + "}";
    return line;
}
