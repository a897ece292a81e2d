// ramvel_cli ports and scan, and --port tcp://: the port list from a faked
// enumeration, scans over a line of simulated terminals, a serial device server.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QRegularExpression>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>

#include "cli/find_commands.h"
#include "files/config_file.h"
#include "link/port_list.h"
#include "tests/cli_run.h"
#include "tests/support/sim_process.h"

namespace {

// Drives ramvel_cli commands through run() and checks their exit codes, standard output and
// standard error against exact text or parsed JSON. The port list comes from FakeEnumeration,
// which replaces the port enumerator for its own lifetime and so has to outlive the commands that
// list ports. Tests that need a terminal start a SimProcess first, then pass its linkPath() or
// devicePath() as --port. Scan, read and diagnose results are compared with register images and
// terminal numbers chosen beforehand, so the simulator's arguments and the expected text must
// change together. Commands that may touch a port also get a settings file from settingsArg.
struct FakeEnumeration {
    QList<SystemPort> ports;
    // The lambda holds this and reads ports at each call, so a test can change the list between
    // two runs. A copy of the object would break this: the enumerator would still read the first
    // object, and the copy's destructor would remove it.
    FakeEnumeration() { setPortEnumerator([this] { return ports; }); }
    // Without this reset the enumerator would keep a pointer to a destroyed object, and a later
    // port listing in the same process would read it.
    ~FakeEnumeration() { setPortEnumerator({}); }
};

// Returns the path as an argument for --settings. The folder belongs to the caller's
// QTemporaryDir, which has to live until the last command that uses the path.
std::string settingsArg(const QTemporaryDir& dir)
{
    // An empty settings file: nothing of the machine's own settings leaks in.
    const QString path = dir.filePath(QStringLiteral("t.INI"));
    QFile f(path);
    // Opening for writing creates the file with no contents; it is closed when f goes out of
    // scope. EXPECT is used because ASSERT needs a function that returns void.
    EXPECT_TRUE(f.open(QIODevice::WriteOnly));
    return path.toStdString();
}

}  // namespace

// One port has all its fields set and the other only a name and a device, so both the filled and
// the missing form of each column are checked.
TEST(CliPorts, OnePortPerLineAndJson)
{
    FakeEnumeration fake;
    SystemPort usb;
    usb.name = QStringLiteral("ttyUSB0");
    usb.device = QStringLiteral("/dev/ttyUSB0");
    usb.description = QStringLiteral("CP2102 USB to UART");
    usb.manufacturer = QStringLiteral("Silicon Labs");
    usb.serialNumber = QStringLiteral("0001");
    usb.vendorId = 0x10c4;
    usb.productId = 0xea60;
    usb.stableDevice = QStringLiteral("/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0");
    usb.latencyMs = 16;
    SystemPort plain;
    plain.name = QStringLiteral("ttyS0");
    plain.device = QStringLiteral("/dev/ttyS0");
    fake.ports = {plain, usb};

    RunResult r = run({"ports"});
    ASSERT_EQ(r.code, 0) << r.err;
    // Five columns separated by tabs, with "-" for each missing one. The second column holds
    // stableDevice when there is one and device otherwise. The third joins description,
    // manufacturer and serial number with commas, and the ids are in hexadecimal.
    EXPECT_EQ(r.out, "ttyS0\t/dev/ttyS0\t-\t-\t-\n"
                     "ttyUSB0\t/dev/serial/by-id/usb-Silicon_Labs_CP2102-if00-port0\t"
                     "CP2102 USB to UART, Silicon Labs, 0001\t10c4:ea60\t16 ms\n");

    r = run({"ports", "--json"});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonArray list = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).array();
    ASSERT_EQ(list.size(), 2);
    // An unset id is null in JSON, not 0, so a reader can tell a port without USB ids from one
    // that has them.
    EXPECT_TRUE(list[0].toObject()[QStringLiteral("vendorId")].isNull());
    const QJsonObject o = list[1].toObject();
    // Unlike the text form, JSON keeps both paths: device stays /dev/ttyUSB0 beside the by-id path
    // in stableDevice.
    EXPECT_EQ(o[QStringLiteral("device")].toString(), usb.device);
    EXPECT_EQ(o[QStringLiteral("stableDevice")].toString(), usb.stableDevice);
    EXPECT_EQ(o[QStringLiteral("vendorId")].toInt(), 0x10c4);
    EXPECT_EQ(o[QStringLiteral("productId")].toInt(), 0xea60);
    EXPECT_EQ(o[QStringLiteral("manufacturer")].toString(), usb.manufacturer);
    EXPECT_EQ(o[QStringLiteral("latencyMs")].toInt(), 16);
    EXPECT_TRUE(list[0].toObject()[QStringLiteral("latencyMs")].isNull());

    // The same fake now reports nothing. An empty list is a success with no output at all, unlike
    // a scan without hits, which ends with code 1.
    fake.ports.clear();
    r = run({"ports"});
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(r.out, "");
}

