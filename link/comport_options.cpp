#include "link/comport_options.h"

#include "link/file_path.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>
#include <QTemporaryFile>

#include <algorithm>
#include <climits>

#include "files/file_save.h"

namespace {

// A settings file is a few lines; no more than this is read of one.
constexpr qint64 settingsReadLimit = qint64(1) << 20;

const QByteArray settingsSection = "ComportSettings";
const QByteArray pathsSection = "PortPaths";

// One line of an INI file, split without changing the original bytes.
struct IniLine {
    enum Kind { other, section, key } kind = other;
    QByteArray name;   // section name or key, trimmed
    QByteArray value;  // key value, trimmed
};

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

// Lines split at '\n'; a '\r' before it stays part of the line.
QList<QByteArray> splitLines(const QByteArray& text)
{
    QList<QByteArray> lines = text.split('\n');
    return lines;
}

QByteArray stripCr(const QByteArray& line)
{
    return line.endsWith('\r') ? line.left(line.size() - 1) : line;
}

QByteArray unquote(QByteArray v)
{
    if (v.size() >= 2 && ((v.startsWith('"') && v.endsWith('"')) || (v.startsWith('\'') && v.endsWith('\''))))
        v = v.mid(1, v.size() - 2);
    return v;
}

}  // namespace

int baudRateOf(int baudIndex)
{
    if (baudIndex < 0 || baudIndex >= static_cast<int>(baudRates.size()))
        return 0;
    return baudRates[static_cast<std::size_t>(baudIndex)];
}

bool parseIniInteger(const QString& text, int& value)
{
    QString t = text.trimmed();
    bool negative = false;
    if (t.startsWith(u'+') || t.startsWith(u'-')) {
        negative = t.startsWith(u'-');
        t = t.mid(1);
    }
    int base = 10;
    if (t.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        t = t.mid(2);
    }
    if (t.isEmpty())
        return false;
    for (QChar c : t) {
        const bool digit = base == 16 ? (c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c)) : c.isDigit();
        if (!digit || c.unicode() > 127)
            return false;
    }
    bool ok = false;
    const qlonglong magnitude = t.toLongLong(&ok, base);
    if (!ok)
        return false;
    const qlonglong v = negative ? -magnitude : magnitude;
    if (v < INT_MIN || v > INT_MAX)
        return false;
    value = static_cast<int>(v);
    return true;
}

