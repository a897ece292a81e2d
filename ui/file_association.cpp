/*
 * Registers a file type for the running executable once the user confirms, through registry
 * default values on Windows and through data-folder files plus refresh tools elsewhere. One group
 * of functions only builds the values and file contents, and a second group writes them. Failures
 * travel as text: an empty string means carry on, while any other string stops the work and ends
 * in one warning box. An executable path is encoded for a desktop entry in two layers, argument
 * quoting and then string escaping, and parseDesktopExec undoes them in the reverse order.
 */
#include "ui/file_association.h"

#include "link/file_path.h"

#include "ui/dialogs.h"

#include "files/file_save.h"
#include "link/settings_file.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>

#ifdef Q_OS_WIN
#include <vector>

#include "ui/file_registry.h"
#endif

// The program's pictures live in the window library's resource file.
static void initIconResources()
{
    // Q_INIT_RESOURCE declares a function in the scope where it is expanded, so it has to stand
    // outside every namespace; keep this helper out of the anonymous one below. Without the call,
    // resources linked in from a static library may not be registered.
    Q_INIT_RESOURCE(resources);
}

namespace {

const QString confirmationText =
    QStringLiteral("Confirm that you want to associate *.vkf files with Vintaro Tools.");
const QString confirmationCaption = QStringLiteral("Confirmation");
const QString failureCaption = QStringLiteral("Ramvel Tools");

constexpr int toolStartMs = 5000;
constexpr int toolFinishMs = 20000;

// An empty array stands for a resource that could not be opened; writeFreedesktopAssociation turns
// it into a message instead of installing an empty picture.
QByteArray resourceFile(const QString& name)
{
    initIconResources();
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Runs one refresh tool when it is installed; an empty string when it is absent
// or succeeded, otherwise what went wrong.
QString runTool(const QString& name, const QStringList& arguments)
{
    const QString program = QStandardPaths::findExecutable(name);
    if (program.isEmpty())
        return {};
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    // With the null device as input, a tool that reads standard input meets its end at once
    // instead of waiting until the time limit.
    process.setStandardInputFile(QProcess::nullDevice());
    process.start();
    if (!process.waitForStarted(toolStartMs))
        return QStringLiteral("Could not start %1: %2").arg(name, process.errorString());
    if (!process.waitForFinished(toolFinishMs)) {
        process.kill();
        // kill() does not wait for the process to end, so this second wait, at most 5000 ms, lets
        // it finish before the QProcess object is destroyed.
        process.waitForFinished(toolStartMs);
        return QStringLiteral("%1 did not finish within %2 seconds.").arg(name).arg(toolFinishMs / 1000);
    }
    // The exit code is meaningful only after a normal exit, so both are checked. The tool's own
    // error output is preferred as the reason, limited to 500 characters.
    if (process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0) {
        QString detail = QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
        if (detail.isEmpty())
            detail = QStringLiteral("exit code %1").arg(process.exitCode());
        return QStringLiteral("%1 failed: %2").arg(name, detail.left(500));
    }
    return {};
}

QString writeFile(const QString& path, const QByteArray& contents)
{
    // mkpath() creates the missing parents as well and succeeds when the folder already exists, so
    // registering again works.
    const QString folder = QFileInfo(path).absolutePath();
    if (!QDir().mkpath(folder))
        return QStringLiteral("Could not create the folder \"%1\".").arg(QDir::toNativeSeparators(folder));
    // Not QSaveFile: with Qt 6.4 its commit() can succeed after a failed flush.
    const SaveResult saved =
        saveFileContents(filePathOf(path), std::string_view(contents.constData(), contents.size()));
    if (!saved)
        return QStringLiteral("Could not write \"%1\": %2")
            .arg(QDir::toNativeSeparators(path), QString::fromLocal8Bit(saved.error.message()));
    return {};
}

bool isReservedInExec(QChar c)
{
    // Characters that splitExec accepts only inside double quotes. The percent sign is not among
    // them, because field codes such as %f are written unquoted.
    static const QString reserved = QStringLiteral(" \t\n\"'\\><~|&;$*?#()`");
    return reserved.contains(c);
}

bool isFileCode(QChar c)
{
    // parseDesktopExec works with a single file, so the four codes are treated alike and the
    // caller's text goes in unchanged.
    return c == QLatin1Char('f') || c == QLatin1Char('F') || c == QLatin1Char('u') || c == QLatin1Char('U');
}

bool isDroppedCode(QChar c)
{
    static const QString dropped = QStringLiteral("ickdDnNvm");
    return dropped.contains(c);
}

// Takes each backslash together with the character after it, so two backslashes followed by n give
// one backslash and the letter n, not a line feed. A backslash at the end or before an unknown
// letter makes the whole value malformed.
std::optional<QString> desktopStringUnescape(const QString& value)
{
    QString out;
    out.reserve(value.size());
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        if (c != QLatin1Char('\\')) {
            out += c;
            continue;
        }
        if (++i >= value.size())
            return std::nullopt;
        switch (value[i].unicode()) {
        case 's': out += QLatin1Char(' '); break;
        case 'n': out += QLatin1Char('\n'); break;
        case 't': out += QLatin1Char('\t'); break;
        case 'r': out += QLatin1Char('\r'); break;
        case '\\': out += QLatin1Char('\\'); break;
        default: return std::nullopt;
        }
    }
    return out;
}

// The quotes are removed from the text, so the flag has to remember them: parseDesktopExec refuses
// field codes in a quoted token.
struct ExecToken {
    QString text;
    bool quoted = false;
};

// Splits at spaces and tabs outside quotes: "/opt/my app/x" %f gives the quoted token /opt/my
// app/x and the unquoted token %f. An empty pair of quotes still yields a token, with empty text.
// A blank line yields an empty list, which the caller rejects.
std::optional<QList<ExecToken>> splitExec(const QString& line)
{
    QList<ExecToken> tokens;
    const auto isSeparator = [](QChar c) { return c == QLatin1Char(' ') || c == QLatin1Char('\t'); };
    qsizetype i = 0;
    const qsizetype n = line.size();
    while (i < n) {
        if (isSeparator(line[i])) {
            ++i;
            continue;
        }
        ExecToken token;
        if (line[i] == QLatin1Char('"')) {
            token.quoted = true;
            ++i;
            for (;;) {
                if (i >= n)
                    return std::nullopt;  // no closing quote
                const QChar c = line[i];
                if (c == QLatin1Char('"')) {
                    ++i;
                    break;
                }
                if (c == QLatin1Char('\\')) {
                    if (i + 1 >= n)
                        return std::nullopt;
                    const QChar next = line[i + 1];
                    // Only these four characters may follow a backslash inside quotes. The pair is
                    // consumed together, so an escaped quote does not close the argument.
                    if (next != QLatin1Char('"') && next != QLatin1Char('`') && next != QLatin1Char('$')
                        && next != QLatin1Char('\\'))
                        return std::nullopt;
                    token.text += next;
                    i += 2;
                    continue;
                }
                token.text += c;
                ++i;
            }
            if (i < n && !isSeparator(line[i]))
                return std::nullopt;  // a quoted argument is quoted whole
        } else {
            while (i < n && !isSeparator(line[i])) {
                if (isReservedInExec(line[i]))
                    return std::nullopt;  // reserved characters need quotes
                token.text += line[i];
                ++i;
            }
        }
        tokens.append(token);
    }
    return tokens;
}

}  // namespace