TEST(CliScan, FindsTheTerminalsOnALine)
{
    SimProcess sim;
    ConfigImage image;
    // One recognizable value in register 0: the scan answers must begin with 1234 and go on with
    // seven zeros.
    image.setReg(0, 0x1234);
    const std::string file = sim.path("t.vkf");
    ASSERT_TRUE(saveConfigFile(file, image));
    // Three terminals share the line, separated by --and: 2 and 9 at 19200, and 4 at 9600. Number
    // 9 replies with exception 4 instead of data.
    ASSERT_TRUE(sim.start({"--load", file, "--match-speed", "--address", "2", "--baud", "19200", "--and", "--address",
                           "9", "--baud", "19200", "--fault-exception", "4:1", "--and", "--address", "4", "--baud",
                           "9600"}))
        << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);

    // A generous wait: the simulators share a busy test machine.
    RunResult r = run({"scan", "--port", sim.linkPath(), "--baud", "9600,19200", "--address", "1-10", "--wait", "150",
                       "--settings", settings});
    ASSERT_EQ(r.code, 0) << r.err;
    // Hits are grouped by speed, then ordered by number. An exception is listed as a hit too,
    // since something at that number did reply.
    EXPECT_EQ(r.out, "speed\tnumber\tanswer\n"
                     "9600\t4\t1234 0000 0000 0000 0000 0000 0000 0000\n"
                     "19200\t2\t1234 0000 0000 0000 0000 0000 0000 0000\n"
                     "19200\t9\texception 4\n");

    // Nobody at these numbers.
    r = run({"scan", "--port", sim.linkPath(), "--baud", "4800", "--address", "2-3", "--settings", settings});
    // Finding nobody is code 1. The header still goes to standard output and the explanation to
    // standard error, so a script reading the table gets a valid empty one.
    EXPECT_EQ(r.code, 1);
    EXPECT_EQ(r.out, "speed\tnumber\tanswer\n");
    EXPECT_NE(r.err.find("no terminal answered"), std::string::npos) << r.err;

    // The log shows each probe.
    r = run({"scan", "--port", sim.linkPath(), "--baud", "9600", "--address", "4", "--wait", "150", "--log",
             "--settings", settings});
    EXPECT_EQ(r.code, 0) << r.err;
    // The probe asks terminal 4 with function 3 for 8 registers from address 4. The reply carries
    // 0x10 = 16 bytes, two for each register, and starts with 12 34, so register 0 of the image
    // lies at device address 4.
    EXPECT_NE(r.err.find(">> 04 03 00 04 00 08 "), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("<< 04 03 10 12 34 "), std::string::npos) << r.err;
}

