#include "link/settings_file.h"

#include "files/file_save.h"
#include "link/file_path.h"
#include "model/integer_text.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <vector>

namespace {

// A settings file is a few lines; no more than this is read of one.
constexpr qint64 settingsReadLimit = qint64(1) << 20;

const QByteArray settingsSection = "ComportSettings";
const QByteArray pathsSection = "PortPaths";
const QByteArray portChoiceKey = "PortChoice";

// One line of an INI file, split without changing the original bytes.
struct IniLine {
    enum Kind { other, section, key } kind = other;
    QByteArray name;   // section name or key, trimmed
    QByteArray value;  // key value, trimmed
};

// `raw` may end in its "\r\n" or "\n".
IniLine parseLine(const QByteArray& raw)
{
    IniLine line;
    const QByteArray t = raw.trimmed();
    if (t.isEmpty() || t.startsWith(';') || t.startsWith('#'))
        return line;
    if (t.startsWith('[')) {
        const int close = t.indexOf(']');
        if (close > 0) {
            line.kind = IniLine::section;
            line.name = t.mid(1, close - 1).trimmed();
        }
        return line;
    }
    const int eq = t.indexOf('=');
    if (eq > 0) {
        line.kind = IniLine::key;
        line.name = t.left(eq).trimmed();
        line.value = t.mid(eq + 1).trimmed();
    }
    return line;
}

bool sameName(const QByteArray& a, const QByteArray& b)
{
    return a.compare(b, Qt::CaseInsensitive) == 0;
}

QByteArray unquote(QByteArray v)
{
    if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    return v;
}

// A whole number of the file: blanks around it, "0x" hexadecimal accepted.
bool parseIniInteger(const QByteArray& text, int& value)
{
    return readInteger(QString::fromUtf8(text).trimmed().toStdString(), value, IntegerForms::hex);
}

// The lines of a settings file, each with its '\n' when it has one, read in
// pieces up to settingsReadLimit bytes: no more than the longest line is held.
class IniLines {
public:
    explicit IniLines(QIODevice& in) : in_(in) {}

    // False at the end of the file, past the limit or on a read error.
    bool next(QByteArray& line)
    {
        while (!overLimit_) {
            const qsizetype end = buffer_.indexOf('\n', pos_);
            if (end >= 0 || atEnd_) {
                const qsizetype size = (end >= 0 ? end + 1 : buffer_.size()) - pos_;
                line = buffer_.mid(pos_, size);
                pos_ += size;
                return size > 0;
            }
            buffer_.remove(0, pos_);
            pos_ = 0;
            const QByteArray piece = in_.read(std::min<qint64>(16384, settingsReadLimit + 1 - total_));
            total_ += piece.size();
            overLimit_ = total_ > settingsReadLimit;
            atEnd_ = piece.isEmpty();
            buffer_ += piece;
        }
        return false;
    }
    // Why the lines ended early, if they did.
    std::error_code error() const
    {
        if (overLimit_)
            return std::make_error_code(std::errc::file_too_large);
        const auto* file = qobject_cast<const QFileDevice*>(&in_);
        return file && file->error() != QFileDevice::NoError ? std::make_error_code(std::errc::io_error)
                                                              : std::error_code();
    }

private:
    QIODevice& in_;
    QByteArray buffer_;  // read, from pos_ on not yet handed out
    qsizetype pos_ = 0;
    qint64 total_ = 0;
    bool atEnd_ = false;
    bool overLimit_ = false;
};

}  // namespace

int baudRateOf(int baudIndex)
{
    if (baudIndex < 0 || baudIndex >= static_cast<int>(baudRates.size()))
        return 0;
    return baudRates[static_cast<std::size_t>(baudIndex)];
}

int baudIndexOf(int baud)
{
    const auto found = std::find(baudRates.begin(), baudRates.end(), baud);
    return found == baudRates.end() ? -1 : static_cast<int>(found - baudRates.begin());
}

QString baudRatesText()
{
    QStringList rates;
    for (const int rate : baudRates)
        rates << QString::number(rate);
    const QString last = rates.takeLast();
    return rates.join(QStringLiteral(", ")) + QStringLiteral(" or ") + last;
}

