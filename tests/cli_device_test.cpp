// ramvel_cli against the simulated terminal (ramvel_sim) on pseudo-terminals.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <atomic>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <termios.h>
#include <thread>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "cli/cli_app.h"
#include "tests/cli_run.h"
#include "cli/device_commands.h"
#include "files/config_file.h"
#include "cli/offline_commands.h"
#include "model/fingerprint.h"
#include "tests/support/full_disk.h"
#include "tests/support/sim_process.h"
#include "tests/support/pty.h"
#include "tests/support/test_images.h"

namespace {


// Runs the command-line program as a child process against simulator processes and judges it by
// exit code, printed text and the files both sides leave behind. A typical test saves a generated
// configuration, starts a simulator that loads it, runs one or more commands through the fixture,
// and compares the file the simulator saved. Configurations come from a seed, so a test can
// rebuild the expected one at any point. Exit codes seen here are 0 for success, 1 for a failed or
// differing operation, 2 for usage, 3 for files and 4 for a verify that could not read a terminal.
// The last two tests call the program's functions in this process instead.
int countOf(const std::string& text, const std::string& what)
{
    int count = 0;
    // The search resumes one byte after each match, so overlapping matches count separately. An
    // empty search text would match at every position, so callers pass a real one.
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

// Fills an image with repeatable pseudo-random registers: the same seed gives the same image, and
// another seed serves as a clearly different program.
ConfigImage patternImage(uint16_t seed)
{
    ConfigImage image;
    uint32_t x = seed;
    for (int r = 0; r < imageRegisterCount; ++r) {
        // Unsigned 32-bit arithmetic wraps, which the generator relies on. The upper half of each
        // state is stored: seed 7 gives 3429651764, so the first value is 0xCC6C.
        x = x * 1103515245u + 12345u;
        image.setReg(r, static_cast<uint16_t>(x >> 16));
    }
    // These two are set after the loop so that the pattern does not overwrite them. Going through
    // raw bits keeps the NaN's low bits, and a byte comparison of files then shows whether any
    // step altered them.
    image.setFloatBits(ElementField::threshold1, 0, 0x7FC00001);  // a NaN payload
    image.setMask(ElementField::directionMask, 0xFFFF0000);       // bits that belong to no output
    return image;
}

// One serial line shared by several simulated terminals, as on RS-485: every byte the master
// sends reaches each simulator, and their replies come back to the master.
class SharedLine {
public:
    // The thread must end before the descriptors are closed: relay() polls and reads them, and a
    // closed number could be reused for something else. It sees the flag after at most one 50 ms
    // poll timeout.
    ~SharedLine()
    {
        stop_ = true;
        // When open() failed early the thread was never started, and joining it then would throw.
        if (thread_.joinable())
            thread_.join();
        for (int fd : sims_)
            ::close(fd);
        if (slave_ >= 0)
            ::close(slave_);
        if (master_ >= 0)
            ::close(master_);
    }

    // Builds the line in steps and returns false at the first failure. Descriptors opened up to
    // that point stay in the members, where the destructor closes them.
    bool open(const std::vector<std::string>& simDevices)
    {
        // Also fills device_ with the path that the program under test opens as its port.
        master_ = openPtyMaster(device_);
        if (master_ < 0)
            return false;
        slave_ = ::open(device_.c_str(), O_RDWR | O_NOCTTY);  // kept open: no hang-up between commands
        if (slave_ < 0 || !makeRaw(slave_))
            return false;
        for (const std::string& path : simDevices) {
            const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY);
            if (fd < 0 || !makeRaw(fd))
                return false;
            // Recorded only after the descriptor is open and raw, so relay() never polls a bad
            // number.
            sims_.push_back(fd);
        }
        // Started last, because relay() reads master_ and sims_ without a lock; neither changes
        // once the thread runs.
        thread_ = std::thread([this] { relay(); });
        return true;
    }

    const std::string& device() const { return device_; }

private:
    // Copies bytes both ways until told to stop, without looking at frames. Which simulator
    // answers is decided by the address in the request, just as on a real line.
    void relay()
    {
        std::vector<pollfd> fds;
        // The master takes slot 0; the direction test below depends on this position.
        fds.push_back({master_, POLLIN, 0});
        for (int fd : sims_)
            fds.push_back({fd, POLLIN, 0});
        char buffer[512];
        while (!stop_) {
            // The timeout bounds how long a silent line can delay the check of stop_. A poll error
            // is treated like a timeout.
            if (::poll(fds.data(), fds.size(), 50) <= 0)
                continue;
            for (std::size_t k = 0; k < fds.size(); ++k) {
                if (!(fds[k].revents & POLLIN))
                    continue;
                const ssize_t n = ::read(fds[k].fd, buffer, sizeof buffer);
                if (n <= 0)
                    continue;
                // Bytes from the master go to every simulator. A simulator's reply goes to the
                // master only, so the simulators do not hear one another.
                if (k == 0) {
                    // The result of write is dropped on purpose; the negation before the cast
                    // keeps compilers from warning about an unused result.
                    for (int fd : sims_)
                        (void)!::write(fd, buffer, static_cast<size_t>(n));
                } else {
                    (void)!::write(master_, buffer, static_cast<size_t>(n));
                }
            }
        }
    }

    // A value of -1 means not opened, which is how the destructor knows what to close.
    int master_ = -1;
    int slave_ = -1;
    std::string device_;
    std::vector<int> sims_;
    std::thread thread_;
    // Atomic because the destroying thread sets it while the relay thread reads it.
    std::atomic<bool> stop_{false};
};

// Gives each test its own temporary directory, removed with the fixture, plus helpers that turn
// images into files and back. Tests therefore share no files and may reuse names such as
// saved.vkf.
class CliDevice : public ::testing::Test {
protected:
    QTemporaryDir dir;