TEST(CliScan, OptionErrorsAndPortFailures)
{
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;
    };
    // Code 2 stands for arguments that are refused, code 1 for a port that cannot be opened. The
    // range 0-5 is refused as a whole because of its lower end, although 1 to 5 are usable
    // numbers. The ttyUSB8 case also requires the device name, as typed, right after the program's
    // prefix.
    const Case cases[] = {
        {"speed outside the table", {"scan", "--baud", "300"}, 2, "is not a list of speeds"},
        {"list ending in a comma", {"scan", "--baud", "9600,"}, 2, "is not a list of speeds"},
        {"number 0", {"scan", "--address", "0-5"}, 2, "is not a terminal number"},
        {"wait of nothing", {"scan", "--wait", "0"}, 2, "is not a wait"},
        {"malformed network port", {"scan", "--port", "tcp://host"}, 2, "is not a network port"},
        {"device that does not exist", {"scan", "--port", "/nonexistent/ttyUSB7", "--baud", "9600"}, 1,
         "/nonexistent/ttyUSB7"},
        {"the device named as given", {"scan", "--port", "/nonexistent/ttyUSB8", "--baud", "9600"}, 1,
         "ramvel_cli: /nonexistent/ttyUSB8: "},
        {"option of another command", {"scan", "-o", "x.vkf"}, 2, "does not apply"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // Added to every case, so that a failure comes from the option under test and not from the
        // settings of the machine.
        args.insert(args.end(), {"--settings", settings});
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << c.name << ": " << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << c.name << ": " << r.err;
    }
}

TEST(CliNetworkPort, ReadAndWriteThroughASerialDeviceServer)
{
    SimProcess sim;
    // Register r holds r * 7 + 1, so neighbours differ and a shifted or swapped block shows up
    // when the whole image is compared.
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(r * 7 + 1));
    const std::string file = sim.path("t.vkf");
    const std::string saved = sim.path("saved.vkf");
    ASSERT_TRUE(saveConfigFile(file, image));
    ASSERT_TRUE(sim.start({"--tcp", "0", "--load", file, "--save", saved, "--address", "6"})) << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    const std::string out = dir.filePath(QStringLiteral("read.vkf")).toStdString();

    RunResult r = run({"read", "-o", out, "--port", sim.devicePath(), "--address", "6", "--settings", settings});
    ASSERT_EQ(r.code, 0) << r.err;
    ConfigImage read;
    ASSERT_EQ(loadConfigFile(out, read), LoadResult::read);
    EXPECT_EQ(read, image);

    r = run({"scan", "--port", sim.devicePath(), "--baud", "9600", "--address", "5-7", "--wait", "150", "--settings",
             settings});
    EXPECT_EQ(r.code, 0) << r.err;
    // The first eight values of r * 7 + 1 in hexadecimal: 1, 8, 15 = 000F, 22 = 0016, up to 7 * 7
    // + 1 = 50 = 0032. Numbers 5 and 7 are probed as well but leave no line.
    EXPECT_EQ(r.out, "speed\tnumber\tanswer\n9600\t6\t0001 0008 000F 0016 001D 0024 002B 0032\n");
    // The simulator has to stop here: the next read uses the same address and expects nobody
    // behind it.
    EXPECT_EQ(sim.stop(), 0);

    // The server is gone: the port cannot be opened, with the system's reason.
    r = run({"read", "-o", out, "--port", sim.devicePath(), "--address", "6", "--settings", settings});
    EXPECT_EQ(r.code, 1);
    EXPECT_NE(r.err.find(sim.devicePath()), std::string::npos) << r.err;
}

