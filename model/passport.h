// The program's passport: one HTML document with the title block, the four element tables, the
// masks, the cross-reference and the check's findings, for printing (A4, black and white).
#pragma once

#include <optional>
#include <string>

#include "model/config_image.h"
#include "model/element_names.h"

// Where the document was read from, when it came from a terminal.
struct PassportTerminal {
    int address = 1;
    std::string port;  // "COM1", "/dev/ttyUSB0", "tcp://…"
    int baud = 9600;
    // The fingerprint of what was read, when the document has changed since; "" while unchanged.
    std::string changedFrom = {};
};

struct PassportInfo {
    std::string fileName;  // as the user knows it; "" for a document without a file
    std::string date;      // "2026-12-16 14:30", given by the caller
    std::optional<PassportTerminal> terminal;
    // The file the document was opened from, when it came from one (not from a terminal).
    std::string openedFrom = {};
};

// The whole passport as an HTML document (UTF-8). Qt's rich-text engine prints it as it is;
// a browser prints it on A4 with page numbers.
std::string passportHtml(const ConfigImage& image, const ElementNames& names, const PassportInfo& info);

// Text with &, <, > and " written as HTML entities.
std::string htmlEscaped(const std::string& text);
