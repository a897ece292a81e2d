/*
 * Passes frames to one process-wide sink and offers a recorder that can serve as that sink.
 * Replies may first wait in HeldReplies, where a verdict can still change, and reach tapFrame on
 * release. The recorder keeps a bounded queue under a mutex and builds the file content from a
 * copy of it.
 */
#include "link/frame_capture.h"

#include "files/file_save.h"
#include "link/file_path.h"

#include <QCoreApplication>
#include <chrono>

namespace {

FrameSink*& sinkInUse()
{
    static FrameSink* sink = nullptr;
    return sink;
}

}  // namespace

void setFrameTap(FrameSink* sink)
{
    // Just the pointer is kept, so the sink must outlive its use here; set nullptr before
    // destroying it.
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
    // Zero means not stamped. A held frame that should show its arrival time must be stamped
    // before it is held, or it gets the time of its release.
    if (frame.timeUs == 0)
        frame.timeUs = captureClockUs();
    sinkInUse()->frame(frame);
}

void HeldReplies::judge(const std::vector<uint8_t>& bytes, FrameVerdict verdict)
{
    // Searched from the newest, so of two replies with equal bytes the later one takes the
    // verdict. Without a match nothing changes.
    for (auto held = frames_.rbegin(); held != frames_.rend(); ++held) {
        if (held->frame.direction == FrameDirection::received && held->frame.bytes == bytes) {
            held->frame.verdict = verdict;
            held->judged = true;
            return;
        }
    }
}

void HeldReplies::release(bool repeated)
{
    for (Held& held : frames_) {
        CapturedFrame& reply = held.frame;
        // A repeated request shows that an accepted reply went unused, unless judge() has settled
        // it; other verdicts, such as one for a damaged frame, stay as they are.
        if (repeated && !held.judged && reply.verdict == FrameVerdict::accepted) {
            reply.verdict = FrameVerdict::late;
            reply.note = "запрос повторён";
        }
        tapFrame(std::move(reply));
    }
    // The frames were moved from above, so they must not remain for a second release.
    frames_.clear();
}

CaptureFormat captureFormatOf(const QString& path)
{
    return path.endsWith(QLatin1String(".jsonl"), Qt::CaseInsensitive) ? CaptureFormat::jsonLines
                                                                        : CaptureFormat::pcapng;
}

void FrameRecorder::frame(const CapturedFrame& frame)
{
    const std::lock_guard<std::mutex> held(lock_);
    // Without this a limit of 0 would reach pop_front on an empty queue, as 0 >= 0 holds.
    if (limit_ == 0)
        return;
    // Dropping before adding keeps the size within the limit: with a limit of 3, the fourth frame
    // pushes out the first.
    if (frames_.size() >= limit_)
        frames_.pop_front();
    frames_.push_back(frame);
}

std::vector<CapturedFrame> FrameRecorder::frames() const
{
    const std::lock_guard<std::mutex> held(lock_);
    return {frames_.begin(), frames_.end()};
}

void FrameRecorder::clear()
{
    const std::lock_guard<std::mutex> held(lock_);
    frames_.clear();
}

std::string FrameRecorder::contents(CaptureFormat format) const
{
    // frames() takes the lock for the copy alone, so recording goes on during the formatting.
    // Holding lock_ here as well would deadlock, the mutex not being recursive.
    const std::vector<CapturedFrame> all = frames();
    if (format == CaptureFormat::jsonLines) {
        std::string text;
        for (const CapturedFrame& frame : all)
            text += jsonLine(frame) + "\n";
        return text;
    }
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