// diagnose: the set speed and number first, then the other speeds, then a few
// numbers; a line that answers ends it at once.
TEST(CliDiagnose, NamesWhereTheTerminalAnswersOrWhy)
{
    // Terminal 3 works at 19200. Terminal 6 works at 9600 and replies with exception 2, which
    // gives the refusal case.
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--match-speed", "--address", "3", "--baud", "19200", "--and", "--address", "6",
                           "--baud", "9600", "--fault-exception", "2:1"}))
        << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    struct Case {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* verdict;  // the last line
        // The number of probes made, which is the number of lines between the header and the
        // verdict. It pins the search order: a probe added or moved ahead of the answering one
        // changes it.
        int tries;
    };
    // Only an answer at the set speed and number gives code 0. A terminal found elsewhere gives 1,
    // and so does a refusal at the right place, which ends the search after one probe.
    const Case cases[] = {
        {"answers as set", {"--baud", "19200", "--address", "3"}, 0, "Терминал 3 отвечает на скорости 19200\n", 1},
        {"another speed", {"--baud", "9600", "--address", "3"}, 1,
         "Терминал 3 отвечает на скорости 19200, а в настройках 9600 — выберите скорость 19200\n", 3},
        {"another number", {"--baud", "19200", "--address", "5"}, 1,
         "На скорости 19200 отвечает терминал 3, а в настройках номер 5 — проверьте номер терминала\n", 9},
        {"a refusal ends it", {"--baud", "9600", "--address", "6"}, 1,
         "Причина: терминал отказал: исключение 2, недопустимый адрес данных\n", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> args = {"diagnose", "--port", sim.linkPath(), "--settings", settings};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const RunResult r = run(args);
        EXPECT_EQ(r.code, c.code) << r.err;
        // Guards the substr below: the sizes are unsigned, so an output shorter than the verdict
        // would make the position wrap round and substr throw. Both sizes count UTF-8 bytes, so
        // the Cyrillic text compares correctly.
        ASSERT_GE(r.out.size(), std::string(c.verdict).size()) << r.out;
        EXPECT_EQ(r.out.substr(r.out.size() - std::string(c.verdict).size()), c.verdict) << r.out;
        // rfind with position 0 can match only at the start, so this checks the header as a
        // prefix.
        EXPECT_EQ(r.out.rfind("speed\tnumber\tresult\n", 0), 0u);
        const auto lines = std::count(r.out.begin(), r.out.end(), '\n');
        // The two extra lines are the header and the verdict: 3 tries give 5 lines.
        EXPECT_EQ(lines, c.tries + 2) << r.out;
    }

    // The "another speed" case again, as JSON. answered is false because the set speed got no
    // reply, while baud and address say where the terminal was found.
    const RunResult r = run({"diagnose", "--port", sim.linkPath(), "--settings", settings, "--baud", "9600",
                             "--address", "3", "--json"});
    const QJsonObject o = QJsonDocument::fromJson(QByteArray::fromStdString(r.out)).object();
    EXPECT_FALSE(o[QStringLiteral("answered")].toBool());
    EXPECT_EQ(o[QStringLiteral("baud")].toInt(), 19200);
    EXPECT_EQ(o[QStringLiteral("address")].toInt(), 3);
    EXPECT_EQ(o[QStringLiteral("tries")].toArray().size(), 3);
    EXPECT_TRUE(o[QStringLiteral("verdict")].toString().contains(QStringLiteral("выберите скорость 19200")));
}

// A port that does not open ends the probe at once: the verdict is the port's reason.
// The executable, so that a probe that never ends fails the test instead of hanging it.
TEST(CliDiagnose, APortThatDoesNotOpenEndsIt)
{
    QTemporaryDir dir;
    QProcess process;
    process.start(QStringLiteral(RAMVEL_CLI_PATH),
                  {QStringLiteral("diagnose"), QStringLiteral("--port"), QStringLiteral("/nonexistent/ttyNOPE"),
                   QStringLiteral("--settings"), QString::fromStdString(settingsArg(dir))});
    // Closes the child's standard input, so a read from it would end at once instead of waiting.
    process.closeWriteChannel();
    const bool ended = process.waitForFinished(20000);
    // Killed before the assertion, which leaves the test at once when it fails.
    if (!ended)
        process.kill();
    ASSERT_TRUE(ended) << "diagnose did not end";
    EXPECT_EQ(process.exitCode(), 1);
    const std::string out = process.readAllStandardOutput().toStdString();
    // The header appears even though nothing could be probed, and the port's name is looked for on
    // standard output, where the verdict goes.
    EXPECT_EQ(out.rfind("speed\tnumber\tresult\n", 0), 0u) << out;
    EXPECT_NE(out.find("/nonexistent/ttyNOPE"), std::string::npos) << out;
}

