// Figures for the terminal scan, printed, not judged: terminal numbers 1..247
// at each of the six speeds over a pseudo-terminal line with several paced
// ramvel_sim terminals (one per speed, each hearing only its own speed), the
// time per speed, the sum, and what was found.
//
// Usage: scan_bench [--sim PATH] [--wait MS]
#include "link/terminal_scan.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#ifndef RAMVEL_SIM_PATH
#define RAMVEL_SIM_PATH ""
#endif

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QString simPath = QStringLiteral(RAMVEL_SIM_PATH);
    int waitMs = defaultScanWaitMs;
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); ++i) {
        if (args[i] == QStringLiteral("--sim"))
            simPath = args[++i];
        else if (args[i] == QStringLiteral("--wait"))
            waitMs = args[++i].toInt();
    }
    if (!QFileInfo(simPath).isExecutable()) {
        std::printf("scan_bench: ramvel_sim not found (--sim PATH)\n");
        return 1;
    }

    // Terminal 10 + 37 k at speed k: spread over the range of numbers.
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("link"));
    QStringList simArgs{QStringLiteral("--pty"), link, QStringLiteral("--match-speed")};
    for (std::size_t k = 0; k < baudRates.size(); ++k) {
        if (k > 0)
            simArgs << QStringLiteral("--and");
        simArgs << QStringLiteral("--pace") << QStringLiteral("--address") << QString::number(10 + 37 * int(k))
                << QStringLiteral("--baud") << QString::number(baudRates[k]);
    }
    QProcess sim;
    sim.start(simPath, simArgs);
    if (!sim.waitForReadyRead(20000) || !sim.readAllStandardOutput().startsWith("ready")) {
        std::printf("scan_bench: ramvel_sim did not get ready\n");
        return 1;
    }

    std::printf("scan of numbers 1..247, wait %d ms after each request, paced simulators on a pty\n", waitMs);
    double totalS = 0;
    int found = 0;
    for (int baud : baudRates) {
        ScanOptions options;
        options.port.portPaths.insert(QStringLiteral("COM1"), link);
        options.bauds = {baud};
        for (int a = 1; a <= 247; ++a)
            options.addresses.push_back(a);
        options.waitMs = waitMs;
        TerminalScan scan;
        QEventLoop loop;
        QObject::connect(&scan, &TerminalScan::finished, &loop, &QEventLoop::quit);
        QElapsedTimer clock;
        clock.start();
        scan.start(options);
        loop.exec();
        const double seconds = clock.elapsed() / 1000.0;
        totalS += seconds;
        found += static_cast<int>(scan.hits().size());
        QStringList hits;
        for (const ScanHit& hit : scan.hits())
            hits << QString::number(hit.address);
        std::printf("%6d baud: %6.2f s for %d probes (%.1f ms each), found %s%s\n", baud, seconds,
                    scan.probesDone(), seconds * 1000 / std::max(scan.probesDone(), 1),
                    hits.isEmpty() ? "nothing" : qPrintable(hits.join(u',')),
                    scan.error().isEmpty() ? "" : qPrintable(QStringLiteral(" (") + scan.error() + u')'));
    }
    std::printf("all six speeds: %.2f s, %d terminals found of 6\n", totalS, found);
    sim.terminate();
    sim.waitForFinished(5000);
    return 0;
}
