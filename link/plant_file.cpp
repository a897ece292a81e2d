/*
 * Turns a plant's JSON text into a Plant and back, and carries that text to and from disk. Reading
 * goes from the file's bytes through the JSON parser to one small reader per object; the readers
 * of one parse share a single error text, so the first failure is the one reported. Lines are read
 * before terminals, because a terminal must name a line already read. The caller's plant is
 * replaced only after the whole text has passed. The lookups and the settings of a line then rely
 * on the checks made here.
 */
#include "link/plant_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>

#include "files/file_save.h"
#include "link/comport.h"
#include "link/exchange_pacing.h"
#include "link/file_path.h"
#include "link/port_list.h"

namespace {

// A plant file is small; anything larger is not one.
constexpr qint64 maxPlantFileBytes = 4 * 1024 * 1024;

// "line 3, column 7" of a byte offset into text.
QString lineAndColumn(const QByteArray& text, int offset)
{
    offset = std::clamp(offset, 0, static_cast<int>(text.size()));
    const QByteArray before = text.left(offset);
    const int line = static_cast<int>(before.count('\n')) + 1;
    const int column = static_cast<int>(QString::fromUtf8(before.mid(before.lastIndexOf('\n') + 1)).size()) + 1;
    return QStringLiteral("line %1, column %2").arg(line).arg(column);
}

// Reads the members of one JSON object, recording the first error with its place.
class Reader {
public:
    // The error is held by reference and shared by the readers of one parse: a failure recorded
    // through one makes ok() false for the others. It must be empty when parsing starts and
    // outlive the reader.
    Reader(const QJsonObject& object, QString place, QString& error)
        : object_(object), place_(std::move(place)), error_(error)
    {
    }

    bool ok() const { return error_.isEmpty(); }
    void fail(const QString& key, const QString& reason)
    {
        // Later failures are dropped, so a caller can read several members in a row and test ok()
        // once. With a key the text is "lines[2].port: reason", with an empty key "lines[2]:
        // reason".
        if (ok())
            error_ = (key.isEmpty() ? place_ : place_ + QLatin1Char('.') + key) + QStringLiteral(": ") + reason;
    }

    QString text(const QString& key, bool required = true)
    {
        const QJsonValue value = object_.value(key);
        if (value.isUndefined()) {
            if (required)
                fail(key, QStringLiteral("missing"));
            return {};
        }
        // A value of another type fails even for an optional key, blank text only for a required
        // one. The text is returned untrimmed, so names are later compared with their spaces.
        if (!value.isString() || (required && value.toString().trimmed().isEmpty()))
            fail(key, QStringLiteral("not a text"));
        return value.toString();
    }

    std::optional<int> whole(const QString& key, int lowest, int highest, bool required)
    {
        const QJsonValue value = object_.value(key);
        if (value.isUndefined()) {
            if (required)
                fail(key, QStringLiteral("missing"));
            return std::nullopt;
        }
        const double number = value.toDouble();
        if (!value.isDouble() || !(number >= lowest && number <= highest) || number != std::floor(number)) {
            // QJsonDocument holds an array or an object, not a bare value, so the value is wrapped
            // in a list for printing and the brackets are cut off: 300 is printed as "[300]" and
            // shown as "300".
            fail(key, QStringLiteral("%1 is not a whole number %2 to %3")
                          .arg(QString::fromUtf8(QJsonDocument(QJsonArray{value}).toJson(QJsonDocument::Compact))
                                   .mid(1)
                                   .chopped(1))
                          .arg(lowest)
                          .arg(highest));
            return std::nullopt;
        }
        return static_cast<int>(number);
    }

    std::optional<bool> flag(const QString& key)
    {
        const QJsonValue value = object_.value(key);
        // An absent key stays distinct from false: unset, the base settings decide; false
        // overrides them.
        if (value.isUndefined())
            return std::nullopt;
        if (!value.isBool()) {
            fail(key, QStringLiteral("not true or false"));
            return std::nullopt;
        }
        return value.toBool();
    }

    // After a failure the returned list is empty, so ok() must be tested to tell that from a list
    // that really has no entries.
    QJsonArray array(const QString& key)
    {
        const QJsonValue value = object_.value(key);
        if (!value.isArray())
            fail(key, value.isUndefined() ? QStringLiteral("missing") : QStringLiteral("not a list"));
        return value.toArray();
    }

private:
    QJsonObject object_;
    QString place_;
    QString& error_;
};

// The port as the comparison of two lines takes it: COMn ignoring case.
QString portKey(const QString& port)
{
    // "com3" and "COM3" give one key. Other ports are compared exactly, since device paths can
    // differ by case alone.
    return port.startsWith(QStringLiteral("COM"), Qt::CaseInsensitive) ? port.toUpper() : port;
}

}  // namespace