// Through a Modbus TCP gateway: the unit ids at the gateway's one speed, as a JSON list;
// the gateway's "no answer" (exception 11) for the numbers it has no terminal for is no
// terminal. --capture keeps every frame of the scan, as JSON lines.
TEST(CliNetworkPort, ScanThroughAGatewayAsJsonWithACapture)
{
    SimProcess sim;
    ConfigImage image;
    image.setReg(1, 0x00A5);
    const std::string file = sim.path("t.vkf");
    ASSERT_TRUE(saveConfigFile(file, image));
    // Only 3 and 5 exist behind the gateway, and 5 refuses with exception 2. Of the six numbers
    // scanned, 1, 2, 4 and 6 must therefore leave no entry.
    ASSERT_TRUE(sim.start({"--modbus-tcp", "0", "--load", file, "--address", "3", "--and", "--address", "5",
                           "--fault-exception", "2:1"}))
        << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    const std::string capture = dir.filePath(QStringLiteral("scan.jsonl")).toStdString();

    RunResult r = run({"scan", "--port", sim.devicePath(), "--address", "1-6", "--wait", "150", "--json", "--capture",
                       capture, "--settings", settings});
    ASSERT_EQ(r.code, 0) << r.err;
    const QJsonDocument json = QJsonDocument::fromJson(QByteArray::fromStdString(r.out));
    ASSERT_TRUE(json.isArray()) << r.out;
    const QJsonArray hits = json.array();
    ASSERT_EQ(hits.size(), 2) << r.out;
    // The speed itself is not checked, because no --baud is given; it is kept only to require the
    // same value in the second hit.
    const int baud = hits[0][QStringLiteral("baud")].toInt();
    EXPECT_EQ(hits[0][QStringLiteral("address")].toInt(), 3);
    // The value is second in the list because it was set in register 1. A hit has either registers
    // or an exception, and the other one is null.
    EXPECT_EQ(hits[0][QStringLiteral("registers")].toArray(),
              (QJsonArray{0, 0xA5, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(hits[0][QStringLiteral("exception")].isNull());
    EXPECT_EQ(hits[1][QStringLiteral("address")].toInt(), 5);
    EXPECT_EQ(hits[1][QStringLiteral("baud")].toInt(), baud) << "one speed";
    EXPECT_TRUE(hits[1][QStringLiteral("registers")].isNull());
    EXPECT_EQ(hits[1][QStringLiteral("exception")].toInt(), 2);

    // One probe per number, each answered: by a terminal or by the gateway.
    const QStringList frames = QString::fromStdString(readFile(capture)).split(u'\n', Qt::SkipEmptyParts);
    // 6 numbers with a request and a reply each make 12 lines. Repeating the scan at a second
    // speed would double that.
    ASSERT_EQ(frames.size(), 12) << readFile(capture);
    for (qsizetype i = 0; i < frames.size(); ++i) {
        const QJsonObject frame = QJsonDocument::fromJson(frames[i].toUtf8()).object();
        // Even lines are requests and odd lines replies, so each probe waits for its reply before
        // the next is sent.
        EXPECT_EQ(frame[QStringLiteral("direction")].toString(),
                  i % 2 == 0 ? QStringLiteral("sent") : QStringLiteral("received")) << i;
        EXPECT_EQ(frame[QStringLiteral("encapsulation")].toString(), QStringLiteral("modbus-tcp"));
    }
}

// A late reply through a gateway is dropped by its transaction id, and the log says so.
TEST(CliNetworkPort, ReadThroughAGatewayLogsALateReplyDropped)
{
    SimProcess sim;
    // The reply to one request is held back. The read must still end with code 0, so the command
    // has to recover from it by itself.
    ASSERT_TRUE(sim.start({"--modbus-tcp", "0", "--fault-late", "1500:@3"})) << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    const std::string out = dir.filePath(QStringLiteral("read.vkf")).toStdString();
    const RunResult r = run({"read", "-o", out, "--port", sim.devicePath(), "--log", "--settings", settings});
    ASSERT_EQ(r.code, 0) << r.err;
    // The late reply may arrive while another request is waiting ("вместо" and its number) or
    // while none is ("без запроса"). Timing decides which, so both are accepted, but the dropped
    // transaction must be 3. The line breaks at both ends make the pattern match a whole log line.
    EXPECT_TRUE(QString::fromStdString(r.err).contains(
        QRegularExpression(QStringLiteral("\\nОтвет на транзакцию 3 (вместо \\d+|без запроса) отброшен\\n"))))
        << r.err;
}

// Every device command of ramvel_cli through a Modbus TCP gateway, each leaving a capture
// that holds its frames.
TEST(CliNetworkPort, EveryDeviceCommandThroughAGateway)
{
    SimProcess sim;
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(r * 3 + 2));
    const std::string file = sim.path("t.vkf");
    ASSERT_TRUE(saveConfigFile(file, image));
    const std::string commands = sim.path("commands");
    // The simulator does not get the image with --load: the write command below has to bring it
    // there. The commands file records what the terminal was told to do.
    ASSERT_TRUE(sim.start({"--modbus-tcp", "0", "--address", "8", "--commands", commands})) << sim.error();
    QTemporaryDir dir;
    const std::string settings = settingsArg(dir);
    const std::vector<std::string> port = {"--port", sim.devicePath(), "--address", "8", "--settings", settings};
    // Takes the arguments by value and appends to its own copy, so the table of cases stays
    // unchanged. It is used again after the loop for the refused capture.
    const auto withPort = [&](std::vector<std::string> args, const std::string& capture) {
        args.insert(args.end(), port.begin(), port.end());
        args.insert(args.end(), {"--capture", capture});
        return args;
    };
    const struct {
        std::vector<std::string> command;
        int requests;  // frames sent, in the capture
    } cases[] = {
        {{"write", file}, exchangeBlockCount},
        {{"verify", file}, exchangeBlockCount},
        {{"read", "-o", dir.filePath(QStringLiteral("read.vkf")).toStdString()}, exchangeBlockCount},
        {{"start", "timer", "2"}, 1},
        {{"stop", "output", "3"}, 1},
        {{"reset"}, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.command.front());
        // Every case uses the same path, so the counts below hold only if each run replaces the
        // capture instead of adding to it.
        const std::string capture = dir.filePath(QStringLiteral("capture.jsonl")).toStdString();
        const RunResult r = run(withPort(c.command, capture));
        EXPECT_EQ(r.code, 0) << r.err;
        const std::string frames = readFile(capture);
        // One line for each request and one for each reply; a repeated request would break the
        // count.
        EXPECT_EQ(std::count(frames.begin(), frames.end(), '\n'), 2 * c.requests) << frames;
        std::size_t sent = 0;
        // Searching on from at + 1 moves past the match just counted; without that the loop would
        // find the same one for ever.
        for (std::size_t at = frames.find("\"sent\""); at != std::string::npos; at = frames.find("\"sent\"", at + 1))
            ++sent;
        EXPECT_EQ(sent, static_cast<std::size_t>(c.requests));
    }
    // read.vkf comes from the third case, so this compares the image after a full round trip:
    // written through the gateway and read back.
    ConfigImage read;
    ASSERT_EQ(loadConfigFile(dir.filePath(QStringLiteral("read.vkf")).toStdString(), read), LoadResult::read);
    EXPECT_EQ(read, image);
    // One line each for start, stop and reset, in the order of the cases. The transfers add none.
    EXPECT_EQ(readFile(commands), "21 2\n12 3\n91 1\n");

    // A capture that cannot be written is refused before anything is sent.
    const RunResult r = run(withPort({"reset"}, dir.filePath(QStringLiteral("no-such/c.pcapng")).toStdString()));
    EXPECT_EQ(r.code, 3) << r.err;
    EXPECT_NE(r.err.find("cannot write the capture"), std::string::npos) << r.err;
    // Still the same three lines: a reset that had reached the terminal would have added a second
    // "91 1".
    EXPECT_EQ(readFile(commands), "21 2\n12 3\n91 1\n");
}
