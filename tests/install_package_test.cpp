// `cmake --install` of this build tree: every file in its standard place with the
// contents the program's own association writes, and the installed MIME package
// and desktop entry making *.vkf open in the program system-wide. The Debian
// package itself takes about a minute to build, so it is checked only when
// VINTARO_TEST_PACKAGE=1.
#include "ui/file_association.h"
#include "model/config_image.h"
#include "tests/support/qt_files.h"

#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QStandardPaths>
#include <QTemporaryDir>

namespace {

// Searches the PATH; tests use it to skip, not fail, where an optional tool is absent.
bool haveTool(const char* name)
{
    return !QStandardPaths::findExecutable(QString::fromLatin1(name)).isEmpty();
}

// An exitCode of -1 means that the program did not end normally, for example after a crash or a
// timeout.
struct RunResult {
    int exitCode = -1;
    QString out;
};

RunResult run(const QString& program, const QStringList& arguments, int timeoutMs,
        const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    process.setProcessEnvironment(env);
    // Error output lands in `out` too, so failure messages show it, and a test that compares `out`
    // exactly also fails on a warning.
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(program, arguments);
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        // Waits for the killed process to end, so that its last output can be read and the
        // QProcess is not destroyed while it still runs.
        process.waitForFinished();
        return {-1, "timed out: " + QString::fromUtf8(process.readAll())};
    }
    // Trimming takes off the final newline, so one-line answers can be compared whole.
    return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            QString::fromUtf8(process.readAll()).trimmed()};
}

// Paths are relative to `root`, which lets an install in a temporary folder be compared with a
// fixed list. Hidden files are included so that a stray one is noticed; folders are not listed.
QSet<QString> filesBelow(const QString& root)
{
    QSet<QString> files;
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files.insert(QDir(root).relativeFilePath(it.next()));
    return files;
}

// The installed files, relative to the prefix.
QSet<QString> expectedFiles()
{
    QSet<QString> files = {
        "share/applications/vintaro-tools.desktop",
        "share/mime/packages/vintaro-vkf.xml",
        "share/metainfo/ru.vintaro.tools.metainfo.xml",
        "share/icons/hicolor/scalable/apps/vintaro-tools.svg",
        "share/icons/hicolor/scalable/mimetypes/application-x-vintaro-vkf.svg",
        "share/doc/vintaro-tools/readme.txt",
    };
#ifdef RAMVEL_TOOLS_PATH
    // A program is expected only when the build defines its path, so the list follows what was
    // configured.
    files.insert("bin/ramvel_tools");
#endif
#ifdef RAMVEL_SIM_PATH
    files.insert("bin/ramvel_sim");
#endif
#ifdef RAMVEL_CLI_PATH
    files.insert("bin/ramvel_cli");
#endif
    return files;
}

// A QSet has no fixed order; sorted text compares reliably, and a mismatch shows the file names
// line by line.
QString joined(const QSet<QString>& set)
{
    QStringList list(set.begin(), set.end());
    list.sort();
    return list.join("\n");
}

#ifdef VINTARO_BUILD_DIR

// Each test gets its own fresh install, so one that changes the installed tree, as the MIME
// database test does, cannot affect another. The QTemporaryDir removes everything with the
// fixture.
class InstallPackage : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tmp.isValid());
        // A subfolder, so that tests can put a home folder and documents beside the prefix without
        // adding to the installed files.
        prefix = tmp.path() + "/usr";
        const RunResult install =
            run(VINTARO_CMAKE_COMMAND, {"--install", VINTARO_BUILD_DIR, "--prefix", prefix}, 120000);
        // A fatal failure here keeps the test body from running on a half-made install.
        ASSERT_EQ(install.exitCode, 0) << install.out.toStdString();
    }

    QTemporaryDir tmp;
    QString prefix;
};

TEST_F(InstallPackage, EveryFileInItsStandardPlace)
{
    // Fails on an extra file as well as on one left out.
    EXPECT_EQ(joined(filesBelow(prefix)), joined(expectedFiles()));
    for (const char* program : {"ramvel_tools", "ramvel_sim", "ramvel_cli"}) {
        const QFileInfo info(prefix + "/bin/" + QString::fromLatin1(program));
        if (info.exists()) {
            EXPECT_TRUE(info.isExecutable()) << program;
        }
    }
}

