#include "files/names_file.h"

#include <charconv>

namespace {

// A names file is a few KiB; nothing past this is read.
constexpr std::size_t namesReadLimit = std::size_t(1) << 20;

}  // namespace

std::string escapedNameField(const std::string& text)
{
    std::string out;
    for (const char c : text) {
        switch (c) {
        case '\t': out += "\\t"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\\': out += "\\\\"; break;
        default: out += c;
        }
    }
    return out;
}

namespace {

// false on a backslash followed by anything but t, n, r or a backslash.
bool unescaped(std::string_view text, std::string& out)
{
    out.clear();
    for (std::size_t k = 0; k < text.size(); ++k) {
        if (text[k] != '\\') {
            out += text[k];
            continue;
        }
        if (++k == text.size())
            return false;
        switch (text[k]) {
        case 't': out += '\t'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case '\\': out += '\\'; break;
        default: return false;
        }
    }
    return true;
}

// Returns at least one field and keeps empty ones: two tabs in a row give an empty field between
// them. The fields are views into line and must not outlive its text.
std::vector<std::string_view> splitTabs(std::string_view line)
{
    std::vector<std::string_view> fields;
    std::size_t start = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', start);
        fields.push_back(line.substr(start, tab == std::string_view::npos ? std::string_view::npos : tab - start));
        if (tab == std::string_view::npos)
            return fields;
        start = tab + 1;
    }
}

// "" when the line is taken, else why not.
std::string parseLine(std::string_view line, ElementNames& names, std::vector<bool>& seen)
{
    const std::vector<std::string_view> fields = splitTabs(line);
    if (fields.size() < 3 || fields.size() > 4)
        return "ожидается ВИД<TAB>N<TAB>НАЗВАНИЕ[<TAB>ПРИМЕЧАНИЕ]";
    const int kind = elementKindFromName(std::string(fields[0]));
    if (kind < 0)
        return "неизвестный вид элемента «" + std::string(fields[0]) + "»";
    int n = 0;
    const auto [end, ec] = std::from_chars(fields[1].data(), fields[1].data() + fields[1].size(), n);
    if (ec != std::errc() || end != fields[1].data() + fields[1].size() || n < 1 || n > rowCount(kind))
        return "номер «" + std::string(fields[1]) + "» вне 1–" + std::to_string(rowCount(kind));
    ElementName value;
    if (!unescaped(fields[2], value.name) || (fields.size() == 4 && !unescaped(fields[3], value.note)))
        return "неверная последовательность с «\\» (допустимы \\t, \\n, \\r, \\\\)";
    int slot = n - 1;
    for (int k = 0; k < kind; ++k)
        slot += rowCount(k);
    if (seen[static_cast<std::size_t>(slot)])
        return std::string(elementKindName(kind)) + " " + std::to_string(n) + " уже названо выше";
    seen[static_cast<std::size_t>(slot)] = true;
    names.set(kind, n - 1, std::move(value));
    return "";
}

}  // namespace

std::filesystem::path namesPathFor(const std::filesystem::path& configPath)
{
    std::filesystem::path path = configPath;
    // plan.cfg gives plan.vkn, but plan.vkn gives plan.vkn.vkn, so that saving names cannot
    // overwrite the configuration.
    if (path.extension() == ".vkn" || path.extension() == ".VKN")
        return path += ".vkn";  // never the configuration itself
    return path.replace_extension(".vkn");
}

std::string formatNamesText(const ElementNames& names)
{
    std::string text = std::string(namesFileHeader) + "\n";
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i) {
            const ElementName& entry = names.at(kind, i);
            if (entry.empty())
                continue;
            text += std::string(elementKindName(kind)) + "\t" + std::to_string(i + 1) + "\t" + escapedNameField(entry.name);
            if (!entry.note.empty())
                text += "\t" + escapedNameField(entry.note);
            text += "\n";
        }
    return text;
}

std::vector<NamesProblem> parseNamesText(std::string_view text, ElementNames& names)
{
    names.clear();
    std::vector<NamesProblem> problems;
    std::vector<bool> seen(elementTotal, false);
    if (text.substr(0, 3) == "\xEF\xBB\xBF")  // a byte-order mark from an editor
        text.remove_prefix(3);
    // Counts blank lines and # lines too, so that a reported number matches the line an editor
    // shows.
    int number = 0;
    while (!text.empty()) {
        ++number;
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        if (line.empty() || line.front() == '#')
            continue;
        const std::string reason = parseLine(line, names, seen);
        if (!reason.empty())
            problems.push_back({number, reason});
    }
    return problems;
}

NamesLoad loadNamesFor(const std::filesystem::path& configPath, ElementNames& names)
{
    names.clear();
    NamesLoad load;
    std::string text;
    const ReadOutcome read = readFileContents(namesPathFor(configPath), text, namesReadLimit, 1000);
    if (read.error) {
        // A missing names file is an ordinary case: present stays false, error stays empty and
        // names is left cleared.
        if (!isMissingFileError(read.error))
            load.error = read.error;
        return load;
    }
    load.present = true;
    load.problems = parseNamesText(text, names);
    return load;
}

std::filesystem::path namesFileTouched(const std::filesystem::path& configPath, const ElementNames& names)
{
    std::error_code error;
    const std::filesystem::file_status target = std::filesystem::status(configPath, error);
    if (std::filesystem::exists(target) && !std::filesystem::is_regular_file(target))
        return {};  // a device or a pipe has no folder of its own to hold names
    std::filesystem::path path = namesPathFor(configPath);
    if (names.empty() && !std::filesystem::is_regular_file(path, error))
        return {};
    return path;
}

SaveResult saveNamesFor(const std::filesystem::path& configPath, const ElementNames& names)
{
    const std::filesystem::path path = namesFileTouched(configPath, names);
    if (path.empty())
        return {};
    if (!names.empty())
        return saveFileContents(path, formatNamesText(names));
    std::error_code error;
    std::filesystem::remove(path, error);
    return {error};
}
