// ramvel_sim through a pseudo-terminal, with libmodbus's RTU client (or raw
// bytes) as the independent master.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <modbus.h>
#include <poll.h>
#include <sstream>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "files/config_file.h"
#include "modbus/modbus.h"
#include "tests/support/frame_bytes.h"
#include "tests/support/sim_process.h"
#include "tests/support/test_images.h"

namespace {

using Clock = std::chrono::steady_clock;

// libmodbus RTU master on the simulator's link.
class Master {
public:
    // Leaves connected_ false when the context cannot be made or the device cannot be opened, so a
    // test checks connected() instead of catching anything.
    explicit Master(const std::string& device, int slave = 1, int timeoutMs = 1000)
        : ctx_(modbus_new_rtu(device.c_str(), 9600, 'N', 8, 1))
    {
        if (!ctx_)
            return;
        modbus_set_slave(ctx_, slave);
        // libmodbus takes the timeout as seconds and microseconds: 300 ms becomes 0 and 300000,
        // 1000 ms becomes 1 and 0.
        modbus_set_response_timeout(ctx_, static_cast<uint32_t>(timeoutMs / 1000),
            static_cast<uint32_t>(timeoutMs % 1000) * 1000);
        connected_ = modbus_connect(ctx_) == 0;
    }
    ~Master()
    {
        if (ctx_) {
            // modbus_free releases the context without closing the device, so the close has to
            // come first.
            modbus_close(ctx_);
            modbus_free(ctx_);
        }
    }
    bool connected() const { return connected_; }
    modbus_t* operator*() const { return ctx_; }

private:
    modbus_t* ctx_;
    bool connected_ = false;
};

// Reads the 41 blocks of the image, 8 registers each (6 in the last), as the tool does.
bool readAll(modbus_t* ctx, ConfigImage& image)
{
    // 40 blocks of 8 registers and one of 6 make the 326 image registers. terminalAddress shifts
    // them by 4: block 0 is read from holding register 4, block 40 from 324.
    for (int k = 0; k < exchangeBlockCount; ++k) {
        uint16_t words[exchangeBlockSize];
        const int n = blockRegisterCount(k);
        // Anything but the full count ends the read, and image then keeps the blocks that came
        // before the failure.
        if (modbus_read_registers(ctx, terminalAddress(k * exchangeBlockSize), n, words) != n)
            return false;
        for (int j = 0; j < n; ++j)
            image.setReg(k * exchangeBlockSize + j, words[j]);
    }
    return true;
}

bool writeAll(modbus_t* ctx, const ConfigImage& image)
{
    // Blocks go out in rising order, one request each. When one fails, those before it stay
    // written in the simulator, so a false result does not mean an unchanged image.
    for (int k = 0; k < exchangeBlockCount; ++k) {
        uint16_t words[exchangeBlockSize];
        const int n = blockRegisterCount(k);
        for (int j = 0; j < n; ++j)
            words[j] = image.reg(k * exchangeBlockSize + j);
        if (modbus_write_registers(ctx, terminalAddress(k * exchangeBlockSize), n, words) != n)
            return false;
    }
    return true;
}

std::string fileText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

bool exists(const std::string& path)
{
    struct stat st{};
    // lstat looks at the link itself. With stat, a link left behind after its pseudo-terminal is
    // gone would count as absent, and the cleanup checks would pass wrongly.
    return ::lstat(path.c_str(), &st) == 0;
}

// A master that sends raw frames and times what comes back.
class RawMaster {
public:
    // Non-blocking, so a read without data returns at once and the waiting is left to poll in
    // exchange; O_NOCTTY keeps the device from becoming the test's controlling terminal.
    explicit RawMaster(const std::string& device)
        : fd_(::open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK))
    {
        termios t{};
        if (fd_ >= 0 && tcgetattr(fd_, &t) == 0) {
            // In the default line mode the terminal would hold input until a newline and translate
            // or echo some byte values; binary frames need it raw.
            cfmakeraw(&t);
            tcsetattr(fd_, TCSANOW, &t);
        }
    }
    ~RawMaster()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isOpen() const { return fd_ >= 0; }