    std::string path(const std::string& name) const { return QDir(dir.path()).filePath(QString::fromStdString(name)).toStdString(); }
    // Returns the path so that the call can stand directly in an argument list. A failed save is
    // reported but does not end the test.
    std::string saved(const std::string& name, const ConfigImage& image) const
    {
        const std::string p = path(name);
        EXPECT_TRUE(saveConfigFile(p, image));
        return p;
    }
    // A failed load is reported and the test goes on with the image as it then is, so later
    // register mismatches may only be a consequence.
    ConfigImage loaded(const std::string& p) const
    {
        ConfigImage image;
        EXPECT_EQ(loadConfigFile(p, image), LoadResult::read) << p;
        return image;
    }

    // Runs the ramvel_cli executable; standard input is a pipe, not a terminal.
    RunResult cli(const QStringList& args, int timeoutMs = 60000)
    {
        QProcess process;
        process.start(RAMVEL_CLI_PATH, args);
        // Closing the pipe gives the program end of input at once, so a question it asks cannot
        // wait for an answer.
        process.closeWriteChannel();
        EXPECT_TRUE(process.waitForFinished(timeoutMs)) << "ramvel_cli did not finish";
        // A crash is reported as -1, which none of the expected exit codes equals.
        return {process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
                process.readAllStandardOutput().toStdString(), process.readAllStandardError().toStdString()};
    }

