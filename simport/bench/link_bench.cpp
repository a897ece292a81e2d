// Figures for the device link, printed, not judged: Read all and Write all
// against the paced simulator at 9600 and 115200 baud (over a pseudo-terminal
// with ramvel_sim when it is found, and in-process): wall time, the wire-time
// floor and their ratio, for the standard pacing, fast exchange, fast exchange
// with the largest blocks and a libmodbus loop over the same blocks; what
// confirming repeated replies costs on an all-zero program; then eight
// terminals read one after the other and on eight lines at once. The log
// window's figures are ui/bench/log_bench's.
//
// First, side by side over one pseudo-terminal: fast Write all and Read all against a
// libmodbus loop over the same blocks, median of five runs each, their ratio and the
// arithmetic of wire time, turnaround and inter-frame gap behind it.
//
// Usage: link_bench [--sim PATH] [--no-pty] [--side-by-side] [--batch] [--latency] [--runs N]
// (--batch: only the eight terminals; --latency: only the USB adapter's latency timer)
#include "link/exchange_engine.h"
#include "modbus/line_timing.h"
#include "simport/sim_transport.h"
#include "model/config_image.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>

#ifdef HAVE_LIBMODBUS
#include <modbus.h>
#endif

#ifndef RAMVEL_SIM_PATH
#define RAMVEL_SIM_PATH ""
#endif

namespace {

constexpr int simTurnaroundMs = 5;  // ramvel_sim's default pause before a reply

// One terminal's image and settings, and the bytes and tries its runs' log lines show.
class BenchHost {
public:
    ConfigImage image;
    ComportSettings settings;
    long requestBytes = 0, replyBytes = 0, transactions = 0, retries = 0;

    void follow(ExchangeEngine& engine)
    {
        QObject::connect(&engine, &ExchangeEngine::logLine, &engine,
                         [this](const QString& line, LogColour) { count(line); });
    }
    void count(const QString& line)
    {
        const long bytes = line.size() >= 3 ? (line.size() - 3) / 3 : 0;
        if (line.startsWith(QStringLiteral(">> "))) {
            requestBytes += bytes;
            ++transactions;
        } else if (line.startsWith(QStringLiteral("<< "))) {
            replyBytes += bytes;
        } else if (line.startsWith(QStringLiteral("Ошибка"))) {
            ++retries;
        }
    }
};

struct Figures {
    double wallMs = 0;
    double floorMs = 0;
    long transactions = 0;
    long retries = 0;
    bool ok = false;
};

// The wire-time floor: every byte on the line, one quiet time of 3.5 characters per
// transaction (the one after its reply, which is also the gap before the next request;
// the simulator's pause covers the quiet before the reply), and that pause.
double floorMs(int baud, long bytes, long transactions)
{
    const LineTiming line(baud);
    return (static_cast<double>(line.wireTimeUs(bytes)) +
            static_cast<double>(transactions) * static_cast<double>(line.quietUs() + simTurnaroundMs * 1000)) /
           1000.0;
}

// Every timed run starts on a line that has been quiet for the late-reply horizon,
// as a run long after the last one does: one that follows a run on the same
// terminal at once waits that out first (see the README).
void waitOutHorizon()
{
    QTest::qWait(lateReplyHorizonMs(ExchangePacing{}));
}

Figures runTransfer(BenchHost& host, ExchangeMode mode, int baud, bool afterHorizon = true)
{
    if (afterHorizon)
        waitOutHorizon();
    host.requestBytes = host.replyBytes = host.transactions = host.retries = 0;
    ExchangeEngine engine;
    engine.setTransportFactory(programTransports());  // the simulated terminal while switched on
    host.follow(engine);
    bool done = false, ok = false;
    QObject::connect(&engine, &ExchangeEngine::finished, [&](const ExchangeResult& result) {
        done = true;
        ok = result.success();
    });
    QElapsedTimer clock;
    clock.start();
    engine.start(mode, ExchangeJob{host.settings, 0, 0}, host.image);
    while (!done && clock.elapsed() < 60000)
        QTest::qWait(1);
    Figures f;
    f.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.ok = done && ok;
    f.transactions = host.transactions;
    f.retries = host.retries;
    f.floorMs = floorMs(baud, host.requestBytes + host.replyBytes, host.transactions);
    return f;
}

void printFigures(const char* transport, const char* what, int baud, const Figures& f)
{
    std::printf("%-10s %-9s %6d baud: %s wall %7.0f ms, wire floor %6.0f ms, ratio %5.1f, %ld requests, %ld repetitions\n",
                transport, what, baud, f.ok ? "ok  " : "FAIL", f.wallMs, f.floorMs,
                f.floorMs > 0 ? f.wallMs / f.floorMs : 0.0, f.transactions, f.retries);
    std::fflush(stdout);
}

ConfigImage randomImage(unsigned seed = 1)
{
    std::mt19937 rng(seed);
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(rng()));
    return image;
}

