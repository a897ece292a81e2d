// The commands that explain a program: xref (who refers to whom), check (what is wrong) and
// passport (the printable document, as HTML).
#pragma once

#include <string>
#include <vector>

#include "cli/cli_common.h"
#include "cli/command_line.h"
#include "model/config_image.h"
#include "model/element_names.h"
#include "model/program_check.h"

// One line per reference: where, command, what N selects (tab-separated, as the window lists them).
std::string xrefText(const ConfigImage& image, const ElementNames& names);
// [{"from": {"kind", "number"[, "name"]}, "line", "code", "n", "target": {…} | null}, …]
std::string xrefJson(const ConfigImage& image, const ElementNames& names);

// [{"severity", "kind", "number", "line", "field", "rule", "message"}, …]; a mask has kind "masks"
// and number null, a value finding line null.
std::string findingsJson(const std::vector<Finding>& findings);

int runXref(const ParsedArgs& args, CliStreams& io);
int runCheck(const ParsedArgs& args, CliStreams& io);
int runPassport(const ParsedArgs& args, CliStreams& io);
