// ramvel_cli with files and pipelines: standard input, pipes, huge inputs, full
// disks, closed output streams, outputs checked before a transfer.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "cli/cli_common.h"
#include "cli/config_json.h"
#include "cli/device_commands.h"
#include "files/config_file.h"
#include "link/settings_file.h"
#include "tests/cli_run.h"
#include "tests/support/full_disk.h"
#include "tests/support/sim_process.h"

namespace {

ConfigImage sampleImage(uint16_t seed)
{
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(seed + r * 7));
    return image;
}

struct ShellResult {
    int code = -1;
    std::string out;
    std::string err;
    long maxRssKb = 0;  // the largest process of the pipeline
};

// Runs a bash command line with $CLI naming ramvel_cli, $SIM ramvel_sim and
// $DIR the test's folder; waits at most timeoutMs.
ShellResult shell(const std::string& script, const QString& folder, int timeoutMs = 60000)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("CLI", RAMVEL_CLI_PATH);
    env.insert("DIR", folder);
    process.setProcessEnvironment(env);
    process.start("/bin/bash", {"-c", QString::fromStdString(script)});
    process.closeWriteChannel();
    ShellResult result;
    if (!process.waitForFinished(timeoutMs)) {
        process.kill();
        process.waitForFinished(5000);
        result.err = "timed out";
        return result;
    }
    result.code = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    result.out = process.readAllStandardOutput().toStdString();
    result.err = process.readAllStandardError().toStdString();
    struct rusage usage {};
    ::getrusage(RUSAGE_CHILDREN, &usage);
    result.maxRssKb = usage.ru_maxrss;
    return result;
}

class CliFiles : public ::testing::Test {
protected:
    QTemporaryDir dir;
    std::string path(const std::string& name) const
    {
        return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString();
    }
    std::string saved(const std::string& name, const ConfigImage& image) const
    {
        const std::string p = path(name);
        EXPECT_TRUE(saveConfigFile(p, image));
        return p;
    }
};

}  // namespace

TEST_F(CliFiles, PipesAndStandardInputAreFilesToo)
{
    const std::string a = saved("a.vkf", sampleImage(1));
    const std::string b = saved("b.vkf", sampleImage(2));
    const std::string expectedShow = run({"show", a}).out;
    const std::string expectedDiff = run({"diff", a, b}).out;
    const std::string json = run({"export", a}).out;
    ASSERT_FALSE(expectedShow.empty());
    ASSERT_FALSE(expectedDiff.empty());
    std::ofstream(path("a.json")) << json;

    struct Case {
        const char* name;
        std::string script;
        int code;
        std::string out;
    };
    const Case cases[] = {
        {"show -", "cat $DIR/a.vkf | $CLI show -", 0, expectedShow},
        {"show /dev/stdin", "cat $DIR/a.vkf | $CLI show /dev/stdin", 0, expectedShow},
        {"diff of a process substitution", "$CLI diff <(cat $DIR/a.vkf) $DIR/b.vkf", 1, expectedDiff},
        {"diff of two pipes", "$CLI diff <(cat $DIR/a.vkf) <(cat $DIR/a.vkf)", 0, ""},
        {"import -", "cat $DIR/a.json | $CLI import - -o $DIR/from-stdin.vkf && cat $DIR/from-stdin.vkf", 0,
         readFile(a)},
        {"import to /dev/stdout", "$CLI import $DIR/a.json -o /dev/stdout | cat", 0, readFile(a)},
        {"import of a pipe", "$CLI import <(cat $DIR/a.json) -o /dev/stdout", 0, readFile(a)},
        {"export to /dev/stdout", "$CLI export $DIR/a.vkf --format json -o /dev/stdout | cat", 0, json},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellResult r = shell(c.script, dir.path());
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
    }
}