// ---- Windows registry values ----

QString registryIconValue(const QString& exePath)
{
    // The number after the comma is an icon index counted from zero, so the shell takes the second
    // icon of the executable.
    return exePath + QStringLiteral(", 1");
}

QString registryOpenCommandValue(const QString& exePath)
{
    // Joined with + rather than arg(), so that %1 stays in the value for the shell to replace with
    // the file's path. The quotes keep paths with spaces in one piece.
    return QLatin1Char('"') + exePath + QStringLiteral("\" \"%1\"");
}

QList<RegistryValue> vkfRegistryValues(const QString& exePath)
{
    // The extension's default value names the program identifier, and the icon and the open
    // command hang below that identifier, so all three entries must use the same vkfProgId.
    return {
        {vkfExtensionKey, vkfProgId},
        {vkfProgId + QStringLiteral("\\DefaultIcon"), registryIconValue(exePath)},
        {vkfProgId + QStringLiteral("\\shell\\open\\command"), registryOpenCommandValue(exePath)},
    };
}

// ---- desktop entry ----

QString desktopExecQuote(const QString& argument)
{
    // Doubling the percent sign keeps it from being read as a field code: the argument a$b 5%
    // becomes "a\$b 5%%".
    QString out = QStringLiteral("\"");
    for (const QChar c : argument) {
        if (c == QLatin1Char('"') || c == QLatin1Char('`') || c == QLatin1Char('$') || c == QLatin1Char('\\'))
            out += QLatin1Char('\\');
        else if (c == QLatin1Char('%'))
            out += QLatin1Char('%');
        out += c;
    }
    out += QLatin1Char('"');
    return out;
}

