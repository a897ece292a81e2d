/*
 * Turns one Modbus request frame into a list of timed byte pieces, with faults mixed in on demand.
 * handleFrame() filters the frame, counts it, decides which faults fire, then has serve() read or
 * write the registers and build the reply. Faults that change the bytes are applied to that reply
 * in a fixed order, and the helpers at the top turn the result into delays. A write to the command
 * register goes through execute(), which updates the running flags. The steps share last_, the
 * record of the current frame, and transactions_, which must be incremented before fault rules are
 * tested or commands are logged.
 */
#include "sim/sim_terminal.h"

#include <algorithm>

#include "model/command_catalogue.h"
#include "modbus/line_timing.h"
#include "modbus/modbus.h"

namespace {

// The order must match the rules array in handleFrame() and faultNames, because one index is used
// for all three. A new fault goes at the same position in each, before faultCount, which sizes the
// arrays.
enum FaultIndex {
    fNoReply, fBadCrc, fTruncate, fExtraByte, fSplit, fLate, fException, fOtherAddress, fPreviousReply, fBadStore, fHangUp,
    fDuplicate, fIgnore, fEcho, fWrongSpeed, fLostHead, fOtherMaster, fBadEcho, faultCount
};

// The reply in one piece or split in two halves, each with its due time: whole
// milliseconds after the previous piece, counted from the end of the request
// (microseconds summed, then rounded up, so that the delays never fall short).
std::vector<ReplyChunk> replyChunks(const SimOptions& options, std::size_t requestBytes,
                                    const std::vector<uint8_t>& reply, bool split, bool late)
{
    std::vector<std::vector<uint8_t>> parts;
    // A reply of 5 bytes splits into 2 and 3. Below two bytes one half would be empty, so the
    // reply stays whole.
    if (split && reply.size() >= 2) {
        const auto middle = reply.begin() + static_cast<long>(reply.size() / 2);
        parts.emplace_back(reply.begin(), middle);
        parts.emplace_back(middle, reply.end());
    } else {
        parts.push_back(reply);
    }
    const LineTiming line(options.baud);
    // Negative settings count as 0, so a delay cannot run backwards.
    long long due = static_cast<long long>(std::max(options.turnaroundMs, 0)) * 1000;
    if (options.pace)
        due += line.wireTimeUs(static_cast<long long>(requestBytes));
    if (late)
        due += static_cast<long long>(std::max(options.lateMs, 0)) * 1000;
    std::vector<ReplyChunk> chunks;
    long long playedMs = 0;
    for (std::size_t p = 0; p < parts.size(); ++p) {
        if (p > 0)
            due += static_cast<long long>(std::max(options.splitGapMs, 0)) * 1000;
        // A piece is due when its last byte would have left the line, because the transport writes
        // it in one go.
        if (options.pace)
            due += line.wireTimeUs(static_cast<long long>(parts[p].size()));
        // The running total is rounded, not each gap. Pieces due at 5400 and 35800 us come out at
        // 6 and 36 ms, so the delays are 6 and 30; rounding the 30.4 ms gap by itself would give
        // 31 and let the error grow with each piece.
        const long long dueMs = (due + 999) / 1000;
        chunks.push_back({static_cast<int>(dueMs - playedMs), parts[p]});
        playedMs = dueMs;
    }
    return chunks;
}

// The chunks held back as a USB adapter's latency timer holds them: each is
// handed over at the next multiple of latencyMs after the request ended.
std::vector<ReplyChunk> heldBack(std::vector<ReplyChunk> chunks, int latencyMs)
{
    if (latencyMs <= 0)
        return chunks;
    long long due = 0;
    long long played = 0;
    for (ReplyChunk& chunk : chunks) {
        // Delays are relative, so they are summed to a time since the request before rounding up
        // to a tick. With a latency of 16, delays of 5 and 30 fall due at 5 and 35, are handed
        // over at 16 and 48, and become 16 and 32.
        due += chunk.delayMs;
        // The first tick is a whole latency after the request: nothing passes before it.
        const long long tick = std::max<long long>((due + latencyMs - 1) / latencyMs, 1) * latencyMs;
        const long long handed = std::max(tick, played);
        chunk.delayMs = static_cast<int>(handed - played);
        played = handed;
    }
    return chunks;
}

// What a receiver set to another speed makes of `reply`: at twice its speed
// every two bytes melt into one, whose high bits the stop bits fill; no terminal
// number begins it and no frame ends it.
std::vector<uint8_t> heardAtAnotherSpeed(const std::vector<uint8_t>& reply)
{
    std::vector<uint8_t> bytes;
    // The low four bits of the first byte of each pair survive. An odd last byte still yields one,
    // so 5 bytes become 3.
    for (std::size_t i = 0; i < reply.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(0xF0 | (reply[i] & 0x0F)));
    // A CRC of 0 over the whole would make the noise pass as a valid frame; flipping one bit rules
    // that out.
    if (bytes.size() >= 2 && crc16(bytes.data(), bytes.size()) == 0)
        bytes.back() ^= 0x01;
    return bytes;
}

}  // namespace

