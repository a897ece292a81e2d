#include "sim/sim_options.h"

#include <charconv>
#include <climits>

namespace {

// The usage text repeats this list by hand, so a speed added here has to be added there too.
constexpr int supportedBauds[] = {1200, 2400, 4800, 9600, 19200, 38400, 57600, 115200, 230400};

// Accepts the text only if all of it is one whole number within the inclusive bounds, and leaves
// value alone otherwise. std::from_chars skips no blanks and takes no plus sign, so " 5" and "+5"
// fail.
bool parseLong(std::string_view text, long long lowest, long long highest, long long& value)
{
    if (text.empty())
        return false;
    long long v = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), v);
    // The end check refuses "12x", where parsing stops at the x, and ec catches numbers too large
    // for long long.
    if (ec != std::errc() || end != text.data() + text.size() || v < lowest || v > highest)
        return false;
    value = v;
    return true;
}

// The cast doesn't check anything itself, so the bounds passed in must fit T: 1..255 for the
// uint8_t exception code, up to UINT32_MAX for the seed.
template <typename T>
bool parseInt(std::string_view text, long long lowest, long long highest, T& out)
{
    long long v = 0;
    if (!parseLong(text, lowest, highest, v))
        return false;
    out = static_cast<T>(v);
    return true;
}

// "[X:]RULE" with X a whole number in lowest..highest.
template <typename T>
bool parseValueAndRule(std::string_view text, long long lowest, long long highest, T& value, FaultRule& rule)
{
    // Without a colon, value keeps what it had, so "--fault-late 0.5" leaves the delay at its
    // default 250 ms, while "100:@2" sets 100 ms and fires on transaction 2. A second colon stays
    // in the rule text and makes it fail.
    const auto colon = text.find(':');
    if (colon != std::string_view::npos) {
        if (!parseInt(text.substr(0, colon), lowest, highest, value))
            return false;
        text = text.substr(colon + 1);
    }
    return parseFaultRule(text, rule);
}

}  // namespace

bool parseFaultRule(std::string_view text, FaultRule& rule)
{
    // The rule is built aside and replaces the old one whole. Giving "--fault-late 0.5" and then
    // "--fault-late @3" therefore leaves transaction 3 and a probability of 0, not both
    // conditions.
    FaultRule parsed;
    if (!text.empty() && text.front() == '@') {
        text.remove_prefix(1);
        // Each pass takes the piece before the next comma: "@1,5" stores 1, then 5, and ends as no
        // comma is left. A bare "@" or a trailing comma yields an empty piece, which parseLong
        // refuses.
        while (true) {
            const auto comma = text.find(',');
            long long n = 0;
            if (!parseLong(text.substr(0, comma), 1, LONG_MAX, n))
                return false;
            parsed.transactions.push_back(static_cast<long>(n));
            if (comma == std::string_view::npos)
                break;
            text.remove_prefix(comma + 1);
        }
    } else {
        double p = 0;
        const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), p);
        // The range test is written as a negated "inside" so that "nan", which std::from_chars
        // accepts, is refused as well; every comparison with NaN is false.
        if (text.empty() || ec != std::errc() || end != text.data() + text.size() || !(p >= 0.0 && p <= 1.0))
            return false;
        parsed.probability = p;
    }
    rule = parsed;
    return true;
}

bool isSupportedBaud(int baud)
{
    for (int b : supportedBauds)
        if (b == baud)
            return true;
    return false;
}

