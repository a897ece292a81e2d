/*
 * Builds and decodes Modbus RTU frames, mainly for reading holding registers (function 3) and
 * writing several (function 16). The builders lay out the fields and finish with appendCrc.
 * decodeReply goes the other way in two stages: wholeFrame checks the frame by its own length
 * rules and CRC, then replyMismatch compares it with the request, and only then are registers or
 * an exception code taken out. ReceiveBuffer gathers incoming bytes, and its running count tells
 * the decoder when the beginning of a reply has been lost.
 */
#include "modbus/modbus.h"

#include "model/hex_text.h"

#include <algorithm>
#include <climits>
#include <iterator>

uint16_t crcUpdate(uint16_t crc, uint8_t byte)
{
    // Bits are taken lowest first, so the register shifts right and the polynomial is used in its
    // bit-reversed form, 0xA001.
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

uint16_t crc16(const uint8_t* data, std::size_t length)
{
    // Over 01 03 00 04 00 08 this gives 0xCD05, sent as 05 CD; run over all eight bytes it gives
    // 0, which is how whole frames are recognised here.
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = crcUpdate(crc, data[i]);
    return crc;
}

void appendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = crc16(frame.data(), frame.size());
    // The CRC goes low byte first, unlike the registers and addresses, which go high byte first.
    frame.push_back(lowByte(crc));
    frame.push_back(highByte(crc));
}

std::size_t requestFrameLength(const uint8_t* bytes, std::size_t available)
{
    if (!bytes || available < 2)
        return 0;
    const uint8_t function = bytes[1];
    if (function >= 1 && function <= lastFixedLengthFunction)
        return fixedRequestLength;
    // The length depends on the byte count within the frame, so it stays 0 until that byte has
    // arrived. Writing 2 registers carries 4 data bytes, 13 in all.
    if (function == functionWriteMultipleCoils || function == functionWriteMultiple)
        return available > writeByteCountAt ? writeRequestOverhead + static_cast<std::size_t>(bytes[writeByteCountAt])
                                            : 0;
    return 0;
}

std::size_t replyFrameLength(const uint8_t* bytes, std::size_t available)
{
    if (!bytes || available < 2)
        return 0;
    const uint8_t function = bytes[1];
    // Tested before the function numbers, because a refused function has the flag set and would
    // match neither of them.
    if (function & exceptionFlag)
        return exceptionReplyLength;
    if (function == functionReadHolding)
        return available > 2 ? static_cast<std::size_t>(readReplyLength(0) + bytes[2]) : 0;
    if (function == functionWriteMultiple)
        return writeEchoLength;
    return 0;
}

std::vector<uint8_t> readRequestFrame(int address, int start, int count)
{
    std::vector<uint8_t> frame{lowByte(address), functionReadHolding, highByte(start),
                               lowByte(start),   highByte(count),     lowByte(count)};
    appendCrc(frame);
    return frame;
}

std::vector<uint8_t> writeRequestFrame(int address, int start, const uint16_t* words, int count)
{
    // A null pointer is treated as no registers, so the loop never reads through it.
    if (count < 0 || !words)
        count = 0;
    // The last field is the number of data bytes, two per register. It is a single byte, so it can
    // be right only up to 127 registers.
    std::vector<uint8_t> frame{lowByte(address), functionWriteMultiple, highByte(start), lowByte(start),
                               highByte(count),  lowByte(count),        lowByte(2 * count)};
    frame.reserve(writeRequestOverhead + 2 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        frame.push_back(highByte(words[i]));
        frame.push_back(lowByte(words[i]));
    }
    appendCrc(frame);
    return frame;
}

std::string frameLogText(const char* prefix, const uint8_t* bytes, std::size_t length)
{
    return (prefix ? prefix : "") + hexBytes(bytes, length);
}

