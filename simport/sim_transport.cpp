/*
 * Carries serial frames to a simulator inside the process: a written frame goes straight to one
 * shared SimTerminal, and the reply chunks come back later through Qt timers as bytesArrived
 * signals. The terminal is created and filled with the demo program on first use, while each
 * transport holds just its own open state, rate and generation. A transport must be opened before
 * it accepts frames, and replies need a running Qt event loop.
 */
#include "simport/sim_transport.h"

#include "sim/demo_program.h"
#include "sim/sim_terminal.h"

#include <QTimer>
#include <vector>

namespace {

std::unique_ptr<SimTerminal> terminal;

// The terminal paced for `baud`: one object for the whole process, so that a
// change of speed keeps its registers and whoever holds it.
SimTerminal& terminalFor(int baud)
{
    if (!terminal) {
        SimOptions options;
        options.baud = baud;
        options.pace = true;
        terminal = std::make_unique<SimTerminal>(options);
        fillDemoProgram(terminal->image());
    }
    terminal->setBaud(baud);
    return *terminal;
}

class SimulatedTransport : public SerialTransport {
public:
    bool open(const QString&, int baud, QString&) override
    {
        terminalFor(baud);
        baud_ = baud;
        open_ = true;
        return true;
    }

    void close() override
    {
        open_ = false;
        ++generation_;  // replies still on their way are dropped
    }

    bool isOpen() const override { return open_; }

    QString describe(const QString&) const override { return QStringLiteral("simulated terminal"); }
    bool repliesOutliveClose() const override { return false; }  // close drops them

    bool writeFrame(const QByteArray& frame) override
    {
        if (!open_)
            return false;
        const std::vector<uint8_t> request(frame.begin(), frame.end());
        const std::vector<ReplyChunk> chunks = terminalFor(baud_).handleFrame(request);
        int at = 0;
        // Taken at write time: after a close and reopen open_ is true again, but the number
        // differs, so a late reply to the earlier session is still dropped.
        const unsigned generation = generation_;
        for (const ReplyChunk& chunk : chunks) {
            // Delays add up from chunk to chunk: 5 and 3 ms fire 5 and 8 ms after the write.
            at += chunk.delayMs;
            const QByteArray bytes(reinterpret_cast<const char*>(chunk.bytes.data()),
                                   static_cast<qsizetype>(chunk.bytes.size()));
            QTimer::singleShot(at, Qt::PreciseTimer, this, [this, generation, bytes] {
                if (open_ && generation == generation_)
                    emit bytesArrived(bytes);
            });
        }
        return true;
    }

private:
    int baud_ = 9600;
    bool open_ = false;
    unsigned generation_ = 0;
};

bool simulating = false;

}  // namespace

void setSimulatedPorts(bool on)
{
    simulating = on;
}

bool simulatedPorts()
{
    return simulating;
}

TransportFactory simulatedTransports()
{
    return [](const QString&) { return std::make_unique<SimulatedTransport>(); };
}

TransportFactory programTransports()
{
    return [](const QString& device) {
        // The switch is read at each call of the factory, not when the factory is made.
        return simulatedPorts() ? std::make_unique<SimulatedTransport>() : createTransport(device);
    };
}

SimTerminal* simulatedTerminal()
{
    return &terminalFor(terminal ? terminal->options().baud : 9600);
}

