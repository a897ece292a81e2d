// The system's serial line: QSerialPort on Linux, the Win32 communications API
// on Windows. Opened exclusively at 8-N-1 without flow control, DTR on, RTS on or
// switched around each frame as the line's RS-485 direction says.
#pragma once

#include "link/transport.h"

#include <memory>

std::unique_ptr<SerialTransport> createSerialTransport();
