// Captures of the frames exchanged: each frame with its direction, time stamp and
// the tool's verdict, written as pcapng (which Wireshark and tshark decode as
// Modbus) or as JSON lines. RTU frames travel as Wireshark's exported PDUs naming
// the "mbrtu" dissector; Modbus TCP frames as the payload of Ethernet/IPv4/TCP
// packets on port 502, so that both decode with no options.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modbus/modbus.h"

enum class FrameDirection { sent, received };
enum class FrameEncapsulation { rtu, modbusTcp };
// What the tool made of a frame, as far as the layer that saw it can tell. The
// engine's observer also hears request (a request sent), exception (the terminal
// refused: the try is repeated) and stray (bytes while no request awaited them);
// its echo is an adapter's echo of the request, or a write's late echo taken as its own.
enum class FrameVerdict { none, request, accepted, repeated, damaged, foreign, exception, stray, late, echo };

struct CapturedFrame {
    long long timeUs = 0;  // microseconds since 1970-01-01 UTC
    FrameDirection direction = FrameDirection::sent;
    FrameEncapsulation encapsulation = FrameEncapsulation::rtu;
    std::vector<uint8_t> bytes;  // the frame as on the wire (RTU with its CRC, or MBAP)
    FrameVerdict verdict = FrameVerdict::none;
    std::string note;  // why, when the verdict needs a word ("transaction 7, awaited 8")
    bool operator==(const CapturedFrame&) const = default;
};

// "accepted", "repeated", ...; "" for none and request.
const char* verdictName(FrameVerdict verdict);

// The request an RTU request frame of function 3 or 16 asks; false for others.
bool requestOfFrame(const std::vector<uint8_t>& frame, ExpectedReply& out);
// A reply's verdict by the frame alone: accepted for the registers or the echo the
// request asked for, foreign, damaged; none for an exception.
FrameVerdict replyVerdict(const Reply& reply);

// Takes frames as they pass; the capture's one interface to the layers that see them.
class FrameSink {
public:
    virtual ~FrameSink() = default;
    virtual void frame(const CapturedFrame& frame) = 0;
};

// The whole capture as a pcapng file: a section naming `application`, one
// interface per encapsulation used (exported PDUs, Ethernet) and one enhanced
// packet per frame with its direction flag and comment; the synthesised headers
// put the master at 10.0.0.1 and the Modbus TCP peer at 10.0.0.2.
std::string pcapngBytes(const std::vector<CapturedFrame>& frames, const std::string& application);

// One frame as a JSON object on one line, without the line end:
// {"time_us":…,"time":"2027-01-02T23:50:01.123456Z","direction":"sent","encapsulation":"rtu",
//  "bytes":"01 03 00 04 00 08 05 CD","verdict":"accepted","note":""}
std::string jsonLine(const CapturedFrame& frame);
