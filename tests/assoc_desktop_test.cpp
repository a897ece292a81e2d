// The freedesktop association under a temporary data folder: the files written,
// the refresh tools, the menu command's question and failure report, and the
// desktop's own tools (xdg-mime, gio) opening a .vkf file with the program.
#include "ui/file_association.h"
#include "model/config_image.h"
#include "tests/support/full_disk.h"
#include "tests/support/recording_dialogs.h"
#include "tests/support/qt_files.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <QWidget>

#include <optional>
#include <utility>
#include <vector>

namespace {

// Searches the PATH, so that checks which depend on an optional desktop tool can be left out on a
// machine without it.
bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// Every file below root with its contents.
QMap<QString, QByteArray> snapshot(const QString& root)
{
    QMap<QString, QByteArray> files;
    // Hidden files count too, but directories are not listed, so an empty folder leaves no trace
    // in a snapshot. Keys are relative to root and the map is sorted, which lets two snapshots be
    // compared with ==.
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(root).relativeFilePath(path), readAll(path));
    }
    return files;
}

// An exitCode of -1 with empty output means that the tool did not start or did not finish in time.
struct ToolResult {
    int exitCode = -1;
    QString out;
};

ToolResult runTool(const QString& program, const QStringList& arguments)
{
    QProcess process;
    // Error output is merged in, so a check for empty output also catches warnings, and a failed
    // check can print the tool's own message.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(20000)) {
        process.kill();
        // Waits for the killed process to end before the QProcess object is destroyed.
        process.waitForFinished();
        return {};
    }
    // Trimming drops the final newline, so callers can compare a one-line answer exactly.
    return {process.exitCode(), QString::fromUtf8(process.readAllStandardOutput()).trimmed()};
}

// The Exec value of a desktop entry's text.
QString execValueOf(const QByteArray& entry)
{
    // Takes the first line that starts with "Exec=" and returns what follows those five
    // characters, still quoted and escaped. Without such a line the result is empty.
    for (const QByteArray& line : entry.split('\n')) {
        if (line.startsWith("Exec="))
            return QString::fromUtf8(line.mid(5));
    }
    return {};
}

// A private desktop: temporary data and configuration folders and home, no
// desktop environment, so that nothing of the real user's settings changes.
class AssocDesktop : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        root = tmp.path();
        dataHome = root + "/data";
        configHome = root + "/config";
        setEnv("XDG_DATA_HOME", dataHome);
        setEnv("XDG_CONFIG_HOME", configHome);
        // The system-wide search folders point at names under root that are never created, so
        // associations installed on the machine cannot influence a result.
        setEnv("XDG_DATA_DIRS", root + "/system-data");
        setEnv("XDG_CONFIG_DIRS", root + "/system-config");
        setEnv("HOME", root + "/home");
        for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION",
                                 "KDE_FULL_SESSION", "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID",
                                 "MATE_DESKTOP_SESSION_ID", "DISPLAY", "WAYLAND_DISPLAY",
                                 "DBUS_SESSION_BUS_ADDRESS", "XDG_MENU_PREFIX"})
            unsetEnv(name);
    }

    void TearDown() override
    {
        // Restores in reverse order because a variable may have been changed more than once. If a
        // test sets XDG_DATA_HOME again after SetUp, the list holds the real value first and the
        // temporary folder second; going backwards, the real value is written last and remains.
        for (auto it = saved.rbegin(); it != saved.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }

    void setEnv(const char* name, const QString& value)
    {
        // The old value must be recorded before it is overwritten, or TearDown would restore the
        // test's own value.
        save(name);
        qputenv(name, value.toUtf8());
    }

    void unsetEnv(const char* name)
    {
        save(name);
        qunsetenv(name);
    }

    QString dataFile(const QString& relative) const { return dataHome + "/" + relative; }

    QTemporaryDir tmp;
    QString root;
    QString dataHome;
    QString configHome;

private:
    void save(const char* name)
    {
        // An empty optional means that the variable was not set, which differs from being set to
        // an empty string: TearDown unsets the one and writes back the other.
        std::optional<QByteArray> old;
        if (qEnvironmentVariableIsSet(name))
            old = qgetenv(name);
        saved.emplace_back(name, old);
    }

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved;
};