TEST_F(InstallPackage, FilesMatchWhatTheProgramWritesForItself)
{
    // The same MIME package and desktop entry as the association command, with the
    // program found on the PATH; the pictures and the guide from the sources.
    EXPECT_EQ(readAll(prefix + "/share/mime/packages/vintaro-vkf.xml"), vkfMimePackage());
    EXPECT_EQ(readAll(prefix + "/share/applications/vintaro-tools.desktop"), vkfDesktopEntry("ramvel_tools"));
    EXPECT_EQ(readAll(prefix + "/share/icons/hicolor/scalable/apps/vintaro-tools.svg"),
              readAll(SOURCE_DIR "/ui/icons/app.svg"));
    EXPECT_EQ(readAll(prefix + "/share/icons/hicolor/scalable/mimetypes/application-x-vintaro-vkf.svg"),
              readAll(SOURCE_DIR "/ui/icons/vkf_document.svg"));
    EXPECT_EQ(readAll(prefix + "/share/doc/vintaro-tools/readme.txt"), readAll(SOURCE_DIR "/readme.txt"));
    // Two empty reads would compare equal above, so the source must be shown to have text.
    EXPECT_FALSE(readAll(SOURCE_DIR "/readme.txt").isEmpty());
    // UTF-8 with a byte-order mark: every Notepad reads it as UTF-8, not in the system's code page.
    EXPECT_TRUE(readAll(SOURCE_DIR "/readme.txt").startsWith("\xEF\xBB\xBF"));
    if (haveTool("desktop-file-validate")) {
        const RunResult check =
            run("desktop-file-validate", {prefix + "/share/applications/vintaro-tools.desktop"}, 20000);
        EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
        // The validator can print warnings and still exit with 0; only empty output rules them
        // out.
        EXPECT_EQ(check.out, "");
    }
}

// Software centres list the program: its AppStream metainfo passes appstreamcli,
// launches the installed desktop entry and opens the .vkf type.
TEST_F(InstallPackage, AppStreamMetainfoIsValid)
{
    const QString metainfo = prefix + "/share/metainfo/ru.vintaro.tools.metainfo.xml";
    const QString text = QString::fromUtf8(readAll(metainfo));
    // These are literal matches, so even reformatting the XML breaks them. They come before the
    // skip and run without appstreamcli.
    EXPECT_TRUE(text.contains("<launchable type=\"desktop-id\">vintaro-tools.desktop</launchable>"));
    EXPECT_TRUE(text.contains("<mediatype>application/x-vintaro-vkf</mediatype>"));
    EXPECT_TRUE(text.contains("<summary xml:lang=\"ru\">") && text.contains("<p xml:lang=\"ru\">"));
    EXPECT_TRUE(text.contains("<screenshot type=\"default\">"));
    if (!haveTool("appstreamcli"))
        GTEST_SKIP() << "appstreamcli is not installed (appstream)";
    // --no-net keeps the validator from checking web addresses, so the result does not depend on a
    // connection.
    const RunResult check = run("appstreamcli", {"validate", "--no-net", metainfo}, 60000);
    EXPECT_EQ(check.exitCode, 0) << check.out.toStdString();
}

TEST_F(InstallPackage, SystemWideFilesMakeVkfOpenInTheProgram)
{
    // What the Debian triggers do after installation, on a private copy of the
    // system's data folders; xdg-mime then answers as on an installed system.
    if (!haveTool("update-mime-database") || !haveTool("update-desktop-database") || !haveTool("xdg-mime")
        || !haveTool("mimetype"))
        GTEST_SKIP() << "update-mime-database, update-desktop-database, xdg-mime or mimetype is not installed";
    const QString share = prefix + "/share";
    // xdg-mime reads the databases these two commands generate, so they must run before the
    // queries.
    ASSERT_EQ(run("update-mime-database", {share + "/mime"}, 20000).exitCode, 0);
    ASSERT_EQ(run("update-desktop-database", {share + "/applications"}, 20000).exitCode, 0);

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // With a desktop session detected, xdg-mime would ask that desktop's own tools. Without these
    // variables it takes its generic way, which uses `mimetype`.
    for (const char* name : {"XDG_CURRENT_DESKTOP", "XDG_SESSION_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                             "KDE_SESSION_VERSION", "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DISPLAY",
                             "WAYLAND_DISPLAY", "XDG_MENU_PREFIX"})
        env.remove(name);
    // Moves the user's settings into the temporary folder, so that personal associations cannot
    // decide the answer.
    env.insert("HOME", tmp.path() + "/home");
    env.insert("XDG_DATA_HOME", tmp.path() + "/home/data");
    env.insert("XDG_CONFIG_HOME", tmp.path() + "/home/config");
    env.insert("XDG_CONFIG_DIRS", tmp.path() + "/etc");
    // Only the installed tree is searched, not the machine's own data folders.
    env.insert("XDG_DATA_DIRS", share);

    // The space in the folder name checks that the path survives the scripts' quoting.
    const QString document = tmp.path() + "/a folder/x.vkf";
    ASSERT_TRUE(QDir().mkpath(QFileInfo(document).absolutePath()));
    QFile file(document);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray("0000 ").repeated(imageRegisterCount));
    // Closing writes out the buffered data before another process looks at the file.
    file.close();

    const RunResult type = run("xdg-mime", {"query", "filetype", document}, 20000, env);
    EXPECT_EQ(type.out, "application/x-vintaro-vkf");
    const RunResult program = run("xdg-mime", {"query", "default", "application/x-vintaro-vkf"}, 20000, env);
    EXPECT_EQ(program.out, "vintaro-tools.desktop");
}

