/*
 * Passes received bytes through the assembler to the terminals and holds their replies until they
 * are due. received and advance both lead to handle, which only queues chunks; advance alone moves
 * them to out_, so the loop has to call it by the time wakeUs gives, even when no bytes arrive.
 */
#include "sim/line_server.h"

#include <algorithm>
#include <utility>

namespace {

// Nobody reads a line whose output piles up this far: the oldest goes.
constexpr std::size_t outLimit = 1 << 16;

}  // namespace

// The frame gap is fixed here from the first terminal's speed. terminals_ is declared before
// assembler_, so it is already filled when the assembler reads it.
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
        long long at = nowUs;
        for (const ReplyChunk& chunk : chunks) {
            // Delays add up: chunks with 5 and 10 ms fall due 5 and 15 ms after nowUs. upper_bound
            // puts a chunk behind others of the same time, so ties keep their order.
            at += static_cast<long long>(chunk.delayMs) * 1000;
            const auto pos = std::upper_bound(
                queue_.begin(), queue_.end(), at, [](long long t, const Due& d) { return t < d.atUs; });
            queue_.insert(pos, Due{at, chunk.bytes});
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
    // Done before the queue is emptied, so that a reply without delay leaves in the same call.
    if (const auto frame = assembler_.poll(nowUs); !frame.empty())
        handle(frame, nowUs, lineBaud);
    while (!queue_.empty() && queue_.front().atUs <= nowUs) {
        // All waiting bytes are dropped at once, not just the excess.
        if (out_.size() + queue_.front().bytes.size() > outLimit)
            out_.clear();
        out_.insert(out_.end(), queue_.front().bytes.begin(), queue_.front().bytes.end());
        if (hooks_.onReplyWritten)
            hooks_.onReplyWritten(queue_.front().bytes);
        queue_.pop_front();
    }
}

long long LineServer::wakeUs() const
{
    long long wake = assembler_.deadlineUs();
    if (!queue_.empty())
        wake = wake < 0 ? queue_.front().atUs : std::min(wake, queue_.front().atUs);
    return wake;
}
