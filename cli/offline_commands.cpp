/*
 * Implements the commands that work without a device: an image loaded from a file becomes text,
 * JSON, CSV or a fingerprint, and the import goes the other way, from JSON to a configuration
 * file. Results go to io.out and messages to io.err through printError, so output can be piped
 * without warnings mixed in. A command loads the image with loadForCommand, which decides whether
 * it goes on, and then the names with loadNamesForCommand, which can only warn. The exit code
 * carries the outcome to the calling script. The import saves two files in turn and takes the
 * first back when the second fails.
 */
#include "cli/offline_commands.h"

#include <algorithm>
#include <iostream>
#include <sstream>

#include "cli/config_json.h"
#include "model/element_fields.h"
#include "model/fingerprint.h"
#include "model/image_compare.h"
#include "files/config_file.h"
#include "files/file_save.h"
#include "files/names_file.h"
#include "model/summaries.h"

namespace {

// A JSON configuration is some 100 KiB; anything past this is not one.
constexpr std::size_t jsonReadLimit = std::size_t(16) << 20;

}  // namespace

namespace {

// "\tNAME" or "\tNAME\tNOTE"; "" for an element without either.
std::string nameColumns(const ElementName& name)
{
    if (name.empty())
        return "";
    // The name column is written even when only a note exists, so a note is always the second of
    // the two columns and cannot be mistaken for a name.
    std::string text = "\t" + escapedNameField(name.name);
    if (!name.note.empty())
        text += "\t" + escapedNameField(name.note);
    return text;
}

}  // namespace

std::string showText(const ConfigImage& image, const ElementNames& names)
{
    std::string text;
    // Indexes run from 0 in the model but are shown from 1, so index 0 prints as number 1. The
    // name columns come last, which keeps kind, number and summary in the same place for named and
    // unnamed elements.
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i)
            text += std::string(kindName(kind)) + "\t" + std::to_string(i + 1) + "\t" + elementSummary(image, kind, i) +
                    nameColumns(names.at(kind, i)) + "\n";
    return text;
}

namespace {

// "\tline2=00C8, command=0015": the differing fields of an element as the image holds them.
std::string rawFieldColumn(const ConfigImage& image, const ElementDifference& difference)
{
    std::string text;
    // The order is that of elementFields, not of difference.fields. Only the first field found is
    // led by a tab, which opens the column; text is no longer empty for the later ones, so they
    // get a comma.
    for (const ElementFieldRef& field : elementFields(difference.kind, difference.index))
        if (std::find(difference.fields.begin(), difference.fields.end(), field.name) != difference.fields.end())
            text += (text.empty() ? "\t" : ", ") + field.name + "=" + rawFieldText(image, field);
    return text;
}

}  // namespace

std::string diffText(const ConfigImage& a, const ConfigImage& b, const ElementNames& namesA,
                     const ElementNames& namesB)
{
    std::string text;
    // Names are compared in a pass of their own before the registers, so an element with both
    // kinds of change shows up twice: once here and once in the loop below.
    for (int kind = 0; kind < elementKindCount; ++kind)
        for (int i = 0; i < rowCount(kind); ++i) {
            const ElementName& before = namesA.at(kind, i);
            const ElementName& after = namesB.at(kind, i);
            if (before == after)
                continue;
            const bool name = before.name != after.name;
            const bool note = before.note != after.note;
            // Pairs that compare equal were skipped above, so when name is false the difference
            // lies in the note.
            text += std::string(kindName(kind)) + "\t" + std::to_string(i + 1) + "\t" +
                    (name && note ? "name, note" : name ? "name" : "note") + "\n";
            // nameColumns brings its own leading tab, unlike the summaries below, so none is added
            // here. An element without name and note leaves a bare sign: naming a nameless element
            // "Pump" gives "-" and then "+", a tab and "Pump".
            text += "-" + nameColumns(before) + "\n";
            text += "+" + nameColumns(after) + "\n";
        }
    for (const ElementDifference& difference : compareImages(a, b)) {
        // The masks are not one of the element kinds, so this case must be left before kindName
        // and elementSummary are called below. Here the index selects an entry of maskFields, and
        // the number column stays empty.
        if (difference.kind == masksKind) {
            // Bits 16-31 of the masks belong to no output but are part of the configuration.
            const MaskRef& mask = maskFields()[static_cast<std::size_t>(difference.index)];
            text += "masks\t\t" + fieldList(difference) + "\n";
            text += "-\t" + hex8(a.mask(mask.field)) + "\n";
            text += "+\t" + hex8(b.mask(mask.field)) + "\n";
            continue;
        }
        const int kind = difference.kind;
        const int i = difference.index;
        text += std::string(kindName(kind)) + "\t" + std::to_string(i + 1) + "\t" + fieldList(difference) + "\n";
        const std::string before = elementSummary(a, kind, i);
        const std::string after = elementSummary(b, kind, i);
        // Summaries that read the same (a code no entry has, a NaN's payload) get the fields' raw contents.
        const bool alike = before == after;
        text += "-\t" + before + (alike ? rawFieldColumn(a, difference) : "") + "\n";
        text += "+\t" + after + (alike ? rawFieldColumn(b, difference) : "") + "\n";
    }
    return text;
}

