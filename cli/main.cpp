// ramvel_cli: the command-line front end.
#include <QCoreApplication>
#include <iostream>
#include <string>
#include <unistd.h>
#include <vector>

#include "cli/cli_app.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::vector<std::string> args(argv + 1, argv + argc);
    CliStreams io{std::cout, std::cerr, std::cin, isatty(STDIN_FILENO) != 0, isatty(STDERR_FILENO) != 0};
    const int code = runCli(args, io);
    std::cout.flush();
    return code;
}
