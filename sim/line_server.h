// What a simulator's line does with bytes, apart from the line itself: cuts the
// received bytes into frames, hands each to the terminals and keeps their reply
// chunks until they are due. The serve loops of each system wait on their line
// and feed this. Pure C++, no I/O; times are microseconds on a monotonic clock.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <vector>

#include "sim/frame_assembler.h"
#include "sim/sim_terminal.h"

struct ServeHooks {
    // After each frame was handled by a terminal (ignored frames included).
    std::function<void(SimTerminal& terminal, const std::vector<uint8_t>& request, const FrameResult& result)>
        onRequest;
    // After each reply chunk was handed to the line.
    std::function<void(const std::vector<uint8_t>& bytes)> onReplyWritten;
};

// Byte chunks due at their times, kept in time order and moved to an output when due.
class DueQueue {
public:
    void add(long long atUs, std::vector<uint8_t> bytes);
    // Appends the chunks due by nowUs to `out`, oldest first, each also to `written`
    // (when set). An output nobody takes is cut off at 64 KiB: the oldest bytes go.
    void moveDue(long long nowUs, std::vector<uint8_t>& out,
                 const std::function<void(const std::vector<uint8_t>&)>& written);
    // When the next chunk is due; -1 when none is.
    long long nextUs() const { return queue_.empty() ? -1 : queue_.front().atUs; }

private:
    struct Due {
        long long atUs;
        std::vector<uint8_t> bytes;
    };
    std::deque<Due> queue_;
};

// What a serve loop feeds with the bytes it receives and empties of the bytes due:
// an RTU line, or a Modbus TCP gateway in front of one.
class ByteServer {
public:
    virtual ~ByteServer() = default;
    // Bytes received at nowUs on a line set to lineBaud (0: unknown).
    virtual void received(const uint8_t* data, std::size_t n, long long nowUs, int lineBaud) = 0;
    // Moves what is due by nowUs to output().
    virtual void advance(long long nowUs, int lineBaud) = 0;
    // Bytes due and not yet written; the loop erases what it wrote.
    virtual std::vector<uint8_t>& output() = 0;
    // When advance() has something to do next; -1 when only bytes can wake it.
    virtual long long wakeUs() const = 0;
};

class LineServer : public ByteServer {
public:
    // Each frame goes to every terminal (each answers only its own number). With
    // matchSpeed a terminal hears only frames sent while the line is set to its
    // own speed (the lineBaud given with the bytes).
    LineServer(std::vector<SimTerminal*> terminals, bool matchSpeed, ServeHooks hooks);

    void received(const uint8_t* data, std::size_t n, long long nowUs, int lineBaud) override;
    // Ends a frame by silence and moves the reply chunks due by nowUs to output().
    void advance(long long nowUs, int lineBaud) override;
    std::vector<uint8_t>& output() override { return out_; }
    long long wakeUs() const override;

private:
    void handle(const std::vector<uint8_t>& frame, long long nowUs, int lineBaud);

    std::vector<SimTerminal*> terminals_;
    bool matchSpeed_;
    ServeHooks hooks_;
    FrameAssembler assembler_;
    DueQueue queue_;            // reply chunks by due time
    std::vector<uint8_t> out_;  // handed over but not yet taken by the line
};