void printError(CliStreams& io, const std::string& message)
{
    io.err << cliName << ": " << message << "\n";
}

bool loadForCommand(const std::string& path, ConfigImage& image, CliStreams& io)
{
    std::string error;
    std::string warning;
    if (!loadImageFile(path, image, error, warning, &io.in)) {
        printError(io, error);
        return false;
    }
    // A warning still counts as loaded: callers go on with the image and must not take a message
    // on the error stream as a failure.
    if (!warning.empty())
        printError(io, "warning: " + warning);
    return true;
}

void loadNamesForCommand(const std::string& path, ElementNames& names, CliStreams& io)
{
    // Cleared before the early return, so that "-" ends with no names even when the caller passes
    // an object that was used before.
    names.clear();
    if (path == "-")
        return;
    const std::filesystem::path config = pathFromUtf8(path);
    const NamesLoad load = loadNamesFor(config, names);
    const std::string namesFile = pathToUtf8(namesPathFor(config));
    if (load.error)
        printError(io, "warning: cannot read '" + namesFile + "': " + load.error.message() + "; no names");
    for (const NamesProblem& problem : load.problems)
        printError(io, "warning: '" + namesFile + "' line " + std::to_string(problem.line) + " skipped: " +
                           problem.reason);
}

bool saveNamesForCommand(const std::string& path, const ElementNames& names, CliStreams& io)
{
    const std::filesystem::path config = pathFromUtf8(path);
    const SaveResult saved = saveNamesFor(config, names);
    if (!saved)
        printError(io, "cannot write '" + pathToUtf8(namesPathFor(config)) + "': " + saved.error.message());
    return saved;
}

bool writeTextFile(const std::string& path, const std::string& text, std::string& error)
{
    // Not QSaveFile: with Qt 6.4 its commit() can succeed after a failed flush.
    const SaveResult saved = saveFileContents(pathFromUtf8(path), text);
    // Printing is left to the caller. The message is set on failure only; after a success, error
    // keeps whatever it held.
    if (!saved)
        error = "cannot write '" + path + "': " + saved.error.message();
    return saved;
}

int runShow(const ParsedArgs& args, CliStreams& io)
{
    ConfigImage image;
    if (!loadForCommand(args.arguments[0], image, io))
        return exitFile;
    ElementNames names;
    loadNamesForCommand(args.arguments[0], names, io);
    io.out << (args.has("json") ? configToJsonText(image, names) : showText(image, names));
    return io.out.good() ? exitOk : exitFile;
}

int runDiff(const ParsedArgs& args, CliStreams& io)
{
    ConfigImage a;
    ConfigImage b;
    // The second file is not tried when the first fails, so only the first one's error is printed.
    if (!loadForCommand(args.arguments[0], a, io) || !loadForCommand(args.arguments[1], b, io))
        return exitFile;
    ElementNames namesA;
    ElementNames namesB;
    loadNamesForCommand(args.arguments[0], namesA, io);
    loadNamesForCommand(args.arguments[1], namesB, io);
    const std::string text = diffText(a, b, namesA, namesB);
    io.out << text;
    // The exit code follows the text: exitOk when nothing differs, exitFailure when anything was
    // printed. A changed note alone is therefore a difference to a calling script.
    return text.empty() ? exitOk : exitFailure;
}

int runFingerprint(const ParsedArgs& args, CliStreams& io)
{
    // The code is never set back to exitOk: with three paths of which the second cannot be read,
    // two lines are printed and the command still ends with exitFile.
    int code = exitOk;
    for (const std::string& path : args.arguments) {
        ConfigImage image;
        if (!loadForCommand(path, image, io)) {
            code = exitFile;  // the others are still printed
            continue;
        }
        io.out << fingerprintText(image) << "\t" << path << "\n";
    }
    io.out.flush();
    return code;
}

