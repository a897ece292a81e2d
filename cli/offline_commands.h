// The commands that work on files only: show, fingerprint, diff, export, import.
#pragma once

#include <string>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "model/config_image.h"
#include "model/element_names.h"

// The 64 rows: kind, number and summary separated by tabs, in tab order; an element with a name
// or note adds them as further columns (escaped as in the names file).
std::string showText(const ConfigImage& image, const ElementNames& names = {});

// For each element whose fields differ: "kind<TAB>number<TAB>fields", then "-<TAB>" and the
// summary of a, "+<TAB>" and the summary of b; bits 16-31 of the masks as "masks" lines.
// An element whose name or note differs gets lines of its own: "kind<TAB>number<TAB>name, note",
// then "-<TAB>" and a's name and note, "+<TAB>" and b's.
// Empty when the two images are equal register for register and the names are the same.
std::string diffText(const ConfigImage& a, const ConfigImage& b, const ElementNames& namesA = {},
                     const ElementNames& namesB = {});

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
// Loads the names file beside path ("-" has none) into names; its malformed lines and a names
// file that cannot be read are warnings: the configuration is still used.
void loadNamesForCommand(const std::string& path, ElementNames& names, CliStreams& io);
// Writes the names file beside path (or removes a stale one); false with a message.
bool saveNamesForCommand(const std::string& path, const ElementNames& names, CliStreams& io);
