// ramvel_sim: the simulated terminal on a serial line or a TCP port.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "files/config_file.h"
#include "sim/serve.h"
#include "sim/sim_options.h"
#include "sim/sim_terminal.h"

namespace {

// The three "ignored" results return early, before any transaction number is quoted. The rest
// build one line, for example "#7 broadcast write, fault hang-up"; a status that is neither read
// nor written is shown as an exception with its code.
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

// Opens, appends and flushes on each call, so a reader following the file sees a command as soon
// as it is logged. A failed open also makes write fail, so the one test covers opening, writing
// and flushing; a failure is reported and serving goes on.
void appendLine(const std::string& path, const std::string& line)
{
    std::ofstream file(pathFromUtf8(path), std::ios::binary | std::ios::app);
    if (!file.write(line.data(), static_cast<std::streamsize>(line.size())) || !file.flush())
        std::fprintf(stderr, "ramvel_sim: cannot write %s\n", path.c_str());
}

void save(const SimCommandLine& cl, const SimTerminal& terminal)
{
    if (cl.saveFile.empty())
        return;
    if (const SaveResult saved = saveConfigFile(pathFromUtf8(cl.saveFile), terminal.image()); !saved)
        std::fprintf(stderr, "ramvel_sim: cannot write %s: %s\n", cl.saveFile.c_str(), saved.error.message().c_str());
}

}  // namespace

int main(int argc, char** argv)
{
    SimCommandLine cl;
    const std::string problem = parseSimCommandLine(commandLineArguments(argc, argv), cl);
    if (!problem.empty()) {
        std::fprintf(stderr, "ramvel_sim: %s\n\n%s", problem.c_str(), simUsage().c_str());
        return 2;
    }
    if (cl.help) {
        std::fputs(simUsage().c_str(), stdout);
        return 0;
    }

    SimTerminal terminal(cl.sim);
    // This must come before the further terminals are built, because they copy this image.
    if (!cl.loadFile.empty() && loadConfigFile(pathFromUtf8(cl.loadFile), terminal.image()) != LoadResult::read) {
        std::fprintf(stderr, "ramvel_sim: cannot read %s\n", cl.loadFile.c_str());
        return 1;
    }
    // Further terminals on the line start with the same configuration.
    std::vector<std::unique_ptr<SimTerminal>> others;
    // These raw pointers stay valid while `others` grows: a reallocation moves the unique_ptrs,
    // not the terminals they own.
    std::vector<SimTerminal*> terminals{&terminal};
    for (const SimOptions& options : cl.more) {
        others.push_back(std::make_unique<SimTerminal>(options));
        others.back()->image() = terminal.image();
        terminals.push_back(others.back().get());
    }

    ServeHooks hooks;
    hooks.onRequest = [&](SimTerminal& target, const std::vector<uint8_t>& request, const FrameResult& result) {
        if (cl.log)
            std::fprintf(stderr, "<< %s(%s)\n", hexBytes(request).c_str(), describe(result).c_str());
        // The line goes away: the serve loop ends and the line is closed.
        if (std::find(result.faults.begin(), result.faults.end(), std::string("hang-up")) != result.faults.end())
            requestStop();
        // The commands are cleared once reported; otherwise the next request that executes one
        // would log and append the old ones again.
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
        // Saving at every write keeps the file current even if the process ends without reaching
        // the save after the loop.
        if (result.imageWritten)
            save(cl, target);
    };
    if (cl.log)
        hooks.onReplyWritten = [](const std::vector<uint8_t>& bytes) {
            std::fprintf(stderr, ">> %s\n", hexBytes(bytes).c_str());
        };

    const ServeOutcome outcome = serveSimulator(cl, terminals, hooks);
    // A line that never opened returns before the save, so an existing save file is left as it
    // was.
    if (!outcome.opened) {
        std::fprintf(stderr, "ramvel_sim: %s\n", outcome.error.c_str());
        return 1;
    }
    // Saved before the error is looked at, so a line that failed while serving still leaves its
    // configuration behind.
    save(cl, terminal);
    if (!outcome.error.empty()) {
        std::fprintf(stderr, "ramvel_sim: %s\n", outcome.error.c_str());
        return 1;
    }
    return 0;
}