// The generator is seeded from the member options_, not from the moved-from parameter. Members are
// initialised in declaration order, so options_ must stay declared before rng_.
SimTerminal::SimTerminal(SimOptions options)
    : options_(std::move(options)), rng_(options_.seed)
{
}

uint16_t SimTerminal::holdingRegister(int a) const
{
    // The registers below the image read as 0, and so does a number outside the map. Register 4 is
    // image register 0.
    if (a < imageRegisterOffset || a >= holdingRegisterCount)
        return 0;
    return image_.reg(a - imageRegisterOffset);
}

bool SimTerminal::isRunning(ElementKind kind, int i) const
{
    // The rows of running_ are as long as the largest kind needs, so the index is checked against
    // the count of its own kind.
    if (kind < 0 || kind >= elementKindCount || i < 0 || i >= rowCount(kind))
        return false;
    return running_[kind][i];
}

std::string SimTerminal::runningText() const
{
    // Indexed by element kind, so the order must follow ElementKind.
    static const char* const names[elementKindCount] = {"inputs", "outputs", "timers", "counters"};
    std::string text = "running:";
    bool any = false;
    for (int k = 0; k < elementKindCount; ++k) {
        bool first = true;
        for (int i = 0; i < rowCount(k); ++i) {
            if (!running_[k][i])
                continue;
            if (first) {
                // The kind's name is written at its first running element, which leaves out kinds
                // with nothing running. "any" picks the separator: a space after the colon, a
                // semicolon between kinds.
                text.append(any ? "; " : " ").append(names[k]);
                first = false;
                any = true;
            }
            text.append(" ").append(std::to_string(i + 1));
        }
    }
    if (!any)
        text.append(" none");
    return text;
}

void SimTerminal::execute(uint16_t value)
{
    // For example 0x0215 has code 21 and parameter 3: kind 2, action 1, so the third timer starts.
    const CommandSlot slot = CommandSlot::fromRegister(value);
    // Recorded before the code is checked, so unknown codes show up in the log and the count as
    // well.
    commands_.push_back({slot.code, slot.parameter, transactions_});
    ++last_.commandsExecuted;
    // Must come before the split into kind and action: 91 would give kind 9 and be dropped as
    // unknown.
    if (slot.code == resetAllCode) {
        for (auto& kind : running_)
            kind.fill(false);
        return;
    }
    const int kind = slot.code / 10;
    const int action = slot.code % 10;
    if (kind >= elementKindCount || (action != 1 && action != 2))
        return;
    const int i = slot.parameter - 1;
    // The parameter can reach 256, more than a kind may have elements; a number beyond the count
    // changes nothing.
    if (i < rowCount(kind))
        running_[kind][i] = action == 1;
}

std::vector<uint8_t> SimTerminal::exceptionReply(uint8_t function, uint8_t code)
{
    // Recording the refusal here covers both the checks in serve() and the exception fault, which
    // bypasses serve().
    last_.status = FrameStatus::exception;
    last_.exceptionCode = code;
    return exceptionReplyFrame(options_.address, function, code);
}

