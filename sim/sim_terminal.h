// The simulated terminal: a Modbus RTU slave holding the terminal's registers.
//
// SimTerminal is transport-free. A transport (the pty/serial serve loop of
// ramvel_sim, or an in-process stand-in for a serial port) cuts the received
// byte stream into request frames (FrameAssembler does that), hands each frame
// to handleFrame(), and plays the returned ReplyChunks: wait chunk.delayMs,
// write chunk.bytes, wait the next chunk's delayMs, write it, and so on.
// The first delay counts from the moment the request was complete. An empty
// list means "send nothing". Line pacing, turnaround, split and late replies
// are all expressed in these delays, so a transport needs no timing logic of
// its own.
//
// Registers (holding register numbers as on the wire):
//   0..3    read as 0; a word written to register 2 is executed as a command
//           (low byte code, high byte N - 1, as in a CommandSlot); writes to
//           0, 1 and 3 are accepted and dropped
//   4..329  the configuration: holding register a is image register a - 4
//
// Requests:
//   function 3  (1..125 registers) and function 16 (1..123 registers) at
//   options().address; broadcast address 0 executes writes without a reply;
//   other addresses and frames with a wrong CRC are ignored (no reply);
//   other functions get exception 1, a bad count or frame length exception 3,
//   registers beyond 329 exception 2.
//
// Pure C++, no Qt, no I/O; not thread-safe (use it from one thread).
#pragma once

#include <array>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "model/config_image.h"
#include "model/hex_text.h"
#include "modbus/modbus.h"

// One piece of a reply: wait delayMs (after the request ended for the first
// chunk, after the previous chunk was written for the others), then write bytes.
struct ReplyChunk {
    int delayMs = 0;
    std::vector<uint8_t> bytes;
    bool operator==(const ReplyChunk&) const = default;
};

// When a fault fires: with a probability per transaction, or on the listed
// transaction numbers (counted from 1). Both may be given; either one fires it.
struct FaultRule {
    double probability = 0.0;            // 0..1
    std::vector<long> transactions;      // e.g. {1, 5, 9}
    bool enabled() const { return probability > 0.0 || !transactions.empty(); }
};

struct SimOptions {
    int address = 1;        // 1..247; requests to other addresses are ignored
    int baud = 9600;        // for pacing and the frame gap
    bool pace = false;      // delay replies by the wire time of request and reply
    int turnaroundMs = 5;   // added before every reply, paced or not

    // Faults, applied to replies of requests at our own address (never to broadcasts).
    FaultRule noReply;      // the request is executed, the reply is not sent
    FaultRule badCrc;       // the CRC's high byte is inverted
    FaultRule truncate;     // only the first half of the reply is sent
    FaultRule extraByte;    // one 0x00 byte follows the reply (the CRC over all still comes out 0)
    FaultRule split;        // the reply goes in two halves with splitGapMs between them
    FaultRule late;         // the reply comes lateMs later than it would
    FaultRule exception;    // the request is refused (not executed) with exceptionCode
    FaultRule otherAddress; // the reply carries another terminal number (CRC correct)
    FaultRule previousReply;// the reply to the previous request is sent instead (the request is executed)
    FaultRule badStore;     // a write is acknowledged but the configuration registers get other values (inverted)
    FaultRule hangUp;       // no reply: the line goes away (the request is executed); the transport ends
    FaultRule duplicate;    // the reply is sent twice, the copy duplicateGapMs after the first
    FaultRule ignore;       // the request is neither executed nor answered
    // Faults of the line between master and terminal:
    FaultRule echo;         // the adapter echoes: the request comes back before the reply (also without one)
    FaultRule wrongSpeed;   // the reply as a receiver at another speed hears it: bytes that form no frame
    FaultRule lostHead;     // the reply misses its first lostHeadBytes (the line switched back too late)
    FaultRule otherMaster;  // another master's request (to terminal otherMasterAddress) comes before the reply
    FaultRule badEcho;      // the echo comes back with its last byte changed (with echo, or alone)
    int lostHeadBytes = 2;
    int otherMasterAddress = 200;
    // A USB adapter's latency timer: every piece of a reply is held back to the next
    // multiple of latencyMs after the request ended (0: none).
    int latencyMs = 0;
    int splitGapMs = 30;
    int duplicateGapMs = 40;
    int lateMs = 250;
    uint8_t exceptionCode = 4;
    uint32_t seed = 1;      // the same seed and requests give the same faults
};

