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

bool checkReply(const ReceiveBuffer& rx, int count, int blockIndex, ConfigImage& image, std::string& logLine)
{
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
    if (function & 0x80)
        return false;
    if (function == functionReadHolding) {
        if (byteCount != count - 5 || byteCount == 0)
            return false;
        for (int i = 0; i < byteCount / 2; ++i) {
            const int value = reply[static_cast<std::size_t>(3 + 2 * i)] * 256 + reply[static_cast<std::size_t>(4 + 2 * i)];
            image.setReg(blockIndex * exchangeBlockSize + i, static_cast<uint16_t>(value));
        }
        return true;
    }
    if (function == functionWriteMultiple)
        return count == 8;
    return true;
}