// A plant's program: a few elements programmed, most blocks all zero.
ConfigImage sparseImage()
{
    ConfigImage image;
    for (const int r : {0, 1, 32, 33, 64, 96, 97, 102, 103, 134, 142, 158, 174, 182, 183, 188})
        image.setReg(r, static_cast<uint16_t>(0x4000 + r));
    return image;
}

// A host for a run on `link` at `baud` with `pacing`.
BenchHost hostOn(const QString& link, int baud, const ExchangePacing& pacing)
{
    BenchHost host;
    host.settings.baudIndex = baudIndexOf(baud);
    host.settings.portPaths.insert(QStringLiteral("COM1"), link);
    host.settings.pacing = pacing;
    return host;
}

// A ramvel_sim on a pseudo-terminal; stopped with the object.
class SimLine {
public:
    // `terminals`: the options of the terminals on the line (default: number 1).
    SimLine(const QString& simPath, int baud, QStringList terminals = {QStringLiteral("--address"), QStringLiteral("1")})
    {
        link_ = dir_.filePath(QStringLiteral("link"));
        sim_.start(simPath, QStringList{QStringLiteral("--pty"), link_, QStringLiteral("--pace"),
                                        QStringLiteral("--baud"), QString::number(baud)}
                                << terminals);
        ready_ = sim_.waitForReadyRead(20000) && sim_.readAllStandardOutput().startsWith("ready");
    }
    ~SimLine()
    {
        sim_.terminate();
        sim_.waitForFinished(5000);
    }
    bool ready() const { return ready_; }
    QString link() const { return link_; }

private:
    QTemporaryDir dir_;
    QProcess sim_;
    QString link_;
    bool ready_ = false;
};

#ifdef HAVE_LIBMODBUS
// The same blocks through libmodbus's RTU client on the same kind of line.
Figures libmodbusTransfer(const QString& device, int baud, bool write, int block)
{
    Figures f;
    modbus_t* ctx = modbus_new_rtu(device.toLocal8Bit().constData(), baud, 'N', 8, 1);
    if (!ctx)
        return f;
    modbus_set_slave(ctx, 1);
    modbus_set_response_timeout(ctx, 0, 500000);
    if (modbus_connect(ctx) != 0) {
        modbus_free(ctx);
        return f;
    }
    const ConfigImage image = randomImage();
    uint16_t values[maxBlockRegisters];
    waitOutHorizon();
    QElapsedTimer clock;
    clock.start();
    long requestBytes = 0, replyBytes = 0;
    f.ok = true;
    for (int r = 0; r < imageRegisterCount && f.ok; r += block) {
        const int n = std::min(block, imageRegisterCount - r);
        if (write) {
            for (int i = 0; i < n; ++i)
                values[i] = image.reg(r + i);
            f.ok = modbus_write_registers(ctx, r + imageRegisterOffset, n, values) == n;
            requestBytes += requestLength(expectedWrite(1, r + imageRegisterOffset, n));
            replyBytes += replyLength(expectedWrite(1, r + imageRegisterOffset, n));
        } else {
            f.ok = modbus_read_registers(ctx, r + imageRegisterOffset, n, values) == n;
            requestBytes += requestLength(expectedRead(1, r + imageRegisterOffset, n));
            replyBytes += replyLength(expectedRead(1, r + imageRegisterOffset, n));
        }
        ++f.transactions;
    }
    f.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.floorMs = floorMs(baud, requestBytes + replyBytes, f.transactions);
    modbus_close(ctx);
    modbus_free(ctx);
    return f;
}
#endif

