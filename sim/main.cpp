// ramvel_sim: the simulated terminal on a pseudo-terminal or a serial device.
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

#include "files/config_file.h"
#include "sim/serial_line.h"
#include "sim/sim_options.h"
#include "sim/sim_terminal.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

std::string describe(const FrameResult& r)
{
    switch (r.status) {
    case FrameStatus::tooShort: return "ignored: too short";
    case FrameStatus::badCrc: return "ignored: bad CRC";
    case FrameStatus::otherAddress: return "ignored: other address";
    default: break;
    }
    std::string text = "#";
    text.append(std::to_string(r.transaction)).append(r.broadcast ? " broadcast" : "");
    if (r.status == FrameStatus::read)
        text += " read";
    else if (r.status == FrameStatus::written)
        text += " write";
    else
        text.append(" exception ").append(std::to_string(r.exceptionCode));
    for (const std::string& fault : r.faults)
        text.append(", fault ").append(fault);
    return text;
}

void appendLine(const std::string& path, const std::string& line)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0 || ::write(fd, line.data(), line.size()) != static_cast<ssize_t>(line.size()))
        std::fprintf(stderr, "ramvel_sim: cannot write %s\n", path.c_str());
    if (fd >= 0)
        ::close(fd);
}

void save(const SimCommandLine& cl, const SimTerminal& terminal)
{
    if (cl.saveFile.empty())
        return;
    if (const SaveResult saved = saveConfigFile(cl.saveFile, terminal.image()); !saved)
        std::fprintf(stderr, "ramvel_sim: cannot write %s: %s\n", cl.saveFile.c_str(), saved.error.message().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    SimCommandLine cl;
    const std::string problem = parseSimCommandLine(std::vector<std::string>(argv + 1, argv + argc), cl);
    if (!problem.empty()) {
        std::fprintf(stderr, "ramvel_sim: %s\n\n%s", problem.c_str(), simUsage().c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(simUsage().c_str(), stdout);
        return 0;
    }

    SimTerminal terminal(cl.sim);
    if (!cl.loadFile.empty() && loadConfigFile(cl.loadFile, terminal.image()) != LoadResult::read) {
        std::fprintf(stderr, "ramvel_sim: cannot read %s\n", cl.loadFile.c_str());
        return 1;
    }
    // Further terminals on the line start with the same configuration.
    std::vector<std::unique_ptr<SimTerminal>> others;
    std::vector<SimTerminal*> terminals{&terminal};
    for (const SimOptions& options : cl.more) {
        others.push_back(std::make_unique<SimTerminal>(options));
        others.back()->image() = terminal.image();
        terminals.push_back(others.back().get());
    }

    // SIGINT and SIGTERM are blocked except while the serve loop waits, so a stop
    // request is never lost between a check of the flag and the wait.
    sigset_t stopSignals, waitMask;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
    sigdelset(&waitMask, SIGINT);
    sigdelset(&waitMask, SIGTERM);
    struct sigaction action{};
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    std::signal(SIGPIPE, SIG_IGN);

    SerialLine line;
    TcpListener listener;
    std::string error;
    const bool opened = cl.tcpPort >= 0  ? listener.listen(cl.tcpPort, error)
                        : cl.port.empty() ? line.openPty(cl.ptyLink, error)
                                          : line.openDevice(cl.port, cl.sim.baud, error);
    if (!opened) {
        std::fprintf(stderr, "ramvel_sim: %s\n", error.c_str());
        return 1;
    }

    ServeHooks hooks;
    hooks.onRequest = [&](SimTerminal& target, const std::vector<uint8_t>& request, const FrameResult& result) {
        if (cl.log)
            std::fprintf(stderr, "<< %s(%s)\n", hexBytes(request).c_str(), describe(result).c_str());
        // The line goes away: the serve loop ends and the line is closed.
        if (std::find(result.faults.begin(), result.faults.end(), std::string("hang-up")) != result.faults.end())
            stopRequested = 1;
        if (result.commandsExecuted > 0) {
            for (const ExecutedCommand& c : target.commands()) {
                if (cl.log)
                    std::fprintf(stderr, "command %d N=%d (#%ld)\n", c.code, c.parameter, c.transaction);
                if (!cl.commandsFile.empty())
                    appendLine(cl.commandsFile, std::to_string(c.code) + " " + std::to_string(c.parameter) + "\n");
            }
            target.clearCommands();
            if (cl.log)
                std::fprintf(stderr, "%s\n", target.runningText().c_str());
        }
        if (result.imageWritten)
            save(cl, target);
    };
    if (cl.log)
        hooks.onReplyWritten = [](const std::vector<uint8_t>& bytes) {
            std::fprintf(stderr, ">> %s\n", hexBytes(bytes).c_str());
        };

    const std::string served =
        cl.tcpPort >= 0 ? "tcp://127.0.0.1:" + std::to_string(listener.port()) : line.devicePath();
    std::printf("ready %s\n", served.c_str());
    std::fflush(stdout);

    if (cl.tcpPort >= 0) {
        // One client at a time, as a serial device server in TCP server mode; the next waits.
        while (!stopRequested && error.empty()) {
            const int client = listener.accept(stopRequested, &waitMask, error);
            if (client < 0)
                break;
            line.adoptSocket(client, served);
            if (cl.log)
                std::fprintf(stderr, "connected\n");
            const std::string ended = serveLine(line, terminals, false, hooks, stopRequested, &waitMask);
            line.close();
            if (cl.log && !ended.empty())
                std::fprintf(stderr, "%s\n", ended.c_str());
        }
        listener.close();
    } else {
        error = serveLine(line, terminals, cl.matchSpeed, hooks, stopRequested, &waitMask);
    }
    line.close();
    save(cl, terminal);
    if (!error.empty()) {
        std::fprintf(stderr, "ramvel_sim: %s\n", error.c_str());
        return 1;
    }
    return 0;
}
