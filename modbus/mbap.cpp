/*
 * Converts frames between Modbus TCP and RTU form and cuts a received TCP stream into frames.
 * mbapFrameLength is the one judge of a header: parseMbap relies on it for a single frame and
 * MbapAssembler::feed for a stream. The assembler keeps the unfinished tail between calls, so a
 * frame may arrive in any number of pieces.
 */
#include "modbus/mbap.h"

#include "modbus/modbus.h"

std::vector<uint8_t> mbapBytes(const MbapFrame& frame)
{
    // The length field counts the unit id along with the PDU, hence the 1.
    const int length = static_cast<int>(frame.pdu.size()) + 1;
    std::vector<uint8_t> bytes;
    bytes.reserve(mbapHeaderLength + frame.pdu.size());
    for (const uint8_t byte : {highByte(frame.transaction), lowByte(frame.transaction), highByte(frame.protocol),
                               lowByte(frame.protocol), highByte(length), lowByte(length), frame.unit})
        bytes.push_back(byte);
    bytes.insert(bytes.end(), frame.pdu.begin(), frame.pdu.end());
    return bytes;
}

bool mbapFromRtu(const uint8_t* rtu, std::size_t length, uint16_t transaction, MbapFrame& out)
{
    // Address, function and the CRC at least; the PDU must fit the length field.
    if (!rtu || length < 4 || length - 2 > static_cast<std::size_t>(mbapLengthMax) || crc16(rtu, length) != 0)
        return false;
    out.transaction = transaction;
    out.protocol = mbapProtocolId;
    out.unit = rtu[0];
    // Both the address and the two CRC bytes are left out: an 8-byte read request yields a PDU of
    // 5.
    out.pdu.assign(rtu + 1, rtu + length - 2);
    return true;
}

std::vector<uint8_t> rtuFromMbap(const MbapFrame& frame)
{
    std::vector<uint8_t> rtu;
    rtu.reserve(frame.pdu.size() + 3);
    rtu.push_back(frame.unit);
    rtu.insert(rtu.end(), frame.pdu.begin(), frame.pdu.end());
    appendCrc(rtu);
    return rtu;
}

long mbapFrameLength(const uint8_t* bytes, std::size_t available)
{
    // Tested as soon as four bytes are there, so a wrong protocol is refused without waiting for
    // the length.
    if (available >= 4 && ((bytes[2] << 8) | bytes[3]) != mbapProtocolId)
        return -1;
    if (available < 6)
        return 0;
    const int length = (bytes[4] << 8) | bytes[5];
    if (length < mbapLengthMin || length > mbapLengthMax)
        return -1;
    // The unit id is counted both in the 7 header bytes and in the length field, so one is taken
    // off: a field of 6 means 12 bytes in all.
    return mbapHeaderLength - 1 + length;
}

bool parseMbap(const uint8_t* bytes, std::size_t length, MbapFrame& out)
{
    if (!bytes || mbapFrameLength(bytes, length) != static_cast<long>(length))
        return false;
    out.transaction = static_cast<uint16_t>((bytes[0] << 8) | bytes[1]);
    out.protocol = static_cast<uint16_t>((bytes[2] << 8) | bytes[3]);
    out.unit = bytes[6];
    out.pdu.assign(bytes + mbapHeaderLength, bytes + length);
    return true;
}

MbapReply checkMbapReply(const MbapFrame& reply, uint16_t transaction, uint8_t unit)
{
    MbapReply out;
    if (reply.transaction != transaction)
        out.check = MbapCheck::otherTransaction;
    else if (reply.unit != unit)
        out.check = MbapCheck::otherUnit;
    // Filled in whatever the check above found, so a caller must look at `check` before taking the
    // code as its own.
    if (reply.pdu.size() == 2 && (reply.pdu[0] & exceptionFlag))
        out.exceptionCode = reply.pdu[1];
    return out;
}

std::vector<MbapFrame> MbapAssembler::feed(const uint8_t* data, std::size_t n)
{
    std::vector<MbapFrame> frames;
    if (data)
        buffer_.insert(buffer_.end(), data, data + n);
    std::size_t at = 0;
    while (at < buffer_.size()) {
        const long length = mbapFrameLength(buffer_.data() + at, buffer_.size() - at);
        if (length < 0) {
            // Frames already cut in this call are still returned; everything from the bad header
            // on goes.
            dropped_ += buffer_.size() - at;
            at = buffer_.size();
            break;
        }
        if (length == 0 || buffer_.size() - at < static_cast<std::size_t>(length))
            break;
        MbapFrame frame;
        // The result needs no test, as the length comes from this same header.
        parseMbap(buffer_.data() + at, static_cast<std::size_t>(length), frame);
        frames.push_back(std::move(frame));
        at += static_cast<std::size_t>(length);
    }
    // What stays is at most the beginning of one frame, completed by later calls.
    buffer_.erase(buffer_.begin(), buffer_.begin() + static_cast<std::ptrdiff_t>(at));
    return frames;
}
