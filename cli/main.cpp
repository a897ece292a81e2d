// ramvel_cli: the command-line front end.
#include <QCoreApplication>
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
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliStreams io{std::cout, std::cerr, std::cin, isTerminal(stdin), isTerminal(stderr)};
    const int code = runCli(args, io);
    std::cout.flush();
    return code;
}
