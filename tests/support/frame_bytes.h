// Frames as bytes for the tests of the line, the codecs and the simulator: a frame with
// its CRC, and frames joined one after another.
#pragma once

#include <cstdint>
#include <vector>

#include "modbus/modbus.h"

using Bytes = std::vector<uint8_t>;

// `frame` with its Modbus RTU CRC appended.
inline Bytes withCrc(Bytes frame)
{
    appendCrc(frame);
    return frame;
}

// `a` followed by `b`.
inline Bytes operator+(Bytes a, const Bytes& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}
