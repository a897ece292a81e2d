/*
 * Reports on a single program file: its cross references, the findings of a check, or an HTML
 * passport. Each run function loads the image and its names through loadProgram, passes both to
 * the model's functions and writes out the result. The functions that build text or JSON return
 * strings and leave the streams alone. The run functions print, flush and then choose the exit
 * code, so that output which could not be written is not reported as success.
 */
#include "cli/program_commands.h"

#include <QDateTime>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <iostream>

#include "cli/offline_commands.h"
#include "model/cross_reference.h"
#include "model/passport.h"

namespace {

QJsonValue elementJson(int kind, int i, const ElementNames& names)
{
    // A negative kind marks a side of the reference without an element. It becomes null, so the
    // key stays in the object.
    if (kind < 0)
        return QJsonValue::Null;
    QJsonObject object;
    object["kind"] = elementKindName(kind);
    object["number"] = i + 1;
    const std::string& name = names.name(kind, i);
    // Unlike kind and number, this key is left out when there is nothing to put in it, so readers
    // must treat it as optional.
    if (!name.empty())
        object["name"] = QString::fromStdString(name);
    return object;
}

std::string jsonText(const QJsonArray& array)
{
    return QJsonDocument(array).toJson(QJsonDocument::Indented).toStdString();
}

// Loads FILE and its names; false (with the message printed) when FILE cannot be read.
bool loadProgram(const ParsedArgs& args, ConfigImage& image, ElementNames& names, CliStreams& io)
{
    if (!loadForCommand(args.arguments[0], image, io))
        return false;
    loadNamesForCommand(args.arguments[0], names, io);
    return true;
}

}  // namespace

std::string xrefText(const ConfigImage& image, const ElementNames& names)
{
    std::string text;
    // Walks the same list as xrefJson, so the rows of the text and the objects of the array
    // correspond one to one.
    for (const CommandReference& reference : crossReferences(image)) {
        const ReferenceTexts texts = referenceTexts(reference, names);
        text += texts.from + "\t" + texts.command + "\t" + texts.target + "\n";
    }
    return text;
}

std::string xrefJson(const ConfigImage& image, const ElementNames& names)
{
    QJsonArray array;
    for (const CommandReference& reference : crossReferences(image)) {
        QJsonObject object;
        object["from"] = elementJson(reference.fromKind, reference.fromIndex, names);
        object["line"] = reference.line;
        object["code"] = reference.code;
        object["n"] = reference.n;
        object["target"] = elementJson(reference.targetKind, reference.targetIndex, names);
        array.append(object);
    }
    return jsonText(array);
}

std::string findingsJson(const std::vector<Finding>& findings)
{
    QJsonArray array;
    for (const Finding& finding : findings) {
        QJsonObject object;
        object["severity"] = findingSeverityName(finding.severity);
        // The masks are not a numbered element: they get a fixed kind name and a null number.
        // Elsewhere index 0 becomes number 1.
        const bool mask = finding.kind == findingMasksKind;
        object["kind"] = mask ? "masks" : elementKindName(finding.kind);
        object["number"] = mask ? QJsonValue(QJsonValue::Null) : QJsonValue(finding.index + 1);
        // Lines count from 1, so 0 or less means the finding belongs to no particular line and
        // gives null.
        object["line"] = finding.line > 0 ? QJsonValue(finding.line) : QJsonValue(QJsonValue::Null);
        object["field"] = QString::fromStdString(finding.field);
        object["rule"] = findingRuleName(finding.rule);
        object["message"] = QString::fromStdString(finding.message);
        array.append(object);
    }
    return jsonText(array);
}

int runXref(const ParsedArgs& args, CliStreams& io)
{
    ConfigImage image;
    ElementNames names;
    if (!loadProgram(args, image, names, io))
        return exitFile;
    io.out << (args.has("json") ? xrefJson(image, names) : xrefText(image, names));
    // Flushed before the stream is tested, because a full disk may show only when the buffered
    // text is really written.
    io.out.flush();
    return io.out.good() ? exitOk : exitFile;
}

int runCheck(const ParsedArgs& args, CliStreams& io)
{
    ConfigImage image;
    ElementNames names;
    if (!loadProgram(args, image, names, io))
        return exitFile;
    const std::vector<Finding> findings = checkProgram(image, names);
    if (args.has("json")) {
        io.out << findingsJson(findings);
    } else {
        for (const Finding& finding : findings)
            io.out << findingText(finding, names) << "\n";
    }
    io.out.flush();
    // Tested before the findings decide the code, so a list that was not written completely ends
    // with exitFile and not with a verdict.
    if (!io.out.good())
        return exitFile;
    // Errors fail the check in any case. A lone finding below that severity gives exitOk, but
    // exitFailure with the strict option.
    const bool fails = hasErrors(findings) || (args.has("strict") && !findings.empty());
    return fails ? exitFailure : exitOk;
}

int runPassport(const ParsedArgs& args, CliStreams& io)
{
    ConfigImage image;
    ElementNames names;
    if (!loadProgram(args, image, names, io))
        return exitFile;
    PassportInfo info;
    info.fileName = args.arguments[0];
    info.openedFrom = info.fileName;
    // Local time of the machine, taken when the command runs, so two passports of the same file
    // can differ in this line.
    info.date = QDateTime::currentDateTime().toString("yyyy-MM-dd HH:mm").toStdString();
    const std::string html = passportHtml(image, names, info);
    const std::string output = args.value("output");
    // "-" sends the page to the standard output, where the state of the stream takes the place of
    // the error message that writeTextFile gives for a file.
    if (output == "-") {
        io.out << html;
        io.out.flush();
        return io.out.good() ? exitOk : exitFile;
    }
    std::string error;
    if (!writeTextFile(output, html, error)) {
        printError(io, error);
        return exitFile;
    }
    return exitOk;
}