namespace {

// One terminal's options (and, unless terminalOnly, the line's).
enum class Applied { ok, badValue, unknown };

// The value of option `name` (one that takes a value) into cl.
Applied applyValue(const std::string& name, const std::string& value, SimCommandLine& cl)
{
    bool ok = true;
    if (name == "--pty")
        ok = !(cl.ptyLink = value).empty();
    else if (name == "--port")
        ok = !(cl.port = value).empty();
    else if (name == "--tcp")
        ok = parseInt(value, 0, 65535, cl.tcpPort);
    else if (name == "--modbus-tcp")
        ok = parseInt(value, 0, 65535, cl.modbusTcpPort);
    else if (name == "--load")
        ok = !(cl.loadFile = value).empty();
    else if (name == "--save")
        ok = !(cl.saveFile = value).empty();
    else if (name == "--commands")
        ok = !(cl.commandsFile = value).empty();
    else if (name == "--address")
        ok = parseInt(value, 1, 247, cl.sim.address);
    else if (name == "--baud")
        ok = parseInt(value, 1, INT_MAX, cl.sim.baud) && isSupportedBaud(cl.sim.baud);
    else if (name == "--turnaround")
        ok = parseInt(value, 0, 60000, cl.sim.turnaroundMs);
    else if (name == "--seed")
        ok = parseInt(value, 0, UINT32_MAX, cl.sim.seed);
    else if (name == "--fault-no-reply")
        ok = parseFaultRule(value, cl.sim.noReply);
    else if (name == "--fault-bad-crc")
        ok = parseFaultRule(value, cl.sim.badCrc);
    else if (name == "--fault-truncate")
        ok = parseFaultRule(value, cl.sim.truncate);
    else if (name == "--fault-extra-byte")
        ok = parseFaultRule(value, cl.sim.extraByte);
    else if (name == "--fault-split")
        ok = parseValueAndRule(value, 0, 60000, cl.sim.splitGapMs, cl.sim.split);
    else if (name == "--fault-late")
        ok = parseValueAndRule(value, 0, 600000, cl.sim.lateMs, cl.sim.late);
    else if (name == "--fault-exception")
        ok = parseValueAndRule(value, 1, 255, cl.sim.exceptionCode, cl.sim.exception);
    else if (name == "--fault-other-address")
        ok = parseFaultRule(value, cl.sim.otherAddress);
    else if (name == "--fault-previous-reply")
        ok = parseFaultRule(value, cl.sim.previousReply);
    else if (name == "--fault-bad-store")
        ok = parseFaultRule(value, cl.sim.badStore);
    else if (name == "--fault-hang-up")
        ok = parseFaultRule(value, cl.sim.hangUp);
    else if (name == "--fault-duplicate")
        ok = parseValueAndRule(value, 0, 600000, cl.sim.duplicateGapMs, cl.sim.duplicate);
    else if (name == "--fault-ignore")
        ok = parseFaultRule(value, cl.sim.ignore);
    else if (name == "--fault-echo")
        ok = parseFaultRule(value, cl.sim.echo);
    else if (name == "--fault-bad-echo")
        ok = parseFaultRule(value, cl.sim.badEcho);
    else if (name == "--fault-wrong-speed")
        ok = parseFaultRule(value, cl.sim.wrongSpeed);
    else if (name == "--fault-lost-head")
        ok = parseValueAndRule(value, 1, 255, cl.sim.lostHeadBytes, cl.sim.lostHead);
    else if (name == "--fault-other-master")
        ok = parseValueAndRule(value, 1, 247, cl.sim.otherMasterAddress, cl.sim.otherMaster);
    else if (name == "--latency")
        ok = parseInt(value, 0, 1000, cl.sim.latencyMs);
    else
        return Applied::unknown;
    return ok ? Applied::ok : Applied::badValue;
}

std::string parseGroup(const std::vector<std::string>& args, bool terminalOnly, SimCommandLine& cl)
{
    for (std::size_t i = 0; i < args.size(); ++i) {
        std::string name = args[i];
        std::string value;
        bool hasValue = false;
        if (const auto eq = name.find('='); name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            hasValue = true;
        }
        const auto flag = [&](bool& target) {
            if (hasValue)
                return false;
            target = true;
            return true;
        };
        const auto takeValue = [&]() {
            if (hasValue)
                return true;
            if (i + 1 >= args.size())
                return false;
            value = args[++i];
            return true;
        };
        if (name == "--help" || name == "-h") {
            if (!flag(cl.help))
                return "option " + name + " takes no value";
            continue;
        }
        if (name == "--pace") {
            if (!flag(cl.sim.pace))
                return "option " + name + " takes no value";
            continue;
        }
        const bool lineOption = name == "--log" || name == "--match-speed" || name == "--pty" || name == "--port"
            || name == "--tcp" || name == "--modbus-tcp" || name == "--load" || name == "--save"
            || name == "--commands" || name == "--help" || name == "-h";
        if (terminalOnly && lineOption)
            return "option " + name + " belongs before the first --and";
        if (name == "--log") {
            if (!flag(cl.log))
                return "option " + name + " takes no value";
            continue;
        }
        if (name == "--match-speed") {
            if (!flag(cl.matchSpeed))
                return "option " + name + " takes no value";
            continue;
        }
        const bool known = name == "--pty" || name == "--port" || name == "--address" || name == "--baud"
            || name == "--turnaround" || name == "--load" || name == "--save" || name == "--commands"
            || name == "--seed" || name == "--tcp" || name == "--modbus-tcp" || name == "--latency" || name.rfind("--fault-", 0) == 0;
        if (!known)
            return "unknown option '" + name + "'";
        if (!takeValue())
            return "option " + name + " needs a value";
        const Applied applied = applyValue(name, value, cl);
        if (applied == Applied::unknown)
            return "unknown option '" + name + "'";
        if (applied == Applied::badValue)
            return "bad value for " + name + ": '" + value + "'";
    }
    return {};
}

}  // namespace