// Executes a checked request (CRC correct, address ours or broadcast) and builds the reply.
std::vector<uint8_t> SimTerminal::serve(const std::vector<uint8_t>& request, bool broadcast, bool badStore)
{
    const uint8_t function = request[1];
    const std::size_t length = request.size();
    if (function == functionReadHolding) {
        if (broadcast)
            return exceptionReply(function, exceptionIllegalFunction);  // a read cannot be broadcast
        if (length != fixedRequestLength)
            return exceptionReply(function, exceptionIllegalValue);
        const int start = wordAt(request, 2);
        const int count = wordAt(request, 4);
        if (count < 1 || count > maxReadRegisters)
            return exceptionReply(function, exceptionIllegalValue);
        // Start 328 with count 2 ends exactly at the last register, 329, and passes; start 329
        // with count 2 is refused.
        if (start + count > holdingRegisterCount)
            return exceptionReply(function, exceptionIllegalAddress);
        last_.status = FrameStatus::read;
        std::vector<uint16_t> words;
        for (int a = start; a < start + count; ++a)
            words.push_back(holdingRegister(a));
        return readReplyFrame(options_.address, words.data(), count);
    }
    if (function == functionWriteMultiple) {
        // Checked first so that the header fields and the byte count read below lie inside the
        // frame.
        if (length < writeRequestOverhead)
            return exceptionReply(function, exceptionIllegalValue);
        const int start = wordAt(request, 2);
        const int count = wordAt(request, 4);
        const int byteCount = request[writeByteCountAt];
        // Count, byte count and frame length must agree, which keeps the data loop inside the
        // frame. Two registers need a byte count of 4.
        if (count < 1 || count > maxWriteRegisters || byteCount != 2 * count
            || length != static_cast<std::size_t>(writeRequestOverhead + byteCount))
            return exceptionReply(function, exceptionIllegalValue);
        // The whole range is checked before anything is stored, so a refused write leaves no
        // partial change.
        if (start + count > holdingRegisterCount)
            return exceptionReply(function, exceptionIllegalAddress);
        last_.status = FrameStatus::written;
        for (int j = 0; j < count; ++j) {
            const int a = start + j;
            const uint16_t v = static_cast<uint16_t>(wordAt(request, 7 + 2 * j));
            if (a >= imageRegisterOffset) {
                // The reply carries just start and count, so the master sees the inverted values
                // only by reading back. Command words are not inverted.
                image_.setReg(a - imageRegisterOffset, badStore ? static_cast<uint16_t>(~v) : v);
                last_.imageWritten = true;
            } else if (a == commandRegister) {
                execute(v);
            }
        }
        return writeEchoFrame(options_.address, start, count);
    }
    return exceptionReply(function, exceptionIllegalFunction);
}

bool SimTerminal::fires(const FaultRule& rule, uint32_t draw) const
{
    // A listed transaction fires whatever the draw was. A probability of 0.25 fires for draws
    // below 1073741824, and 1.0 for every draw, since the largest is 2^32 - 1.
    if (std::find(rule.transactions.begin(), rule.transactions.end(), transactions_) != rule.transactions.end())
        return true;
    // draw / 2^32 < probability
    return rule.probability > 0.0 && static_cast<double>(draw) < rule.probability * 4294967296.0;
}

