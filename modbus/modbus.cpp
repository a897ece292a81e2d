#include "modbus/modbus.h"

#include "model/hex_text.h"

#include <algorithm>
#include <climits>

uint16_t crcUpdate(uint16_t crc, uint8_t byte)
{
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit)
        crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
    return crc;
}

uint16_t crc16(const uint8_t* data, std::size_t length)
{
    uint16_t crc = 0xFFFF;
    for (std::size_t i = 0; i < length; ++i)
        crc = crcUpdate(crc, data[i]);
    return crc;
}

void appendCrc(std::vector<uint8_t>& frame)
{
    const uint16_t crc = crc16(frame.data(), frame.size());
    frame.push_back(lowByte(crc));
    frame.push_back(highByte(crc));
}

namespace {

std::string sendFrame(const ByteWriter& writeByte, const std::vector<uint8_t>& frame, int* failedBytes)
{
    int failed = 0;
    for (uint8_t b : frame)
        if (!writeByte || !writeByte(b))
            ++failed;
    if (failedBytes)
        *failedBytes = failed;
    return frameLogText(">> ", frame.data(), frame.size());
}

}  // namespace

std::vector<uint8_t> readRequestFrame(int address, int start, int count)
{
    std::vector<uint8_t> frame{lowByte(address), functionReadHolding, highByte(start),
                               lowByte(start),   highByte(count),     lowByte(count)};
    appendCrc(frame);
    return frame;
}

std::vector<uint8_t> writeRequestFrame(int address, int start, const uint16_t* words, int count)
{
    if (count < 0 || !words)
        count = 0;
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

std::string sendReadRequest(const ByteWriter& writeByte, int address, int start, int count, int* failedBytes)
{
    return sendFrame(writeByte, readRequestFrame(address, start, count), failedBytes);
}

std::string sendWriteRequest(const ByteWriter& writeByte, int address, int start, const uint16_t* words,
                             int count, int* failedBytes)
{
    return sendFrame(writeByte, writeRequestFrame(address, start, words, count), failedBytes);
}

void ReceiveBuffer::byteReceived(uint8_t byte)
{
    std::copy_backward(rxBuffer.begin(), rxBuffer.end() - 1, rxBuffer.end());
    rxBuffer[0] = byte;
    if (rxCount < INT_MAX)
        ++rxCount;
}

std::vector<uint8_t> ReceiveBuffer::heldBytes() const
{
    const int held = std::clamp(rxCount, 0, rxBufferSize);
    std::vector<uint8_t> out;
    out.reserve(static_cast<std::size_t>(held));
    for (int i = held - 1; i >= 0; --i)
        out.push_back(rxBuffer[static_cast<std::size_t>(i)]);
    return out;
}

ExpectedReply expectedRead(int address, int start, int count)
{
    return {address, functionReadHolding, start, count};
}

ExpectedReply expectedWrite(int address, int start, int count)
{
    return {address, functionWriteMultiple, start, count};
}

namespace {

std::string hexByte(int value)
{
    const uint8_t b = static_cast<uint8_t>(value);
    return frameLogText("", &b, 1).substr(0, 2);
}

// Why a well-formed frame is not the answer to `expected`; empty when it is.
std::string replyMismatch(const std::vector<uint8_t>& reply, const ExpectedReply& expected)
{
    const int address = reply[0];
    const int function = reply[1] & ~exceptionFlag;
    if (address != (expected.address & 0xFF))
        return "терминал " + std::to_string(address) + " вместо " + std::to_string(expected.address & 0xFF);
    if (function != expected.function)
        return "функция " + hexByte(reply[1]) + " вместо " + hexByte(expected.function);
    if (reply[1] & exceptionFlag)
        return {};
    if (function == functionReadHolding) {
        const int byteCount = reply[2];
        if (byteCount != 2 * expected.count)
            return std::to_string(byteCount) + " байт данных вместо " + std::to_string(2 * expected.count);
        return {};
    }
    const int start = reply[2] * 256 + reply[3];
    const int count = reply[4] * 256 + reply[5];
    if (start != (expected.start & 0xFFFF) || count != (expected.count & 0xFFFF))
        return "регистры " + std::to_string(start) + "+" + std::to_string(count) + " вместо " +
               std::to_string(expected.start) + "+" + std::to_string(expected.count);
    return {};
}

}  // namespace

bool checkReply(const ReceiveBuffer& rx, int count, const ExpectedReply& expected, int blockIndex,
                ConfigImage& image, std::string& logLine, std::string* mismatch)
{
    return checkReplyAt(rx, count, expected, blockIndex * exchangeBlockSize, image, logLine, mismatch);
}

int expectedReplyLength(const ReceiveBuffer& rx, const ExpectedReply& expected)
{
    if (rx.rxCount < 2 || rx.rxCount > rxBufferSize)
        return 0;
    const uint8_t function = rx.rxBuffer[static_cast<std::size_t>(rx.rxCount - 2)];
    if (function & exceptionFlag)
        return 5;
    return expected.function == functionReadHolding ? 5 + 2 * expected.count : 8;
}

bool checkReplyAt(const ReceiveBuffer& rx, int count, const ExpectedReply& expected, int firstRegister,
                  ConfigImage& image, std::string& logLine, std::string* mismatch)
{
    if (mismatch)
        mismatch->clear();
    // Only the bytes still in the buffer can be shown or judged.
    const int held = std::clamp(count, 0, rxBufferSize);
    std::vector<uint8_t> reply;
    reply.reserve(static_cast<std::size_t>(held));
    for (int i = held - 1; i >= 0; --i)
        reply.push_back(rx.rxBuffer[static_cast<std::size_t>(i)]);

    logLine = frameLogText("<< ", reply.data(), reply.size());

    if (count > rxBufferSize)  // bytes were lost off the end of the buffer
        return false;
    if (count <= 6)
        return false;
    if (crc16(reply.data(), reply.size()) != 0)
        return false;
    const uint8_t function = reply[1];
    const int byteCount = reply[2];
    if (function == functionReadHolding && (byteCount != count - 5 || byteCount == 0))
        return false;  // damaged: the byte count disagrees with the frame
    if (function == functionWriteMultiple && count != 8)
        return false;
    if (const std::string why = replyMismatch(reply, expected); !why.empty()) {
        if (mismatch)
            *mismatch = why;
        return false;
    }
    if (function & exceptionFlag)
        return false;
    if (function == functionReadHolding) {
        for (int i = 0; i < expected.count; ++i) {
            const int value = reply[static_cast<std::size_t>(3 + 2 * i)] * 256 + reply[static_cast<std::size_t>(4 + 2 * i)];
            const int r = firstRegister + i;
            if (r >= 0 && r < imageRegisterCount)
                image.setReg(r, static_cast<uint16_t>(value));
        }
    }
    return true;
}