QString settingsFileBeside(const QString& programPath)
{
    const QFileInfo info(programPath);
#ifdef Q_OS_WIN
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".INI");
#else
    return info.absoluteFilePath() + QStringLiteral(".INI");
#endif
}

QString userSettingsFolder()
{
    const QString system = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    return system.isEmpty() ? QString() : QDir(system).filePath(applicationName);
}

QString windowProgramPath(const QString& folder)
{
#ifdef Q_OS_WIN
    return QDir(folder).filePath(QStringLiteral("ramvel_tools.exe"));
#else
    return QDir(folder).filePath(QStringLiteral("ramvel_tools"));
#endif
}

namespace {

// Whether files can be made in folder: tried, not judged from permission bits
// (which say nothing for an administrator or a read-only file system).
bool canWriteFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        return false;
    QTemporaryFile probe(folder + QStringLiteral("/.settings-probe-XXXXXX"));
    return probe.open();
}

}  // namespace

QString settingsFile(const QString& windowProgram, const QString& userFolder)
{
    // The folder decides, not the file: a read-only settings file beside the
    // program stays the one file, and saving to it is refused with a message.
    const QString beside = settingsFileBeside(windowProgram);
    if (canWriteFolder(QFileInfo(beside).absolutePath()) || userFolder.isEmpty())
        return beside;
    return QDir(userFolder).filePath(QFileInfo(beside).fileName());
}

namespace {

// The keys of [ComportSettings]. The first three are written on every save; the
// others only when the file has them already or they differ from their defaults,
// so a file that never used them stays as other programs expect it.
struct SettingsKey {
    const char* name;
    bool always;
    int (*get)(const ComportSettings&);
    void (*set)(ComportSettings&, int);
};

const SettingsKey settingsKeys[] = {
    {"Comport", true, [](const ComportSettings& s) { return s.portIndex; },
     [](ComportSettings& s, int v) { s.portIndex = v; }},
    {"Baudrate", true, [](const ComportSettings& s) { return s.baudIndex; },
     [](ComportSettings& s, int v) { s.baudIndex = v; }},
    {"Device", true, [](const ComportSettings& s) { return s.deviceAddress; },
     [](ComportSettings& s, int v) { s.deviceAddress = v; }},
    {"FastExchange", false, [](const ComportSettings& s) { return s.pacing.fast ? 1 : 0; },
     [](ComportSettings& s, int v) { s.pacing.fast = v != 0; }},
    {"ResponseTimeout", false, [](const ComportSettings& s) { return s.pacing.responseTimeoutMs; },
     [](ComportSettings& s, int v) { s.pacing.responseTimeoutMs = v; }},
    {"Repetitions", false, [](const ComportSettings& s) { return s.pacing.repetitions; },
     [](ComportSettings& s, int v) { s.pacing.repetitions = v; }},
    {"BlockRegisters", false, [](const ComportSettings& s) { return s.pacing.blockRegisters; },
     [](ComportSettings& s, int v) { s.pacing.blockRegisters = v; }},
    {"RequestGapMs", false, [](const ComportSettings& s) { return s.pacing.requestGapMs; },
     [](ComportSettings& s, int v) { s.pacing.requestGapMs = v; }},
    {"AdapterEcho", false, [](const ComportSettings& s) { return static_cast<int>(s.pacing.echo); },
     [](ComportSettings& s, int v) { s.pacing.echo = clampedPacing({.echo = static_cast<EchoMode>(v)}).echo; }},
    {"Rs485Direction", false, [](const ComportSettings& s) { return static_cast<int>(s.direction.rts); },
     [](ComportSettings& s, int v) { s.direction.rts = clampedDirection({.rts = static_cast<RtsDirection>(v)}).rts; }},
    {"RtsDelayBefore", false, [](const ComportSettings& s) { return s.direction.delayBeforeMs; },
     [](ComportSettings& s, int v) { s.direction.delayBeforeMs = v; }},
    {"RtsDelayAfter", false, [](const ComportSettings& s) { return s.direction.delayAfterMs; },
     [](ComportSettings& s, int v) { s.direction.delayAfterMs = v; }},
    {"LogTimeStamps", false, [](const ComportSettings& s) { return s.logTimeStamps ? 1 : 0; },
     [](ComportSettings& s, int v) { s.logTimeStamps = v != 0; }},
    {"VerifyWrite", false, [](const ComportSettings& s) { return s.verifyWrite ? 1 : 0; },
     [](ComportSettings& s, int v) { s.verifyWrite = v != 0; }},
    {"BackupWrite", false, [](const ComportSettings& s) { return s.backupWrite ? 1 : 0; },
     [](ComportSettings& s, int v) { s.backupWrite = v != 0; }},
    {"ConfirmResetAll", false, [](const ComportSettings& s) { return s.confirmResetAll ? 1 : 0; },
     [](ComportSettings& s, int v) { s.confirmResetAll = v != 0; }},
};
constexpr int settingsKeyCount = static_cast<int>(std::size(settingsKeys));

}  // namespace