std::vector<ReplyChunk> SimTerminal::handleFrame(const std::vector<uint8_t>& request)
{
    // Cleared first, so an ignored frame does not show the previous result; the default status
    // already means too short.
    last_ = FrameResult{};
    if (request.size() < 4)
        return {};
    // The CRC over a frame including its own CRC bytes is 0 when intact. It is tested before the
    // address, which may itself be damaged.
    if (crc16(request.data(), request.size()) != 0) {
        last_.status = FrameStatus::badCrc;
        return {};
    }
    const bool broadcast = request[0] == broadcastAddress;
    if (!broadcast && request[0] != options_.address) {
        last_.status = FrameStatus::otherAddress;
        return {};
    }
    last_.transaction = ++transactions_;
    last_.broadcast = broadcast;

    // A broadcast uses up a transaction number but no random draw, and leaves previousReply_
    // alone.
    if (broadcast) {
        serve(request, true);
        return {};
    }

    // One draw per probabilistic rule and transaction, in a fixed order, so that
    // which faults fire depends only on the seed and the transaction number.
    const FaultRule* rules[faultCount] = {&options_.noReply, &options_.badCrc, &options_.truncate,
        &options_.extraByte, &options_.split, &options_.late, &options_.exception, &options_.otherAddress,
        &options_.previousReply, &options_.badStore, &options_.hangUp, &options_.duplicate, &options_.ignore,
        &options_.echo, &options_.wrongSpeed, &options_.lostHead, &options_.otherMaster, &options_.badEcho};
    bool fired[faultCount] = {};
    for (int f = 0; f < faultCount; ++f) {
        // A rule with listed transactions alone takes no draw, so adding one does not shift the
        // draws of the others.
        const uint32_t draw = rules[f]->probability > 0.0 ? static_cast<uint32_t>(rng_()) : 0xFFFFFFFFu;
        fired[f] = rules[f]->enabled() && fires(*rules[f], draw);
        if (fired[f])
            last_.faults.push_back(faultNames[f]);
    }

    // The line's own additions: the echo of the request, another master's request.
    std::vector<ReplyChunk> before;
    // Either rule produces a single echo; the bad one flips a bit in its last byte, which breaks
    // the CRC.
    if (fired[fEcho] || fired[fBadEcho]) {
        before.push_back({0, request});
        if (fired[fBadEcho])
            before.back().bytes.back() ^= 0x01;
    }
    if (fired[fOtherMaster])
        before.push_back({0, readRequestFrame(options_.otherMasterAddress, 0, 2)});
    // Counted, so that the rule's transaction numbers stay those of the requests.
    if (fired[fIgnore])
        return heldBack(before, options_.latencyMs);
    // Only the chosen branch runs, so a forced exception changes no register and executes no
    // command.
    std::vector<uint8_t> reply = fired[fException] ? exceptionReply(request[1], options_.exceptionCode)
                                                   : serve(request, false, fired[fBadStore]);
    // The swap sends the stored reply and keeps the new one for next time. With nothing stored
    // yet, the normal reply goes out. The copy is taken before the faults below alter the bytes.
    if (fired[fPreviousReply] && !previousReply_.empty())
        std::swap(reply, previousReply_);
    else
        previousReply_ = reply;
    // Tested after serve(), so the request has been executed. It wins over no-reply and drops the
    // echo too.
    if (fired[fHangUp])
        return {};
    if (fired[fNoReply])
        return heldBack(before, options_.latencyMs);
    if (fired[fOtherAddress] && reply.size() >= 2) {
        // Maps 1 to 2 and 247 to 1, so the result is a valid number that differs from the
        // terminal's own.
        reply[0] = static_cast<uint8_t>(reply[0] % 247 + 1);
        reply.resize(reply.size() - 2);
        appendCrc(reply);
    }
    // Must follow the address change, whose fresh CRC would otherwise undo this damage.
    if (fired[fBadCrc] && reply.size() >= 2)
        reply.back() ^= 0xFF;
    if (fired[fTruncate])
        reply.resize(reply.size() / 2);
    if (fired[fExtraByte])
        reply.push_back(0x00);
    // The limit keeps the erase inside a reply shorter than lostHeadBytes, which then becomes
    // empty.
    if (fired[fLostHead])
        reply.erase(reply.begin(), reply.begin() + std::min<std::ptrdiff_t>(options_.lostHeadBytes,
                                                                          static_cast<std::ptrdiff_t>(reply.size())));
    if (fired[fWrongSpeed])
        reply = heardAtAnotherSpeed(reply);

    // Paced with the bytes as altered above, so a truncated reply also takes less wire time.
    std::vector<ReplyChunk> chunks = replyChunks(options_, request.size(), reply, fired[fSplit], fired[fLate]);
    if (fired[fDuplicate]) {
        // The copy starts duplicateGapMs after the first ended, taking its own wire time.
        const LineTiming line(options_.baud);
        const long long wireUs = options_.pace ? line.wireTimeUs(static_cast<long long>(reply.size())) : 0;
        // A gap of 40 ms and a wire time of 21875 us give 62 ms, rounded up.
        chunks.push_back({static_cast<int>((std::max(options_.duplicateGapMs, 0) * 1000LL + wireUs + 999) / 1000),
                          reply});
    }
    // The extra pieces have no delay, so putting them in front leaves the reply's timing as it
    // was. The latency is applied last, to the joined list, because its ticks count from the end
    // of the request.
    chunks.insert(chunks.begin(), before.begin(), before.end());
    return heldBack(chunks, options_.latencyMs);
}
