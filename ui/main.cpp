// ramvel_tools: the window program.
#include <QApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <QStringList>
#include <csignal>
#include <cstdio>
#include <cstring>

#include "link/comport.h"
#include "link/settings_file.h"
#include "simport/sim_transport.h"
#include "ui/main_form.h"
#include "ui/single_instance.h"
#include "ui/start_report.h"

namespace {

const char* const usageText =
    "Usage: ramvel_tools [--simulate] [--new-instance] [--settings FILE] [FILE.vkf]\n"
    "Edits the control program of a KM-740/11R weighing terminal, keeps it in\n"
    "*.vkf files and transfers it to and from the terminal over a serial line.\n"
    "\n"
    "  FILE.vkf     configuration file to load at start-up\n"
    "  --simulate   connect every port name to a simulated terminal\n"
    "  --new-instance  start another window even when the program runs already\n"
    "               (otherwise FILE.vkf goes to the running window)\n"
    "  --settings FILE  the settings file instead of the one beside the program\n"
    "  --help       show this text and exit\n";

// Options end at "--"; what follows are file names.
bool asksForHelp(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--") == 0)
            return false;
        if (std::strcmp(argv[i], "--help") == 0)
            return true;
    }
    return false;
}

struct CommandLine {
    QStringList files;
    bool simulate = false;
    bool newInstance = false;
    QString settings;
    QString badOption;
};

CommandLine parseCommandLine(const QStringList& arguments)
{
    CommandLine line;
    bool options = true;
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        const QString& argument = arguments[i];
        if (options && argument == QStringLiteral("--"))
            options = false;
        else if (options && argument == QStringLiteral("--simulate"))
            line.simulate = true;
        else if (options && argument == QStringLiteral("--new-instance"))
            line.newInstance = true;
        else if (options && argument == QStringLiteral("--settings") && i + 1 < arguments.size())
            line.settings = arguments[++i];
        else if (options && argument.startsWith(QStringLiteral("--"))) {
            if (line.badOption.isEmpty())
                line.badOption = argument;
        } else
            line.files << argument;
    }
    return line;
}

}  // namespace

int main(int argc, char** argv)
{
#ifdef SIGPIPE
    // A closed output stream must not end the program: writes to it just fail.
    std::signal(SIGPIPE, SIG_IGN);
#endif
    // Before the application object, so that the help needs no display.
    if (asksForHelp(argc, argv)) {
        std::fputs(usageText, stdout);
        return 0;
    }

    QApplication app(argc, argv);  // takes the toolkit's own options out
    QApplication::setApplicationName(applicationName);  // "Ramvel Tools"
    // No display name: window captions stay exactly as the program sets them.

    // Qt's own texts (file dialogs, standard buttons) in Russian on a Russian
    // system; the boxes' buttons are Russian in any case (dialogs.cpp).
    QTranslator qtTexts;
    if (QLocale::system().language() == QLocale::Russian &&
        qtTexts.load(QLocale::system(), QStringLiteral("qtbase"), QStringLiteral("_"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        QApplication::installTranslator(&qtTexts);

    const CommandLine line = parseCommandLine(QApplication::arguments());
    if (!line.badOption.isEmpty()) {
        std::fprintf(stderr, "ramvel_tools: unknown option '%s'\n\n%s", line.badOption.toLocal8Bit().constData(),
                     usageText);
        return 2;
    }
    if (line.simulate)
        setSimulatedPorts(true);

    // One program per user and settings file: a file given to a second start goes
    // to the running window (double-clicking a .vkf), unless --new-instance.
    const QString settingsPath =
        line.settings.isEmpty() ? settingsFile(QCoreApplication::applicationFilePath()) : line.settings;
    const QString serverName = instanceServerName(settingsPath);
    if (!line.newInstance && handToRunningInstance(serverName, line.files))
        return 0;

    MainFormOptions options;
    options.arguments = line.files;
    options.settingsPath = settingsPath;
    TMainForm form(options);
    InstanceServer server;
    server.listen(serverName);  // not while another program listens there
    QObject::connect(&server, &InstanceServer::filesHanded, &form, &TMainForm::openHandedFiles);
    QApplication::setWindowIcon(form.windowIcon());
    form.show();
    if (qEnvironmentVariableIsSet("VINTARO_START_REPORT"))
        reportWhenShown(&form);  // start_bench: the figures, then the end
    return app.exec();
}