int runExport(const ParsedArgs& args, CliStreams& io)
{
    const std::string format = args.value("format", "json");
    // Checked before the file is loaded, so a mistyped format gives exitUsage even if the file
    // cannot be read either. After this check, anything but json is csv.
    if (format != "json" && format != "csv") {
        printError(io, "unknown format '" + format + "' (json or csv)");
        io.err << usageLine("export") << "\n";
        return exitUsage;
    }
    ConfigImage image;
    if (!loadForCommand(args.arguments[0], image, io))
        return exitFile;
    ElementNames names;
    loadNamesForCommand(args.arguments[0], names, io);
    const std::string text = format == "json" ? configToJsonText(image, names) : configToCsv(image, names);
    if (!args.has("output")) {
        io.out << text;
        return exitOk;
    }
    std::string error;
    if (!writeTextFile(args.value("output"), text, error)) {
        printError(io, error);
        return exitFile;
    }
    return exitOk;
}

// The order of the steps matters: read and parse the JSON, check the targets, remember the old
// program, save the new one, then save the names. Each return before saveImageFile leaves the
// command without having saved anything.
int runImport(const ParsedArgs& args, CliStreams& io)
{
    const std::string source = args.arguments[0];
    std::string text;
    // Both ways of reading end in this flag. A text cut off at the limit is refused by its size,
    // before the parser could report a misleading syntax error.
    bool whole = true;
    if (source == "-") {
        whole = readBounded(io.in, text, jsonReadLimit);
    } else {
        const ReadOutcome read = readFileContents(pathFromUtf8(source), text, jsonReadLimit);
        if (read.error) {
            printError(io, "cannot read '" + source + "': " +
                               (isMissingFileError(read.error) ? std::string("no such file") : read.error.message()));
            return exitFile;
        }
        whole = !read.truncated;
    }
    if (!whole) {
        // Shifting the byte limit back by 20 bits gives the figure in MiB, here 16.
        printError(io, "'" + source + "': larger than " + std::to_string(jsonReadLimit >> 20) +
                           " MiB, not a configuration");
        return exitFile;
    }
    ConfigImage image;
    ElementNames names;
    std::string error;
    if (!configFromJsonText(text, image, error, &names)) {
        printError(io, "'" + source + "': " + error);
        return exitFile;
    }
    // The program and its names are written together or not at all: both targets are checked
    // first, and a names file that still fails puts the old program back.
    const std::string output = args.value("output");
    const std::filesystem::path config = pathFromUtf8(output);
    for (const auto& target : {config, namesFileTouched(config, names)}) {
        // An empty path means there is no names file to check.
        if (target.empty())
            continue;
        if (const std::error_code refusal = checkWritable(target)) {
            printError(io, "cannot write '" + pathToUtf8(target) + "': " + refusal.message());
            return exitFile;
        }
    }
    // An old program that cannot be read whole cannot be put back.
    std::error_code exists;
    // With the error_code overload a failed query yields false instead of an exception.
    const bool hadProgram = std::filesystem::is_regular_file(config, exists);
    std::string oldProgram;
    bool undoable = true;
    if (hadProgram) {
        // Up to 1 MiB of the old program is held in memory for the undo. If it is longer or cannot
        // be read, undoable turns false, but the import still goes on.
        const ReadOutcome old = readFileContents(config, oldProgram, std::size_t(1) << 20);
        undoable = !old.error && !old.truncated;
    }
    if (!saveImageFile(output, image, error)) {
        printError(io, error);
        return exitFile;
    }
    // A failure has already printed its own message, so only the undo is left to do below.
    if (saveNamesForCommand(output, names, io))
        return exitOk;
    bool undone = false;
    // Undoing depends on what was there before: a newly created program is removed, an old one
    // gets its former bytes back. If neither works, undone stays false and the last message tells
    // what is now on disk.
    if (!hadProgram) {
        std::error_code removal;
        undone = std::filesystem::remove(config, removal) && !removal;
    } else if (undoable) {
        undone = bool(saveFileContents(config, oldProgram));
    }
    if (!undone)
        printError(io, "'" + output + "' now holds the imported program without its names");
    return exitFile;
}