TEST(InstallDebianPackage, BuildsWithTheInstalledFilesAndDependencies)
{
    if (qEnvironmentVariable("VINTARO_TEST_PACKAGE") != "1")
        GTEST_SKIP() << "building the .deb takes about a minute; set VINTARO_TEST_PACKAGE=1";
    if (!haveTool("dpkg-deb") || !haveTool("dpkg-shlibdeps"))
        GTEST_SKIP() << "dpkg-deb or dpkg-shlibdeps is not installed (dpkg-dev)";
    QTemporaryDir out;
    ASSERT_TRUE(out.isValid());
    const RunResult pack = run(VINTARO_CPACK_COMMAND,
                         {"--config", VINTARO_BUILD_DIR "/CPackConfig.cmake", "-G", "DEB", "-B", out.path()}, 600000);
    ASSERT_EQ(pack.exitCode, 0) << pack.out.toStdString();
    // The pattern leaves the version open, and exactly one package must match.
    const QStringList debs = QDir(out.path()).entryList({"vintaro-tools_*.deb"}, QDir::Files);
    ASSERT_EQ(debs.size(), 1);
    const QString deb = out.path() + "/" + debs[0];

    const RunResult contents = run("dpkg-deb", {"--contents", deb}, 60000);
    ASSERT_EQ(contents.exitCode, 0);
    QSet<QString> files;
    // Lines look like those of `tar -tv`: a leading 'd' marks a folder, and the path comes last.
    // Cutting at "./usr/" turns "./usr/bin/ramvel_cli" into "bin/ramvel_cli", the form
    // expectedFiles() uses.
    for (const QString& line : contents.out.split('\n')) {
        if (!line.startsWith('d') && line.contains("./usr/"))
            files.insert(line.section("./usr/", 1));
    }
    EXPECT_EQ(joined(files), joined(expectedFiles()));

    // dpkg-deb prints field names only when asked for more than one field, which is why "Package:
    // " can be expected.
    const RunResult fields = run("dpkg-deb", {"--field", deb, "Package", "Depends"}, 60000);
    EXPECT_TRUE(fields.out.startsWith("Package: vintaro-tools\n")) << fields.out.toStdString();
    for (const char* dependency : {"libqt6widgets6", "qt6-qpa-plugins", "libqt6svg6", "qt6-translations-l10n", "libc6"})
        EXPECT_TRUE(fields.out.contains(dependency)) << dependency;
    // No maintainer scripts: the triggers of shared-mime-info and desktop-file-utils do the work.
    const RunResult control = run("dpkg-deb", {"--info", deb}, 60000);
    // --info lists the control files by name and prints the description too, so these words must
    // not appear there either.
    for (const char* script : {"preinst", "postinst", "prerm", "postrm"})
        EXPECT_FALSE(control.out.contains(script)) << script;
}

#else

// Takes the place of the tests above when no build folder is defined, so the run reports a skip
// instead of silently having no install tests.
TEST(InstallPackage, NeedsTheBuildTree)
{
    GTEST_SKIP() << "packaging/CMakeLists.txt did not describe this build tree";
}

#endif

}  // namespace
