// The system's serial line as a transport: QSerialPort on Linux, the Win32
// communications API on Windows.
#pragma once

#include "link/comport.h"

#include <memory>

std::unique_ptr<SerialTransport> createSerialTransport();
