/*
 * Turns received bytes into request frames: feed() ends a frame by silence or by its known length,
 * and poll() ends one by silence when nothing arrives. Both measure the silence from the time of
 * the last fed bytes.
 */
#include "sim/frame_assembler.h"

#include <algorithm>

#include "modbus/line_timing.h"
#include "modbus/modbus.h"

FrameAssembler::FrameAssembler(int baud) : silenceUs_(LineTiming(baud, longestCharacterBits).gapUs())
{
}

std::size_t FrameAssembler::knownLength() const
{
    return requestFrameLength(buffer_.data(), buffer_.size());
}

std::vector<std::vector<uint8_t>> FrameAssembler::feed(const uint8_t* data, std::size_t n, long long nowUs)
{
    std::vector<std::vector<uint8_t>> frames;
    if (!buffer_.empty() && nowUs - lastByteUs_ >= silenceUs_) {
        frames.push_back(std::move(buffer_));
        buffer_.clear();
    }
    // Several requests can sit in one call: 20 bytes of 8-byte requests give two frames and leave
    // 4 bytes pending.
    for (std::size_t i = 0; i < n; ++i) {
        buffer_.push_back(data[i]);
        const std::size_t length = knownLength();
        if (length != 0 && buffer_.size() >= length) {
            frames.push_back(std::move(buffer_));
            buffer_.clear();
        }
    }
    // An empty call must not restart the silence.
    if (n > 0)
        lastByteUs_ = nowUs;
    return frames;
}

std::vector<uint8_t> FrameAssembler::poll(long long nowUs)
{
    std::vector<uint8_t> frame;
    if (!buffer_.empty() && nowUs - lastByteUs_ >= silenceUs_)
        frame.swap(buffer_);
    return frame;
}

long long FrameAssembler::deadlineUs() const
{
    return buffer_.empty() ? -1 : lastByteUs_ + silenceUs_;
}