void benchTransfers(const QString& simPath, bool usePty)
{
    struct Pacing {
        const char* name;
        ExchangePacing pacing;
    };
    const Pacing pacings[] = {
        {"standard", ExchangePacing{}},
        {"fast", ExchangePacing{true, 100, 3, exchangeBlockSize}},
        {"fast-61", ExchangePacing{true, 100, 3, maxBlockRegisters}},
    };
    for (int baud : {9600, 115200}) {
        // Over a pseudo-terminal with ramvel_sim --pace.
        if (usePty && QFileInfo(simPath).isExecutable()) {
            SimLine line(simPath, baud);
            if (line.ready()) {
                for (const Pacing& p : pacings) {
                    BenchHost host = hostOn(line.link(), baud, p.pacing);
                    host.image = randomImage();
                    printFigures(p.name, "Write all", baud, runTransfer(host, emWriteAll, baud));
                    host.image.clearImage();
                    printFigures(p.name, "Read all", baud, runTransfer(host, emReadAll, baud));
                    if (!(host.image == randomImage()))
                        std::printf("%s: image read back differs\n", p.name);
                }
#ifdef HAVE_LIBMODBUS
                printFigures("libmodbus", "Write all", baud, libmodbusTransfer(line.link(), baud, true, 8));
                printFigures("libmodbus", "Read all", baud, libmodbusTransfer(line.link(), baud, false, 8));
#endif
            } else {
                std::printf("pty: ramvel_sim did not get ready\n");
            }
        }
        // In-process, as --simulate runs it.
        {
            setSimulatedPorts(true);
            BenchHost host;
            host.settings.baudIndex = baudIndexOf(baud);
            host.image = randomImage();
            printFigures("in-process", "Write all", baud, runTransfer(host, emWriteAll, baud));
            host.image.clearImage();
            printFigures("in-process", "Read all", baud, runTransfer(host, emReadAll, baud));
            setSimulatedPorts(false);
        }
    }
}

