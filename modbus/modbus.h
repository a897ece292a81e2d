// Modbus RTU framing: CRC, request frames, the receive buffer and the reply check.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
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
constexpr int broadcastAddress = 0;
// Most registers in one request: 5 + 2 * 125 bytes of a read reply and 9 + 2 * 123
// bytes of a write request stay within the 256-byte frame.
constexpr int maxReadRegisters = 125;
constexpr int maxWriteRegisters = 123;
// Request lengths: address, function, two words and the CRC; the multiple writes
// add a byte count (at writeByteCountAt) and that many bytes.
constexpr int fixedRequestLength = 8;
constexpr int writeRequestOverhead = 9;
constexpr int writeByteCountAt = 6;
constexpr int commandRegister = 2;  // holding register that executes a command word
// The terminal's holding registers: 0 to 3 outside the image, then the image.
constexpr int holdingRegisterCount = imageRegisterOffset + imageRegisterCount;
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

// Request frames, CRC appended. The address is sent as its low 8 bits, start and
// count as 16-bit big-endian values; the write frame's byte count is 2n taken to 8 bits.
std::vector<uint8_t> readRequestFrame(int address, int start, int count);
std::vector<uint8_t> writeRequestFrame(int address, int start, const uint16_t* words, int count);

// "<prefix>" followed by every byte as two upper-case hex digits and a blank (hexBytes).
std::string frameLogText(const char* prefix, const uint8_t* bytes, std::size_t length);

// Hands one byte to the port; false when the byte could not be written.
using ByteWriter = std::function<bool(uint8_t)>;

// Builds a request, hands every byte to `writeByte` (going on after a failed
// byte), and returns the log text ">> XX XX ... ". `failedBytes`, when given,
// receives the number of bytes the writer refused.
std::string sendReadRequest(const ByteWriter& writeByte, int address, int start, int count,
                            int* failedBytes = nullptr);
std::string sendWriteRequest(const ByteWriter& writeByte, int address, int start, const uint16_t* words,
                             int count, int* failedBytes = nullptr);

// The receive buffer: a shift register with the newest byte at index 0.
// rxCount counts the bytes since the last clear and is not limited to the buffer size.
struct ReceiveBuffer {
    std::array<uint8_t, rxBufferSize> rxBuffer{};
    int rxCount = 0;

    void byteReceived(uint8_t byte);
    void clear() { rxCount = 0; }
    // Bytes still held, in arrival order (the last rxBufferSize at most).
    std::vector<uint8_t> heldBytes() const;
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

// Judges the reply collected in `rx` (count bytes, normally rx.rxCount) against
// the request it must answer. The log line "<< XX XX ... " is produced before
// judging, for valid and invalid replies. Invalid: damaged frames (length, CRC,
// byte count against length), exception replies, and frames that do not answer
// `expected` (another terminal number or function, another register count, a
// write echo of another start or count); for the last kind `mismatch`, when
// given, receives a short description, else it is cleared. A valid function-3
// reply stores exactly expected.count registers from image register blockIndex * 8
// on. More bytes than the buffer holds is invalid; nothing outside it is read.
bool checkReply(const ReceiveBuffer& rx, int count, const ExpectedReply& expected, int blockIndex,
                ConfigImage& image, std::string& logLine, std::string* mismatch = nullptr);
// The same, storing a valid function-3 reply from image register `firstRegister` on.
bool checkReplyAt(const ReceiveBuffer& rx, int count, const ExpectedReply& expected, int firstRegister,
                  ConfigImage& image, std::string& logLine, std::string* mismatch = nullptr);

// Length of the whole reply to `expected` that the bytes so far begin: 5 + 2n for a
// read, 8 for a write, 5 for an exception reply; 0 while fewer than 2 bytes are in.
int expectedReplyLength(const ReceiveBuffer& rx, const ExpectedReply& expected);
