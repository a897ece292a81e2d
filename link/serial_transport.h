// The platform's serial line behind SerialTransport: QSerialPort on Linux and
// other POSIX systems, the Win32 communications API on Windows.
#pragma once

#include "link/comport.h"

#include <memory>

std::unique_ptr<SerialTransport> createSerialTransport();
