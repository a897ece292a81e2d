/*
 * Gives the commands their shared parsing of element kinds and numbers, and moves configuration
 * images between files and memory. Loading turns the outcome into true or false plus a message for
 * the user, and reports a short file by a warning instead of a failure. A given input stream can
 * stand in for the file; it is read through readBounded, which caps the text kept.
 */
#include "cli/cli_common.h"

#include <algorithm>
#include <istream>
#include <sstream>

#include "files/config_file.h"
#include "model/element_names.h"
#include "model/integer_text.h"

const char* kindName(int kind)
{
    return elementKindName(kind);
}

int kindFromName(const std::string& text)
{
    return elementKindFromName(text);
}

bool parseWholeNumber(const std::string& text, int& value)
{
    return readInteger(text, value, IntegerForms::decimal);
}

bool readBounded(std::istream& in, std::string& text, std::size_t limit)
{
    text.clear();
    char buffer[16384];
    // One byte past limit is asked for, since only that byte shows that there was more: with limit
    // 10, reading 11 bytes means the text is cut to 10 and the result is false.
    while (in && text.size() <= limit) {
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
        // A short read at the end of input also sets the fail bit, so only bad() tells a broken
        // stream; it overrides a result drawn from partial text.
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