std::string parseSimCommandLine(const std::vector<std::string>& args, SimCommandLine& out)
{
    // Groups of options separated by --and: the first one names the line, each one a terminal.
    std::vector<std::vector<std::string>> groups(1);
    for (const std::string& arg : args) {
        if (arg == "--and")
            groups.emplace_back();
        else
            groups.back().push_back(arg);
    }
    SimCommandLine cl;
    if (std::string problem = parseGroup(groups.front(), false, cl); !problem.empty())
        return problem;
    for (std::size_t g = 1; g < groups.size(); ++g) {
        SimCommandLine terminal;
        if (std::string problem = parseGroup(groups[g], true, terminal); !problem.empty())
            return problem;
        cl.more.push_back(terminal.sim);
    }
    if (!cl.help) {
        const int lines = int(!cl.ptyLink.empty()) + int(!cl.port.empty()) + int(cl.tcpPort >= 0) +
                          int(cl.modbusTcpPort >= 0);
        if (lines != 1)
            return "give exactly one of --pty LINK, --port DEV, --tcp PORT and --modbus-tcp PORT";
        std::vector<int> numbers{cl.sim.address};
        for (const SimOptions& more : cl.more) {
            for (int n : numbers)
                if (n == more.address)
                    return "two terminals with the number " + std::to_string(n);
            numbers.push_back(more.address);
        }
    }
    out = std::move(cl);
    return {};
}

std::string simUsage()
{
    return "Usage: ramvel_sim (--pty LINK | --port DEV | --tcp PORT | --modbus-tcp PORT) [options]\n"
           "       [--and TERMINAL-OPTIONS]...\n"
           "A Modbus RTU slave standing in for a KM-740/11R terminal: holding registers\n" +
           std::to_string(imageRegisterOffset) + ".." + std::to_string(holdingRegisterCount - 1) +
           " are the configuration, a word written to register " + std::to_string(commandRegister) +
           " runs a command.\n" + R"(
  --pty LINK          create a pseudo-terminal and make LINK a symbolic link to it
  --port DEV          serve on an existing serial device instead
  --tcp PORT          serve on 127.0.0.1:PORT as a serial device server (raw TCP,
                      one connection at a time; 0 picks a free port)
  --modbus-tcp PORT   serve on 127.0.0.1:PORT as a Modbus TCP gateway (the unit id
                      is the terminal number; exception 11 for a unit without a
                      terminal or without a whole reply; 0 picks a free port)
  --address N         own Modbus address, 1..247 (default 1)
  --baud B            line speed (default 9600): 1200 2400 4800 9600 19200
                      38400 57600 115200 230400
  --pace              delay replies by the wire time of request and reply
  --turnaround MS     pause before every reply (default 5)
  --load FILE.vkf     initial configuration
  --save FILE.vkf     write the configuration after every write request and on exit
  --commands FILE     append one line "code N" per executed command
  --log               log requests, replies and commands on standard error
  --seed N            seed of the fault draws (default 1)
  --match-speed       on a pseudo-terminal, hear only requests sent at --baud, as a
                      terminal on a real line does
  --help              this text

More terminals on the same line: --and followed by the options of the next one
(--address, --baud, --pace, --turnaround, --seed, --fault-...), e.g.
  ramvel_sim --pty /tmp/bus --match-speed --address 3 --and --address 17 --baud 19200

Faults; RULE is a probability P (0..1) or @T1,T2,... (transaction numbers
counted from 1):
  --fault-no-reply RULE          no reply (the request is executed)
  --fault-bad-crc RULE           reply with a corrupted CRC
  --fault-truncate RULE          only the first half of the reply
  --fault-extra-byte RULE        one 0x00 byte after the reply
  --fault-split [GAP:]RULE       reply in two halves GAP ms apart (default 30)
  --fault-late [MS:]RULE         reply MS ms late (default 250)
  --fault-exception [CODE:]RULE  refuse with exception CODE (default 4)
  --fault-other-address RULE     reply as terminal N+1 (CRC correct)
  --fault-previous-reply RULE    send the reply to the previous request instead
  --fault-bad-store RULE         acknowledge a write but store other values (inverted)
  --fault-hang-up RULE           no reply: close the line and end, as a pulled adapter
  --fault-duplicate [GAP:]RULE   send the reply twice, the copy GAP ms after it (default 40)
  --fault-ignore RULE            neither execute nor answer the request

Faults of the line (an adapter or converter between master and terminal):
  --fault-echo RULE              the request comes back before the reply, as from an
                                 adapter without echo suppression
  --fault-bad-echo RULE          the echo comes back with its last byte changed
  --fault-wrong-speed RULE       the reply as heard at another speed: bytes, no frame
  --fault-lost-head [N:]RULE     the reply without its first N bytes (default 2), as
                                 when the direction switches back too late
  --fault-other-master [A:]RULE  another master's read request to terminal A (default
                                 200) comes before the reply
  --latency MS                   a USB adapter's latency timer: replies held back to
                                 the next multiple of MS ms after the request

When ready, prints "ready DEVICE" on standard output. Stops on SIGINT or SIGTERM.
)";
}
