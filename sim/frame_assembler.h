// Cuts a received byte stream into Modbus RTU request frames.
//
// A frame ends after the inter-frame gap (3.5 characters of the longest 8-bit
// framing, 11 bits, at least 1.75 ms above 19200 baud), or as soon as its length is known from its function:
// functions 1 to 6 are 8 bytes, 15 and 16 are 9 + byte count. Thus requests
// that arrive back to back (as on a pseudo-terminal) are still separated.
//
// Times are microseconds on any monotonic clock. Pure C++, no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

class FrameAssembler {
public:
    explicit FrameAssembler(int baud = 9600);

    // The silence that ends a frame, microseconds.
    long long silenceUs() const { return silenceUs_; }

    // Adds bytes received at nowUs; returns the frames they complete, oldest
    // first. A silence since the previous byte first ends the pending frame.
    std::vector<std::vector<uint8_t>> feed(const uint8_t* data, std::size_t n, long long nowUs);
    std::vector<std::vector<uint8_t>> feed(const std::vector<uint8_t>& bytes, long long nowUs)
    {
        return feed(bytes.data(), bytes.size(), nowUs);
    }

    // Call when nothing arrived: returns the pending frame if the silence has
    // ended it by nowUs (empty vector otherwise).
    std::vector<uint8_t> poll(long long nowUs);

    // When poll() would end the pending frame; -1 when nothing is pending.
    long long deadlineUs() const;

    bool pending() const { return !buffer_.empty(); }

private:
    // Length of the frame at the start of buffer_ when its function fixes it; 0 if not (yet) known.
    std::size_t knownLength() const;

    long long silenceUs_;
    std::vector<uint8_t> buffer_;
    long long lastByteUs_ = 0;
};