TEST_F(CliFiles, HugeAndEndlessInputsEndAtTheLimitInLittleMemory)
{
    // A sparse file of 3 GiB of zero bytes is no configuration: refused at its
    // first byte; an endless device is refused at the limit.
    struct Case {
        const char* name;
        std::string script;
        int code;
        std::string out;
        std::string err;  // a part of standard error
    };
    const Case cases[] = {
        {"show of 3 GiB of zero bytes", "truncate -s 3G $DIR/huge.vkf && $CLI show $DIR/huge.vkf", 3, "",
         "huge.vkf' is not a configuration file: byte 0x00 at offset 0"},
        {"import of /dev/zero", "$CLI import /dev/zero -o $DIR/zero.vkf", 3, "", "larger than 16 MiB"},
        {"import of an endless pipe", "yes | $CLI import - -o $DIR/yes.vkf", 3, "", "larger than 16 MiB"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ShellResult r = shell(c.script, dir.path());
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_EQ(r.out, c.out);
        EXPECT_NE(r.err.find(c.err), std::string::npos) << r.err;
        // The limit and the sanitizers' own memory, far from the file's size.
        EXPECT_LT(r.maxRssKb, 1024L * 1024) << "largest process: " << r.maxRssKb << " KiB";
    }
    EXPECT_FALSE(QFileInfo::exists(QString::fromStdString(path("zero.vkf"))));
}

TEST_F(CliFiles, AFullDiskFailsEveryExportAndKeepsTheOldFile)
{
    const std::string source = saved("source.vkf", sampleImage(5));
    ConfigImage jsonImage;
    std::string error;
    ASSERT_TRUE(configFromJsonText(run({"export", source}).out, jsonImage, error)) << error;
    std::ofstream(path("source.json")) << run({"export", source}).out;

    FullDisk disk(path("disk"));
    struct Case {
        const char* name;
        std::vector<std::string> args;  // writing to the file "out" on the full disk
    };
    const std::string out = path("disk/out");
    const Case cases[] = {
        {"export json", {"export", source, "--format", "json", "-o", out}},
        {"export csv", {"export", source, "--format", "csv", "-o", out}},
        {"import", {"import", path("source.json"), "-o", out}},
    };
    const std::string old = "the old contents\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream(out) << old;
        disk.fill();
        const RunResult r = run(c.args);
        disk.release();
        EXPECT_EQ(r.code, exitFile) << disk.describe();
        EXPECT_NE(r.err.find("cannot write '" + out + "': "), std::string::npos) << r.err;
        EXPECT_EQ(readFile(out), old);
    }
}

TEST(CliNumbers, SignsAndNegativeZero)
{
    struct Case {
        const char* text;
        bool ok;
        int value;
    };
    const Case cases[] = {
        {"8", true, 8},    {"+8", true, 8},    {"-8", true, -8},  {"+-8", false, 0}, {"-+8", false, 0},
        {"--8", false, 0}, {"++8", false, 0},  {"+", false, 0},   {"", false, 0},    {" 8", false, 0},
    };
    for (const Case& c : cases) {
        int value = 0;
        EXPECT_EQ(parseWholeNumber(c.text, value), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(value, c.value) << c.text;
        }
    }

    // -0.0 keeps its sign through JSON even when only the value is imported.
    ConfigImage image;
    image.setThreshold1(0, -0.0f);
    image.setTimerTime(3, -0.0f);
    const std::string json = configToJsonText(image);
    EXPECT_NE(json.find("\"value\": \"-0\""), std::string::npos) << json.substr(0, 400);
    QJsonDocument document = QJsonDocument::fromJson(QByteArray::fromStdString(json));
    QJsonObject root = document.object();
    root.remove("registers");
    ConfigImage back;
    std::string error;
    // Values alone: without registers and without bits.
    std::string valuesOnly;
    std::istringstream stream(QJsonDocument(root).toJson().toStdString());
    for (std::string line; std::getline(stream, line);)
        if (line.find("\"bits\":") == std::string::npos)
            valuesOnly += line + "\n";
    ASSERT_TRUE(configFromJsonText(valuesOnly, back, error)) << error;
    EXPECT_TRUE(std::signbit(back.threshold1(0)));
    EXPECT_TRUE(std::signbit(back.timerTime(3)));
    EXPECT_EQ(back, image);
}

