// ramvel_cli: the command-line front end.
#include <QCoreApplication>
#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "cli/console.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const std::vector<std::string> args = commandArguments(argc, argv);
    prepareConsole(stdout);
    const bool colours = prepareConsole(stderr);
    CliStreams io{std::cout, std::cerr, std::cin, isTerminal(stdin), isTerminal(stderr) && colours};
    const int code = runCli(args, io);
    std::cout.flush();
    return code;
}
