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

// Starts `program` RUNS times; each prints "shown MS rss KIB" when its window is up.
Figures measure(const QString& program, const QStringList& arguments, int runs)
{
    std::vector<double> ms;
    std::vector<double> kib;
    for (int i = 0; i < runs; ++i) {
        QProcess process;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VINTARO_START_REPORT"), QStringLiteral("1"));
        process.setProcessEnvironment(env);
        process.start(program, arguments);
        if (!process.waitForFinished(60000)) {
            process.kill();
            process.waitForFinished();
            continue;
        }
        const QList<QByteArray> words = process.readAllStandardOutput().trimmed().split(' ');
        if (words.size() == 4 && words[0] == "shown") {
            ms.push_back(words[1].toDouble());
            kib.push_back(words[3].toDouble());
        }
    }
    return {median(ms), median(kib)};
}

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
    const Figures bare = measure(QCoreApplication::applicationFilePath(), {QStringLiteral("--bare")}, runs);
    const Figures tool = measure(program, {QStringLiteral("--new-instance")}, runs);
    std::printf("start to window, median of %d: bare Qt window %.1f ms, %.1f MB; ramvel_tools %.1f ms, %.1f MB\n",
                runs, bare.ms, bare.kib / 1024, tool.ms, tool.kib / 1024);
    std::printf("ratio ramvel_tools / bare: time %.2fx (target <= 1.3x), memory %.2fx (target <= 1.2x)\n",
                bare.ms > 0 ? tool.ms / bare.ms : 0.0, bare.kib > 0 ? tool.kib / bare.kib : 0.0);
    return 0;
}