QString settingsFileBeside(const QString& executablePath)
{
    const QFileInfo info(executablePath);
#ifdef Q_OS_WIN
    return info.absolutePath() + u'/' + info.completeBaseName() + QStringLiteral(".INI");
#else
    return info.absoluteFilePath() + QStringLiteral(".INI");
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

QString resolveSettingsFile(const QString& executablePath, const QString& userConfigDir)
{
    // The folder decides, not the file: a read-only settings file beside the
    // program stays the one file, and saving to it is refused with a message.
    const QString beside = settingsFileBeside(executablePath);
    if (canWriteFolder(QFileInfo(beside).absolutePath()) || userConfigDir.isEmpty())
        return beside;
    return QDir(userConfigDir).filePath(QFileInfo(beside).fileName());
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

QString settingsFile(const QString& windowProgram)
{
    return resolveSettingsFile(windowProgram, userSettingsFolder());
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
    const QByteArray text = file.read(settingsReadLimit);

    bool seen[settingsKeyCount] = {};
    QByteArray section;
    for (const QByteArray& raw : splitLines(text)) {
        const IniLine line = parseLine(stripCr(raw));
        if (line.kind == IniLine::section) {
            section = line.name;
            continue;
        }
        if (line.kind != IniLine::key)
            continue;
        if (sameName(section, settingsSection)) {
            // The first occurrence of a key counts, as with the profile functions.
            for (int k = 0; k < settingsKeyCount; ++k) {
                if (seen[k] || !sameName(line.name, settingsKeys[k].name))
                    continue;
                seen[k] = true;
                int v = 0;
                if (parseIniInteger(QString::fromUtf8(unquote(line.value)), v))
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

QByteArray updateSettingsText(const QByteArray& original, const ComportSettings& settings)
{
    // Lines keep their own ends; a new file has LF on every system (the reader takes both).
    const QByteArray eol = original.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const ComportSettings defaults;
    auto keyLine = [&](int k) {
        return QByteArray(settingsKeys[k].name) + '=' + QByteArray::number(settingsKeys[k].get(settings));
    };

    QList<QByteArray> lines = original.isEmpty() ? QList<QByteArray>() : splitLines(original);
    // split() leaves an empty last piece after a final newline: it is not a line.
    const bool endedWithNewline = !lines.isEmpty() && lines.last().isEmpty();
    if (endedWithNewline)
        lines.removeLast();

    int sectionStart = -1;  // index of the section header
    int sectionEnd = -1;    // one past the section's last non-blank line
    bool written[settingsKeyCount] = {};
    QByteArray current;
    for (int i = 0; i < lines.size(); ++i) {
        const bool hasCr = lines[i].endsWith('\r');
        const IniLine line = parseLine(stripCr(lines[i]));
        if (line.kind == IniLine::section) {
            const bool enter = sectionStart < 0 && sameName(line.name, settingsSection);
            if (enter) {
                sectionStart = i;
                sectionEnd = i + 1;
            }
            current = enter ? settingsSection : QByteArray("other");
            continue;
        }
        if (current != settingsSection)
            continue;
        if (!stripCr(lines[i]).trimmed().isEmpty())
            sectionEnd = i + 1;
        if (line.kind != IniLine::key)
            continue;
        for (int k = 0; k < settingsKeyCount; ++k) {
            if (!written[k] && sameName(line.name, settingsKeys[k].name)) {
                lines[i] = keyLine(k) + (hasCr ? "\r" : "");
                written[k] = true;
                break;
            }
        }
    }

    // Lines we add take the file's line end.
    const QByteArray cr = eol == "\r\n" ? QByteArray("\r") : QByteArray();
    QList<QByteArray> missing;
    for (int k = 0; k < settingsKeyCount; ++k) {
        const SettingsKey& key = settingsKeys[k];
        if (!written[k] && (key.always || key.get(settings) != key.get(defaults)))
            missing << keyLine(k) + cr;
    }
    bool lastLineAdded = false;
    const bool addingAtEnd = sectionStart < 0 || (sectionEnd == lines.size() && !missing.isEmpty());
    if (addingAtEnd && !endedWithNewline && !lines.isEmpty() && !lines.last().endsWith('\r'))
        lines.last() += cr;  // the old last line gets its line end
    if (sectionStart < 0) {
        lines << QByteArray('[' + settingsSection + ']' + cr);
        lines << missing;
        lastLineAdded = true;
    } else {
        lastLineAdded = sectionEnd == lines.size() && !missing.isEmpty();
        for (int k = missing.size() - 1; k >= 0; --k)
            lines.insert(sectionEnd, missing[k]);
    }

    QByteArray out = lines.join('\n');
    if (endedWithNewline || lastLineAdded)
        out += '\n';
    return out;
}

QByteArray updatePortPathsText(const QByteArray& original, const QMap<QString, QString>& paths)
{
    const QByteArray eol = original.contains("\r\n") ? QByteArray("\r\n") : QByteArray("\n");
    const QByteArray cr = eol == "\r\n" ? QByteArray("\r") : QByteArray();
    QList<QByteArray> lines = original.isEmpty() ? QList<QByteArray>() : splitLines(original);
    const bool endedWithNewline = !lines.isEmpty() && lines.last().isEmpty();
    if (endedWithNewline)
        lines.removeLast();

    QMap<QString, QString> pending;
    for (auto it = paths.cbegin(); it != paths.cend(); ++it)
        if (!it.value().trimmed().isEmpty())
            pending.insert(it.key().toUpper(), it.value().trimmed());
    if (pending.isEmpty())
        return original;

    int sectionEnd = -1;  // one past the section's last non-blank line
    bool inSection = false;
    for (int i = 0; i < lines.size(); ++i) {
        const bool hasCr = lines[i].endsWith('\r');
        const IniLine line = parseLine(stripCr(lines[i]));
        if (line.kind == IniLine::section) {
            inSection = sectionEnd < 0 && sameName(line.name, pathsSection);
            if (inSection)
                sectionEnd = i + 1;
            continue;
        }
        if (!inSection)
            continue;
        if (!stripCr(lines[i]).trimmed().isEmpty())
            sectionEnd = i + 1;
        if (line.kind != IniLine::key)
            continue;
        const QString name = QString::fromUtf8(line.name).toUpper();
        if (!pending.contains(name))
            continue;
        if (QString::fromUtf8(unquote(line.value)) != pending.value(name))
            lines[i] = line.name + '=' + pending.value(name).toUtf8() + (hasCr ? "\r" : "");
        pending.remove(name);
    }
    if (pending.isEmpty())
        return lines.join('\n') + (endedWithNewline ? "\n" : "");

    QList<QByteArray> added;
    for (auto it = pending.cbegin(); it != pending.cend(); ++it)
        added << it.key().toUtf8() + '=' + it.value().toUtf8() + cr;
    const bool atEnd = sectionEnd < 0 || sectionEnd == lines.size();
    if (atEnd && !endedWithNewline && !lines.isEmpty() && !lines.last().endsWith('\r'))
        lines.last() += cr;  // the old last line gets its line end
    if (sectionEnd < 0) {
        lines << QByteArray('[' + pathsSection + ']' + cr);
        lines << added;
    } else {
        for (int k = added.size() - 1; k >= 0; --k)
            lines.insert(sectionEnd, added[k]);
    }
    QByteArray out = lines.join('\n');
    if (endedWithNewline || atEnd)
        out += '\n';
    return out;
}

bool writeSettings(const QString& path, const ComportSettings& settings, QString* reason)
{
    QByteArray original;
    {
        QFile in(path);
        if (in.exists() && !in.open(QIODevice::ReadOnly)) {
            // Rewriting a file we cannot read would lose its other lines.
            if (reason)
                *reason = in.errorString();
            return false;
        }
        if (in.isOpen())
            original = in.read(settingsReadLimit);
    }
    QDir().mkpath(QFileInfo(path).absolutePath());
    // Not QSaveFile: with Qt 6.4 its commit() renames a file whose buffered
    // data could not be flushed (a full disk) and still reports success.
    const QByteArray text = updatePortPathsText(updateSettingsText(original, settings), settings.portPaths);
    const SaveResult saved = saveFileContents(filePathOf(path), std::string_view(text.constData(), text.size()));
    if (!saved && reason)
        *reason = QString::fromLocal8Bit(saved.error.message());
    return saved;
}
