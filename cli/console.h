// The console ramvel_cli writes to.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

// True when stream is an interactive terminal (on Windows a console, not NUL or a pipe).
bool isTerminal(std::FILE* stream);

// On Windows: the stream in binary mode (no CRLF for LF), output in UTF-8 and
// escape sequences (colours) turned on for the console. Returns false when stream is a console that cannot show escape
// sequences, so that no colour codes are written to it. Elsewhere nothing to do.
bool prepareConsole(std::FILE* stream);

// The command-line arguments after the program name, as UTF-8 text: on Windows
// from the UTF-16 command line, elsewhere argv's own bytes.
std::vector<std::string> commandArguments(int argc, char** argv);