ComportSettings readSettings(const QString& path)
{
    ComportSettings s;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return s;

    bool seen[settingsKeyCount] = {};
    bool choiceSeen = false;
    QByteArray section;
    IniLines lines(file);
    for (QByteArray raw; lines.next(raw);) {
        const IniLine line = parseLine(raw);
        if (line.kind == IniLine::section) {
            section = line.name;
            continue;
        }
        if (line.kind != IniLine::key)
            continue;
        if (sameName(section, settingsSection)) {
            if (sameName(line.name, portChoiceKey)) {
                if (!choiceSeen)
                    s.portChoice = QString::fromUtf8(unquote(line.value));
                choiceSeen = true;
                continue;
            }
            // The first occurrence of a key counts, as with the profile functions.
            for (int k = 0; k < settingsKeyCount; ++k) {
                if (seen[k] || !sameName(line.name, settingsKeys[k].name))
                    continue;
                seen[k] = true;
                int v = 0;
                if (parseIniInteger(unquote(line.value), v))
                    settingsKeys[k].set(s, v);  // else the default stays
                break;
            }
        } else if (sameName(section, pathsSection)) {
            const QString name = QString::fromUtf8(line.name).toUpper();
            if (!s.portPaths.contains(name))
                s.portPaths.insert(name, QString::fromUtf8(unquote(line.value)));
        }
    }
    return s;
}

namespace {

// What the updater owns of a file: keys of a section, with the values to write.
struct OwnedKey {
    QByteArray name;  // as written when the key is added or its line rewritten
    QByteArray value;
    bool addWhenMissing = true;
};
struct OwnedSection {
    QByteArray name;
    std::vector<OwnedKey> keys;
    // Port names (upper-case keys): a line already holding its value stays as it
    // is, a changed one keeps its key's spelling. Otherwise the first line of each
    // key is rewritten as "Name=value".
    bool portNames = false;
};

// The keys of [ComportSettings]: the three always, the others when they are in
// the file or differ from their defaults.
OwnedSection settingsKeysOf(const ComportSettings& settings)
{
    const ComportSettings defaults;
    OwnedSection section{settingsSection, {}, false};
    for (const SettingsKey& key : settingsKeys)
        section.keys.push_back({key.name, QByteArray::number(key.get(settings)),
                                key.always || key.get(settings) != key.get(defaults)});
    section.keys.push_back({portChoiceKey, settings.portChoice.trimmed().toUtf8(), !settings.portChoice.trimmed().isEmpty()});
    return section;
}

// The entries of [PortPaths], blank devices left out.
OwnedSection portPathsOf(const QMap<QString, QString>& paths)
{
    QMap<QString, QString> byName;  // upper-case names, in the order they are added
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        if (!it.value().trimmed().isEmpty())
            byName.insert(it.key().toUpper(), it.value().trimmed());
    OwnedSection section{pathsSection, {}, true};
    for (auto it = byName.cbegin(); it != byName.cend(); ++it)
        section.keys.push_back({it.key().toUtf8(), it.value().toUtf8(), true});
    return section;
}

// The new file, handed to `write` in pieces. Lines added take the file's line
// end; the old last line gets one first when it has none.
class IniOutput {
public:
    IniOutput(const ContentWriter& write, const QByteArray& eol) : write_(write), eol_(eol) {}

