// The process's capture of the frames exchanged: while a sink is set, the port
// (RTU frames as they go and come) and the Modbus TCP transport (MBAP frames)
// report every frame to it. A recorder keeps them and writes a capture file.
#pragma once

#include "modbus/capture.h"

#include <QString>
#include <cstddef>
#include <deque>

// The sink frames go to; nullptr (the default) captures nothing.
void setFrameTap(FrameSink* sink);
FrameSink* frameTap();
// Hands `frame` to the sink, if any, stamped now when it carries no time.
void tapFrame(CapturedFrame frame);
// Now, microseconds since 1970-01-01 UTC.
long long captureClockUs();

// A capture file's format, by its name: ".jsonl" JSON lines, anything else pcapng.
enum class CaptureFormat { pcapng, jsonLines };
CaptureFormat captureFormatOf(const QString& path);

// Keeps the last `limit` frames and writes them to a file.
class FrameRecorder : public FrameSink {
public:
    explicit FrameRecorder(std::size_t limit = 200000) : limit_(limit) {}
    void frame(const CapturedFrame& frame) override;
    const std::deque<CapturedFrame>& frames() const { return frames_; }
    void clear() { frames_.clear(); }
    // The file's whole content in `format`.
    std::string contents(CaptureFormat format) const;
    // Writes the frames to `path` in its format; false with the system's reason.
    bool save(const QString& path, QString& reason) const;

private:
    std::size_t limit_;
    std::deque<CapturedFrame> frames_;
};
