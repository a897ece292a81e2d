/*
 * Sends a frame over ModemLines, switching RTS around it where the direction asks for that, and
 * brings direction settings into range.
 */
#include "link/line_direction.h"

#include <algorithm>

LineDirection clampedDirection(LineDirection direction)
{
    if (direction.rts != RtsDirection::rtsHigh && direction.rts != RtsDirection::rtsLow)
        direction.rts = RtsDirection::adapter;
    direction.delayBeforeMs = std::clamp(direction.delayBeforeMs, 0, maxRtsDelayMs);
    direction.delayAfterMs = std::clamp(direction.delayAfterMs, 0, maxRtsDelayMs);
    return direction;
}

bool rtsWhileSending(const LineDirection& direction)
{
    // True for the adapter setting too, as is rtsWhileListening, so RTS stays high there
    // throughout.
    return direction.rts != RtsDirection::rtsLow;
}

bool rtsWhileListening(const LineDirection& direction)
{
    return direction.rts != RtsDirection::rtsHigh;
}

bool sendDirected(ModemLines& lines, const LineDirection& direction, const QByteArray& frame)
{
    if (!direction.switched())
        return lines.write(frame);
    lines.setRts(rtsWhileSending(direction));  // modem-line failures are the adapter's; the write tells
    if (direction.delayBeforeMs > 0)
        lines.pause(direction.delayBeforeMs);
    // The drain has to finish before RTS turns back, or the frame's last bytes would be cut off; a
    // failed write skips it.
    const bool written = lines.write(frame) && lines.drain();
    if (direction.delayAfterMs > 0)
        lines.pause(direction.delayAfterMs);
    lines.setRts(rtsWhileListening(direction));
    return written;
}