// Fault names, as used in FrameResult::faults and in the command-line options
// (--fault-<name>).
inline constexpr const char* faultNames[] = {
    "no-reply", "bad-crc", "truncate", "extra-byte", "split", "late", "exception", "other-address",
    "previous-reply", "bad-store", "hang-up", "duplicate", "ignore", "echo", "wrong-speed", "lost-head",
    "other-master", "bad-echo"};

// A command word executed from register 2.
struct ExecutedCommand {
    uint8_t code = 0;
    int parameter = 1;     // N, 1..256
    long transaction = 0;  // the transaction that wrote it
    bool operator==(const ExecutedCommand&) const = default;
};

enum class FrameStatus {
    tooShort,      // fewer than 4 bytes: ignored
    badCrc,        // ignored
    otherAddress,  // ignored
    read,          // function 3 served
    written,       // function 16 executed
    exception,     // refused with an exception (no reply for a broadcast)
};

// What the last handleFrame() did, for logs and for a transport that saves
// the image after writes.
struct FrameResult {
    FrameStatus status = FrameStatus::tooShort;
    long transaction = 0;            // 1, 2, ... for counted frames, 0 for ignored ones
    bool broadcast = false;
    bool imageWritten = false;       // a write reached the image's registers
    int commandsExecuted = 0;
    uint8_t exceptionCode = 0;
    std::vector<std::string> faults; // names from faultNames that fired
};

class SimTerminal {
public:
    explicit SimTerminal(SimOptions options = {});

    const SimOptions& options() const { return options_; }
    // The same terminal on a line of another speed (its pacing follows).
    void setBaud(int baud) { options_.baud = baud; }

    // Handles one complete request frame (address .. CRC) and returns the reply
    // to play; also updates lastResult(). Counted transactions are the frames
    // with a correct CRC at our address or the broadcast address.
    std::vector<ReplyChunk> handleFrame(const std::vector<uint8_t>& request);
    const FrameResult& lastResult() const { return last_; }
    long transactionCount() const { return transactions_; }

    // The configuration, holding registers 4..329.
    ConfigImage& image() { return image_; }
    const ConfigImage& image() const { return image_; }
    // Holding register a (0..329) as a read request returns it; 0 outside.
    uint16_t holdingRegister(int a) const;

    // Every command word executed so far, oldest first.
    const std::vector<ExecutedCommand>& commands() const { return commands_; }
    void clearCommands() { commands_.clear(); }

    // Running state: element i (0-based) of kind is started by code
    // kind*10+1 with N = i+1, stopped by kind*10+2; 91 stops everything.
    bool isRunning(ElementKind kind, int i) const;
    // E.g. "running: inputs 1 3; timers 2" (1-based), "running: none".
    std::string runningText() const;

private:
    std::vector<uint8_t> serve(const std::vector<uint8_t>& request, bool broadcast, bool badStore = false);
    std::vector<uint8_t> exceptionReply(uint8_t function, uint8_t code);
    void execute(uint16_t word);
    bool fires(const FaultRule& rule, uint32_t draw) const;

    SimOptions options_;
    ConfigImage image_;
    std::vector<ExecutedCommand> commands_;
    std::array<std::array<bool, terminalLayout.largestElementCount()>, elementKindCount> running_{};
    long transactions_ = 0;
    FrameResult last_;
    std::vector<uint8_t> previousReply_;  // the last reply built, before faults
    std::mt19937 rng_;
};
