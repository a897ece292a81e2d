#include "cli/cli_common.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include "files/config_file.h"

namespace {

const char* const kindNames[elementKindCount] = {"input", "output", "timer", "counter"};

std::string lowerAscii(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Number of values the reader takes from the file (at most 326).
int countValues(const std::string& path)
{
    std::ifstream file(pathFromUtf8(path), std::ios::binary);
    const std::string data((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    ConfigImage scratch;
    return parseConfigText(data, scratch);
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
    if (first != last && *first == '+')
        ++first;
    if (first == last)
        return false;
    int result = 0;
    const auto [ptr, ec] = std::from_chars(first, last, result);
    if (ec != std::errc() || ptr != last)
        return false;
    value = result;
    return true;
}

bool loadImageFile(const std::string& path, ConfigImage& image, std::string& error, std::string& warning)
{
    image.clearImage();
    warning.clear();
    switch (loadConfigFile(pathFromUtf8(path), image)) {
    case LoadResult::read:
        break;
    case LoadResult::missing:
        error = "cannot read '" + path + "': no such file";
        return false;
    case LoadResult::unreadable:
        error = "cannot read '" + path + "': the file cannot be opened or read";
        return false;
    }
    const int values = countValues(path);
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