    // Bytes of the old file, as they are (or a rewritten line with its old end).
    void copy(const QByteArray& bytes)
    {
        if (bytes.isEmpty())
            return;
        text_ += bytes;
        lineOpen_ = !bytes.endsWith('\n');
        openEndsWithCr_ = bytes.endsWith('\r');
        flush(false);
    }
    // A new line.
    void add(const QByteArray& line)
    {
        if (lineOpen_)
            text_ += QByteArray(eol_ == "\r\n" && !openEndsWithCr_ ? "\r\n" : "\n");
        lineOpen_ = false;
        text_ += line + eol_;
        flush(false);
    }
    std::error_code finish()
    {
        flush(true);
        return error_;
    }

private:
    void flush(bool all)
    {
        if (!error_ && !text_.isEmpty() && (all || text_.size() >= 16384))
            error_ = write_(std::string_view(text_.constData(), static_cast<std::size_t>(text_.size())));
        if (all || text_.size() >= 16384)
            text_.clear();
    }

    const ContentWriter& write_;
    const QByteArray eol_;
    QByteArray text_;
    bool lineOpen_ = false;  // the last line copied has no end yet
    bool openEndsWithCr_ = false;
    std::error_code error_;
};

// "\r\n" when any line of in ends so, else "\n"; in is read from its start again after.
std::error_code lineEndOf(QIODevice& in, QByteArray& eol)
{
    eol = "\n";
    IniLines lines(in);
    for (QByteArray line; lines.next(line);) {
        if (line.endsWith("\r\n")) {
            eol = "\r\n";
            break;
        }
    }
    if (const std::error_code error = lines.error())
        return error;
    return in.seek(0) ? std::error_code() : std::make_error_code(std::errc::io_error);
}

// Key line `raw` of an owned section: the key's new value when the section owns it
// (the first time it is met; `found` notes it), with the line's own end; else as it is.
QByteArray updatedKeyLine(const QByteArray& raw, const IniLine& line, const OwnedSection& section,
                          std::vector<bool>& found)
{
    for (std::size_t k = 0; k < section.keys.size(); ++k) {
        const OwnedKey& key = section.keys[k];
        const bool match = section.portNames ? QString::fromUtf8(line.name).toUpper() == QString::fromUtf8(key.name)
                                             : sameName(line.name, key.name);
        if (found[k] || !match)
            continue;
        found[k] = true;
        if (section.portNames && QString::fromUtf8(unquote(line.value)) == QString::fromUtf8(key.value))
            return raw;  // already there
        const QByteArray body = raw.endsWith('\n') ? raw.chopped(1) : raw;
        QByteArray updated = (section.portNames ? line.name : key.name) + '=' + key.value;
        updated += QByteArray(body.endsWith('\r') ? "\r" : "") + (raw.endsWith('\n') ? "\n" : "");
        return updated;
    }
    return raw;
}

// The updater: copies the file in line by line to write, with each key of
// `sections` updated where the reader takes it: its first line in the sections of
// that name (a file may hold a section twice). A key missing from all of them is
// added after the first section's last line that is not blank; a section missing
// is added at the end. Every other line passes byte for byte.
std::error_code updateIni(QIODevice& file, const std::vector<OwnedSection>& sections, const ContentWriter& write)
{
    QBuffer gathered;  // a pipe cannot be read twice
    QIODevice* in = &file;
    if (file.isSequential()) {
        gathered.setData(file.read(settingsReadLimit + 1));
        gathered.open(QIODevice::ReadOnly);
        in = &gathered;
    }
    QByteArray eol;
    if (const std::error_code error = lineEndOf(*in, eol))
        return error;

    IniOutput out(write, eol);
    std::vector<std::vector<bool>> done(sections.size());  // keys found, per section
    std::vector<bool> entered(sections.size(), false);
    for (std::size_t s = 0; s < sections.size(); ++s)
        done[s].assign(sections[s].keys.size(), false);
    int current = -1;     // the owned section being read
    bool repeated = false;  // it is a later section of a name met before
    QByteArray blanks;    // blank lines after the current section's last line
    auto addMissing = [&](std::size_t s) {
        for (std::size_t k = 0; k < sections[s].keys.size(); ++k) {
            const OwnedKey& key = sections[s].keys[k];
            if (!done[s][k] && key.addWhenMissing) {
                out.add(key.name + '=' + key.value);
                done[s][k] = true;
            }
        }
    };
    auto endSection = [&] {
        if (current >= 0 && !repeated)
            addMissing(static_cast<std::size_t>(current));
        out.copy(blanks);
        blanks.clear();
        current = -1;
    };

    IniLines lines(*in);
    for (QByteArray raw; lines.next(raw);) {
        const IniLine line = parseLine(raw);
        if (line.kind == IniLine::section) {
            endSection();
            for (std::size_t s = 0; s < sections.size() && current < 0; ++s) {
                if (sameName(line.name, sections[s].name)) {
                    repeated = entered[s];
                    entered[s] = true;
                    current = static_cast<int>(s);
                }
            }
            out.copy(raw);
            continue;
        }
        if (current >= 0 && raw.trimmed().isEmpty()) {
            blanks += raw;
            continue;
        }
        out.copy(blanks);
        blanks.clear();
        if (current < 0 || line.kind != IniLine::key) {
            out.copy(raw);
            continue;
        }
        out.copy(updatedKeyLine(raw, line, sections[static_cast<std::size_t>(current)],
                                done[static_cast<std::size_t>(current)]));
    }
    if (const std::error_code error = lines.error())
        return error;
    endSection();
    for (std::size_t s = 0; s < sections.size(); ++s) {
        const auto& keys = sections[s].keys;
        if (entered[s] || std::none_of(keys.begin(), keys.end(), [](const OwnedKey& k) { return k.addWhenMissing; }))
            continue;
        out.add('[' + sections[s].name + ']');
        addMissing(s);
    }
    return out.finish();
}

// The sections writeSettings owns.
std::vector<OwnedSection> ownedSections(const ComportSettings& settings)
{
    return {settingsKeysOf(settings), portPathsOf(settings.portPaths)};
}

QByteArray updateText(const QByteArray& original, const std::vector<OwnedSection>& sections)
{
    QBuffer in;
    in.setData(original);
    in.open(QIODevice::ReadOnly);
    QByteArray text;
    updateIni(in, sections, [&text](std::string_view piece) {
        text.append(piece.data(), static_cast<qsizetype>(piece.size()));
        return std::error_code();
    });
    return text;
}

}  // namespace

