/*
 * Runs the terminals' side of an RTU line without touching the line. Received bytes are cut into
 * frames, each frame is offered to the terminals in turn, and their reply chunks wait in a
 * time-ordered queue. Only advance() moves due chunks to the output, so the serve loop has to call
 * it again by the time wakeUs() names.
 */
#include "sim/line_server.h"

#include <algorithm>
#include <utility>

namespace {

// Nobody reads a line whose output piles up this far: the oldest goes.
constexpr std::size_t outLimit = 1 << 16;

}  // namespace

void DueQueue::add(long long atUs, std::vector<uint8_t> bytes)
{
    // Inserting after equal times keeps chunks due at the same moment in the order they were
    // added.
    const auto pos =
        std::upper_bound(queue_.begin(), queue_.end(), atUs, [](long long t, const Due& d) { return t < d.atUs; });
    queue_.insert(pos, Due{atUs, std::move(bytes)});
}

void DueQueue::moveDue(long long nowUs, std::vector<uint8_t>& out,
                       const std::function<void(const std::vector<uint8_t>&)>& written)
{
    while (!queue_.empty() && queue_.front().atUs <= nowUs) {
        if (out.size() + queue_.front().bytes.size() > outLimit)
            out.clear();
        out.insert(out.end(), queue_.front().bytes.begin(), queue_.front().bytes.end());
        if (written)
            written(queue_.front().bytes);
        queue_.pop_front();
    }
}

LineServer::LineServer(std::vector<SimTerminal*> terminals, bool matchSpeed, ServeHooks hooks)
    : terminals_(std::move(terminals)), matchSpeed_(matchSpeed), hooks_(std::move(hooks)),
      assembler_(terminals_.empty() ? 9600 : terminals_.front()->options().baud)
{
}

void LineServer::handle(const std::vector<uint8_t>& frame, long long nowUs, int lineBaud)
{
    for (SimTerminal* terminal : terminals_) {
        if (matchSpeed_ && lineBaud != terminal->options().baud)
            continue;  // at another speed the frame is noise to this terminal
        const std::vector<ReplyChunk> chunks = terminal->handleFrame(frame);
        if (hooks_.onRequest)
            hooks_.onRequest(*terminal, frame, terminal->lastResult());
        // Delays add up within one terminal's reply: chunks with delays of 5 and 20 ms fall due 5
        // and 25 ms after nowUs.
        long long at = nowUs;
        for (const ReplyChunk& chunk : chunks) {
            at += static_cast<long long>(chunk.delayMs) * 1000;
            queue_.add(at, chunk.bytes);
        }
    }
}

void LineServer::received(const uint8_t* data, std::size_t n, long long nowUs, int lineBaud)
{
    for (const auto& frame : assembler_.feed(data, n, nowUs))
        handle(frame, nowUs, lineBaud);
}

void LineServer::advance(long long nowUs, int lineBaud)
{
    // The pending frame is ended first, so that a reply chunk without delay goes out in this same
    // call.
    if (const auto frame = assembler_.poll(nowUs); !frame.empty())
        handle(frame, nowUs, lineBaud);
    queue_.moveDue(nowUs, out_, hooks_.onReplyWritten);
}

long long LineServer::wakeUs() const
{
    const long long wake = assembler_.deadlineUs();
    const long long due = queue_.nextUs();
    // -1 means no time at all, so it must be sorted out before min(), which would otherwise pick
    // it.
    return wake < 0 ? due : due < 0 ? wake : std::min(wake, due);
}
