// The process's capture of the frames exchanged: while a sink is set, the port
// (RTU frames as they go and come) and the Modbus TCP transport (MBAP frames)
// report every frame to it. A recorder keeps them and writes a capture file.
#pragma once

#include "modbus/capture.h"

#include <QString>
#include <cstddef>
#include <deque>
#include <mutex>
#include <vector>

// The sink frames go to; nullptr (the default) captures nothing.
void setFrameTap(FrameSink* sink);
FrameSink* frameTap();
// Hands `frame` to the sink, if any, stamped now when it carries no time.
void tapFrame(CapturedFrame frame);
// Now, microseconds since 1970-01-01 UTC.
long long captureClockUs();

// The replies to one request, held until the next request goes: when that is
// the same request again, the replies the frame alone would call accepted were not
// taken in their time and go to the tap as late.
class HeldReplies {
public:
    void hold(CapturedFrame frame) { frames_.push_back({std::move(frame), false}); }
    // The verdict of whoever judged the reply of these bytes held last (the engine):
    // it stands, also when the request is repeated.
    void judge(const std::vector<uint8_t>& bytes, FrameVerdict verdict);
    void release(bool repeated);
    void clear() { frames_.clear(); }

private:
    struct Held {
        CapturedFrame frame;
        bool judged;
    };
    std::vector<Held> frames_;
};

// A capture file's format, by its name: ".jsonl" JSON lines, anything else pcapng.
enum class CaptureFormat { pcapng, jsonLines };
CaptureFormat captureFormatOf(const QString& path);

// Keeps the last `limit` frames and writes them to a file. Frames may come from
// several threads (ramvel_cli's lines in parallel).
class FrameRecorder : public FrameSink {
public:
    explicit FrameRecorder(std::size_t limit = 200000) : limit_(limit) {}
    void frame(const CapturedFrame& frame) override;
    std::vector<CapturedFrame> frames() const;
    void clear();
    // The file's whole content in `format`.
    std::string contents(CaptureFormat format) const;
    // Writes the frames to `path` in its format; false with the system's reason.
    bool save(const QString& path, QString& reason) const;

private:
    std::size_t limit_;
    mutable std::mutex lock_;
    std::deque<CapturedFrame> frames_;
};
