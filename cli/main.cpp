// ramvel_cli: the command-line front end.
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#ifdef _WIN32
#include <io.h>
#define isTerminal(stream) (_isatty(_fileno(stream)) != 0)
#else
#include <unistd.h>
#define isTerminal(stream) (isatty(fileno(stream)) != 0)
#endif

#include "cli/cli_app.h"

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A closed output or log stream must not stop a transfer half-way: the
    // writes fail, the transfer goes on to its end, and the exit code tells.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliStreams io{std::cout, std::cerr, std::cin, isTerminal(stdin), isTerminal(stderr)};
    const int code = runCli(args, io);
    std::cout.flush();
    std::cerr.flush();
    return code == exitOk && (!std::cout.good() || !std::cerr.good()) ? exitFile : code;
}
