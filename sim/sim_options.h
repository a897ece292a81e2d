// The command line of ramvel_sim.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "sim/sim_terminal.h"

struct SimCommandLine {
    SimOptions sim;
    std::string ptyLink;       // --pty LINK
    std::string port;          // --port DEV
    int tcpPort = -1;          // --tcp PORT: serve on 127.0.0.1:PORT (0: a free port)
    int modbusTcpPort = -1;    // --modbus-tcp PORT: a Modbus TCP gateway on 127.0.0.1:PORT (0: a free port)
    bool matchSpeed = false;   // --match-speed: hear only requests sent at the terminal's own --baud
    std::vector<SimOptions> more;  // further terminals on the same line (--and)
    std::string loadFile;      // --load FILE.vkf
    std::string saveFile;      // --save FILE.vkf
    std::string commandsFile;  // --commands FILE: one line "code N" appended per executed command
    bool log = false;          // --log
    bool help = false;         // --help
};

// Parses the arguments after the program name. Returns "" on success, else
// a one-line reason (the caller prints it with the usage and exits with 2).
std::string parseSimCommandLine(const std::vector<std::string>& args, SimCommandLine& out);

// A fault rule: "P" (probability 0..1) or "@1,5,9" (transaction numbers).
bool parseFaultRule(std::string_view text, FaultRule& rule);

// Serial speeds ramvel_sim accepts for --baud.
bool isSupportedBaud(int baud);

std::string simUsage();
