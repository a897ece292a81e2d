#include "sim/serve.h"

#include <csignal>
#include <cstdio>

#include "sim/mbap_gateway.h"
#include "sim/serial_line.h"

namespace {

volatile std::sig_atomic_t stopRequested = 0;

void onStopSignal(int) { stopRequested = 1; }

}  // namespace

void requestStop() { stopRequested = 1; }

std::vector<std::string> commandLineArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

ServeOutcome serveSimulator(const SimCommandLine& cl, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks)
{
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

    ServeOutcome outcome;
    SerialLine line;
    TcpListener listener;
    const bool gateway = cl.modbusTcpPort >= 0;
    const int tcpPort = gateway ? cl.modbusTcpPort : cl.tcpPort;
    const bool opened = tcpPort >= 0      ? listener.listen(tcpPort, outcome.error)
                        : cl.port.empty() ? line.openPty(cl.ptyLink, outcome.error)
                                          : line.openDevice(cl.port, cl.sim.baud, outcome.error);
    if (!opened)
        return outcome;
    outcome.opened = true;

    const std::string served = tcpPort >= 0 ? tcpServedAddress(gateway, listener.port()) : line.devicePath();
    std::printf("ready %s\n", served.c_str());
    std::fflush(stdout);

    if (tcpPort >= 0) {
        // One client at a time, as a serial device server in TCP server mode; the next waits.
        while (!stopRequested && outcome.error.empty()) {
            const int client = listener.accept(stopRequested, &waitMask, outcome.error);
            if (client < 0)
                break;
            line.adoptSocket(client, served);
            if (cl.log)
                std::fprintf(stderr, "connected\n");
            const std::unique_ptr<ByteServer> server = tcpClientServer(gateway, terminals, hooks);
            const std::string ended = serveLine(line, *server, false, stopRequested, &waitMask);
            line.close();
            if (cl.log && !ended.empty())
                std::fprintf(stderr, "%s\n", ended.c_str());
        }
        listener.close();
    } else {
        outcome.error = serveLine(line, terminals, cl.matchSpeed, hooks, stopRequested, &waitMask);
    }
    line.close();
    return outcome;
}