int Plant::lineIndex(const QString& lineName) const
{
    for (std::size_t k = 0; k < lines.size(); ++k)
        if (lines[k].name == lineName)
            return static_cast<int>(k);
    return -1;
}

QString Plant::filePath(const PlantTerminal& terminal) const
{
    // An absolute file name is kept as it is; a relative one starts at the plant file's folder,
    // and ".." is folded: "../t/1.vkf" in a plant in /p/q becomes /p/t/1.vkf.
    return QDir::cleanPath(QFileInfo(path).absoluteDir().absoluteFilePath(terminal.file));
}

QString Plant::terminalKey(const PlantTerminal& terminal)
{
    return terminal.line + QLatin1Char('/') + QString::number(terminal.number);
}

int Plant::findTerminal(const QString& text) const
{
    // A full key contains a slash and a bare number does not, so no text can match both ways. With
    // A/3, B/3 and B/4, "B/3" gives 1, "4" gives 2, and "3" gives -1 at the second match.
    int found = -1;
    for (std::size_t k = 0; k < terminals.size(); ++k) {
        if (terminalKey(terminals[k]) == text)
            return static_cast<int>(k);
        if (QString::number(terminals[k].number) == text) {
            if (found >= 0)
                return -1;  // on two lines
            found = static_cast<int>(k);
        }
    }
    return found;
}

ComportSettings lineSettings(const ComportSettings& base, const PlantLine& line)
{
    ComportSettings settings = base;
    QString error;
    applyPortName(line.port, settings, error);  // checked when the plant was read
    if (const int index = baudIndexOf(line.baud); index >= 0)
        settings.baudIndex = index;
    // These tests ask whether the option is set, not whether it is true or nonzero: fast = false
    // and repetitions = 0 both replace the base value.
    if (line.fast)
        settings.pacing.fast = *line.fast;
    if (line.timeout)
        settings.pacing.responseTimeoutMs = *line.timeout;
    if (line.repetitions)
        settings.pacing.repetitions = *line.repetitions;
    if (line.block)
        settings.pacing.blockRegisters = *line.block;
    return settings;
}

bool parsePlant(const QByteArray& text, Plant& plant, QString& error)
{
    error.clear();
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(text, &parseError);
    if (document.isNull()) {
        error = QStringLiteral("%1: not JSON: %2").arg(lineAndColumn(text, parseError.offset), parseError.errorString());
        return false;
    }
    if (!document.isObject()) {
        error = QStringLiteral("not a plant: the document is no JSON object");
        return false;
    }
    // Everything is gathered in a local plant, so a failure at any entry leaves the caller's plant
    // untouched.
    Plant read;
    Reader top(document.object(), QStringLiteral("plant file"), error);
    read.name = top.text(QStringLiteral("plant"));
    const QJsonArray lines = top.array(QStringLiteral("lines"));
    const QJsonArray terminals = top.array(QStringLiteral("terminals"));
    if (!top.ok())
        return false;

    for (int k = 0; k < lines.size(); ++k) {
        Reader in(lines[k].toObject(), QStringLiteral("lines[%1]").arg(k), error);
        // toObject() turns a non-object into an empty object, which would be reported as a missing
        // name; this check gives the real reason first.
        if (!lines[k].isObject()) {
            in.fail({}, QStringLiteral("not an object"));
            return false;
        }
        PlantLine line;
        line.name = in.text(QStringLiteral("name"));
        line.port = in.text(QStringLiteral("port"));
        // Only the outer bounds are checked here; a number between two speeds passes and is caught
        // by baudIndexOf() below. An absent key keeps the default of PlantLine.
        line.baud = in.whole(QStringLiteral("baud"), baudRates.front(), baudRates.back(), false).value_or(line.baud);
        line.fast = in.flag(QStringLiteral("fast"));
        line.timeout = in.whole(QStringLiteral("timeout"), minResponseTimeoutMs, maxResponseTimeoutMs, false);
        line.repetitions = in.whole(QStringLiteral("repetitions"), 0, maxRepetitions, false);
        line.block = in.whole(QStringLiteral("block"), 1, maxBlockRegisters, false);
        if (!in.ok())
            return false;
        if (baudIndexOf(line.baud) < 0)
            in.fail(QStringLiteral("baud"), QStringLiteral("%1 is not a speed: %2").arg(line.baud).arg(baudRatesText()));
        // A throwaway settings object tries the port with the same function lineSettings() uses
        // later, where its error is not looked at.
        ComportSettings probe;
        QString portError;
        if (!applyPortName(line.port, probe, portError))
            in.fail(QStringLiteral("port"), portError);
        for (const PlantLine& other : read.lines) {
            if (other.name == line.name)
                in.fail(QStringLiteral("name"), QStringLiteral("the line \"%1\" is there twice").arg(line.name));
            if (portKey(other.port) == portKey(line.port))
                in.fail(QStringLiteral("port"),
                        QStringLiteral("%1 is the port of the line \"%2\" too").arg(line.port, other.name));
        }
        if (!in.ok())
            return false;
        read.lines.push_back(line);
    }

    for (int k = 0; k < terminals.size(); ++k) {
        Reader in(terminals[k].toObject(), QStringLiteral("terminals[%1]").arg(k), error);
        if (!terminals[k].isObject()) {
            in.fail({}, QStringLiteral("not an object"));
            return false;
        }
        PlantTerminal terminal;
        terminal.line = in.text(QStringLiteral("line"));
        terminal.number = in.whole(QStringLiteral("number"), 1, maxPlantTerminal, true).value_or(0);
        terminal.name = in.text(QStringLiteral("name"), false);
        terminal.file = in.text(QStringLiteral("file"));
        if (!in.ok())
            return false;
        if (read.lineIndex(terminal.line) < 0)
            in.fail(QStringLiteral("line"), QStringLiteral("the plant has no line \"%1\"").arg(terminal.line));
        // A line and number pair must be unique, as terminalKey() is built from the two. Entries
        // are added in file order and none is skipped, so j is also the index in the file's list.
        for (std::size_t j = 0; j < read.terminals.size(); ++j)
            if (read.terminals[j].line == terminal.line && read.terminals[j].number == terminal.number)
                in.fail(QStringLiteral("number"), QStringLiteral("terminal %1 is on the line \"%2\" twice (terminals[%3])")
                                                      .arg(terminal.number)
                                                      .arg(terminal.line)
                                                      .arg(j));
        if (!in.ok())
            return false;
        read.terminals.push_back(terminal);
    }
    // The text does not hold its own path, so the one the caller set is carried over before the
    // whole plant is assigned.
    read.path = plant.path;
    plant = read;
    return true;
}