    struct Reply {
        Bytes bytes;
        // Stays -1 when no byte came.
        double completeMs = -1;  // from the request to the last byte
    };

    // Sends request and collects the reply: until `expected` bytes have come
    // and then 50 ms passed without more, or until maxMs.
    Reply exchange(const Bytes& request, std::size_t expected, int maxMs = 2000)
    {
        Reply reply;
        const auto sent = Clock::now();
        if (::write(fd_, request.data(), request.size()) != static_cast<ssize_t>(request.size()))
            return reply;
        const auto deadline = sent + std::chrono::milliseconds(maxMs);
        // Equal to the deadline until enough bytes are in, so a reply that comes short, or an
        // expected count of 0, uses up the whole maxMs.
        auto quietUntil = deadline;
        while (Clock::now() < std::min(deadline, quietUntil)) {
            const auto end = std::min(deadline, quietUntil);
            // The cast drops the fraction of a millisecond, and the 1 rounds the wait up: with 0.4
            // ms left poll gets 1, not 0, and the loop does not spin.
            const int waitMs = static_cast<int>(
                std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now()).count()) + 1;
            pollfd pfd{fd_, POLLIN, 0};
            if (::poll(&pfd, 1, waitMs) <= 0)
                continue;
            uint8_t buffer[256];
            const ssize_t n = ::read(fd_, buffer, sizeof buffer);
            if (n <= 0)
                continue;
            reply.bytes.insert(reply.bytes.end(), buffer, buffer + n);
            // Taken anew after every read, so for a split reply it ends up as the time of the last
            // piece.
            reply.completeMs = std::chrono::duration<double, std::milli>(Clock::now() - sent).count();
            // The 50 ms after the expected length leave room for bytes that should not be there;
            // each further piece starts them again.
            if (expected > 0 && reply.bytes.size() >= expected)
                quietUntil = Clock::now() + std::chrono::milliseconds(50);
        }
        return reply;
    }

private:
    int fd_;
};

}  // namespace

TEST(SimModbus, LibmodbusReadsWhatWasLoadedAndWritesWhatIsSaved)
{
    SimProcess sim;
    const ConfigImage loaded = randomImage(1);
    ASSERT_TRUE(saveConfigFile(sim.path("in.vkf"), loaded));
    ASSERT_TRUE(sim.start({"--load", sim.path("in.vkf"), "--save", sim.path("out.vkf"), "--commands",
        sim.path("commands.txt"), "--log"}))
        << sim.error();
    // rfind with position 0 tests for a prefix only, without searching the rest of the string.
    EXPECT_EQ(sim.devicePath().rfind("/dev/pts/", 0), 0u) << sim.devicePath();

    {
        // The inner block closes the master's side of the line before the simulator is stopped.
        Master master(sim.linkPath());
        ASSERT_TRUE(master.connected()) << modbus_strerror(errno);

        ConfigImage read;
        ASSERT_TRUE(readAll(*master, read)) << modbus_strerror(errno) << "\n" << sim.log();
        EXPECT_EQ(read, loaded);

        const ConfigImage written = randomImage(2);
        ASSERT_TRUE(writeAll(*master, written)) << modbus_strerror(errno);
        // Saved after every write request: the file is complete by the time the reply is in.
        ConfigImage saved;
        // Read while the simulator is still running, so this checks the save made by the write
        // itself and not one made on exit.
        ASSERT_EQ(loadConfigFile(sim.path("out.vkf"), saved), LoadResult::read);
        EXPECT_EQ(saved, written);
        ConfigImage readBack;
        ASSERT_TRUE(readAll(*master, readBack));
        EXPECT_EQ(readBack, written);

        // Start timer 3, then "Общий СБРОС": both reported as "code N".
        const uint16_t startTimer3 = 0x0215, resetAll = 0x005B;
        // Register 2 takes command words: the low byte is the code, the high byte is N - 1. 0x0215
        // is code 0x15 = 21 with N = 2 + 1 = 3, and 0x005B is code 91 with N = 1.
        ASSERT_EQ(modbus_write_registers(*master, 2, 1, &startTimer3), 1);
        ASSERT_EQ(modbus_write_registers(*master, 2, 1, &resetAll), 1);
        EXPECT_EQ(fileText(sim.path("commands.txt")), "21 3\n91 1\n");
    }

    EXPECT_EQ(sim.stop(), 0) << sim.log();
    EXPECT_FALSE(exists(sim.linkPath()));
    const std::string log = sim.log();
    // The first request of readAll: terminal 1, function 3, start 4, count 8, then the CRC with
    // its low byte first.
    EXPECT_NE(log.find("<< 01 03 00 04 00 08 05 CD (#1 read)"), std::string::npos) << log;
    EXPECT_NE(log.find("command 21 N=3"), std::string::npos);
    EXPECT_NE(log.find("running: timers 3"), std::string::npos);
    ConfigImage saved;
    ASSERT_EQ(loadConfigFile(sim.path("out.vkf"), saved), LoadResult::read);
    // The two commands came after the image was written and must not have changed it, since
    // register 2 lies outside the image.
    EXPECT_EQ(saved, randomImage(2));
}

