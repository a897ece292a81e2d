/*
 * Turns text into kinds, numbers and images for the commands to share. Failures come back as a
 * return value, for files with a message in error, so the caller decides what to print and which
 * exit code to use. Loading takes a named file or a given stream through the same outcome type,
 * which is then translated into one message.
 */
#include "cli/cli_common.h"

#include <algorithm>
#include <charconv>
#include <istream>
#include <sstream>

#include "files/config_file.h"

namespace {

const char* const kindNames[elementKindCount] = {"input", "output", "timer", "counter"};

// Changes A to Z by arithmetic instead of the locale's rules; other bytes, those of UTF-8 letters
// included, stay as they are.
std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

}  // namespace

const char* kindName(int kind)
{
    return kind >= 0 && kind < elementKindCount ? kindNames[kind] : "";
}

int kindFromName(const std::string& text)
{
    const std::string lower = lowerAscii(text);
    for (int k = 0; k < elementKindCount; ++k)
        if (lower == kindNames[k])
            return k;
    return -1;
}

bool parseWholeNumber(const std::string& text, int& value)
{
    const char* first = text.data();
    const char* last = text.data() + text.size();
    // from_chars accepts a minus but no plus, so the plus is skipped here; the test below then
    // refuses "+-5", which would otherwise be read as -5.
    if (first != last && *first == '+')
        ++first;
    if (first == last || (first != text.data() && *first == '-'))
        return false;
    int result = 0;
    const auto [ptr, ec] = std::from_chars(first, last, result);
    if (ec != std::errc() || ptr != last)
        return false;
    value = result;
    return true;
}

bool readBounded(std::istream& in, std::string& text, std::size_t limit)
{
    text.clear();
    char buffer[16384];
    while (in && text.size() <= limit) {
        // Up to one byte beyond limit is requested, as proof that the input held more. With limit
        // 10 and 12 bytes waiting, text grows to 11, the loop ends, and the text is cut back to
        // 10.
        in.read(buffer, static_cast<std::streamsize>(std::min(sizeof buffer, limit + 1 - text.size())));
        text.append(buffer, static_cast<std::size_t>(in.gcount()));
    }
    if (text.size() <= limit)
        return true;
    text.resize(limit);
    return false;
}

bool loadImageFile(const std::string& path, ConfigImage& image, std::string& error, std::string& warning,
                   std::istream* in)
{
    image.clearImage();
    warning.clear();
    LoadOutcome loaded;
    if (path == "-" && in) {
        std::string text;
        readBounded(*in, text, configReadLimit);
        loaded = readConfigText(text, image);
        // Checked after the parse and overriding its result: a stream that broke off midway could
        // otherwise pass for a short configuration.
        if (in->bad()) {
            loaded.result = LoadResult::unreadable;
            loaded.error = std::make_error_code(std::errc::io_error);
        }
    } else {
        loaded = readConfigFile(pathFromUtf8(path), image);
    }
    switch (loaded.result) {
    case LoadResult::read:
        break;
    case LoadResult::missing:
        error = "cannot read '" + path + "': no such file";
        return false;
    case LoadResult::unreadable:
        error = "cannot read '" + path + "': " + loaded.error.message();
        return false;
    case LoadResult::notConfiguration:
        error = "'" + path + "' is not a configuration file: " + notConfigurationReason(loaded);
        return false;
    }
    const int values = loaded.values;
    if (values < imageRegisterCount) {
        std::ostringstream text;
        text << "'" << path << "' holds " << values << " of " << imageRegisterCount
             << " values; the registers after them are 0";
        warning = text.str();
    }
    return true;
}

bool saveImageFile(const std::string& path, const ConfigImage& image, std::string& error)
{
    const SaveResult saved = saveConfigFile(pathFromUtf8(path), image);
    if (saved)
        return true;
    error = "cannot write '" + path + "': " + saved.error.message();
    return false;
}