QString desktopStringEscape(const QString& value)
{
    QString out;
    out.reserve(value.size() + 8);
    for (qsizetype i = 0; i < value.size(); ++i) {
        const QChar c = value[i];
        switch (c.unicode()) {
        case '\\': out += QStringLiteral("\\\\"); break;
        case '\n': out += QStringLiteral("\\n"); break;
        case '\t': out += QStringLiteral("\\t"); break;
        case '\r': out += QStringLiteral("\\r"); break;
        case ' ':
            // Readers ignore spaces after the equals sign, so a leading space would be lost unless
            // written as \s. Later spaces can stand as they are.
            out += i == 0 ? QStringLiteral("\\s") : QStringLiteral(" ");
            break;
        default: out += c;
        }
    }
    return out;
}

QString desktopExecValue(const QString& exePath)
{
    // The code is added outside the quotes, since it is not expanded within them. For /opt/a$b,
    // quoting gives "/opt/a\$b", escaping doubles the backslash to "/opt/a\\$b", and the code
    // follows after a space.
    return desktopStringEscape(desktopExecQuote(exePath)) + QStringLiteral(" %f");
}

std::optional<QStringList> parseDesktopExec(const QString& execValue, const QString& file)
{
    const std::optional<QString> line = desktopStringUnescape(execValue);
    if (!line)
        return std::nullopt;
    const std::optional<QList<ExecToken>> tokens = splitExec(*line);
    if (!tokens || tokens->isEmpty())
        return std::nullopt;

    QStringList argv;
    for (const ExecToken& token : *tokens) {
        QString arg;
        // Tells an argument that vanished from one that is really empty. A token such as %i, or %f
        // without a file, stays true and adds no argument; a token made of empty quotes starts
        // false and is kept as an empty argument.
        bool onlyDroppedCodes = !token.text.isEmpty();
        for (qsizetype i = 0; i < token.text.size(); ++i) {
            const QChar c = token.text[i];
            if (c != QLatin1Char('%')) {
                arg += c;
                onlyDroppedCodes = false;
                continue;
            }
            if (++i >= token.text.size())
                return std::nullopt;
            const QChar code = token.text[i];
            if (code == QLatin1Char('%')) {
                arg += code;
                onlyDroppedCodes = false;
            } else if (token.quoted) {
                return std::nullopt;  // field codes are not expanded inside quotes
            } else if (isFileCode(code)) {
                arg += file;
                if (!file.isEmpty())
                    onlyDroppedCodes = false;
            } else if (!isDroppedCode(code)) {
                return std::nullopt;
            }
        }
        if (!onlyDroppedCodes)
            argv.append(arg);
    }
    // A value such as %f alone, with no file given, leaves no program to run.
    if (argv.isEmpty())
        return std::nullopt;
    return argv;
}

QByteArray vkfMimePackage()
{
    // The icon element holds a bare name, which must match the file name given to the picture in
    // freedesktopAssociationFiles. Declaring the type a subclass of text/plain lets plain text
    // editors accept these files too.
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
               "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
               "  <mime-type type=\"%1\">\n"
               "    <comment>Vintaro configuration file</comment>\n"
               "    <comment xml:lang=\"ru\">Файл конфигурации Vintaro</comment>\n"
               "    <sub-class-of type=\"text/plain\"/>\n"
               "    <icon name=\"%2\"/>\n"
               "    <glob pattern=\"*.vkf\"/>\n"
               "  </mime-type>\n"
               "</mime-info>\n")
        .arg(vkfMimeType, vkfDocumentIconName)
        .toUtf8();
}

QByteArray vkfDesktopEntry(const QString& exePath)
{
    // The three-argument arg() substitutes in one pass. Chained calls would also replace a marker
    // that came in with the path: a folder named 50%2 is written as 50%%2, and its %2 would be
    // taken for the icon name.
    return QStringLiteral(
               "[Desktop Entry]\n"
               "Type=Application\n"
               "Name=Vintaro tools\n"
               "Comment=Set up, program and test КМ-740/11Р weighing terminals\n"
               "Comment[ru]=Настройка, программирование и тестирование весовых терминалов КМ-740/11Р\n"
               "Exec=%1\n"
               "Icon=%2\n"
               "Terminal=false\n"
               "MimeType=%3;\n"
               "Categories=Utility;\n")
        .arg(desktopExecValue(exePath), vintaroAppIconName, vkfMimeType)
        .toUtf8();
}