    static QString q(const std::string& text) { return QString::fromStdString(text); }
};

TEST_F(CliDevice, ReadAndWriteMoveTheWholeConfiguration)
{
    const std::string source = saved("terminal.vkf", patternImage(7));
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", source, "--save", sim.path("saved.vkf")})) << sim.error();

    RunResult r = cli({"read", "-o", q(path("read.vkf")), "--port", q(sim.linkPath())});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(path("read.vkf")), readFile(source));
    EXPECT_NE(r.err.find("Чтение прошло успешно"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find('\r'), std::string::npos);  // no progress bar when standard error is no terminal

    // An all-zero configuration needs --yes when nobody can be asked; then every register is written.
    const std::string zero = saved("zero.vkf", ConfigImage());
    r = cli({"write", q(zero), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 2);
    EXPECT_NE(r.err.find("Записываемый файл пуст. Хотите продолжить?"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(sim.path("saved.vkf")), "");  // nothing was written yet

    r = cli({"write", q(zero), "--yes", "--log", "--port", q(sim.linkPath())});
    ASSERT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(sim.path("saved.vkf")), readFile(zero));
    // The log lines as the log window shows them: 41 requests (and one more per repetition, which a
    // busy machine may need), the first one written out.
    const int repetitions = countOf(r.err, "Ошибка. Повтор (попытка ");
    EXPECT_EQ(countOf(r.err, ">> ") - repetitions, 41);
    EXPECT_GE(countOf(r.err, "<< "), 41);
    EXPECT_NE(r.err.find(">> 01 10 00 04 00 08 10 00 00 "), std::string::npos);
    EXPECT_NE(r.err.find("Запись прошла успешно"), std::string::npos);
}

TEST_F(CliDevice, SelectedOperationsMoveTheElementsBlocks)
{
    const ConfigImage onTerminal = patternImage(11);
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", saved("terminal.vkf", onTerminal), "--save", sim.path("saved.vkf")}))
        << sim.error();

    // read-selected updates the file in place: output 3's blocks come from the terminal.
    const std::string local = saved("local.vkf", ConfigImage());
    // Numbers on the command line start at 1 and image indexes at 0, so output 3 is index 2 below.
    RunResult r = cli({"read-selected", "output", "3", "-o", q(local), "--port", q(sim.linkPath()), "--log"});
    ASSERT_EQ(r.code, 0) << r.err;
    // The masks window and four blocks (a busy machine may add repetitions).
    EXPECT_EQ(countOf(r.err, ">> ") - countOf(r.err, "Ошибка. Повтор (попытка "), 5);
    const ConfigImage afterRead = loaded(local);
    EXPECT_EQ(afterRead.floatBits(ElementField::threshold1, 2), onTerminal.floatBits(ElementField::threshold1, 2));
    EXPECT_EQ(afterRead.floatBits(ElementField::correction, 2), onTerminal.floatBits(ElementField::correction, 2));
    EXPECT_EQ(afterRead.mask(ElementField::initialStateMask), onTerminal.mask(ElementField::initialStateMask));
    EXPECT_EQ(afterRead.outputCommand(2), onTerminal.outputCommand(2));
    EXPECT_EQ(afterRead.inputCommand(23, 5), CommandSlot{});  // outside the blocks: still the file's

    // write-selected sends timer 2's blocks of the file, nothing else.
    ConfigImage mine;
    // Index 1 is timer 2. The rest of this image stays at its defaults, so any other block sent by
    // mistake would replace the terminal's pattern.
    mine.setTimerTime(1, 42.5f);
    mine.setTimerCommand(1, CommandSlot{21, 4});
    r = cli({"write-selected", "timer", "2", q(saved("mine.vkf", mine)), "--port", q(sim.linkPath())});
    ASSERT_EQ(r.code, 0) << r.err;
    const ConfigImage afterWrite = loaded(sim.path("saved.vkf"));
    EXPECT_EQ(afterWrite.timerTime(1), 42.5f);
    EXPECT_EQ(afterWrite.timerCommand(1), (CommandSlot{21, 4}));
    // Two registers outside timer 2's blocks, near either end of the image, must still hold what
    // the terminal started with.
    EXPECT_EQ(afterWrite.reg(0), onTerminal.reg(0));
    EXPECT_EQ(afterWrite.reg(325), onTerminal.reg(325));

    // A file that cannot be read sends nothing.
    r = cli({"write-selected", "timer", "2", q(path("missing.vkf")), "--port", q(sim.linkPath()), "--log"});
    EXPECT_EQ(r.code, 3);
    EXPECT_EQ(countOf(r.err, ">> "), 0);
}

TEST_F(CliDevice, StartStopAndResetSendTheirCommands)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--commands", sim.path("commands.txt")})) << sim.error();
    const std::vector<QStringList> commands = {
        {"start", "input", "2"}, {"stop", "counter", "8"}, {"start", "output", "16"}, {"reset"}};
    for (QStringList args : commands) {
        args << "--port" << q(sim.linkPath());
        const RunResult r = cli(args);
        EXPECT_EQ(r.code, 0) << args.join(' ').toStdString() << "\n" << r.err;
    }
    EXPECT_EQ(readFile(sim.path("commands.txt")), "1 2\n32 8\n11 16\n91 1\n");
}

// A command whose echo comes twice or late, then commands the terminal ignores, from the
// next process and twice within one process: none of them exits 0.
TEST_F(CliDevice, ACommandIsDoneOnlyByItsOwnEchoFromOneProcessToTheNext)
{
    const struct {
        const char* what;
        std::vector<std::string> fault;
    } cases[] = {{"echo twice, 300 ms apart", {"--fault-duplicate", "300:@1"}},
                 {"echo 800 ms late", {"--fault-late", "800:@1"}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        SimProcess sim;
        std::vector<std::string> options = c.fault;
        options.insert(options.end(), {"--fault-ignore", "@2,3,4,5,6,7,8,9,10,11,12", "--commands",
                                       sim.path("commands.txt")});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        RunResult r = cli({"start", "timer", "1", "--port", q(sim.linkPath())});
        EXPECT_EQ(r.code, 0) << r.err;
        r = cli({"stop", "timer", "1", "--repetitions", "1", "--port", q(sim.linkPath())});
        EXPECT_EQ(r.code, 1) << r.err;
        r = cli({"stop", "timer", "1", "--repetitions", "0", "--address", "1,1", "--port", q(sim.linkPath())});
        EXPECT_NE(r.code, 0) << r.err;
        EXPECT_EQ(readFile(sim.path("commands.txt")), "21 1\n");
    }
}

// A whole write whose read-back got no answer says that the write completed and how to
// put the old program back.
TEST_F(CliDevice, AWholeWriteWhoseReadBackFailedSaysSoAndOffersTheBackup)
{
    const std::string oldFile = saved("old.vkf", patternImage(71));
    const std::string backups = path("backups");
    // Transactions 1-41 read the backup, 42-82 write; the read-back's first request gets no answer.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", oldFile, "--save", sim.path("saved.vkf"), "--fault-no-reply", "@83,84"}))
        << sim.error();
    const ConfigImage wanted = patternImage(72);
    RunResult r = cli({"write", q(saved("new.vkf", wanted)), "--verify", "--backup", q(backups), "--repetitions",
                       "1", "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_TRUE(loaded(sim.path("saved.vkf")) == wanted);
    EXPECT_NE(r.err.find("Ошибка: нет ответа."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("the write completed (41 of 41 blocks); reading it back failed"), std::string::npos)
        << r.err;
    const QStringList kept = QDir(q(backups)).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const std::string backup = QDir(q(backups)).filePath(kept[0]).toStdString();
    EXPECT_NE(r.err.find("to write it back: ramvel_cli write '" + backup + "'"), std::string::npos) << r.err;
}

TEST_F(CliDevice, ABatchGoesOnWhenATerminalIsMissingAndSaysWhichFailed)
{
    SimProcess first;
    SimProcess third;
    ASSERT_TRUE(first.start({"--address", "1", "--load", saved("one.vkf", patternImage(1))})) << first.error();
    ASSERT_TRUE(third.start({"--address", "3", "--load", saved("three.vkf", patternImage(3))})) << third.error();
    SharedLine line;
    ASSERT_TRUE(line.open({first.linkPath(), third.linkPath()}));

    const RunResult r = cli({"read", "--address", "1-3", "-o", q(path("plant-{address}.vkf")), "--port",
                             q(line.device())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(readFile(path("plant-1.vkf")), readFile(path("one.vkf")));
    EXPECT_EQ(readFile(path("plant-3.vkf")), readFile(path("three.vkf")));
    EXPECT_FALSE(QFile::exists(q(path("plant-2.vkf"))));
    EXPECT_NE(r.err.find("terminal 2: Ошибка: нет ответа."), std::string::npos) << r.err;
    EXPECT_EQ(r.out, "address\tresult\tfile\n"
                     "1\tok\t" + path("plant-1.vkf") + "\n"
                     "2\tОшибка: нет ответа.\t-\n"
                     "3\tok\t" + path("plant-3.vkf") + "\n");
}

// Several lines at once: one engine per port, a missing port ends only its own line.
TEST_F(CliDevice, SeveralPortsRunInParallelWithOneSummary)
{
    SimProcess a;
    SimProcess b;
    ASSERT_TRUE(a.start({"--load", saved("a.vkf", patternImage(21)), "--baud", "19200", "--pace"})) << a.error();
    ASSERT_TRUE(b.start({"--load", saved("b.vkf", patternImage(22)), "--baud", "19200", "--pace"})) << b.error();
    ASSERT_TRUE(QFile::link(q(a.linkPath()), q(path("lineA"))));
    ASSERT_TRUE(QFile::link(q(b.linkPath()), q(path("lineB"))));
    const std::string missing = path("lineC");
    const QString ports = q(path("lineA") + "," + path("lineB") + "," + missing);

    RunResult r = cli({"read", "-o", q(path("plant-{address}.vkf")), "--port", ports});
    EXPECT_EQ(r.code, 2) << r.err;  // several ports need {port} in the file name
    EXPECT_NE(r.err.find("{port}"), std::string::npos) << r.err;

    r = cli({"read", "-o", q(path("plant-{port}.vkf")), "--port", ports, "--fast", "--block", "40", "--log"});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(readFile(path("plant-lineA.vkf")), readFile(path("a.vkf")));
    EXPECT_EQ(readFile(path("plant-lineB.vkf")), readFile(path("b.vkf")));
    EXPECT_FALSE(QFile::exists(q(path("plant-lineC.vkf"))));
    EXPECT_EQ(r.out, "port\taddress\tresult\tfile\n" +
                         path("lineA") + "\t1\tok\t" + path("plant-lineA.vkf") + "\n" +
                         path("lineB") + "\t1\tok\t" + path("plant-lineB.vkf") + "\n" +
                         missing + "\t1\tthe port cannot be opened\t-\n");
    // Nine requests of 40 registers per line; the log lines name their line.
    EXPECT_EQ(countOf(r.err, ">> 01 03 00 04 00 28 "), 2) << r.err;
    EXPECT_NE(r.err.find(path("lineA") + " terminal 1: Чтение прошло успешно"), std::string::npos) << r.err;

    // verify over the same lines: the summary has the port column too.
    r = cli({"verify", q(path("a.vkf")), "--port", ports});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.out.substr(0, r.out.find('\n') + 1), "port\taddress\tresult\tfingerprint\n") << r.out;
    EXPECT_NE(r.out.find(path("lineA") + "\t1\tidentical\t" + fingerprintText(patternImage(21)) + "\n"),
              std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(path("lineB") + "\t1\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(fingerprintText(patternImage(22))), std::string::npos) << r.out;
    EXPECT_NE(r.out.find(missing + "\t1\t"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("1 identical, 1 different, 1 not read\n"), std::string::npos) << r.out;

    // Values outside their ranges are usage errors.
    for (const QStringList& bad : {QStringList{"--block", "62"}, QStringList{"--timeout", "5"},
                                   QStringList{"--repetitions", "11"}, QStringList{"--block", "x"}}) {
        const RunResult e = cli(QStringList{"reset", "--port", q(path("lineA"))} + bad);
        EXPECT_EQ(e.code, 2) << bad.join(' ').toStdString() << e.err;
    }
}

TEST_F(CliDevice, FaultsEndInTheWindowsMessagesAndExitCodes)
{
    struct Case {
        // Arguments for the simulator. With @1 only the first transaction is hit and the
        // repetition succeeds; the other rows spoil every attempt.
        std::vector<std::string> fault;
        int code;
        const char* message;
        // Repetitions after the first attempt: 3 means four requests in all.
        int retries;
    } cases[] = {
        {{"--fault-no-reply", "1"}, 1, "Ошибка: нет ответа.", 3},
        {{"--fault-bad-crc", "1"}, 1, "Ошибка: потеря данных.", 3},
        {{"--fault-exception", "2:1"}, 1, "Ошибка: терминал отказал: исключение 2, недопустимый адрес данных.", 3},
        {{"--fault-truncate", "@1"}, 0, "Старт прошел успешно", 1},  // one repetition, then success
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fault[0]);
        // A new simulator for each case starts its transaction count afresh, so @1 again means the
        // first request.
        SimProcess sim;
        ASSERT_TRUE(sim.start(c.fault)) << sim.error();
        const RunResult r = cli({"start", "timer", "1", "--log", "--port", q(sim.linkPath())});
        EXPECT_EQ(r.code, c.code) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const int repetitions = countOf(r.err, "Ошибка. Повтор (попытка ");
        if (c.code == 0) {
            EXPECT_GE(repetitions, c.retries) << r.err;  // a busy machine may add one
        } else {
            // A failing command stops at the limit of three, so the count is exact even on a slow
            // machine; a successful one only has a lower bound.
            EXPECT_EQ(repetitions, c.retries) << r.err;
            EXPECT_NE(r.err.find("Ошибка. Повтор (попытка 3)"), std::string::npos);
        }
        // Every repetition sends the request once more, on top of the first attempt.
        EXPECT_EQ(countOf(r.err, ">> "), repetitions + 1);
    }

    // No port at all: the window's message, the reason, exit code 1.
    const RunResult r = cli({"reset", "--port", q(path("no-such-device"))});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find("Can not open port."), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("no-such-device"), std::string::npos) << r.err;
}

// Without the log, the window's message is followed by what the terminal refused with.
TEST_F(CliDevice, ARefusalNamesItsExceptionCode)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fault-exception", "3:1"})) << sim.error();
    const RunResult r = cli({"read", "-o", q(path("refused.vkf")), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Ошибка: потеря данных.\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("терминал отказал: исключение 3, недопустимое значение данных\n"), std::string::npos)
        << r.err;
    // The refusal is repeated by the terminal on each attempt but must be explained to the user
    // just once.
    EXPECT_EQ(countOf(r.err, "исключение 3"), 1) << r.err;
}

// The line's options: an echoing adapter read through with --echo auto, refused with
// --echo off and the cause printed; RTS switching; bad values are usage errors.
TEST_F(CliDevice, LineOptionsAndTheCauseOfAFailure)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--fault-echo", "1"})) << sim.error();
    RunResult r = cli({"read", "-o", q(path("echoed.vkf")), "--fast", "--echo", "auto", "--gap", "2", "--rts", "high",
                       "--rts-delay", "0,1", "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 0) << r.err;
    r = cli({"start", "timer", "1", "--echo", "off", "--repetitions", "1", "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Ошибка: потеря данных.\nramvel_cli: Причина: эхо"), std::string::npos) << r.err;

    for (const QStringList& bad : {QStringList{"--echo", "maybe"}, QStringList{"--rts", "up"},
                                   QStringList{"--rts-delay", "5"}, QStringList{"--rts-delay", "1,2000"},
                                   QStringList{"--gap", "-1"}}) {
        const RunResult e = cli(QStringList{"reset", "--port", q(sim.linkPath())} + bad);
        EXPECT_EQ(e.code, 2) << bad.join(' ').toStdString() << e.err;
    }
}

TEST_F(CliDevice, DefaultsComeFromTheWindowsSettingsFile)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--address", "7", "--commands", sim.path("commands.txt")})) << sim.error();
    const std::string ini = path("ramvel_tools.INI");
    std::ofstream(ini) << "[ComportSettings]\nComport=2\nBaudrate=0x3\nDevice=7\n[PortPaths]\nCOM3="
                       << sim.linkPath() << "\n";
    RunResult r = cli({"stop", "timer", "4", "--settings", q(ini)});
    EXPECT_EQ(r.code, 0) << r.err;
    r = cli({"start", "timer", "4", "--settings", q(ini), "--port", "com3", "--baud", "115200"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(sim.path("commands.txt")), "22 4\n21 4\n");

    // A terminal number that reaches no single terminal is never used: 0 and 256
    // (sent as 0) would broadcast to every terminal on the line.
    for (const char* device : {"0", "256"}) {
        std::ofstream(ini) << "[ComportSettings]\nComport=2\nDevice=" << device << "\n[PortPaths]\nCOM3="
                           << sim.linkPath() << "\n";
        r = cli({"stop", "timer", "4", "--settings", q(ini)});
        EXPECT_EQ(r.code, 2) << device;
        EXPECT_NE(r.err.find(std::string("terminal number ") + device + " is outside 1-255"), std::string::npos)
            << r.err;
    }
    r = cli({"stop", "timer", "5", "--settings", q(ini), "--address", "7"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(sim.path("commands.txt")), "22 4\n21 4\n22 5\n");

    // The file is looked for beside the program, then in the window's own folder.
    EXPECT_EQ(windowSettingsFile(dir.path(), QString()), q(ini));
    EXPECT_EQ(windowSettingsFile(q(path("elsewhere")), dir.path()), q(ini));
    EXPECT_EQ(windowSettingsFile(q(path("elsewhere")), q(path("nowhere"))), QString());
}

// ---- what the terminal holds ----

TEST_F(CliDevice, VerifyTellsWhetherTheTerminalHoldsTheFile)
{
    const ConfigImage onTerminal = patternImage(21);
    const std::string held = saved("held.vkf", onTerminal);
    const std::string other = saved("other.vkf", changedInEveryKind(onTerminal));
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", held, "--save", sim.path("saved.vkf")})) << sim.error();

    RunResult r = cli({"verify", q(held), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 0) << r.err;
    // When the contents match, standard output stays empty and the good news goes to standard
    // error, as with diff.
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("terminal 1 holds " + held + " (" + fingerprintText(onTerminal) + ")"), std::string::npos)
        << r.err;

    // The elements that differ, as diff prints them: "-" the file, "+" the terminal.
    r = cli({"verify", q(other), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    // The file is the first argument and the terminal the second; swapping them would exchange the
    // "-" and "+" sides.
    EXPECT_EQ(r.out, diffText(changedInEveryKind(onTerminal), onTerminal));
    for (const char* element : {"input\t5\tline3\n", "output\t10\tthreshold1\n", "timer\t16\ttime\n",
                                "counter\t3\tvalue\n", "masks\t\tinitialStateMask bits 16-31\n"})
        EXPECT_NE(r.out.find(element), std::string::npos) << element;
    EXPECT_NE(r.err.find("5 elements differ"), std::string::npos) << r.err;

    // A terminal that does not answer: its own exit code, nothing on standard output.
    r = cli({"verify", q(held), "--port", q(sim.linkPath()), "--address", "9"});
    EXPECT_EQ(r.code, 4) << r.err;
    EXPECT_EQ(r.out, "");
    EXPECT_NE(r.err.find("Ошибка: нет ответа."), std::string::npos) << r.err;

    // Nothing was ever written to the terminal.
    EXPECT_FALSE(QFile::exists(q(sim.path("saved.vkf"))));
}

TEST_F(CliDevice, BatchVerifyGivesOneLinePerTerminalAndASummary)
{
    const ConfigImage plant = patternImage(31);
    SimProcess first;
    SimProcess third;
    ASSERT_TRUE(first.start({"--address", "1", "--load", saved("one.vkf", plant)})) << first.error();
    ASSERT_TRUE(third.start({"--address", "3", "--load", saved("three.vkf", changedInEveryKind(plant))}))
        << third.error();
    SharedLine line;
    ASSERT_TRUE(line.open({first.linkPath(), third.linkPath()}));

    const RunResult r = cli({"verify", q(saved("plant.vkf", plant)), "--address", "1-3", "--port", q(line.device())});
    // Terminal 2 is unread and terminal 3 differs; the unread one decides the exit code.
    EXPECT_EQ(r.code, 4) << r.err;
    // Even a terminal that differs shows its fingerprint, so one can tell which program it holds;
    // only the silent one gets "-".
    EXPECT_EQ(r.out, "address\tresult\tfingerprint\n"
                     "1\tidentical\t" + fingerprintText(plant) + "\n"
                     "2\tОшибка: нет ответа.\t-\n"
                     "3\t5 elements differ\t" + fingerprintText(changedInEveryKind(plant)) + "\n"
                     "1 identical, 1 different, 1 not read\n");
}

TEST_F(CliDevice, VerifiedWriteReportsWhatTheTerminalStoredOtherwise)
{
    const ConfigImage old = patternImage(41);
    const std::string oldFile = saved("old.vkf", old);
    const ConfigImage wanted = patternImage(42);
    const std::string file = saved("new.vkf", wanted);
    const std::string backups = path("backups");
    // Transactions 1-41 read the backup; the third block written (44) is stored inverted.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", oldFile, "--save", sim.path("saved.vkf"), "--fault-bad-store", "@44"}))
        << sim.error();

    RunResult r = cli({"write", q(file), "--verify", "--backup", q(backups), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    // One block of 8 registers holds the inverted values (which one moves when a busy machine repeats a request).
    const ConfigImage stored = loaded(sim.path("saved.vkf"));
    int inverted = 0;
    for (int reg = 0; reg < imageRegisterCount; ++reg)
        inverted += stored.reg(reg) == static_cast<uint16_t>(~wanted.reg(reg)) && stored.reg(reg) != wanted.reg(reg);
    EXPECT_EQ(inverted, 8);
    std::string names;
    for (const ElementDifference& d : compareImages(wanted, stored))
        names += (names.empty() ? "" : ", ") +
                 (d.kind == masksKind ? std::string("masks") : kindName(d.kind) + (" " + std::to_string(d.index + 1)));
    ASSERT_FALSE(names.empty());
    EXPECT_NE(r.err.find("verification failed: " + std::to_string(compareImages(wanted, stored).size()) +
                         " element"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(names + "\n"), std::string::npos) << names << "\n" << r.err;
    EXPECT_EQ(r.out, diffText(wanted, stored));
    EXPECT_EQ(r.err.find("Запись прошла успешно"), std::string::npos) << r.err;

    // The backup is the old program byte for byte, named with terminal and fingerprint.
    const QStringList kept = QDir(q(backups)).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_TRUE(kept[0].endsWith(q("-terminal1-" + fingerprintText(old) + ".vkf"))) << kept[0].toStdString();
    const std::string backup = QDir(q(backups)).filePath(kept[0]).toStdString();
    EXPECT_EQ(readFile(backup), readFile(oldFile));

    // The printed command writes it back.
    const std::string hint = "to write the old program back: ramvel_cli write '" + backup + "' --port '" +
                             sim.linkPath() + "' --baud 9600 --address 1";
    EXPECT_NE(r.err.find(hint), std::string::npos) << r.err;
    r = cli({"write", q(backup), "--port", q(sim.linkPath()), "--baud", "9600", "--address", "1"});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(sim.path("saved.vkf")), readFile(oldFile));

    // Now the terminal holds the old file: a checked write of it writes nothing.
    QFile::remove(q(sim.path("saved.vkf")));
    r = cli({"write", q(oldFile), "--backup", q(backups), "--verify", "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_NE(r.err.find("already holds " + oldFile + " (" + fingerprintText(old) + "): nothing written"),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(QFile::exists(q(sim.path("saved.vkf"))));
    EXPECT_EQ(QDir(q(backups)).entryList(QDir::Files).size(), 1);

    // A backup that cannot be kept writes nothing: a file error.
    r = cli({"write", q(file), "--backup", q(oldFile + "/backups"), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("Резервная копия не сохранена"), std::string::npos) << r.err;
    EXPECT_FALSE(QFile::exists(q(sim.path("saved.vkf"))));
}

TEST_F(CliDevice, AFailedWriteSaysHowFarItGotAndHowToRestore)
{
    const std::string oldFile = saved("old.vkf", patternImage(51));
    const std::string backups = path("backups");
    // The backup takes transactions 1-41; block 5 of the write (47) and its three repetitions get no answer.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", oldFile, "--save", sim.path("saved.vkf"), "--fault-no-reply", "@47,48,49,50"}))
        << sim.error();
    RunResult r = cli({"write", q(saved("new.vkf", patternImage(52))), "--backup", q(backups), "--port",
                       q(sim.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("Ошибка: нет ответа."), std::string::npos) << r.err;
    // How far it got (5 unless a busy machine repeated a request): those blocks, and the unanswered one,
    // hold the new program, so the count names both.
    const auto at = r.err.find("ramvel_cli: Записано блоков: ");
    ASSERT_NE(at, std::string::npos) << r.err;
    const int blocks = std::atoi(r.err.c_str() + at + std::string("ramvel_cli: Записано блоков: ").size());
    EXPECT_NE(r.err.find("Записано блоков: " + std::to_string(blocks) + " или " + std::to_string(blocks + 1) +
                         " из 41."),
              std::string::npos)
        << r.err;
    ASSERT_GT(blocks, 0);
    ASSERT_LT(blocks, 41);
    const ConfigImage half = loaded(sim.path("saved.vkf"));
    const ConfigImage oldImage = patternImage(51);
    const ConfigImage newImage = patternImage(52);
    for (int reg = 0; reg < imageRegisterCount; ++reg)
        EXPECT_EQ(half.reg(reg), reg < (blocks + 1) * 8 ? newImage.reg(reg) : oldImage.reg(reg)) << reg;
    const QStringList kept = QDir(q(backups)).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    const std::string backup = QDir(q(backups)).filePath(kept[0]).toStdString();
    EXPECT_NE(r.err.find("ramvel_cli write '" + backup + "' --port '" + sim.linkPath() + "'"), std::string::npos)
        << r.err;

    r = cli({"write", q(backup), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(readFile(sim.path("saved.vkf")), readFile(oldFile));

    // Without a backup the count is there as well, in the log when it is printed.
    SimProcess silent;
    ASSERT_TRUE(silent.start({"--fault-no-reply", "@3,4,5,6"})) << silent.error();
    r = cli({"write", q(oldFile), "--log", "--port", q(silent.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_EQ(countOf(r.err, "Записано блоков: "), 1) << r.err;
}

// The peer dies in the middle of a write (a pseudo-terminal hangs up, a serial device
// server closes the connection): without --log, one message names the port and says
// the line was lost, with how far the write got, within a second; exit code 1.
TEST_F(CliDevice, ALostLineEndsAWriteAtOnceNamingThePort)
{
    for (const bool tcp : {false, true}) {
        SCOPED_TRACE(tcp ? "tcp" : "pty");
        SimProcess sim;
        std::vector<std::string> options = {"--save", sim.path("saved.vkf"), "--baud", "9600", "--pace"};
        if (tcp)
            options.insert(options.begin(), {"--tcp", "0"});
        ASSERT_TRUE(sim.start(options)) << sim.error();
        const std::string port = tcp ? sim.devicePath() : sim.linkPath();
        QProcess process;
        process.start(RAMVEL_CLI_PATH, {"write", q(saved("new.vkf", patternImage(61))), "--port", q(port),
                                        "--baud", "9600"});
        process.closeWriteChannel();
        // Once the terminal has stored the first blocks, it goes away.
        QDeadlineTimer started(20000);
        while (!QFile::exists(q(sim.path("saved.vkf"))) && !started.hasExpired())
            process.waitForFinished(5);
        ASSERT_FALSE(started.hasExpired());
        ASSERT_EQ(::kill(sim.pid(), SIGKILL), 0);
        QElapsedTimer sinceKill;
        sinceKill.start();
        ASSERT_TRUE(process.waitForFinished(5000));
        EXPECT_LT(sinceKill.elapsed(), 1000);
        const std::string err = process.readAllStandardError().toStdString();
        EXPECT_EQ(process.exitCode(), 1) << err;
        EXPECT_EQ(countOf(err, "Ошибка: линия потеряна: порт "), 1) << err;
        // The port as given to --port, not the name it went behind.
        EXPECT_NE(err.find("Ошибка: линия потеряна: порт " + port + " — "), std::string::npos) << err;
        EXPECT_EQ(err.find("COM1 ("), std::string::npos) << err;
        EXPECT_NE(err.find(tcp ? "сервер закрыл соединение" : "другая сторона закрыла линию"), std::string::npos)
            << err;
        EXPECT_EQ(countOf(err, "ramvel_cli: Записано блоков: "), 1) << err;
        EXPECT_EQ(err.find("нет ответа"), std::string::npos) << err;
        EXPECT_EQ(err.find("Cannot write"), std::string::npos) << err;
        sim.stop();
    }
}

// A read whose file cannot be kept is no success: the failure, not "Чтение прошло успешно".
TEST_F(CliDevice, AReadWhoseFileCannotBeSavedReportsNoSuccess)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", saved("terminal.vkf", patternImage(3))})) << sim.error();
    FullDisk disk(path("disk"));
    if (!disk.isTmpfs())
        GTEST_SKIP() << "needs a small tmpfs, which cannot be mounted here";
    disk.fill();
    const RunResult r = cli({"read", "-o", q(path("disk/read.vkf")), "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("cannot write '" + path("disk/read.vkf") + "': No space left on device"), std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("Чтение прошло успешно"), std::string::npos) << r.err;
}

// A backup is on disk before anything is written, or nothing is written.
TEST_F(CliDevice, ABackupThatIsNotOnDiskStopsTheWrite)
{
    const ConfigImage old = patternImage(61);
    const std::string oldFile = saved("old.vkf", old);
    const std::string newFile = saved("new.vkf", patternImage(62));
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--load", oldFile, "--save", sim.path("saved.vkf")})) << sim.error();

    // A full file system: no file, not even an empty one, and nothing sent to be stored.
    {
        FullDisk disk(path("disk"));
        if (!disk.isTmpfs())
            GTEST_SKIP() << "needs a small tmpfs, which cannot be mounted here";
        disk.fill();
        const RunResult r = cli({"write", q(newFile), "--backup", q(path("disk")), "--port", q(sim.linkPath())});
        EXPECT_EQ(r.code, 3) << r.err;
        EXPECT_NE(r.err.find("Резервная копия не сохранена: cannot write "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("No space left on device; nothing written"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("backup of terminal"), std::string::npos) << r.err;
        EXPECT_EQ(QDir(q(path("disk"))).entryList(QDir::Files | QDir::Hidden), QStringList{".filler"});
        EXPECT_FALSE(QFile::exists(q(sim.path("saved.vkf"))));
    }

    // A backup read that fails: it says that nothing was written.
    SimProcess silent;
    ASSERT_TRUE(silent.start({"--load", oldFile, "--save", silent.path("saved.vkf"), "--fault-no-reply", "@3,4,5,6"}))
        << silent.error();
    RunResult r = cli({"write", q(newFile), "--backup", q(path("backups")), "--port", q(silent.linkPath())});
    EXPECT_EQ(r.code, 1) << r.err;
    EXPECT_NE(r.err.find("ramvel_cli: Ошибка: нет ответа.\nramvel_cli: Резервная копия не прочитана: запись не "
                         "выполнялась."),
              std::string::npos)
        << r.err;
    EXPECT_FALSE(QFile::exists(q(silent.path("saved.vkf"))));

    // Without --verify a good write with a backup is a success and verifies nothing.
    r = cli({"write", q(newFile), "--backup", q(path("backups")), "--log", "--port", q(sim.linkPath())});
    EXPECT_EQ(r.code, 0) << r.err;
    EXPECT_EQ(r.err.find("verif"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("Проверка записи"), std::string::npos) << r.err;
    EXPECT_EQ(readFile(sim.path("saved.vkf")), readFile(newFile));
    const QStringList kept = QDir(q(path("backups"))).entryList(QDir::Files);
    ASSERT_EQ(kept.size(), 1);
    EXPECT_EQ(readFile(QDir(q(path("backups"))).filePath(kept[0]).toStdString()), readFile(oldFile));
}

TEST(CliDeviceOptions, AddressListsAndOptionErrors)
{
    struct AddressCase {
        const char* text;
        std::vector<int> addresses;  // empty: refused
    } addressCases[] = {
        {"1", {1}},         {"1-3,7", {1, 2, 3, 7}}, {"255", {255}}, {"3,1-3", {3, 1, 2}},
        {"0", {}},          {"256", {}},             {"3-1", {}},    {"1,,2", {}},
        {"1,", {}},         {"", {}},                {"a", {}},      {"1-", {}},
        {"-1", {}},         {"1-2-3", {}},
    };
    for (const AddressCase& c : addressCases) {
        SCOPED_TRACE(c.text);
        std::vector<int> addresses;
        std::string error;
        EXPECT_EQ(parseAddressList(c.text, addresses, error), !c.addresses.empty()) << error;
        if (!c.addresses.empty()) {
            EXPECT_EQ(addresses, c.addresses);
        }
    }

    const std::vector<std::vector<std::string>> usage = {
        {"start", "valve", "1"},
        {"start", "timer", "17"},
        {"stop", "counter", "0"},
        {"read-selected", "input", "25", "-o", "x.vkf"},
        {"reset", "--baud", "300"},
        {"reset", "--port", "COM10"},
        {"reset", "--address", "1-300"},
        {"read", "-o", "x.vkf", "--address", "1,2"},  // a batch needs {address} in the file name
    };
    for (const auto& args : usage) {
        SCOPED_TRACE(args[0] + " " + args[1]);
        const RunResult r = run(args);
        EXPECT_EQ(r.code, 2) << r.err;
        EXPECT_NE(r.err.find("Usage: ramvel_cli " + args[0]), std::string::npos) << r.err;
    }
    EXPECT_NE(run(usage[3]).err.find("'25' is not an input number: 1 to 24"), std::string::npos);
    EXPECT_NE(run(usage[1]).err.find("'17' is not a timer number: 1 to 16"), std::string::npos);
    // An all-zero configuration is asked about when standard input is a terminal.
    const std::string zero = QDir::temp().filePath("cli_device_test_zero.vkf").toStdString();
    ASSERT_TRUE(saveConfigFile(zero, ConfigImage()));
    for (const auto& [answer, code, expected] : {std::tuple{"n\n", 1, "nothing written"},
                                                 std::tuple{"\n", 1, "nothing written"},
                                                 std::tuple{"д\n", 1, "Can not open port."}}) {
        SCOPED_TRACE(answer);
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in(answer);
        CliStreams io{out, err, in, true, false};
        EXPECT_EQ(runCli({"write", zero, "--port", "/nonexistent/tty"}, io), code);
        EXPECT_EQ(err.str().rfind("Записываемый файл пуст. Хотите продолжить? [y/N] ", 0), 0u) << err.str();
        EXPECT_NE(err.str().find(expected), std::string::npos) << err.str();
    }
    QFile::remove(QString::fromStdString(zero));

    // A settings file given but missing is a file error.
    EXPECT_EQ(run({"reset", "--settings", "/nonexistent/ramvel_tools.INI"}).code, 3);
}

TEST(CliDeviceOptions, ProgressBarAndColoursOnlyOnATerminal)
{
    for (const bool terminal : {false, true}) {
        std::ostringstream out;
        std::ostringstream err;
        std::istringstream in;
        CliStreams io{out, err, in, false, terminal};
        CliHost host(io, true);
        host.showProgress(0);
        host.setProgress(50);
        // The log line arrives while the bar is showing; it must come out whole, with its own
        // newline and not mixed into the bar.
        host.appendLog(">> 01 03 00 04 00 08 05 CD ", LogColour::navy);
        // A value above 100 must be shown as 100%.
        host.setProgress(102);
        host.hideProgress();
        const std::string text = err.str();
        // On a terminal the line is wrapped in the ANSI colour code for navy and a reset;
        // elsewhere it stays plain, so saved logs hold no control codes.
        EXPECT_NE(text.find(terminal ? "\033[34m>> 01 03 00 04 00 08 05 CD \033[0m\n" : ">> 01 03 00 04 00 08 05 CD \n"), std::string::npos);
        // Comparing with the flag checks both directions: the bar must appear on a terminal and be
        // absent elsewhere. Half of its 40 cells are filled at 50%.
        EXPECT_EQ(text.find("\r[####################....................] 50%") != std::string::npos, terminal) << text;
        EXPECT_EQ(text.find("] 100%") != std::string::npos, terminal);
    }
}

}  // namespace
