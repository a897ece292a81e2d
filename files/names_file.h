// The names file (*.vkn) beside a configuration file: the elements' names and notes as UTF-8 text,
// "# Vintaro tools names 1", then KIND<TAB>N<TAB>NAME[<TAB>NOTE] per named element.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "files/file_save.h"
#include "model/element_names.h"

constexpr const char* namesFileHeader = "# Vintaro tools names 1";

// plant.vkf -> plant.vkn; a name without extension gets ".vkn" appended.
std::filesystem::path namesPathFor(const std::filesystem::path& configPath);

// A line that was skipped, with its number (from 1) and the reason in Russian.
struct NamesProblem {
    int line = 0;
    std::string reason;
    bool operator==(const NamesProblem&) const = default;
};

// The file's text: the header, then the elements with a name or a note in tab order, with tab,
// line feed, carriage return and backslash in a name or note written \t, \n, \r, \\.
std::string formatNamesText(const ElementNames& names);
// A name or note with tab, line feed, carriage return and backslash written \t, \n, \r, \\ (one field of a line).
std::string escapedNameField(const std::string& text);

// Parses text into names (cleared first): malformed lines are skipped and reported, the rest kept.
std::vector<NamesProblem> parseNamesText(std::string_view text, ElementNames& names);

struct NamesLoad {
    bool present = false;           // the file was there and read
    std::error_code error;          // there but unreadable
    std::vector<NamesProblem> problems;
};
// Reads the names file beside configPath; a missing one gives no names and no error.
NamesLoad loadNamesFor(const std::filesystem::path& configPath, ElementNames& names);

// The names file that saveNamesFor(configPath, names) writes or removes; empty when it touches none
// (a device or a pipe as the target, or no names and no names file there).
std::filesystem::path namesFileTouched(const std::filesystem::path& configPath, const ElementNames& names);

// Writes the names file beside configPath through saveFileContents; with no name and no note, a
// names file left there from before is removed instead (and none is made).
SaveResult saveNamesFor(const std::filesystem::path& configPath, const ElementNames& names);
