// Shared pieces of ramvel_cli: streams, exit codes, element kind names, file loading.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <string>

#include "model/config_image.h"

// Exit codes of the tool.
enum CliExit : int {
    exitOk = 0,
    exitFailure = 1,  // a device failure, or "different" for diff
    exitUsage = 2,
    exitFile = 3,
    exitNoTerminal = 4,  // verify: the terminal could not be read
};

// Where a command reads and writes. Tests pass string streams; main() the real ones.
struct CliStreams {
    std::ostream& out;
    std::ostream& err;
    std::istream& in;
    bool inIsTerminal = false;
    bool errIsTerminal = false;
};

constexpr const char* cliName = "ramvel_cli";

// "input", "output", "timer", "counter" for ElementKind 0..3; "" otherwise.
const char* kindName(int kind);
// The kind named by text (the names above, case-insensitive); -1 when none.
int kindFromName(const std::string& text);

// Strict whole number of an option: optional sign and decimal digits only, within int range
// (readInteger's decimal form).
bool parseWholeNumber(const std::string& text, int& value);

// Loads a configuration file into image (which is cleared first). Returns false
// with a message when the file is missing, cannot be read or is not a configuration; a file with fewer
// than 326 values loads and sets warning. With in, "-" names that stream.
bool loadImageFile(const std::string& path, ConfigImage& image, std::string& error, std::string& warning,
                   std::istream* in = nullptr);

// Reads at most limit bytes of in into text; false when it held more.
bool readBounded(std::istream& in, std::string& text, std::size_t limit);

// Writes image to path; false with a message when the file cannot be written.
bool saveImageFile(const std::string& path, const ConfigImage& image, std::string& error);