// Compared byte for byte with the written package, so indentation, element order and the final
// newline all count.
const char expectedMimePackage[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<mime-info xmlns=\"http://www.freedesktop.org/standards/shared-mime-info\">\n"
    "  <mime-type type=\"application/x-vintaro-vkf\">\n"
    "    <comment>Vintaro configuration file</comment>\n"
    "    <comment xml:lang=\"ru\">Файл конфигурации Vintaro</comment>\n"
    "    <sub-class-of type=\"text/plain\"/>\n"
    "    <icon name=\"application-x-vintaro-vkf\"/>\n"
    "    <glob pattern=\"*.vkf\"/>\n"
    "  </mime-type>\n"
    "</mime-info>\n";

// Inserts execLine as it is, so the caller passes the command already quoted and escaped, with its
// %f.
QByteArray expectedDesktopEntry(const QByteArray& execLine)
{
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Vintaro tools\n"
           "Comment=Set up, program and test КМ-740/11Р weighing terminals\n"
           "Comment[ru]=Настройка, программирование и тестирование весовых терминалов КМ-740/11Р\n"
           "Exec=" + execLine + "\n"
           "Icon=vintaro-tools\n"
           "Terminal=false\n"
           "MimeType=application/x-vintaro-vkf;\n"
           "Categories=Utility;\n";
}

TEST_F(AssocDesktop, WritesTheExpectedFiles)
{
    // The path holds a space, double quotes, a non-ASCII letter and a dollar sign, so both quoting
    // and encoding are exercised.
    const QString exe = "/opt/Vintaro \"β\" $x/ramvel_tools";
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, exe), "");

    EXPECT_EQ(readAll(dataFile("mime/packages/vintaro-vkf.xml")), QByteArray(expectedMimePackage));
    // Two layers of escaping show here. Quoting an Exec argument puts a backslash before a double
    // quote or dollar sign, and the escaping of string values in a desktop entry then doubles that
    // backslash: $x becomes \$x and then \\$x. The %f stays outside the quotes, where it is
    // replaced by the path of the opened file.
    EXPECT_EQ(readAll(dataFile("applications/vintaro-tools.desktop")),
              expectedDesktopEntry(R"("/opt/Vintaro \\"β\\" \\$x/ramvel_tools" %f)"));
    const QByteArray documentIcon = readAll(SOURCE_DIR "/ui/icons/vkf_document.svg");
    const QByteArray appIcon = readAll(SOURCE_DIR "/ui/icons/app.svg");
    // Two empty results would compare equal, so the source icons must first be shown to have
    // content.
    ASSERT_FALSE(documentIcon.isEmpty());
    ASSERT_FALSE(appIcon.isEmpty());
    EXPECT_EQ(readAll(dataFile("icons/hicolor/scalable/mimetypes/application-x-vintaro-vkf.svg")), documentIcon);
    EXPECT_EQ(readAll(dataFile("icons/hicolor/scalable/apps/vintaro-tools.svg")), appIcon);

    if (haveTool("desktop-file-validate")) {
        const ToolResult check =
            runTool("desktop-file-validate", {dataFile("applications/vintaro-tools.desktop")});
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        EXPECT_EQ(check.out, "");
    }
    // The next files are not written by the association code directly but generated by the tools,
    // so their content shows that each tool was run on the right folder.
    if (haveTool("update-mime-database")) {
        EXPECT_TRUE(readAll(dataFile("mime/globs2")).contains("application/x-vintaro-vkf:*.vkf"));
    }
    if (haveTool("update-desktop-database")) {
        EXPECT_TRUE(readAll(dataFile("applications/mimeinfo.cache"))
                        .contains("application/x-vintaro-vkf=vintaro-tools.desktop;"));
    }
    // The default program is stored in the configuration folder, not in the data folder. The
    // newlines around the text require a whole line with this one program as its value.
    if (haveTool("xdg-mime")) {
        EXPECT_TRUE(readAll(configHome + "/mimeapps.list")
                        .contains("\napplication/x-vintaro-vkf=vintaro-tools.desktop\n"));
    }
}

