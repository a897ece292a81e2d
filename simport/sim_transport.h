// The in-process simulated terminal behind a port (the program's --simulate):
// the same simulator the tests use, paced as the line would be.
#pragma once

#include "link/transport.h"

class SimTerminal;

// The program's switch (--simulate): while it is on, programTransports() gives
// every port name the simulated terminal. Off by default.
void setSimulatedPorts(bool on);
bool simulatedPorts();

// A factory that gives every device the simulated terminal.
TransportFactory simulatedTransports();
// The window program's factory: the simulated terminal while simulatedPorts(),
// else the system's transport (createTransport).
TransportFactory programTransports();

// The process-wide simulated terminal (created on first use). It lives as long
// as the process, across opens and changes of speed.
SimTerminal* simulatedTerminal();
