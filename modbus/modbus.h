// Modbus RTU framing: CRC, request and reply frames, the receive buffer and the reply codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "model/config_image.h"

// CRC-16/MODBUS (polynomial 0xA001 reflected, start 0xFFFF). Sent low byte first.
uint16_t crcUpdate(uint16_t crc, uint8_t byte);
uint16_t crc16(const uint8_t* data, std::size_t length);
// Appends the CRC of the frame so far, low byte first.
void appendCrc(std::vector<uint8_t>& frame);

// Protocol numbers, shared by the master and the simulated terminal.
constexpr int functionReadHolding = 3;
constexpr int functionWriteMultiple = 16;
constexpr int functionWriteMultipleCoils = 15;
constexpr int lastFixedLengthFunction = 6;  // functions 1 to 6: requests of fixedRequestLength
constexpr int exceptionFlag = 0x80;  // set in the function byte of an exception reply
constexpr int exceptionIllegalFunction = 1;
constexpr int exceptionIllegalAddress = 2;
constexpr int exceptionIllegalValue = 3;
// A Modbus TCP gateway's own refusals.
constexpr int exceptionGatewayPath = 10;    // no path to the line
constexpr int exceptionGatewayTarget = 11;  // the terminal did not answer
constexpr bool isGatewayException(int code)
{
    return code == exceptionGatewayPath || code == exceptionGatewayTarget;
}
constexpr int broadcastAddress = 0;
// Most registers in one request: a read reply of 125 (readReplyLength) and a write
// request of 123 (requestLength) stay within the 256-byte frame.
constexpr int maxReadRegisters = 125;
constexpr int maxWriteRegisters = 123;
// Request lengths: address, function, two words and the CRC; the multiple writes
// add a byte count (at writeByteCountAt) and that many bytes.
constexpr int fixedRequestLength = 8;
constexpr int writeRequestOverhead = 9;
constexpr int writeByteCountAt = 6;
constexpr int rxBufferSize = 128;

// Terminal numbers that address exactly one terminal; 0 is the broadcast address.
constexpr int firstTerminalAddress = 1;
constexpr int lastTerminalAddress = 255;
constexpr bool isTerminalAddress(int address)
{
    return address >= firstTerminalAddress && address <= lastTerminalAddress;
}

// The bytes of a 16-bit value as it travels: high byte first.
constexpr uint8_t highByte(int v) { return static_cast<uint8_t>((v >> 8) & 0xFF); }
constexpr uint8_t lowByte(int v) { return static_cast<uint8_t>(v & 0xFF); }
// The big-endian word at frame[at], frame[at + 1].
inline int wordAt(const std::vector<uint8_t>& frame, std::size_t at) { return (frame[at] << 8) | frame[at + 1]; }

// The length of the request frame that `bytes` begin when its function fixes it:
// functions 1 to 6 are fixedRequestLength, 15 and 16 writeRequestOverhead + byte
// count; 0 while not (yet) known.
std::size_t requestFrameLength(const uint8_t* bytes, std::size_t available);
// The same for a reply: an exception reply, a read reply by its byte count, a write's echo.
std::size_t replyFrameLength(const uint8_t* bytes, std::size_t available);

// Request frames, CRC appended. The address is sent as its low 8 bits, start and
// count as 16-bit big-endian values; the write frame's byte count is 2n taken to 8 bits.
std::vector<uint8_t> readRequestFrame(int address, int start, int count);
std::vector<uint8_t> writeRequestFrame(int address, int start, const uint16_t* words, int count);

// "<prefix>" followed by every byte as two upper-case hex digits and a blank (hexBytes).
std::string frameLogText(const char* prefix, const uint8_t* bytes, std::size_t length);

// The receive buffer: the bytes received since the last clear, in arrival order; the last
// rxBufferSize of them are held. rxCount counts them all and is not limited to the buffer size.
class ReceiveBuffer {
public:
    int rxCount = 0;