TEST_F(AssocDesktop, TwiceGivesTheSameFilesAsOnce)
{
    const QString exe = "/home/ivan/My Tools/ramvel_tools";
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, exe), "");
    const QMap<QString, QByteArray> data = snapshot(dataHome);
    // The configuration is compared as well, since a second run could otherwise add a duplicate
    // default there unnoticed.
    const QMap<QString, QByteArray> config = snapshot(configHome);
    // Guards against comparing two empty snapshots, which would pass without anything having been
    // written.
    ASSERT_TRUE(data.contains("applications/vintaro-tools.desktop"));

    ASSERT_EQ(writeFreedesktopAssociation(dataHome, exe), "");
    EXPECT_EQ(snapshot(dataHome), data);
    EXPECT_EQ(snapshot(configHome), config);
}

TEST_F(AssocDesktop, RunningFromAnotherFolderMovesTheAssociation)
{
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, "/old place/ramvel_tools"), "");
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, "/new place/ramvel_tools"), "");

    // The entry's file name does not depend on the program's folder, so the second call replaces
    // the first entry instead of adding another.
    const QStringList entries = QDir(dataFile("applications")).entryList({"*.desktop"}, QDir::Files);
    EXPECT_EQ(entries, QStringList{"vintaro-tools.desktop"});
    const QByteArray entry = readAll(dataFile("applications/vintaro-tools.desktop"));
    // Reads the command back through the parser: the quotes around the path with a space are
    // undone and %f gives way to the document, leaving exactly two arguments.
    EXPECT_EQ(parseDesktopExec(execValueOf(entry), "/x/a.vkf"), QStringList({"/new place/ramvel_tools", "/x/a.vkf"}));
    if (haveTool("xdg-mime")) {
        const QByteArray list = readAll(configHome + "/mimeapps.list");
        EXPECT_EQ(list.count("application/x-vintaro-vkf="), 1) << list.toStdString();
    }
}

TEST_F(AssocDesktop, AnsweringNoWritesNothing)
{
    RecordingDialogs dialogs;
    dialogs.answers = {BoxAnswer::no};
    QWidget owner;
    associateVkfFiles(&owner);

    // Must be fatal, because the next line takes the first box by index.
    ASSERT_EQ(dialogs.boxes.size(), 1);
    const BoxRequest& box = dialogs.boxes[0];
    EXPECT_EQ(box.text, "Confirm that you want to associate *.vkf files with Vintaro Tools.");
    EXPECT_EQ(box.caption, "Confirmation");
    EXPECT_EQ(box.icon, BoxIcon::information);
    EXPECT_EQ(box.buttons, BoxButtons::yesNo);
    EXPECT_EQ(box.owner, &owner);
    // Looks at the whole temporary root, so a file written to the configuration or home folder
    // would be found as well as one in the data folder.
    EXPECT_TRUE(snapshot(root).isEmpty()) << snapshot(root).keys().join(", ").toStdString();
}

TEST_F(AssocDesktop, AnsweringYesRegistersTheRunningExecutable)
{
    RecordingDialogs dialogs;
    dialogs.answers = {BoxAnswer::yes};
    QWidget owner;
    associateVkfFiles(&owner);

    // The exact list also proves that success is silent: a report after the question would add a
    // second text.
    EXPECT_EQ(dialogs.texts(), QStringList{"Confirm that you want to associate *.vkf files with Vintaro Tools."});
    const QByteArray entry = readAll(dataFile("applications/vintaro-tools.desktop"));
    // Compared after parsing, since the test executable may itself lie in a folder whose name
    // needs quoting.
    EXPECT_EQ(parseDesktopExec(execValueOf(entry), "/x/a.vkf"),
              QStringList({QCoreApplication::applicationFilePath(), "/x/a.vkf"}));
    EXPECT_EQ(readAll(dataFile("mime/packages/vintaro-vkf.xml")), QByteArray(expectedMimePackage));
}

