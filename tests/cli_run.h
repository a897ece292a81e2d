// Runs ramvel_cli in-process and collects what it printed.
#pragma once

#include <sstream>
#include <string>
#include <vector>

#include "cli/cli_app.h"
#include "tests/support/test_files.h"

struct RunResult {
    int code;
    std::string out;
    std::string err;
};

// A command that reads its input meets end of file at once when `input` is left out, instead of
// waiting on a terminal.
inline RunResult run(const std::vector<std::string>& args, const std::string& input = {})
{
    std::ostringstream out;
    std::ostringstream err;
    std::istringstream in(input);
    CliStreams io{out, err, in};
    const int code = runCli(args, io);
    return {code, out.str(), err.str()};
}

// The lines of `text`, without their ends.
inline std::vector<std::string> lines(const std::string& text)
{
    std::vector<std::string> result;
    std::istringstream stream(text);
    // getline drops '\n' but keeps '\r', and a final newline adds no extra entry.
    for (std::string line; std::getline(stream, line);)
        result.push_back(line);
    return result;
}