QByteArray updateSettingsText(const QByteArray& original, const ComportSettings& settings)
{
    return updateText(original, ownedSections(settings));
}

QByteArray updatePortPathsText(const QByteArray& original, const QMap<QString, QString>& paths)
{
    return updateText(original, {portPathsOf(paths)});
}

bool writeSettings(const QString& path, const ComportSettings& settings, QString* reason)
{
    QFile in(path);
    if (in.exists() && !in.open(QIODevice::ReadOnly)) {
        // Rewriting a file we cannot read would lose its other lines.
        if (reason)
            *reason = in.errorString();
        return false;
    }
    QBuffer none;  // a missing file reads as empty
    none.open(QIODevice::ReadOnly);
    QIODevice& original = in.isOpen() ? static_cast<QIODevice&>(in) : none;
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Not QSaveFile: with Qt 6.4 its commit() renames a file whose buffered
    // data could not be flushed (a full disk) and still reports success.
    const std::vector<OwnedSection> sections = ownedSections(settings);
    const SaveResult saved = saveFileFrom(filePathOf(path), [&](const ContentWriter& write) {
        const std::error_code error = updateIni(original, sections, write);
        original.close();  // Windows replaces no file that is still open
        return error;
    });
    if (!saved && reason)
        *reason = QString::fromLocal8Bit(saved.error.message());
    return saved;
}