bool readPlant(const QString& path, Plant& plant, QString& error)
{
    std::string bytes;
    const ReadOutcome read = readFileContents(filePathOf(path), bytes, maxPlantFileBytes);
    if (read.error) {
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(read.error.message()));
        return false;
    }
    if (read.truncated) {
        error = QStringLiteral("%1: not a plant: larger than %2 bytes").arg(QDir::toNativeSeparators(path)).arg(maxPlantFileBytes);
        return false;
    }
    Plant parsed;
    // Set before parsing, because parsePlant() keeps it and filePath() resolves terminal files
    // against it; absolute, so a later change of the working folder does not matter.
    parsed.path = QFileInfo(path).absoluteFilePath();
    if (!parsePlant(QByteArray::fromStdString(bytes), parsed, error)) {
        error = QDir::toNativeSeparators(path) + QStringLiteral(": ") + error;
        return false;
    }
    plant = parsed;
    return true;
}

QByteArray plantText(const Plant& plant)
{
    QJsonArray lines;
    for (const PlantLine& line : plant.lines) {
        QJsonObject object{{QStringLiteral("name"), line.name},
                           {QStringLiteral("port"), line.port},
                           {QStringLiteral("baud"), line.baud}};
        // Options that are unset are left out rather than written with a value, so reading the
        // text back leaves them unset. The speed is written even when it is the default.
        if (line.fast)
            object.insert(QStringLiteral("fast"), *line.fast);
        if (line.timeout)
            object.insert(QStringLiteral("timeout"), *line.timeout);
        if (line.repetitions)
            object.insert(QStringLiteral("repetitions"), *line.repetitions);
        if (line.block)
            object.insert(QStringLiteral("block"), *line.block);
        lines.append(object);
    }
    QJsonArray terminals;
    for (const PlantTerminal& terminal : plant.terminals)
        terminals.append(QJsonObject{{QStringLiteral("line"), terminal.line},
                                     {QStringLiteral("number"), terminal.number},
                                     {QStringLiteral("name"), terminal.name},
                                     {QStringLiteral("file"), terminal.file}});
    // QJsonObject keeps its keys sorted, so the order given here does not show in the file:
    // "lines" comes before "plant". The same plant thus gives the same text, which keeps diffs
    // small.
    const QJsonObject top{
        {QStringLiteral("plant"), plant.name}, {QStringLiteral("lines"), lines}, {QStringLiteral("terminals"), terminals}};
    return QJsonDocument(top).toJson(QJsonDocument::Indented);
}

bool writePlant(const QString& path, const Plant& plant, QString& error)
{
    const QByteArray text = plantText(plant);
    // The view points into text, which stays alive until the save returns. The error is set only
    // on failure and is otherwise left as the caller had it.
    const SaveResult saved = saveFileContents(filePathOf(path), std::string_view(text.constData(), text.size()));
    if (!saved)
        error = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(saved.error.message()));
    return saved;
}
