// The commands that work on files only: show, fingerprint, diff, export, import.
#pragma once

#include <string>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "model/config_image.h"

// The 64 rows: kind, number and summary separated by tabs, in tab order.
std::string showText(const ConfigImage& image);

// For each element whose fields differ: "kind<TAB>number<TAB>fields", then "-<TAB>" and the
// summary of a, "+<TAB>" and the summary of b; bits 16-31 of the masks as "masks" lines.
// Empty when the two images are equal register for register.
std::string diffText(const ConfigImage& a, const ConfigImage& b);

int runShow(const ParsedArgs& args, CliStreams& io);
int runDiff(const ParsedArgs& args, CliStreams& io);
int runFingerprint(const ParsedArgs& args, CliStreams& io);
int runExport(const ParsedArgs& args, CliStreams& io);
int runImport(const ParsedArgs& args, CliStreams& io);

// Writes text to path through a temporary file; false with a message when it fails.
bool writeTextFile(const std::string& path, const std::string& text, std::string& error);
// Prints "ramvel_cli: message" on the error stream.
void printError(CliStreams& io, const std::string& message);
// Loads path into image, printing the error or warning; false when it cannot be read.
bool loadForCommand(const std::string& path, ConfigImage& image, CliStreams& io);