void ReceiveBuffer::append(const uint8_t* bytes, std::size_t length)
{
    // Counts every byte received, not those held, and stops at INT_MAX instead of overflowing. A
    // count above rxBufferSize is what tells decodeReply and expectedReplyLength that the front is
    // gone.
    rxCount = static_cast<int>(std::min<long long>(static_cast<long long>(rxCount) + static_cast<long long>(length), INT_MAX));
    held_.insert(held_.end(), bytes, bytes + length);
    if (held_.size() > static_cast<std::size_t>(rxBufferSize))  // the oldest fall out
        held_.erase(held_.begin(), held_.end() - rxBufferSize);
}

ExpectedReply expectedRead(int address, int start, int count)
{
    return {address, functionReadHolding, start, count};
}

ExpectedReply expectedWrite(int address, int start, int count)
{
    return {address, functionWriteMultiple, start, count};
}

std::vector<uint8_t> readReplyFrame(int address, const uint16_t* words, int count)
{
    if (count < 0 || !words)
        count = 0;
    std::vector<uint8_t> frame{lowByte(address), functionReadHolding, lowByte(2 * count)};
    frame.reserve(static_cast<std::size_t>(readReplyLength(count)));
    for (int i = 0; i < count; ++i) {
        frame.push_back(highByte(words[i]));
        frame.push_back(lowByte(words[i]));
    }
    appendCrc(frame);
    return frame;
}

std::vector<uint8_t> writeEchoFrame(int address, int start, int count)
{
    // The same first six bytes as the write request, but with a CRC of its own.
    std::vector<uint8_t> frame{lowByte(address),  functionWriteMultiple, highByte(start),
                               lowByte(start),    highByte(count),       lowByte(count)};
    appendCrc(frame);
    return frame;
}

std::vector<uint8_t> exceptionReplyFrame(int address, int function, int code)
{
    std::vector<uint8_t> frame{lowByte(address), static_cast<uint8_t>(lowByte(function) | exceptionFlag),
                               lowByte(code)};
    appendCrc(frame);
    return frame;
}

namespace {

std::string hexByte(int value)
{
    const uint8_t b = static_cast<uint8_t>(value);
    return frameLogText("", &b, 1).substr(0, 2);
}

// Why a whole frame is not the answer to `expected`; empty when it is. An exception
// reply answers the request whose terminal and function it names.
std::string replyMismatch(const uint8_t* reply, const ExpectedReply& expected)
{
    const int address = reply[0];
    const int function = reply[1] & ~exceptionFlag;
    // Only the low byte of the expected address goes on the wire, so only that byte is compared.
    if (address != (expected.address & 0xFF))
        return "терминал " + std::to_string(address) + " вместо " + std::to_string(expected.address & 0xFF);
    if (function != expected.function)
        return "функция " + hexByte(reply[1]) + " вместо " + hexByte(expected.function);
    // An exception carries neither a byte count nor registers, so the fields below must not be
    // read from it.
    if (reply[1] & exceptionFlag)
        return {};
    if (function == functionReadHolding) {
        const int byteCount = reply[2];
        if (byteCount != 2 * expected.count)
            return std::to_string(byteCount) + " байт данных вместо " + std::to_string(2 * expected.count);
        return {};
    }
    // Reading up to reply[5] is within the frame: wholeFrame has refused any non-exception reply
    // shorter than 7 bytes.
    const int start = reply[2] * 256 + reply[3];
    const int count = reply[4] * 256 + reply[5];
    if (start != (expected.start & 0xFFFF) || count != (expected.count & 0xFFFF))
        return "регистры " + std::to_string(start) + "+" + std::to_string(count) + " вместо " +
               std::to_string(expected.start) + "+" + std::to_string(expected.count);
    return {};
}

// Whether the frame's own length rules hold: its CRC, an exception reply of any length
// (judged after the request), a read reply whose byte count matches its length, a
// write's echo of 8 bytes, another function of at least 7 bytes.
bool wholeFrame(const uint8_t* reply, std::size_t length)
{
    if (length < static_cast<std::size_t>(exceptionReplyLength) || crc16(reply, length) != 0)
        return false;
    const uint8_t function = reply[1];
    if (function & exceptionFlag)
        return true;
    if (length < static_cast<std::size_t>(readReplyLength(1)))
        return false;
    // A byte count of 16 needs a frame of 5 + 16 = 21 bytes. A count of 0 is refused even when the
    // length agrees. Whether the count suits the request is left to replyMismatch.
    if (function == functionReadHolding)
        return reply[2] != 0 && static_cast<int>(length) == readReplyLength(0) + reply[2];
    if (function == functionWriteMultiple)
        return length == static_cast<std::size_t>(writeEchoLength);
    return true;
}

}  // namespace

