// Figures for start-up, printed, not judged: from process start to the window on
// screen, and the resident memory then, for ramvel_tools and for a bare Qt window
// with a menu bar and a table; the median of several starts and the ratios.
//
// Usage: start_bench [RUNS] [PATH/TO/ramvel_tools]   (uses the display it is given,
//        else the offscreen platform)
#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QProcess>
#include <QStatusBar>
#include <QTableWidget>
#include <QToolBar>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "ui/start_report.h"

namespace {

struct Figures {
    double ms = 0;
    double kib = 0;
};

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// One start of `program`, which prints "shown MS rss KIB" when its window is up;
// false when it printed nothing of the kind.
bool measureOnce(const QString& program, const QStringList& arguments, Figures& figures)
{
    QProcess process;
    // The launch time to the microsecond: the process's own start time counts in 10 ms ticks.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("VINTARO_START_REPORT"), QString::number(steadyMicroseconds()));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return false;
    }
    const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
    if (words.size() != 4 || words[0] != "shown")
        return false;
    figures = {words[1].toDouble(), words[3].toDouble()};
    return true;
}

struct Series {
    std::vector<double> ms, kib;
    void add(const Figures& f)
    {
        ms.push_back(f.ms);
        kib.push_back(f.kib);
    }
    Figures median() const { return {::median(ms), ::median(kib)}; }
};

// The reference: a main window with a menu bar, a tool bar, a table and a status bar.
int bareWindow(int argc, char** argv)
{
    QApplication app(argc, argv);
    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("&Файл"));
    file->addAction(QStringLiteral("&Открыть"));
    window.addToolBar(QStringLiteral("tools"))->addAction(QStringLiteral("Открыть"));
    auto* table = new QTableWidget(24, 2, &window);
    for (int r = 0; r < 24; ++r)
        table->setItem(r, 1, new QTableWidgetItem(QStringLiteral("---; ---; ---; ---; ---; ---; ")));
    window.setCentralWidget(table);
    window.statusBar();
    window.resize(670, 530);
    window.show();
    reportWhenShown(&window);
    return app.exec();
}

}  // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    if (argc > 1 && QByteArray(argv[1]) == "--bare")
        return bareWindow(argc, argv);
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const int runs = args.size() > 1 ? std::max(1, args[1].toInt()) : 7;
    const QString program =
        args.size() > 2 ? args[2] : QCoreApplication::applicationDirPath() + QStringLiteral("/ramvel_tools");
    // The two programs take turns, so that both meet the machine in the same state; the
    // time ratio is the median of the ratios of each pair.
    Series bare, tool;
    std::vector<double> ratios;
    for (int i = 0; i < runs; ++i) {
        Figures b, t;
        if (!measureOnce(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, b) ||
            !measureOnce(program, {QStringLiteral("--new-instance")}, t) || b.ms <= 0)
            continue;
        bare.add(b);
        tool.add(t);
        ratios.push_back(t.ms / b.ms);
    }
    const Figures b = bare.median();
    const Figures t = tool.median();
    std::printf("start to window, median of %zu pairs: bare Qt window %.1f ms, %.1f MB; ramvel_tools %.1f ms, %.1f MB\n",
                ratios.size(), b.ms, b.kib / 1024, t.ms, t.kib / 1024);
    std::printf("ratio ramvel_tools / bare: time %.2fx (target <= 1.3x), memory %.2fx (target <= 1.2x)\n",
                median(ratios), b.kib > 0 ? t.kib / b.kib : 0.0);
    return 0;
}
