#include "link/frame_capture.h"

#include "files/file_save.h"
#include "link/file_path.h"

#include <QCoreApplication>
#include <chrono>
#include <vector>

namespace {

FrameSink*& sinkInUse()
{
    static FrameSink* sink = nullptr;
    return sink;
}

}  // namespace

void setFrameTap(FrameSink* sink)
{
    sinkInUse() = sink;
}

FrameSink* frameTap()
{
    return sinkInUse();
}

long long captureClockUs()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void tapFrame(CapturedFrame frame)
{
    if (!sinkInUse() || frame.bytes.empty())
        return;
    if (frame.timeUs == 0)
        frame.timeUs = captureClockUs();
    sinkInUse()->frame(frame);
}

CaptureFormat captureFormatOf(const QString& path)
{
    return path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive) ? CaptureFormat::jsonLines
                                                                        : CaptureFormat::pcapng;
}

void FrameRecorder::frame(const CapturedFrame& frame)
{
    if (limit_ == 0)
        return;
    if (frames_.size() >= limit_)
        frames_.pop_front();
    frames_.push_back(frame);
}

std::string FrameRecorder::contents(CaptureFormat format) const
{
    if (format == CaptureFormat::jsonLines) {
        std::string text;
        for (const CapturedFrame& frame : frames_)
            text += jsonLine(frame) + "\n";
        return text;
    }
    const std::vector<CapturedFrame> all(frames_.begin(), frames_.end());
    const QString application =
        QCoreApplication::applicationName() + u' ' + QCoreApplication::applicationVersion();
    return pcapngBytes(all, application.trimmed().toStdString());
}

bool FrameRecorder::save(const QString& path, QString& reason) const
{
    const SaveResult saved = saveFileContents(filePathOf(path), contents(captureFormatOf(path)));
    if (!saved)
        reason = QString::fromStdString(saved.error.message());
    return saved;
}