Reply decodeReply(const uint8_t* bytes, std::size_t length, const ExpectedReply& request)
{
    Reply reply;
    // The untouched default reply stands for damaged bytes.
    if (!bytes || !wholeFrame(bytes, length))
        return reply;
    // Must follow wholeFrame, whose length checks make the fields read there present.
    reply.mismatch = replyMismatch(bytes, request);
    if (!reply.mismatch.empty()) {
        reply.kind = ReplyKind::foreign;
        return reply;
    }
    if (bytes[1] & exceptionFlag) {
        // An exception for this request but of another length keeps the default kind, although its
        // CRC is right.
        if (length == static_cast<std::size_t>(exceptionReplyLength)) {
            reply.kind = ReplyKind::exception;
            reply.exceptionCode = bytes[2];
        }
        return reply;
    }
    if (request.function == functionWriteMultiple) {
        reply.kind = ReplyKind::writeEcho;
        return reply;
    }
    reply.kind = ReplyKind::registers;
    reply.registers.reserve(static_cast<std::size_t>(request.count));
    // Registers start after address, function and byte count, high byte first: 12 34 becomes
    // 0x1234. For a read, the earlier checks have shown that the frame holds exactly request.count
    // of them.
    for (int i = 0; i < request.count; ++i)
        reply.registers.push_back(static_cast<uint16_t>((bytes[3 + 2 * i] << 8) | bytes[4 + 2 * i]));
    return reply;
}

Reply decodeReply(const ReceiveBuffer& rx, const ExpectedReply& request)
{
    if (rx.rxCount > rxBufferSize)  // bytes were lost off the end of the buffer
        return {};
    return decodeReply(rx.heldBytes(), request);
}

std::string exceptionText(int code, int address)
{
    // A gateway's own refusals speak of the gateway, not of the terminal.
    if (code == exceptionGatewayPath)
        return "шлюз: нет пути к линии";
    if (code == exceptionGatewayTarget)
        return address > 0 ? "шлюз: терминал " + std::to_string(address) + " не ответил" : "шлюз: терминал не ответил";
    // The names of the standard exception codes up to 8.
    static const char* const names[] = {
        "",
        "недопустимая функция",
        "недопустимый адрес данных",
        "недопустимое значение данных",
        "отказ устройства",
        "запрос принят, выполняется",
        "устройство занято",
        "отрицательное подтверждение",
        "ошибка чётности памяти",
    };
    std::string text = "терминал отказал: исключение " + std::to_string(code);
    // Code 0 and codes above 8 are given by number alone; the bound also keeps the index inside
    // the table. Code 2 adds "недопустимый адрес данных".
    if (code > 0 && code < static_cast<int>(std::size(names)))
        text.append(", ").append(names[code]);
    return text;
}

int expectedReplyLength(const ReceiveBuffer& rx, const ExpectedReply& expected)
{
    // The function byte, second in the frame, decides between a normal and an exception reply, so
    // two bytes are needed. After an overflow the byte held second is no longer that one, and 0
    // says the length is unknown.
    if (rx.rxCount < 2 || rx.rxCount > rxBufferSize)
        return 0;
    return replyLengthOf(rx.heldBytes()[1], expected);
}
