// The in-process simulated terminal behind every port name while simulated ports
// are on: the same simulator the tests use, paced as the line would be.
#pragma once

#include "link/comport.h"

#include <memory>

class SimTerminal;

// A transport talking to the process-wide simulated terminal.
std::unique_ptr<SerialTransport> createSimulatedTransport();

// The process-wide simulated terminal (created on first use). It lives as long
// as the process, across opens and changes of speed.
SimTerminal* simulatedTerminal();