TEST_F(CliFiles, AnOutputThatCannotBeWrittenIsRefusedBeforeTheTransfer)
{
    // No terminal is there: a transfer would fail with exit code 1 after its
    // repetitions; the output is refused first, with exit code 3.
    QDir(dir.path()).mkdir("folder");
    const std::string readOnly = saved("readonly.vkf", ConfigImage());
    ASSERT_TRUE(QFile::setPermissions(QString::fromStdString(readOnly), QFile::ReadOwner | QFile::ReadGroup));
    struct Case {
        const char* name;
        std::string output;
        std::string reason;
    };
    std::vector<Case> cases = {
        {"a folder", path("folder"), "Is a directory"},
        {"a read-only file", readOnly, "Permission denied"},
    };
    // A read-only file system: its own reason, for a new file and for an existing one.
    ReadOnlyDisk disk(path("ro"));
    std::ofstream(path("ro/old.vkf")) << "0000 ";
    const bool sealed = disk.seal();
    if (sealed) {
        cases.push_back({"a new file on a read-only file system", path("ro/new.vkf"), "Read-only file system"});
        cases.push_back({"a file on a read-only file system", path("ro/old.vkf"), "Read-only file system"});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RunResult r = run({"read", "-o", c.output, "--port", path("no-such-port")});
        EXPECT_EQ(r.code, exitFile) << r.err;
        EXPECT_NE(r.err.find("cannot write '" + c.output + "': " + c.reason), std::string::npos) << r.err;
    }
    if (!sealed)
        GTEST_SKIP() << "the read-only file system cases need a tmpfs, which cannot be mounted here";
}

TEST_F(CliFiles, AClosedLogPipeDoesNotStopAWrite)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--save", sim.path("terminal.vkf")})) << sim.error();
    const std::string file = saved("new.vkf", sampleImage(9));
    // head leaves after five lines; ramvel_cli goes on writing into the closed pipe.
    const ShellResult r = shell("$CLI write " + file + " --port " + sim.linkPath() +
                                    " --log 2>&1 | head -5 >/dev/null; exit ${PIPESTATUS[0]}",
                                dir.path(), 120000);
    EXPECT_EQ(sim.stop(), 0);
    ConfigImage terminal;
    ASSERT_EQ(loadConfigFile(sim.path("terminal.vkf"), terminal), LoadResult::read);
    EXPECT_EQ(terminal, sampleImage(9));
    // Finished, but could not report: not 0, and not killed by a signal.
    EXPECT_EQ(r.code, exitFile) << r.err;
}

TEST_F(CliFiles, WindowAndCliUseOneSettingsFile)
{
    // The folder decides: a read-only settings file beside the programs stays
    // the one file for both (the window's rule and the CLI's lookup agree).
    const QString programDir = dir.path();
    const QString user = QDir(dir.path()).filePath("user");
    const QString ini = settingsFileBeside(windowProgramPath(programDir));
    ASSERT_TRUE(writeSettings(ini, ComportSettings()));
    ASSERT_TRUE(QFile::setPermissions(ini, QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther));
    ::chmod(dir.path().toLocal8Bit().constData(), 0777);

    std::string why;
    const int code = runAsNobody(
        [&] {
            const QString window = settingsFile(windowProgramPath(programDir), user);
            const QString cli = windowSettingsFile(programDir, user);
            return window == ini && cli == ini ? 0 : 1;
        },
        why);
    if (code < 0)
        GTEST_SKIP() << why;
    EXPECT_EQ(code, 0) << "window and ramvel_cli chose different settings files";
    // Writing to it is refused with the reason, and the file stays.
    const QByteArray before = QByteArray::fromStdString(readFile(ini.toStdString()));
    QString reason;
    ComportSettings changed;
    changed.deviceAddress = 9;
    EXPECT_FALSE(writeSettings(ini, changed, &reason));
    EXPECT_EQ(reason, "Permission denied");
    EXPECT_EQ(QByteArray::fromStdString(readFile(ini.toStdString())), before);

    // ramvel_cli names the file it uses.
    const RunResult help = run({"--help"});
    EXPECT_NE(help.out.find("Settings file: "), std::string::npos) << help.out;
}
