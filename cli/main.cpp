// ramvel_cli: the command-line front end.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console.h"

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A closed output or log stream must not stop a transfer half-way: the
    // writes fail, the transfer goes on to its end, and the exit code tells.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args = commandArguments(argc, argv);
    const ConsoleStreams console;
    CliStreams io{std::cout, std::cerr, std::cin, isTerminal(stdin), isTerminal(stderr) && console.colours()};
    const int code = runCli(args, io);
    std::cout.flush();
    std::cerr.flush();
    return code == exitOk && (!std::cout.good() || !std::cerr.good()) ? exitFile : code;
}