QByteArray vkfDocumentIconSvg()
{
    return resourceFile(QStringLiteral(":/icons/vkf_document.svg"));
}

QByteArray vintaroAppIconSvg()
{
    return resourceFile(QStringLiteral(":/icons/app.svg"));
}

QList<AssociationFile> freedesktopAssociationFiles(const QString& exePath)
{
    return {
        {QStringLiteral("mime/packages/vintaro-vkf.xml"), vkfMimePackage()},
        {QStringLiteral("icons/hicolor/scalable/mimetypes/%1.svg").arg(vkfDocumentIconName), vkfDocumentIconSvg()},
        {QStringLiteral("icons/hicolor/scalable/apps/%1.svg").arg(vintaroAppIconName), vintaroAppIconSvg()},
        {QStringLiteral("applications/") + vkfDesktopFileName, vkfDesktopEntry(exePath)},
    };
}

QString xdgDataHome()
{
    const QString configured = qEnvironmentVariable("XDG_DATA_HOME");
    // A relative value is ignored in favour of the default. cleanPath() also drops a trailing
    // slash, so /data/ becomes /data before relative paths are joined to it.
    if (!configured.isEmpty() && QDir::isAbsolutePath(configured))
        return QDir::cleanPath(configured);
    return QDir::homePath() + QStringLiteral("/.local/share");
}

QString writeFreedesktopAssociation(const QString& dataHome, const QString& exePath)
{
    for (const AssociationFile& file : freedesktopAssociationFiles(exePath)) {
        if (file.contents.isEmpty())
            return QStringLiteral("The program carries no picture for \"%1\".").arg(file.relativePath);
        const QString failure = writeFile(dataHome + QLatin1Char('/') + file.relativePath, file.contents);
        if (!failure.isEmpty())
            return failure;
    }
    // The tools run after all the files are in place: the first two build their caches from these
    // folders, and xdg-mime refers to the desktop entry by its file name alone.
    const QList<std::pair<QString, QStringList>> tools = {
        {QStringLiteral("update-mime-database"), {dataHome + QStringLiteral("/mime")}},
        {QStringLiteral("update-desktop-database"), {dataHome + QStringLiteral("/applications")}},
        {QStringLiteral("xdg-mime"), {QStringLiteral("default"), vkfDesktopFileName, vkfMimeType}},
    };
    for (const auto& [name, arguments] : tools) {
        const QString failure = runTool(name, arguments);
        if (!failure.isEmpty())
            return failure;
    }
    return {};
}

#ifdef Q_OS_WIN
namespace {

// Creates each key below HKEY_CLASSES_ROOT when missing and sets its default
// value; stops at the first failure, keeping what was written before it.
QString writeRegistryValues(const QList<RegistryValue>& values)
{
    // Built in the same order as values, so the failedEntry index of the result also finds the key
    // to name in the message.
    std::vector<RegistryDefault> defaults;
    for (const RegistryValue& entry : values)
        defaults.push_back({entry.key.toStdWString(), entry.value.toStdWString()});
    const RegistryWriteResult result = writeRegistryDefaults(HKEY_CLASSES_ROOT, defaults);
    if (result)
        return {};
    const QString& key = values[result.failedEntry].key;
    return result.creatingKey
               ? QStringLiteral("Failed to create key %1: %2").arg(key, qt_error_string(int(result.code)))
               : QStringLiteral("Failed to set data for '%1': %2").arg(key, qt_error_string(int(result.code)));
}

}  // namespace
#endif

void associateVkfFiles(QWidget* owner)
{
    if (!askYesNo(confirmationText, confirmationCaption, BoxIcon::information, owner))
        return;
    const QString exePath = QCoreApplication::applicationFilePath();
#ifdef Q_OS_WIN
    // Qt reports the path with forward slashes, while the registry values need the Windows
    // spelling.
    const QString failure = writeRegistryValues(vkfRegistryValues(QDir::toNativeSeparators(exePath)));
#else
    const QString failure = writeFreedesktopAssociation(xdgDataHome(), exePath);
#endif
    // Success is silent; the user sees a second box only when something failed.
    if (!failure.isEmpty())
        showMessage(failure, failureCaption, BoxIcon::warning, owner);
}