TEST_F(AssocDesktop, DataHomeDefaultsToLocalShare)
{
    EXPECT_EQ(xdgDataHome(), dataHome);
    // A relative path in this variable is ignored as if it were unset, so the result falls back to
    // .local/share under the HOME that SetUp chose.
    setEnv("XDG_DATA_HOME", "relative/ignored");
    EXPECT_EQ(xdgDataHome(), root + "/home/.local/share");
    unsetEnv("XDG_DATA_HOME");
    EXPECT_EQ(xdgDataHome(), root + "/home/.local/share");
}

TEST_F(AssocDesktop, AWriteFailureIsReportedAndEarlierFilesStay)
{
    // A plain file where the applications folder belongs.
    ASSERT_TRUE(writeAll(dataFile("applications"), "in the way"));
    RecordingDialogs dialogs;
    dialogs.answers = {BoxAnswer::yes};
    QWidget owner;
    associateVkfFiles(&owner);

    // The first box is the question, the second the failure report.
    ASSERT_EQ(dialogs.boxes.size(), 2);
    const BoxRequest& report = dialogs.boxes[1];
    EXPECT_EQ(report.icon, BoxIcon::warning);
    EXPECT_EQ(report.buttons, BoxButtons::ok);
    EXPECT_EQ(report.owner, &owner);
    EXPECT_TRUE(report.text.contains(dataFile("applications"))) << report.text.toStdString();
    // The MIME package and the icons are written before the applications folder is needed, and a
    // later failure does not remove them.
    EXPECT_EQ(readAll(dataFile("mime/packages/vintaro-vkf.xml")), QByteArray(expectedMimePackage));
    EXPECT_TRUE(QFile::exists(dataFile("icons/hicolor/scalable/apps/vintaro-tools.svg")));
    // The obstructing file is neither replaced nor deleted.
    EXPECT_EQ(readAll(dataFile("applications")), "in the way");
}

TEST_F(AssocDesktop, AFullDiskIsReportedAndKeepsTheOldEntry)
{
    // Limits the applications folder alone, so the files that go elsewhere can still be written
    // and the failure falls on the desktop entry.
    FullDisk disk(dataFile("applications").toStdString());
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, "/opt/first/ramvel_tools"), "");
    const QByteArray before = readAll(dataFile("applications/vintaro-tools.desktop"));
    // Without an old entry the comparison at the end would prove nothing.
    ASSERT_FALSE(before.isEmpty());
    disk.fill();
    // A different program path makes the new entry differ from the old, so unchanged bytes
    // afterwards mean that the old entry survived and was not just rewritten alike.
    const QString failure = writeFreedesktopAssociation(dataHome, "/opt/second/ramvel_tools");
    disk.release();
    EXPECT_TRUE(failure.contains(dataFile("applications/vintaro-tools.desktop"))) << failure.toStdString() << "; "
                                                                                 << disk.describe();
    EXPECT_EQ(readAll(dataFile("applications/vintaro-tools.desktop")), before);
}

TEST_F(AssocDesktop, AFailingToolIsReported)
{
    if (!haveTool("update-mime-database"))
        GTEST_SKIP() << "update-mime-database is not installed";
    // update-mime-database cannot write its caches beside a file named like its folder.
    ASSERT_TRUE(writeAll(dataFile("mime/mime.cache"), ""));
    ASSERT_TRUE(QDir().mkpath(dataFile("mime/mime.cache.new")));
    // A file inside keeps the folder from being removed by a plain rmdir or replaced by a rename.
    ASSERT_TRUE(writeAll(dataFile("mime/mime.cache.new/x"), ""));
    const QString failure = writeFreedesktopAssociation(dataHome, "/usr/bin/ramvel_tools");
    EXPECT_TRUE(failure.startsWith("update-mime-database failed: ")) << failure.toStdString();
    // A failing tool is reported but does not cost the user the desktop entry.
    EXPECT_TRUE(QFile::exists(dataFile("applications/vintaro-tools.desktop")));
}

