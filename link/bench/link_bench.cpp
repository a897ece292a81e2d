// Figures for the device link, printed, not judged: Read all and Write all
// against the paced simulator at 9600 and 115200 baud (over a pseudo-terminal
// with ramvel_sim when it is found, and in-process): wall time, the wire-time
// floor and their ratio. The log window's figures are ui/bench/log_bench's.
//
// Usage: link_bench [--sim PATH] [--no-pty]
#include "link/exchange_engine.h"
#include "link/sim_transport.h"
#include "model/config_image.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <cstdio>
#include <random>

#ifndef RAMVEL_SIM_PATH
#define RAMVEL_SIM_PATH ""
#endif

namespace {

// Enters only the floor in runTransfer. The simulator is started without an option for its pause,
// so this number has to equal the simulator's own default or the ratios shift.
constexpr int simTurnaroundMs = 5;  // ramvel_sim's default pause before a reply

// Stands in for the window: the engine reads and fills image through it, and the questions a user
// would answer get fixed replies. All traffic figures come from the text of the log lines, so a
// change in the log's format changes the counts.
class BenchHost : public ExchangeHost {
public:
    ConfigImage image;
    ComportSettings settings;
    long requestBytes = 0, replyBytes = 0, transactions = 0, retries = 0;

    ConfigImage& configImage() override { return image; }
    ComportSettings portSettings() const override { return settings; }
    int currentTab() const override { return 0; }
    int selectedRow() const override { return 0; }
    void selectRow(int) override {}
    bool configEmpty() const override { return false; }
    void rebuildList() override {}
    void refreshRow(int, int) override {}
    void showProgress(int) override {}
    void setProgress(int) override {}
    void hideProgress() override {}
    void appendLog(const QString& line, LogColour) override
    {
        // Takes three characters per byte after the 3-character prefix: a line of 27 characters
        // gives (27 - 3) / 3 = 8 bytes. Lines shorter than the prefix give 0.
        const long bytes = line.size() >= 3 ? (line.size() - 3) / 3 : 0;
        if (line.startsWith(QStringLiteral(">> "))) {
            requestBytes += bytes;
            ++transactions;
        } else if (line.startsWith(QStringLiteral("<< "))) {
            replyBytes += bytes;
        } else if (line.startsWith(QStringLiteral("Ошибка"))) {
            // Counts each log line that begins with this word, whatever error it reports.
            ++retries;
        }
    }
    void notify(ExchangeNotice, const QString&) override {}
    bool confirmEmptyWrite() override { return true; }
    void readAllSucceeded() override {}
    void enableWriteSelected() override {}
};

struct Figures {
    double wallMs = 0;
    double floorMs = 0;
    long transactions = 0;
    long retries = 0;
    bool ok = false;
};

// Runs one engine operation to its end and returns its figures. The counters are zeroed first, so
// one host can serve a write and then a read; its image and settings are left as the caller set
// them.
Figures runTransfer(BenchHost& host, void (ExchangeEngine::*operation)(), int baud)
{
    host.requestBytes = host.replyBytes = host.transactions = host.retries = 0;
    ExchangeEngine engine(host);
    bool done = false, ok = false;
    QObject::connect(&engine, &ExchangeEngine::exchangeFinished, [&](ExchangeMode, bool success, ExchangeFailure) {
        done = true;
        ok = success;
    });
    QElapsedTimer clock;
    clock.start();
    (engine.*operation)();
    // qWait runs the event loop, which lets the port and timer events of the exchange be handled.
    // After 60 s without exchangeFinished the loop gives up, and done stays false, so the run is
    // printed as FAIL.
    while (!done && clock.elapsed() < 60000)
        QTest::qWait(1);
    Figures f;
    f.wallMs = static_cast<double>(clock.nsecsElapsed()) / 1e6;
    f.ok = done && ok;
    f.transactions = host.transactions;
    f.retries = host.retries;
    // Every byte is 10 bits; each frame (request and reply) is preceded by a
    // 3.5-character gap; the simulator pauses before every reply.
    const double bitMs = 1000.0 / baud;
    const double bytes = static_cast<double>(host.requestBytes + host.replyBytes);
    // One 8-byte request with an 8-byte reply at 9600 baud: 160 bits take 16.7 ms, the two gaps
    // (70 bits) 7.3 ms and the pause 5 ms, about 29 ms in all. At 115200 baud the same exchange
    // needs about 7 ms, mostly the pause. Repeated requests are logged too, so they raise the
    // floor as well.
    f.floorMs = bytes * 10 * bitMs + static_cast<double>(host.transactions) * (2 * 3.5 * 10 * bitMs + simTurnaroundMs);
    return f;
}

void printFigures(const char* transport, const char* what, int baud, const Figures& f)
{
    // With nothing logged the floor is 0 and the ratio is printed as 0 instead of dividing by it.
    std::printf("%-10s %-9s %6d baud: %s wall %7.0f ms, wire floor %6.0f ms, ratio %5.1f, %ld requests, %ld repetitions\n",
                transport, what, baud, f.ok ? "ok  " : "FAIL", f.wallMs, f.floorMs,
                f.floorMs > 0 ? f.wallMs / f.floorMs : 0.0, f.transactions, f.retries);
    std::fflush(stdout);
}

// The fixed seed gives the same image on every call, so the check after a read can build the
// expected image anew instead of keeping a copy.
ConfigImage randomImage()
{
    std::mt19937 rng(1);
    ConfigImage image;
    for (int r = 0; r < imageRegisterCount; ++r)
        image.setReg(r, static_cast<uint16_t>(rng()));
    return image;
}

int baudIndexOf(int baud)
{
    for (std::size_t i = 0; i < baudRates.size(); ++i)
        if (baudRates[i] == baud)
            return static_cast<int>(i);
    return -1;
}

// At each speed the write comes first and the read fetches back what it stored, so the order
// matters. The pseudo-terminal part is skipped without a message when the simulator is not
// executable.
void benchTransfers(const QString& simPath, bool usePty)
{
    for (int baud : {9600, 115200}) {
        // Over a pseudo-terminal with ramvel_sim --pace.
        if (usePty && QFileInfo(simPath).isExecutable()) {
            // Declared before sim, so it is destroyed after it: the folder holding the link
            // outlives the process.
            QTemporaryDir dir;
            QProcess sim;
            const QString link = dir.filePath(QStringLiteral("link"));
            sim.start(simPath, {QStringLiteral("--pty"), link, QStringLiteral("--pace"), QStringLiteral("--baud"),
                                QString::number(baud)});
            // Waits up to 20 s for the first output, which has to begin with "ready"; the port is
            // not opened before that.
            const bool ready = sim.waitForReadyRead(20000) && sim.readAllStandardOutput().startsWith("ready");
            if (ready) {
                BenchHost host;
                host.settings.baudIndex = baudIndexOf(baud);
                host.settings.portPaths.insert(QStringLiteral("COM1"), link);
                host.image = randomImage();
                printFigures("pty", "Write all", baud, runTransfer(host, &ExchangeEngine::deviceWrite, baud));
                // Emptied so that the comparison below can succeed only with registers that really
                // came back from the simulator.
                host.image.clearImage();
                printFigures("pty", "Read all", baud, runTransfer(host, &ExchangeEngine::deviceRead, baud));
                if (!(host.image == randomImage()))
                    std::printf("pty: image read back differs\n");
            } else {
                std::printf("pty: ramvel_sim did not get ready\n");
            }
            // Also reached when the simulator never got ready, so no process is left running into
            // the next speed.
            sim.terminate();
            sim.waitForFinished(5000);
        }
        // In-process, as --simulate runs it.
        {
            // A program-wide switch: set before the engine opens its port and cleared afterwards,
            // so that the pseudo-terminal run of the next speed uses the real link again.
            setSimulatedPorts(true);
            BenchHost host;
            host.settings.baudIndex = baudIndexOf(baud);
            host.image = randomImage();
            printFigures("in-process", "Write all", baud, runTransfer(host, &ExchangeEngine::deviceWrite, baud));
            host.image.clearImage();
            printFigures("in-process", "Read all", baud, runTransfer(host, &ExchangeEngine::deviceRead, baud));
            setSimulatedPorts(false);
        }
    }
}

}  // namespace

// The exit code is 0 even when a transfer fails; the result is in the printed lines. Unknown
// arguments, and --sim without a path, are ignored.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString simPath = QStringLiteral(RAMVEL_SIM_PATH);
    bool usePty = true;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sim") && i + 1 < args.size())
            simPath = args[++i];
        else if (args[i] == QStringLiteral("--no-pty"))
            usePty = false;
    }
    benchTransfers(simPath, usePty);
    return 0;
}