    void append(const uint8_t* bytes, std::size_t length);
    void clear()
    {
        rxCount = 0;
        held_.clear();
    }
    // Bytes still held, in arrival order (the last rxBufferSize at most).
    const std::vector<uint8_t>& heldBytes() const { return held_; }

private:
    std::vector<uint8_t> held_;
};

// The request a reply must answer.
struct ExpectedReply {
    int address = 0;   // compared as its low 8 bits, as it was sent
    int function = 0;  // functionReadHolding or functionWriteMultiple
    int start = 0;     // holding register
    int count = 0;     // registers
};
ExpectedReply expectedRead(int address, int start, int count);
ExpectedReply expectedWrite(int address, int start, int count);

// Frame lengths: a read reply carries address, function, byte count, 2n data bytes and the
// CRC; a write's echo address, function, start, count and the CRC; an exception reply
// address, function with exceptionFlag, code and the CRC.
constexpr int readReplyLength(int registers) { return 5 + 2 * registers; }
constexpr int writeEchoLength = 8;
constexpr int exceptionReplyLength = 5;
// The length of the request frame of `request`, and of its answer (not an exception).
constexpr int requestLength(const ExpectedReply& request)
{
    return request.function == functionReadHolding ? fixedRequestLength : writeRequestOverhead + 2 * request.count;
}
constexpr int replyLength(const ExpectedReply& request)
{
    return request.function == functionReadHolding ? readReplyLength(request.count) : writeEchoLength;
}
// The length of the whole reply to `request` whose function byte is `function`: an
// exception reply's, else replyLength.
constexpr int replyLengthOf(int function, const ExpectedReply& request)
{
    return (function & exceptionFlag) ? exceptionReplyLength : replyLength(request);
}
// The most registers a read reply may carry and still fit `bytes`.
constexpr int readRegistersFitting(int bytes) { return (bytes - readReplyLength(0)) / 2; }

// Reply frames, CRC appended (the terminal's side of the exchange).
std::vector<uint8_t> readReplyFrame(int address, const uint16_t* words, int count);
std::vector<uint8_t> writeEchoFrame(int address, int start, int count);
std::vector<uint8_t> exceptionReplyFrame(int address, int function, int code);

// What a reply is, judged against the request it must answer.
enum class ReplyKind {
    registers,  // the registers the read asked for
    writeEcho,  // the echo of the write
    exception,  // the terminal refused the request, with its exception code
    foreign,    // a whole frame that answers another request (terminal, function, count, start)
    damaged,    // no whole frame: length, CRC, or a byte count that disagrees with the length
};
struct Reply {
    ReplyKind kind = ReplyKind::damaged;
    std::vector<uint16_t> registers;  // registers: as many as the request asked for
    int exceptionCode = 0;            // exception
    std::string mismatch;             // foreign: why, "терминал 2 вместо 1"
    bool accepted() const { return kind == ReplyKind::registers || kind == ReplyKind::writeEcho; }
};
// Decodes the `length` bytes at `bytes` as the whole reply to `request`; stores nothing.
// Non-exception replies shorter than 7 bytes are damaged; an exception reply is 5 bytes.
Reply decodeReply(const uint8_t* bytes, std::size_t length, const ExpectedReply& request);
inline Reply decodeReply(const std::vector<uint8_t>& frame, const ExpectedReply& request)
{
    return decodeReply(frame.data(), frame.size(), request);
}
// The reply collected in `rx`: damaged when more bytes came than the buffer holds.
Reply decodeReply(const ReceiveBuffer& rx, const ExpectedReply& request);

// "терминал отказал: исключение 2, недопустимый адрес данных"; the standard codes 1 to
// 8 have a name, others only their number. A gateway's 10 and 11 are its own:
// "шлюз: нет пути к линии", "шлюз: терминал N не ответил" (N the terminal `address`).
std::string exceptionText(int code, int address = 0);

// Length of the whole reply to `expected` that the bytes so far begin: its reply
// length, or an exception reply's; 0 while fewer than 2 bytes are in.
int expectedReplyLength(const ReceiveBuffer& rx, const ExpectedReply& expected);