TEST_F(AssocDesktop, XdgMimeKnowsTheTypeAndItsProgram)
{
    // xdg-mime on no desktop asks "mimetype" (shared-mime-info) for the type, or else "file".
    if (!haveTool("xdg-mime") || !haveTool("update-mime-database") || !haveTool("mimetype"))
        GTEST_SKIP() << "xdg-mime, update-mime-database or mimetype is not installed";
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, "/usr/bin/ramvel_tools"), "");
    const QString document = root + "/some folder/x.vkf";
    // The content is plain text, so it is the .vkf pattern of the installed package that leads to
    // the specific type. The space in the folder name also tests the handling of the path.
    ASSERT_TRUE(writeAll(document, QByteArray("0000 ").repeated(imageRegisterCount)));

    const ToolResult type = runTool("xdg-mime", {"query", "filetype", document});
    EXPECT_EQ(type.exitCode, 0);
    EXPECT_EQ(type.out, "application/x-vintaro-vkf");
    const ToolResult program = runTool("xdg-mime", {"query", "default", "application/x-vintaro-vkf"});
    EXPECT_EQ(program.exitCode, 0);
    EXPECT_EQ(program.out, "vintaro-tools.desktop");
}

TEST_F(AssocDesktop, OpeningADocumentStartsTheProgramWithItsPath)
{
    if (!haveTool("gio") || !haveTool("update-mime-database"))
        GTEST_SKIP() << "gio or update-mime-database is not installed";
    // A stand-in for the program in an awkward folder: it records its arguments.
    // (No "%" here: GLib looks for the program before it undoes the "%%" escape.)
    const QString folder = root + "/bin \"dir\" $HOME `x` \\ 'y'";
    // Each odd character in the folder has a meaning to a shell or in an Exec line, and the
    // program's own name adds another space. Any slip in quoting would name a different program or
    // split the command.
    const QString program = folder + "/ramvel tools";
    const QString record = root + "/arguments";
    // The script writes to a .part file and then renames it, so the record appears under its final
    // name only when complete, and the polling loop below cannot read half of it.
    ASSERT_TRUE(writeAll(program, "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$VINTARO_RECORD.part\" && "
                                  "mv \"$VINTARO_RECORD.part\" \"$VINTARO_RECORD\"\n"));
    // A freshly written file is not executable, and the desktop could not start it.
    ASSERT_TRUE(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    // The script learns where to write through the environment, which it inherits by way of gio.
    setEnv("VINTARO_RECORD", record);
    ASSERT_EQ(writeFreedesktopAssociation(dataHome, program), "");

    const QString document = root + "/my configs/весы 1.vkf";
    ASSERT_TRUE(writeAll(document, QByteArray("0000 ").repeated(imageRegisterCount)));
    const ToolResult opened = runTool("gio", {"open", document});
    ASSERT_EQ(opened.exitCode, 0) << opened.out.toStdString();

    QDeadlineTimer deadline(20000);
    // gio may return before the program has done its work, so the record is polled every 20 ms for
    // up to 20 seconds.
    while (!QFile::exists(record) && !deadline.hasExpired())
        QThread::msleep(20);
    ASSERT_TRUE(QFile::exists(record)) << "the program was not started";
    // The script prints one line per argument. A single line with the full path shows that the
    // space in "весы 1.vkf" did not split it into two arguments and that the Cyrillic letters
    // arrived intact.
    EXPECT_EQ(QString::fromUtf8(readAll(record)), document + "\n");
}

}  // namespace