double medianOf(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

#ifdef HAVE_LIBMODBUS
// What one transaction of `block` registers must take on the paced simulator's line:
// both frames' wire time and the simulator's pause; fast exchange adds the
// inter-frame gap (the quiet time after the reply is part of it), which libmodbus
// leaves out.
void printGapArithmetic(int baud, bool write, int block, double ratio)
{
    const LineTiming line(baud);
    // libmodbus: blocks of `block`; fast exchange: its own plan (Read all in two lengths in turn).
    const auto wireOf = [&](const ExpectedReply& request) {
        return static_cast<double>(line.wireTimeUs(requestLength(request) + replyLength(request))) / 1000.0;
    };
    double wireMs = 0;
    int transactions = 0;
    for (int r = 0; r < imageRegisterCount; r += block, ++transactions) {
        const int n = std::min(block, imageRegisterCount - r);
        wireMs += wireOf(write ? expectedWrite(1, r, n) : expectedRead(1, r, n));
    }
    ExchangeJob job;
    job.settings.pacing = ExchangePacing{true, 100, 3, block};
    double fastWireMs = 0;
    const std::vector<Transaction> plan = plannedTransactions(write ? emWriteAll : emReadAll, job);
    for (const Transaction& t : plan)
        fastWireMs += wireOf(t.function == functionReadHolding ? expectedRead(1, t.start, t.count)
                                                               : expectedWrite(1, t.start, t.count));
    const int fastTransactions = static_cast<int>(plan.size());
    const double libmodbusFloor = wireMs + static_cast<double>(transactions) * simTurnaroundMs;
    const double gapMs = static_cast<double>(line.gapUs()) / 1000.0;
    const double fastFloor = fastWireMs + fastTransactions * (simTurnaroundMs + gapMs);
    std::printf("           libmodbus %d transactions: wire %.1f ms + turnaround %d x %d ms = %.1f ms; fast %d "
                "transactions: wire %.1f ms + (turnaround + gap %.3f ms) x %d = %.1f ms: floor ratio %.3f, the rest "
                "%.3f\n",
                transactions, wireMs, transactions, simTurnaroundMs, libmodbusFloor, fastTransactions, fastWireMs,
                gapMs, fastTransactions, fastFloor, fastFloor / libmodbusFloor, ratio - fastFloor / libmodbusFloor);
    if (fastFloor / libmodbusFloor > 1.1)
        std::printf("           the gap alone puts fast exchange above 1.1x of libmodbus at %d baud\n", baud);
}

// Fast exchange and a libmodbus loop over the same blocks of 8 on the same line, in
// turns, five runs each: the medians, their ratio, and what the ratio is made of.
void benchSideBySide(const QString& simPath, int runs)
{
    if (!QFileInfo(simPath).isExecutable())
        return;
    for (int baud : {9600, 115200}) {
        SimLine line(simPath, baud);
        if (!line.ready()) {
            std::printf("side by side: ramvel_sim did not get ready\n");
            return;
        }
        for (const bool write : {true, false}) {
            std::vector<double> fast, libmodbus;
            bool ok = true;
            for (int run = 0; run < runs; ++run) {
                BenchHost host = hostOn(line.link(), baud, ExchangePacing{true, 100, 3, exchangeBlockSize});
                host.image = randomImage();
                const Figures f = runTransfer(host, write ? emWriteAll : emReadAll,
                                              baud);
                const Figures m = libmodbusTransfer(line.link(), baud, write, exchangeBlockSize);
                ok = ok && f.ok && m.ok && f.retries == 0;
                fast.push_back(f.wallMs);
                libmodbus.push_back(m.wallMs);
            }
            const double ratio = medianOf(fast) / medianOf(libmodbus);
            std::printf("side      %-9s %6d baud, blocks of 8, median of %d: fast %7.1f ms, libmodbus %7.1f ms, "
                        "ratio %.3f%s\n",
                        write ? "Write all" : "Read all", baud, runs, medianOf(fast), medianOf(libmodbus), ratio,
                        ok ? "" : " (FAIL or repetitions)");
            printGapArithmetic(baud, write, exchangeBlockSize, ratio);
            std::fflush(stdout);
        }
    }
}
#endif

// Read all of programs whose blocks all differ, of a sparse program (most blocks all
// zero) and of an all-zero one: the guards against replies to other requests cost
// nothing on a clean line, so the three take the same requests and time.
void benchPrograms(const QString& simPath)
{
    if (!QFileInfo(simPath).isExecutable())
        return;
    const struct {
        const char* name;
        ExchangePacing pacing;
    } pacings[] = {
        {"standard", ExchangePacing{}},
        {"fast", ExchangePacing{true, 100, 3, exchangeBlockSize}},
        {"fast-61", ExchangePacing{true, 100, 3, maxBlockRegisters}},
    };
    const struct {
        const char* name;
        ConfigImage image;
    } programs[] = {{"differing", randomImage()}, {"sparse", sparseImage()}, {"all-zero", ConfigImage()}};
    for (int baud : {9600, 115200}) {
        SimLine line(simPath, baud);
        if (!line.ready()) {
            std::printf("programs: ramvel_sim did not get ready\n");
            return;
        }
        for (const auto& p : pacings) {
            std::printf("programs   Read all  %6d baud, %-8s:", baud, p.name);
            for (const auto& program : programs) {
                BenchHost host = hostOn(line.link(), baud, p.pacing);
                host.image = program.image;
                const bool written = runTransfer(host, emWriteAll, baud).ok;
                const Figures read = runTransfer(host, emReadAll, baud);
                const bool exact = host.image == program.image;
                std::printf(" %s %6.0f ms (%ld requests)%s", program.name, read.wallMs, read.transactions,
                            written && read.ok && exact ? "" : " FAIL");
            }
            std::printf("\n");
            std::fflush(stdout);
        }
    }
}

// Fast Read all through a USB adapter's latency timer (the simulator holds every
// reply back to the next multiple of it): at 16 ms as shipped, at 1 ms as the tool
// sets it where it may, beside the direct line; the median of `runs`.
void benchLatency(const QString& simPath, int runs)
{
    if (!QFileInfo(simPath).isExecutable())
        return;
    for (int baud : {9600, 115200}) {
        double direct = 0;
        for (const int latency : {0, 16, 1}) {
            SimLine line(simPath, baud, {QStringLiteral("--address"), QStringLiteral("1"), QStringLiteral("--latency"),
                                          QString::number(latency)});
            if (!line.ready()) {
                std::printf("latency: ramvel_sim did not get ready\n");
                return;
            }
            std::vector<double> walls;
            bool ok = true;
            for (int run = 0; run < runs; ++run) {
                BenchHost host = hostOn(line.link(), baud, ExchangePacing{true, 100, 3, exchangeBlockSize});
                host.image = randomImage();
                if (run == 0)
                    runTransfer(host, emWriteAll, baud);  // a program whose blocks differ
                const Figures f = runTransfer(host, emReadAll, baud);
                ok = ok && f.ok && f.retries == 0;
                walls.push_back(f.wallMs);
            }
            const double wall = medianOf(walls);
            if (latency == 0)
                direct = wall;
            const char* what = latency == 0 ? "direct line" : latency == 16 ? "16 ms, as shipped" : "1 ms, the tool's setting";
            std::printf("latency   Read all  %6d baud, fast, %-25s median of %d: %7.0f ms, %.2fx the direct line%s\n",
                        baud, what, runs, wall, direct > 0 ? wall / direct : 0.0, ok ? "" : " (FAIL or repetitions)");
            std::fflush(stdout);
        }
    }
}

// Eight terminals, each with a program of its own, read with fast exchange: one after
// the other on one line, and on eight lines at once (one engine each, one event loop).
void benchBatch(const QString& simPath)
{
    constexpr int terminals = 8;
    constexpr int baud = 115200;
    if (!QFileInfo(simPath).isExecutable())
        return;
    std::vector<std::unique_ptr<SimLine>> lines;
    for (int k = 0; k < terminals; ++k) {
        lines.push_back(std::make_unique<SimLine>(simPath, baud));
        if (!lines.back()->ready()) {
            std::printf("batch: ramvel_sim did not get ready\n");
            return;
        }
    }
    const ExchangePacing fast{true, 100, 3, exchangeBlockSize};
    auto hostFor = [&](int k) {
        return std::make_unique<BenchHost>(hostOn(lines[static_cast<std::size_t>(k)]->link(), baud, fast));
    };
    // Each line's terminal gets its own program; the eight of one line answer numbers 1 to 8.
    for (int k = 0; k < terminals; ++k) {
        auto host = hostFor(k);
        host->image = randomImage(static_cast<unsigned>(100 + k));
        runTransfer(*host, emWriteAll, baud, false);  // a fresh line: nothing late to wait out
    }
    QStringList options;
    for (int k = 0; k < terminals; ++k) {
        if (k > 0)
            options << QStringLiteral("--and");
        options << QStringLiteral("--address") << QString::number(k + 1) << QStringLiteral("--baud")
                << QString::number(baud) << QStringLiteral("--pace");
    }
    SimLine shared(simPath, baud, options);
    if (!shared.ready()) {
        std::printf("batch: ramvel_sim did not get ready\n");
        return;
    }
    const auto onSharedLine = [&](int k) {
        auto host = std::make_unique<BenchHost>(hostOn(shared.link(), baud, fast));
        host->settings.deviceAddress = k + 1;
        return host;
    };
    for (int k = 0; k < terminals; ++k) {
        auto host = onSharedLine(k);
        host->image = randomImage(static_cast<unsigned>(100 + k));
        runTransfer(*host, emWriteAll, baud, false);
    }
    waitOutHorizon();  // after the writes
    QElapsedTimer clock;
    clock.start();
    double oneMs = 0;
    bool exact = true;
    for (int k = 0; k < terminals; ++k) {
        auto host = onSharedLine(k);
        const Figures f = runTransfer(*host, emReadAll, baud, false);  // other terminals: no wait
        exact = exact && f.ok && host->image == randomImage(static_cast<unsigned>(100 + k));
        if (k == 0)
            oneMs = f.wallMs;
    }
    const double sequentialMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    waitOutHorizon();

    std::vector<std::unique_ptr<BenchHost>> hosts;
    std::vector<std::unique_ptr<ExchangeEngine>> engines;
    int finished = 0;
    clock.restart();
    for (int k = 0; k < terminals; ++k) {
        hosts.push_back(hostFor(k));
        engines.push_back(std::make_unique<ExchangeEngine>());
        QObject::connect(engines.back().get(), &ExchangeEngine::finished, [&] { ++finished; });
        engines.back()->start(emReadAll, ExchangeJob{hosts.back()->settings, 0, 0}, hosts.back()->image);
    }
    while (finished < terminals && clock.elapsed() < 60000)
        QTest::qWait(1);
    const double parallelMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    for (int k = 0; k < terminals; ++k)
        exact = exact && hosts[static_cast<std::size_t>(k)]->image == randomImage(static_cast<unsigned>(100 + k));
    std::printf("batch      Read all  8 terminals at %d baud, fast: one %6.0f ms, one line %7.0f ms (%.1fx one), "
                "8 lines %6.0f ms (%.2fx one)%s\n",
                baud, oneMs, sequentialMs, sequentialMs / oneMs, parallelMs, parallelMs / oneMs,
                exact ? "" : " (FAIL: not every program read exactly)");
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString simPath = QStringLiteral(RAMVEL_SIM_PATH);
    bool usePty = true;
    bool sideOnly = false;
    bool latencyOnly = false;
    bool batchOnly = false;
    int runs = 5;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sim") && i + 1 < args.size())
            simPath = args[++i];
        else if (args[i] == QStringLiteral("--no-pty"))
            usePty = false;
        else if (args[i] == QStringLiteral("--side-by-side"))
            sideOnly = true;
        else if (args[i] == QStringLiteral("--latency"))
            latencyOnly = true;
        else if (args[i] == QStringLiteral("--batch"))
            batchOnly = true;
        else if (args[i] == QStringLiteral("--runs") && i + 1 < args.size())
            runs = std::max(args[++i].toInt(), 1);
    }
    if (latencyOnly) {
        benchLatency(simPath, runs);
        return 0;
    }
    if (batchOnly) {
        benchBatch(simPath);
        return 0;
    }
#ifdef HAVE_LIBMODBUS
    if (usePty)
        benchSideBySide(simPath, runs);
#endif
    if (sideOnly)
        return 0;
    benchTransfers(simPath, usePty);
    if (usePty) {
        benchPrograms(simPath);
        benchBatch(simPath);
        benchLatency(simPath, runs);
    }
    return 0;
}