TEST(SimModbus, RefusalsComeBackAsLibmodbusExceptionsAndOtherAddressesTimeOut)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--address", "5"})) << sim.error();
    Master master(sim.linkPath(), 5);
    ASSERT_TRUE(master.connected());

    uint16_t words[8] = {};
    struct Case {
        const char* name;
        std::function<int()> call;
        int error;
    };
    // Holding register 329 is the last one. Reading 2 from 329 and writing 3 from 328 both reach
    // 330, so a request that starts in range is still refused for its end.
    const Case cases[] = {
        {"read past 329", [&] { return modbus_read_registers(*master, 329, 2, words); }, EMBXILADD},
        {"write past 329", [&] { return modbus_write_registers(*master, 328, 3, words); }, EMBXILADD},
        {"function 6", [&] { return modbus_write_register(*master, 4, 1); }, EMBXILFUN},
        {"function 4", [&] { return modbus_read_input_registers(*master, 4, 1, words); }, EMBXILFUN},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared first, so an error left from an earlier call cannot pass for this one's.
        errno = 0;
        EXPECT_EQ(c.call(), -1);
        EXPECT_EQ(errno, c.error) << modbus_strerror(errno);
    }

    // A count libmodbus would not send: raw request, exception 3 in the reply.
    for (int count : {0, 126}) {
        // 125 is the largest count a Modbus read may ask for, so 0 and 126 lie just outside the
        // range at either end.
        const uint8_t request[] = {5, 3, 0, 4, 0, static_cast<uint8_t>(count)};
        // libmodbus appends the two CRC bytes to the six given, hence 8 sent.
        ASSERT_EQ(modbus_send_raw_request(*master, request, sizeof request), 8);
        uint8_t reply[MODBUS_RTU_MAX_ADU_LENGTH];
        // An exception reply has five bytes: address, function with 0x80 set, code and two of CRC.
        ASSERT_EQ(modbus_receive_confirmation(*master, reply), 5) << count;
        EXPECT_EQ(reply[1], 0x83);
        EXPECT_EQ(reply[2], 3);
    }

    // Address 1 is not ours: silence, and the line still serves address 5 after it.
    modbus_set_slave(*master, 1);
    // 300 ms instead of the default second keeps the wait for silence short; it also holds for the
    // read from address 5 below.
    modbus_set_response_timeout(*master, 0, 300000);
    errno = 0;
    EXPECT_EQ(modbus_read_registers(*master, 4, 8, words), -1);
    EXPECT_EQ(errno, ETIMEDOUT) << modbus_strerror(errno);
    modbus_set_slave(*master, 5);
    EXPECT_EQ(modbus_read_registers(*master, 4, 8, words), 8) << modbus_strerror(errno);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimModbus, EachFaultOptionProducesItsFault)
{
    // Eight registers of an image that was not loaded, so the normal reply is 16 zero bytes
    // between a three-byte head and the CRC, 21 bytes in all.
    const Bytes request = withCrc({1, 3, 0, 4, 0, 8});
    const Bytes normal = withCrc({1, 3, 16, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0});
    struct Case {
        std::vector<std::string> options;
        // Tells exchange when it may stop collecting; 0 stands for a reply that must not come.
        std::size_t expected;  // bytes of the faulty reply
        std::function<void(const RawMaster::Reply&, const std::string& log)> check;
    };
    // "@2" aims a fault at transaction 2, the middle one of the three exchanges below. Where an
    // option has its own value, that goes before the colon: a gap or delay in ms, or the exception
    // code.
    const Case cases[] = {
        {{"--fault-no-reply", "@2"}, 0,
            [&](const auto& r, const auto&) { EXPECT_TRUE(r.bytes.empty()); }},
        {{"--fault-bad-crc", "@2"}, 21,
            [&](const auto& r, const auto&) {
                ASSERT_EQ(r.bytes.size(), 21u);
                EXPECT_TRUE(std::equal(normal.begin(), normal.end() - 2, r.bytes.begin()));
                // The CRC taken over a whole frame with its own CRC bytes is 0 when the frame is
                // intact, so any other result shows the damage.
                EXPECT_NE(crc16(r.bytes.data(), r.bytes.size()), 0);
            }},
        {{"--fault-truncate", "@2"}, 10,
            [&](const auto& r, const auto&) { EXPECT_EQ(r.bytes, Bytes(normal.begin(), normal.begin() + 10)); }},
        {{"--fault-extra-byte", "@2"}, 22,
            [&](const auto& r, const auto&) {
                Bytes expected = normal;
                expected.push_back(0);
                EXPECT_EQ(r.bytes, expected);
            }},
        {{"--fault-split", "40:@2", "--log"}, 21,
            [&](const auto& r, const std::string& log) {
                EXPECT_EQ(r.bytes, normal);
                EXPECT_GE(r.completeMs, 40 + 5);
                // The split comes after 10 of the 21 bytes, so the log has a line of 10 and a line
                // of 11.
                EXPECT_NE(log.find(">> 01 03 10 00 00 00 00 00 00 00 \n>> 00 00 00 00 00 00 00 00 00 E4 59 \n"),
                    std::string::npos)
                    << log;
            }},
        {{"--fault-late", "150:@2"}, 21,
            [&](const auto& r, const auto&) {
                EXPECT_EQ(r.bytes, normal);
                EXPECT_GE(r.completeMs, 150 + 5);
            }},
        {{"--fault-exception", "6:@2"}, 5,
            [&](const auto& r, const auto&) { EXPECT_EQ(r.bytes, withCrc({1, 0x83, 6})); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        SimProcess sim;
        ASSERT_TRUE(sim.start(c.options)) << sim.error();
        RawMaster master(sim.linkPath());
        ASSERT_TRUE(master.isOpen());
        // The good exchanges on both sides show that the fault neither comes early nor spoils the
        // transaction after it.
        EXPECT_EQ(master.exchange(request, normal.size()).bytes, normal);
        // When silence is expected the whole limit is waited out, so it is cut to 400 ms.
        const RawMaster::Reply faulty = master.exchange(request, c.expected, c.expected ? 2000 : 400);
        EXPECT_EQ(master.exchange(request, normal.size()).bytes, normal);
        EXPECT_EQ(sim.stop(), 0);
        // Checked after the stop, so the log holds all that the simulator wrote.
        c.check(faulty, sim.log());
    }
}

TEST(SimModbus, ProbableFaultsRepeatWithTheSameSeed)
{
    // Turns one run into a string with a character per request, so that two runs can be compared
    // as a whole.
    const auto pattern = [](const std::string& seed) {
        SimProcess sim;
        if (!sim.start({"--fault-bad-crc", "0.3", "--fault-no-reply", "0.15", "--seed", seed}))
            return std::string("not started: ") + sim.error();
        // Each lost reply costs a full timeout, so it is kept at 300 ms.
        Master master(sim.linkPath(), 1, 300);
        std::string outcome;
        uint16_t words[8];
        for (int n = 0; n < 24; ++n) {
            errno = 0;
            const int r = modbus_read_registers(*master, 4, 8, words);
            // '.' is a good read, 'c' a CRC error and 't' a timeout. '?' takes any other outcome
            // and must not occur.
            outcome += r == 8 ? '.' : errno == EMBBADCRC ? 'c' : errno == ETIMEDOUT ? 't' : '?';
        }
        sim.stop();
        return outcome;
    };
    const std::string first = pattern("42");
    EXPECT_EQ(pattern("42"), first);
    EXPECT_NE(pattern("43"), first);
    // Both faults and a good read have to occur, or equal strings would prove little about the
    // seed.
    EXPECT_NE(first.find('c'), std::string::npos) << first;
    EXPECT_NE(first.find('t'), std::string::npos) << first;
    EXPECT_NE(first.find('.'), std::string::npos) << first;
    EXPECT_EQ(first.find('?'), std::string::npos) << first;
}

TEST(SimModbus, PacedFullReadTakesAtLeastItsWireTime)
{
    SimProcess sim;
    ASSERT_TRUE(sim.start({"--pace", "--baud", "9600", "--turnaround", "5"})) << sim.error();
    Master master(sim.linkPath());
    ASSERT_TRUE(master.connected());
    ConfigImage image;
    const auto started = Clock::now();
    ASSERT_TRUE(readAll(*master, image)) << modbus_strerror(errno);
    const double elapsedMs = std::chrono::duration<double, std::milli>(Clock::now() - started).count();

    // A request and its reply per block; 10 bits a byte.
    int bytes = 0;
    for (int k = 0; k < exchangeBlockCount; ++k)
        bytes += fixedRequestLength + readReplyLength(blockRegisterCount(k));
    // Requests are 41 * 8 = 328 bytes and replies 40 * 21 + 17 = 857. The 1185 bytes take 1234 ms
    // at 9600 baud, and 41 turnarounds of 5 ms bring the sum to about 1439 ms.
    const double wireMs = bytes * 10 * 1000.0 / 9600 + exchangeBlockCount * 5;
    // A lower bound only: scheduling can add to the time, but nothing may come faster than the
    // wire.
    EXPECT_GE(elapsedMs, wireMs);
    std::printf("paced full read at 9600 baud: %.0f ms (wire time and turnaround %.0f ms)\n", elapsedMs, wireMs);
    EXPECT_EQ(sim.stop(), 0);
}

TEST(SimModbus, CommandLineFailuresAndStopSignals)
{
    struct Case {
        std::vector<std::string> options;
        int exitCode;
        const char* message;
    };
    // Exit code 2 is for a command line that cannot be accepted, 1 for a valid one whose device,
    // link or file fails when it is used.
    const Case cases[] = {
        {{"--bogus"}, 2, "Usage: ramvel_sim"},
        {{"--address", "0"}, 2, "bad value for --address"},
        {{"--address", "5x"}, 2, "bad value for --address"},
        {{"--baud", "1234"}, 2, "bad value for --baud"},
        {{"--fault-late", "x:@1"}, 2, "bad value for --fault-late"},
        {{"--fault-no-reply", "1.5"}, 2, "bad value for --fault-no-reply"},
        {{"--fault-bad-crc", "@0"}, 2, "bad value for --fault-bad-crc"},
        {{"--turnaround"}, 2, "needs a value"},
        {{"--pty", "a", "--port", "b"}, 2, "exactly one of"},
        {{"--port", "/nonexistent/ttyUSB9"}, 1, "cannot open /nonexistent/ttyUSB9"},
        {{"--port", "/dev/null"}, 1, "/dev/null is not a serial device"},
        {{"--pty", "/nonexistent/link"}, 1, "cannot create the link /nonexistent/link"},
        {{"--load", "/nonexistent/x.vkf"}, 1, "cannot read /nonexistent/x.vkf"},
        {{"--tcp", "70000"}, 2, "bad value for --tcp"},
        {{"--tcp", "0", "--port", "/dev/ttyS0"}, 2, "exactly one of"},
        {{"--address", "3", "--and", "--log"}, 2, "--log belongs before the first --and"},
        {{"--address", "3", "--and", "--address", "3"}, 2, "two terminals with the number 3"},
        {{"--and", "--baud", "300"}, 2, "bad value for --baud"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options.front());
        SimProcess sim;
        // The simulator ends by itself in these cases, and stop then gives the exit code it ended
        // with.
        EXPECT_FALSE(sim.start(c.options));
        EXPECT_EQ(sim.stop(), c.exitCode);
        EXPECT_NE(sim.log().find(c.message), std::string::npos) << sim.log();
    }

    for (int signal : {SIGINT, SIGTERM}) {
        SimProcess sim;
        ASSERT_TRUE(sim.start({"--save", sim.path("out.vkf")})) << sim.error();
        EXPECT_TRUE(exists(sim.linkPath()));
        ::kill(sim.pid(), signal);
        EXPECT_EQ(sim.stop(), 0) << signal;
        EXPECT_FALSE(exists(sim.linkPath())) << signal;
        // No write request was sent, yet the save file is there in full size.
        EXPECT_EQ(fileText(sim.path("out.vkf")).size(), static_cast<std::size_t>(configFileSize));
    }
}

namespace {

// A connection to 127.0.0.1:port; -1 when refused.
int connectLocal(int port)
{
    // Close-on-exec keeps a simulator started later from inheriting the socket and holding the
    // connection open.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(port));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// Reads until `length` bytes came or timeoutMs passed.
std::vector<uint8_t> readBytes(int fd, std::size_t length, int timeoutMs)
{
    // TCP may hand over a reply in pieces, so reading goes on until the length is reached. A
    // timeout, an error or a closed connection returns the bytes so far, and the comparison in the
    // test then fails.
    std::vector<uint8_t> bytes;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (bytes.size() < length) {
        // Worked out anew on each pass, so timeoutMs limits the whole call and not each piece.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        pollfd pfd{fd, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&pfd, 1, static_cast<int>(left.count())) <= 0)
            break;
        uint8_t buffer[64];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        bytes.insert(bytes.end(), buffer, buffer + n);
    }
    return bytes;
}

}  // namespace

// A serial device server: RTU frames over TCP on 127.0.0.1, one client after another.
TEST(SimModbus, ServesRtuFramesOverTcpOneConnectionAfterAnother)
{
    SimProcess sim;
    ConfigImage image;
    image.setReg(0, 0xBEEF);
    ASSERT_TRUE(saveConfigFile(sim.path("t.vkf"), image));
    // Port 0 lets the system choose a free port; the one it chose is read back from the device
    // path below.
    ASSERT_TRUE(sim.start({"--tcp", "0", "--address", "9", "--load", sim.path("t.vkf")})) << sim.error();
    const std::string prefix = "tcp://127.0.0.1:";
    ASSERT_EQ(sim.devicePath().rfind(prefix, 0), 0u) << sim.devicePath();
    const int port = std::stoi(sim.devicePath().substr(prefix.size()));

    const std::vector<uint8_t> request = readRequestFrame(9, 4, 1);
    // The second round shows that the server accepts a new client once the first has closed its
    // connection.
    for (int round = 0; round < 2; ++round) {
        const int fd = connectLocal(port);
        ASSERT_GE(fd, 0) << round;
        ASSERT_EQ(::write(fd, request.data(), request.size()), static_cast<ssize_t>(request.size()));
        std::vector<uint8_t> expected{9, 3, 2, 0xBE, 0xEF};
        appendCrc(expected);
        EXPECT_EQ(readBytes(fd, expected.size(), 5000), expected) << round;
        ::close(fd);
    }
    EXPECT_EQ(sim.stop(), 0);
    EXPECT_LT(connectLocal(port), 0);  // gone with the simulator
}
