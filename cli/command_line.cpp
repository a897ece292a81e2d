/*
 * Turns the argument words into a command, its arguments and its options, and builds the help and
 * usage texts from the same two tables, so what is accepted and what is described come from one
 * place. parseCommandLine walks the words once: the first plain word picks the CommandSpec,
 * readOption judges each option against it, and checkArguments tests at the end what is missing.
 * The command therefore has to come before its options; ahead of it only help and version are
 * accepted. Option values are kept as text, with no range checked here.
 */
#include "cli/command_line.h"

#include <algorithm>
#include <sstream>
#include <utility>

#include "cli/cli_common.h"
#include "link/exchange_pacing.h"

namespace {

// The help texts name the register layout's numbers as {registers}, {elements}, {outputs},
// {block} and {maxBlock}.
std::string withLayoutNumbers(std::string text)
{
    // Each name is matched with both braces, so {block} is not found inside {maxBlock}, and other
    // braces in the texts, such as the JSON samples or the {address} a user types in FILE, stay as
    // they are. A new placeholder needs a row here, or it is printed literally.
    const std::pair<const char*, int> numbers[] = {
        {"{registers}", imageRegisterCount}, {"{elements}", elementTotal},
        {"{outputs}", rowCount(ekOutput)},   {"{block}", exchangeBlockSize},
        {"{maxBlock}", maxBlockRegisters},
    };
    // The search resumes at the replaced spot, not past it. This ends because the inserted digits
    // hold no brace and so cannot match again: "{registers}" becomes "326", and the next find goes
    // on to a later one.
    for (const auto& [name, value] : numbers)
        for (auto at = text.find(name); at != std::string::npos; at = text.find(name, at))
            text.replace(at, std::string(name).size(), std::to_string(value));
    return text;
}

// The name is the long form without its dashes. It is also the key under which readOption stores
// the value and by which a CommandSpec lists the option.
struct OptionSpec {
    const char* name;
    char shortName;         // 0: none
    const char* valueName;  // nullptr: a flag
    const char* help;
};

// Every name in a command's options or required list needs a row here, since the code that builds
// the synopsis and the help relies on findOption finding it. One help text serves all commands
// that take the option. The ranges in the texts are only wording to this parser, which passes
// "--timeout=abc" on as "abc".
const OptionSpec optionTable[] = {
    {"help", 'h', nullptr, "show this help"},
    {"version", 0, nullptr, "print the version"},
    {"json", 0, nullptr, "print JSON (show: every field and the {registers} raw registers; scan: the list)"},
    {"strict", 0, nullptr, "notices fail too (exit code 1)"},
    {"format", 0, "json|csv", "output format (default json)"},
    {"output", 'o', "FILE", "the file to write"},
    {"yes", 'y', nullptr, "write an all-zero configuration without asking"},
    {"port", 0, "NAME|DEVICE", "COM1 ... COM9 as the window maps them, a device path, tcp://HOST:PORT, mbtcp://HOST[:PORT], or a list (lines in parallel)"},
    {"baud", 0, "RATE", "4800, 9600, 19200, 38400, 57600 or 115200 (scan: a list, or all)"},
    {"address", 0, "LIST", "terminal number 1-255, or a batch such as 1-8,12"},
    {"log", 0, nullptr, "print the exchange log lines on standard error"},
    {"settings", 0, "FILE", "the window's settings file to take the defaults from"},
    {"fast", 0, nullptr, "fast exchange: a reply is judged once it is whole, the next request follows at once"},
    {"timeout", 0, "MS", "response timeout, 10-10000 ms (default 100)"},
    {"repetitions", 0, "N", "repetitions of a failed request, 0-10 (default 3)"},
    {"block", 0, "N", "registers per request of read and write, 1-{maxBlock} (default {block})"},
    {"gap", 0, "MS", "pause before every request, 0-10000 ms (default 0)"},
    {"echo", 0, "auto|on|off", "an adapter that echoes what it sends: removed when seen (auto, the default), always, never"},
    {"rts", 0, "high|low|off", "RS-485 direction: RTS high or low while sending; off leaves it to the adapter (default)"},
    {"rts-delay", 0, "BEFORE,AFTER", "with --rts: ms before the first and after the last byte sent, 0-1000 each"},
    {"wait", 0, "MS", "how long a probe waits for an answer (default 30)"},
    {"verify", 0, nullptr, "read the program back after writing and compare it with FILE"},
    {"backup", 0, "DIR", "keep the terminal's program in DIR before writing"},
    {"force", 0, nullptr, "write even when the journal of writes cannot be written"},
    {"dir", 0, "DIR", "the folder of the backup runs (default: the per-user backups folder)"},
    {"terminal", 0, "N", "only the entries of terminal N"},
    {"since", 0, "DATE", "only the entries from DATE on: 2027-01-02 or 2027-01-02T10:00 (local time)"},
    {"plant", 0, "FILE", "the journal beside the plant file FILE instead of the per-user one"},
    {"capture", 0, "FILE", "every frame exchanged into FILE: pcapng (Wireshark), JSON lines for *.jsonl"},
};

// How a line is worked: what a plant's commands take for every line of the plant.
const std::vector<const char*> lineOptions = {"log", "settings", "fast",     "timeout", "repetitions", "block",
                                              "gap", "echo",     "rts",      "rts-delay", "capture"};
// Which terminal on which line, and how.
const std::vector<const char*> deviceOptions = [] {
    // Reads lineOptions during initialisation, so lineOptions has to stay above: objects at
    // namespace scope in one source file are initialised in the order of their definitions. The
    // result has 14 names, these 3 and the 11 line options.
    std::vector<const char*> options = {"port", "baud", "address"};
    options.insert(options.end(), lineOptions.begin(), lineOptions.end());
    return options;
}();

// The arguments are display text that also steers checkArguments: their number sets how many words
// the command takes, and the marks "..." and "[" change that count. A name in required also has to
// be in options, because readOption refuses an option not listed there. The order of options is
// the order shown in the synopsis and the help.
struct CommandSpec {
    const char* name;
    std::vector<const char*> arguments;
    std::vector<const char*> options;
    std::vector<const char*> required;
    const char* synopsis;     // one line for the tool's help
    const char* description;  // the command's help
};

// Appends to its own copy, so the command's particular options come first in its help. As
// deviceOptions brings "port", a command built with this counts as a device command in
// isDeviceCommand.
std::vector<const char*> withDevice(std::vector<const char*> options)
{
    options.insert(options.end(), deviceOptions.begin(), deviceOptions.end());
    return options;
}

// Leaves out port, baud and address, so "plant --port COM1" is refused and isDeviceCommand is
// false for plant.
std::vector<const char*> withLineOptions(std::vector<const char*> options)
{
    options.insert(options.end(), lineOptions.begin(), lineOptions.end());
    return options;
}

// The order of the rows is the order of the commands in the tool's help. A new row makes a name
// parse and appear there, but which function runs it is decided by the comparisons in runCli and
// runCommand.
const std::vector<CommandSpec>& commandTable()
{
    // Built on the first call and kept until the program ends, so the CommandSpec pointers that
    // findCommand hands out stay valid.
    static const std::vector<CommandSpec> table = {
        {"show", {"FILE"}, {"json"}, {},
         "the {elements} rows of a configuration file, or all of it as JSON",
         "Prints the {elements} rows of FILE as the window shows them, one per line: kind (input, output,\n"
         "timer, counter), number and summary separated by tabs, in tab order. With --json prints\n"
         "every field of every element and the {registers} raw register values."},
        {"fingerprint", {"FILE..."}, {}, {},
         "the fingerprint (CRC-32) of each configuration file",
         "Prints for each FILE its fingerprint and its name, separated by a tab: the CRC-32 of the\n"
         "{registers} registers (each high byte first) as 8 hexadecimal digits. The same configuration has\n"
         "the same fingerprint on every system; the window shows it in its status bar."},
        {"diff", {"A", "B"}, {}, {},
         "the elements whose fields differ; exit code 1 when anything differs",
         "Lists the elements whose fields differ between the configuration files A and B: a line\n"
         "with kind, number and the differing fields, then the summary of A after \"-\" and of B\n"
         "after \"+\". Exit code 0 when the files hold the same configuration, 1 when they differ."},
        {"export", {"FILE"}, {"format", "output"}, {},
         "the configuration as JSON or CSV",
         "Writes the configuration of FILE as JSON (the same document as show --json) or as CSV\n"
         "(kind,number,field,value,raw; one row per field) to standard output or to -o OUT.\n"
         "Real values are given with their IEEE bit patterns, so nothing is lost."},
        {"import", {"JSON"}, {"output"}, {"output"},
         "a configuration file from exported JSON",
         "Writes the configuration file -o FILE from a JSON document made by export or show --json\n"
         "(\"-\" reads standard input). The \"registers\" array, when present, gives every bit; each\n"
         "decoded field present must agree with it, and one that does not is reported. Without\n"
         "\"registers\" the configuration is built from the fields given, the others being zero.\n"
         "Importing an exported file gives back the same 1630 bytes."},
        {"xref", {"FILE"}, {"json"}, {},
         "which element's commands refer to which element",
         "Prints one line per command of FILE: where it is (element and, for an input, its command\n"
         "line), the command with its N, and what N selects: an element, or a network address,\n"
         "component, recipe or other number; names from FILE's names file (.vkn) are shown.\n"
         "--json prints an array of {\"from\": {\"kind\", \"number\"}, \"line\", \"code\", \"n\",\n"
         "\"target\"}, target null when N selects no element."},
        {"check", {"FILE"}, {"json", "strict"}, {},
         "what is wrong or suspicious in a program; exit code 1 on an error",
         "Checks the program of FILE and prints each finding: errors (a command code the catalogue\n"
         "does not know, N above the command's largest, a real value that is NaN or infinite) and\n"
         "notices (a denormal real value, a command that refers to an element that is not\n"
         "configured, bits set in the masks beyond output {outputs}). Exit code 1 when there is an error\n"
         "(with --strict also a notice), 0 otherwise, 3 when FILE cannot be read. --json prints an\n"
         "array of {\"severity\", \"kind\", \"number\", \"line\", \"field\", \"rule\", \"message\"}."},
        {"passport", {"FILE"}, {"output"}, {"output"},
         "the printable passport of a program, as HTML",
         "Writes the passport of FILE to -o FILE.html (\"-\": standard output): file name,\n"
         "fingerprint and date, the four element tables with names, summaries and notes, the\n"
         "masks, the cross-reference and the check's findings; A4, for printing from a browser."},
        {"read", {}, withDevice({"output"}), {"output"},
         "read the whole configuration from the terminal",
         "Reads the whole configuration from the terminal into -o FILE. In a batch ({address} in\n"
         "FILE stands for the terminal number) one file per terminal is written."},
        {"write", {"FILE"}, withDevice({"yes", "verify", "backup", "force"}), {},
         "write the whole configuration to the terminal",
         "Writes the whole configuration of FILE to the terminal. A file that does not exist or\n"
         "cannot be read sends nothing. An all-zero configuration asks first (answer y), unless\n"
         "--yes is given; without a terminal on standard input it is refused.\n"
         "--backup DIR first reads the terminal's program and keeps it in DIR as\n"
         "DATE-TIME-terminalN-FINGERPRINT.vkf; when the terminal already holds FILE nothing is\n"
         "written. When the write then fails, the command that writes the backup back is printed.\n"
         "--verify reads the program back after writing; elements that differ from FILE are a\n"
         "failure (exit code 1) and are listed as diff lists them."},
        {"verify", {"FILE"}, withDevice({}), {},
         "whether the terminal holds FILE; exit code 1 when it differs, 4 when it cannot be read",
         "Reads the terminal's program and compares it with FILE. Prints the elements that differ as\n"
         "diff does (\"-\" the file, \"+\" the terminal) and exits 0 when the terminal holds FILE,\n"
         "1 when it differs, 4 when the terminal could not be read. In a batch (--address 1-8) one\n"
         "line per terminal: address, result (identical, N elements differ, or why it could not be\n"
         "read) and the terminal's fingerprint, then a summary; the exit code is 4 when any terminal\n"
         "could not be read, else 1 when any differs."},
        {"read-selected", {"KIND", "N"}, withDevice({"output"}), {"output"},
         "read one element from the terminal into a file",
         "Reads element N of KIND (input, output, timer, counter) from the terminal and stores it\n"
         "into FILE, which is updated in place (a missing FILE starts from an all-zero one). As in\n"
         "the window, whole exchange blocks are moved, with the neighbouring fields they hold."},
        {"write-selected", {"KIND", "N", "FILE"}, withDevice({"force"}), {},
         "write one element of a file to the terminal",
         "Writes element N of KIND (input, output, timer, counter) of FILE to the terminal. As in\n"
         "the window, whole exchange blocks are moved, with the neighbouring fields they hold."},
        {"start", {"KIND", "N"}, withDevice({"force"}), {},
         "start an element on the terminal",
         "Starts element N of KIND on the terminal: commands 01, 11, 21 or 31 with the element."},
        {"stop", {"KIND", "N"}, withDevice({"force"}), {},
         "stop an element on the terminal",
         "Stops element N of KIND on the terminal: commands 02, 12, 22 or 32 with the element."},
        {"reset", {}, withDevice({"force"}), {},
         "reset all elements of the terminal",
         "Sends the command \"Общий СБРОС (91)\" to the terminal."},
        {"ports", {}, {"json"}, {},
         "the serial ports the system has",
         "Lists the serial ports the system reports, one per line: name, device (the stable\n"
         "/dev/serial/by-id name when there is one), description with maker and serial number,\n"
         "USB vendor:product ids and a USB adapter's latency timer (\"16 ms\"; above 2 ms every\n"
         "reply waits for it: the README gives the fix), separated by tabs (\"-\" for none).\n"
         "--json gives every field."},
        {"diagnose", {}, withDevice({"json"}), {},
         "probe the line briefly and name why the terminal does not answer",
         "Reads the first block at the set speed and terminal number (--port, --baud, --address as\n"
         "the other device commands take them, or the settings file). When nothing useful comes back\n"
         "it tries the other speeds with that number, then the numbers 1-8 at the set speed; only\n"
         "reads are sent. Prints one line per try (speed, number, result) and the verdict: where a\n"
         "terminal answered, or the likely cause from the bytes that came (nothing, our own echo,\n"
         "bytes that form no frame, a reply missing its first bytes, another master, another\n"
         "terminal number, a refusal). --json prints {\"verdict\", \"answered\", \"baud\",\n"
         "\"address\", \"tries\": [{\"baud\", \"address\", \"answered\", \"result\"}]}.\n"
         "Exit code 0 when the terminal answers at the set speed and number, else 1."},
        {"plant", {"ACTION", "FILE", "[TERMINAL]"}, withLineOptions({"json", "dir", "backup", "force"}), {},
         "status, verify, backup or write the terminals of a plant file (*.vkplant)",
         "plant status FILE: reads every terminal of the plant, its lines at once, and compares it with\n"
         "its file: a table of line, number, name, file, state (matches, differs, silent, or no file)\n"
         "and the terminal's fingerprint; --json gives an array of {\"line\", \"number\", \"name\",\n"
         "\"file\", \"state\", \"fingerprint\", \"fileFingerprint\", \"differing\", \"error\"}.\n"
         "Exit code 0 when every terminal holds its file, 1 when one differs, 4 when one did not\n"
         "answer (whatever else differs), 3 when a terminal's file cannot be read.\n"
         "plant verify FILE: the same with the differing elements and a summary.\n"
         "plant backup FILE [--dir DIR]: reads every terminal into a new folder DATE-TIME of DIR (the\n"
         "per-user backups folder by default) as LINE-N-FINGERPRINT.vkf, never over a file; exit\n"
         "code 4 when a terminal could not be read, 3 when a backup could not be kept.\n"
         "plant write FILE TERMINAL: writes the terminal's file (TERMINAL is LINE/N, or N when one\n"
         "line has it) with a backup first (--backup DIR, else the per-user folder) and a read-back;\n"
         "the write goes into the journal beside the plant and the per-user one.\n"
         "status, verify and backup keep what they found in the state file beside the plant\n"
         "(NAME.state.json), which the window shows. The exchange options given here apply to\n"
         "every line, over the plant file's own."},
        {"journal", {}, {"terminal", "since", "json", "plant"}, {},
         "the journal of writes to terminals",
         "Prints the journal of writes (the per-user one, or with --plant FILE the one beside that\n"
         "plant): time (UTC), user@host, port, speed, terminal, operation, file, its fingerprint, the\n"
         "terminal's fingerprint before and after (\"-\" when not read) and the result, one write per\n"
         "line; --json gives an array of the journal's objects. A torn last line (a killed process)\n"
         "is skipped."},
        {"scan", {}, {"port", "baud", "address", "wait", "log", "settings", "capture", "json"}, {},
         "find the terminals that answer on a port, at which speed and number",
         "Tries every speed of --baud (a list such as 9600,19200; all six by default) and every\n"
         "terminal number of --address (1-247 by default) with one read of the first block, and\n"
         "prints each terminal that answers: speed, number and the first block's eight registers\n"
         "(or the exception it answered with). A number that stays silent costs one short wait\n"
         "(--wait MS after the request has left the line, 30 by default, at least the reply's wire\n"
         "time and 15 ms). Through a Modbus TCP gateway (mbtcp://) the numbers are its unit ids at\n"
         "the gateway's one speed. --json prints an array of {\"baud\", \"address\", \"registers\",\n"
         "\"exception\"}. Exit code 1 when no terminal answered or the port failed."},
    };
    return table;
}

// Matches the whole name with its case, so "Show" and "sho" are unknown and give nullptr.
const CommandSpec* findCommand(const std::string& name)
{
    for (const CommandSpec& spec : commandTable())
        if (name == spec.name)
            return &spec;
    return nullptr;
}

const OptionSpec* findOption(const std::string& name)
{
    for (const OptionSpec& option : optionTable)
        if (name == option.name)
            return &option;
    return nullptr;
}

const OptionSpec* findShortOption(char c)
{
    // The test for 0 keeps a '\0' character from matching the rows without a short form; otherwise
    // the version row would be the first hit.
    for (const OptionSpec& option : optionTable)
        if (option.shortName != 0 && option.shortName == c)
            return &option;
    return nullptr;
}

// A null spec means that no command word has been seen yet, and then only help and version pass.
// No command lists version, so "show --version" is refused although "--version" alone works.
bool allows(const CommandSpec* spec, const std::string& option)
{
    if (option == "help")
        return true;
    if (!spec)
        return option == "version";
    return std::any_of(spec->options.begin(), spec->options.end(),
                       [&](const char* name) { return option == name; });
}

std::string optionLabel(const OptionSpec& option)
{
    // Four spaces stand in for "-o, ", so that the long names line up with and without a short
    // form.
    std::string label = option.shortName ? std::string("-") + option.shortName + ", " : "    ";
    label += std::string("--") + option.name;
    if (option.valueName)
        label += std::string(" ") + option.valueName;
    return label;
}

// Prefers the short form and puts brackets round each option that is not required: export gives
// "ramvel_cli export FILE [--format json|csv] [-o FILE]", while import, which requires the option,
// gives "ramvel_cli import JSON -o FILE".
std::string synopsis(const CommandSpec& spec)
{
    std::string line = std::string(cliName) + " " + spec.name;
    for (const char* argument : spec.arguments)
        line += std::string(" ") + argument;
    for (const char* name : spec.options) {
        const OptionSpec* option = findOption(name);
        // Compared through std::string because both sides are char pointers, and == on those would
        // compare addresses instead of text.
        const bool required = std::any_of(spec.required.begin(), spec.required.end(),
                                          [&](const char* r) { return std::string(r) == name; });
        std::string text = option->shortName ? std::string("-") + option->shortName : std::string("--") + name;
        if (option->valueName)
            text += std::string(" ") + (std::string(name) == "output" ? "FILE" : option->valueName);
        line += required ? " " + text : " [" + text + "]";
    }
    return line;
}

}  // namespace

std::string ParsedArgs::value(const std::string& option, const std::string& fallback) const
{
    // A flag, or an option given as "--capture=", is found with an empty value and does not get
    // the fallback. Callers that must tell "given but empty" from "not given" ask has(), as runCli
    // does for capture.
    const auto it = options.find(option);
    return it == options.end() ? fallback : it->second;
}

bool isKnownCommand(const std::string& command)
{
    return findCommand(command) != nullptr;
}

bool isDeviceCommand(const std::string& command)
{
    // What marks a device command is that it lists "port", not how its row was built: scan names
    // port itself and counts, while plant, journal and ports do not. An unknown name gives false.
    const CommandSpec* spec = findCommand(command);
    return spec && std::find_if(spec->options.begin(), spec->options.end(),
                                [](const char* name) { return std::string(name) == "port"; }) != spec->options.end();
}

namespace {

// The option at args[k] (and its value, which may be the next argument: k moves past
// it) into parsed; an empty text, or what is wrong with it.
std::string readOption(const std::vector<std::string>& args, std::size_t& k, const CommandSpec* spec,
                       ParsedArgs& parsed)
{
    const std::string& token = args[k];
    const OptionSpec* option = nullptr;
    std::string value;
    bool haveValue = false;
    if (token.rfind("--", 0) == 0) {
        std::string name = token.substr(2);
        // Splits at the first "=", so the value may hold more of them: "--backup=a=b" gives backup
        // and "a=b". "--output=" counts as having a value, the empty text, so the next word is not
        // taken.
        const auto equals = name.find('=');
        if (equals != std::string::npos) {
            value = name.substr(equals + 1);
            name = name.substr(0, equals);
            haveValue = true;
        }
        option = findOption(name);
        if (!option)
            return "unknown option '--" + name + "'";
    } else {
        // The caller passes only words of two or more characters, so token[1] exists.
        option = findShortOption(token[1]);
        if (!option)
            return "unknown option '" + token + "'";
        // Everything after the letter is the value: "-oout.vkf" gives "out.vkf", and "-o=x" gives
        // "=x". Short flags therefore cannot be joined; "-yh" after write is refused because yes
        // takes no value.
        if (token.size() > 2) {
            value = token.substr(2);
            haveValue = true;
        }
    }
    const std::string name = option->name;
    // Stands before the value is fetched, so a misplaced option is reported as such and not as
    // lacking a value. In "--json show" the spec is still null when --json is read, and the option
    // is refused.
    if (!allows(spec, name))
        return "option '--" + name + "' does not apply to " +
               (spec ? "'" + std::string(spec->name) + "'" : std::string("the tool without a command"));
    if (option->valueName) {
        if (!haveValue) {
            if (k + 1 >= args.size())
                return "option '--" + name + "' needs a value (" + option->valueName + ")";
            // Takes the next word whatever it looks like, which lets "-o -" pass a lone dash;
            // equally, "-o --yes" makes "--yes" the value. Moving k keeps the caller's loop from
            // reading the word again as an argument.
            value = args[++k];
        }
    } else if (haveValue) {
        return "option '--" + name + "' takes no value";
    }
    // Help and version only set a flag and may be repeated. The other options are stored once, so
    // "--baud 9600 --baud 19200" is an error instead of the last one winning. An option without a
    // value is stored with empty text; its presence is what counts.
    if (name == "help")
        parsed.help = true;
    else if (name == "version")
        parsed.version = true;
    else if (parsed.options.count(name))
        return "option '--" + name + "' given twice";
    else
        parsed.options[name] = value;
    return {};
}

// The command's arguments and required options are all there; an empty text, or what is missing.
std::string checkArguments(const CommandSpec& spec, const ParsedArgs& parsed)
{
    // A last argument "NAME..." takes one or more; arguments "[NAME]" at the end may be left out.
    const bool repeated = !spec.arguments.empty() && std::string(spec.arguments.back()).ends_with("...");
    const auto optional = static_cast<std::size_t>(std::count_if(
        spec.arguments.begin(), spec.arguments.end(), [](const char* name) { return name[0] == '['; }));
    const std::size_t given = parsed.arguments.size();
    // The first half serves the repeating form, the second a fixed count with an optional tail.
    // plant has three names, one of them optional: two words pass as 2 + 1 >= 3, three pass as
    // well, one fails as 1 + 1 < 3, and four exceed the size.
    if (!(repeated && given >= spec.arguments.size()) &&
        !(given + optional >= spec.arguments.size() && given <= spec.arguments.size())) {
        if (parsed.arguments.size() > spec.arguments.size())
            return "too many arguments for '" + std::string(spec.name) + "'";
        // Fewer words than names were given at this point, so their count is a valid index and
        // selects the first name missing: "plant status" gives "'plant' needs FILE".
        return "'" + std::string(spec.name) + "' needs " + spec.arguments[parsed.arguments.size()];
    }
    // Tests that the option was given, not that its value has text. The fixed FILE at the end of
    // the message fits because output is the only option that the table marks as required.
    for (const char* required : spec.required)
        if (!parsed.has(required)) {
            const OptionSpec* option = findOption(required);
            return "'" + std::string(spec.name) + "' needs " +
                   (option->shortName ? std::string("-") + option->shortName : "--" + std::string(required)) + " FILE";
        }
    return {};
}

}  // namespace

// One pass from left to right: before the command is known a plain word names it, afterwards plain
// words are its arguments. spec and parsed.command are set together, and each option is judged by
// the spec known at that moment. The first error ends the walk.
ParseResult parseCommandLine(const std::vector<std::string>& args)
{
    ParseResult result;
    ParsedArgs& parsed = result.args;
    const CommandSpec* spec = nullptr;
    // Returns a copy of result with the args gathered so far, so the caller can still show the
    // usage line of a command recognised before the error.
    auto fail = [&](const std::string& message) {
        result.ok = false;
        result.error = message;
        return result;
    };

    bool optionsEnded = false;
    for (std::size_t k = 0; k < args.size(); ++k) {
        const std::string& token = args[k];
        // A lone "-" is one character long and stays an argument, as import needs it for standard
        // input.
        const bool looksLikeOption = !optionsEnded && token.size() > 1 && token[0] == '-';
        // Has to come before the option branch, because "--" also looks like an option and would
        // reach readOption with an empty name. Only the first one is dropped. After it, "show --
        // -x.vkf" takes "-x.vkf" as a file name.
        if (!optionsEnded && token == "--") {
            optionsEnded = true;
            continue;
        }
        if (looksLikeOption) {
            if (const std::string error = readOption(args, k, spec, parsed); !error.empty())
                return fail(error);
            continue;
        }
        // Stands before the test for "help", so that word is special only ahead of a command:
        // "show help" means a file named help.
        if (spec || !parsed.command.empty()) {
            parsed.arguments.push_back(token);
            continue;
        }
        if (token == "help") {  // "help [COMMAND]" is "--help" of the tool or the command
            parsed.help = true;
            // The next word is taken as a command name whatever it looks like, so "help --json"
            // reports the unknown command '--json'. A bare "help" leaves the command empty, which
            // runCli answers with the tool's help.
            if (k + 1 < args.size()) {
                spec = findCommand(args[k + 1]);
                if (!spec)
                    return fail("unknown command '" + args[k + 1] + "'");
                parsed.command = spec->name;
                ++k;
            }
            continue;
        }
        spec = findCommand(token);
        if (!spec)
            return fail("unknown command '" + token + "'");
        parsed.command = spec->name;
    }

    // Returns before the checks below, so "read --help" works without the -o FILE that read
    // requires. An error met during the walk has already returned, so "read --help --nope" still
    // fails.
    if (parsed.help || parsed.version) {
        result.ok = true;
        return result;
    }
    if (!spec)
        return fail("no command given");
    if (const std::string error = checkArguments(*spec, parsed); !error.empty())
        return fail(error);
    result.ok = true;
    return result;
}

std::string toolHelp()
{
    std::ostringstream text;
    text << "Usage: " << cliName << " COMMAND [ARGUMENTS] [OPTIONS]\n"
         << "       " << cliName << " COMMAND --help | --help | --version\n\n"
         << "Configurations (*.vkf) and КМ-740/11Р terminals without a window.\n\n";
    // The longest name sets the column: write-selected has 14 characters, so each name is filled
    // up to 16 before its synopsis.
    std::size_t width = 0;
    for (const CommandSpec& spec : commandTable())
        width = std::max(width, std::string(spec.name).size());
    text << "Commands:\n";
    for (const CommandSpec& spec : commandTable()) {
        std::string name = spec.name;
        name.resize(width + 2, ' ');
        text << "  " << name << withLayoutNumbers(spec.synopsis) << "\n";
    }
    text << "\nKIND is input, output, timer or counter; N counts from 1.\n"
         << "Terminal options (default port, speed and address from the window's settings file):\n";
    // Lists only what deviceOptions holds; options particular to a command, such as --verify or
    // --wait, appear in that command's help.
    for (const char* name : deviceOptions) {
        const OptionSpec* option = findOption(name);
        std::string label = optionLabel(*option);
        label.resize(26, ' ');
        text << "  " << label << withLayoutNumbers(option->help) << "\n";
    }
    text << "\nExit codes: 0 success; 1 a device failure (diff, verify: they differ); 2 a usage error;\n"
         << "3 a file that cannot be read or written; 4 verify: the terminal could not be read.\n";
    return text.str();
}

std::string commandHelp(const std::string& command)
{
    const CommandSpec* spec = findCommand(command);
    if (!spec)
        return toolHelp();
    std::ostringstream text;
    text << "Usage: " << synopsis(*spec) << "\n\n" << withLayoutNumbers(spec->description) << "\n";
    text << "\nOptions:\n";
    // A copy, since "help" is appended and the table is shared and const. No row lists help,
    // because allows() accepts it for every command, so it has to be added here to show up.
    std::vector<const char*> names = spec->options;
    names.push_back("help");
    for (const char* name : names) {
        const OptionSpec* option = findOption(name);
        std::string label = optionLabel(*option);
        label.resize(26, ' ');
        text << "  " << label << withLayoutNumbers(option->help) << "\n";
    }
    // Tested first because verify also lists "port" and would otherwise get the general device
    // text, which lacks code 4 and gives 1 another meaning.
    if (std::string(spec->name) == "verify")
        text << "\nExit codes: 0 identical; 1 different; 2 a usage error; 3 a file error; 4 the terminal\n"
             << "could not be read.\n";
    else if (isDeviceCommand(spec->name))
        text << "\nExit codes: 0 success; 1 a device failure; 2 a usage error; 3 a file error.\n";
    return text.str();
}

std::string usageLine(const std::string& command)
{
    // The name comes from a parse that failed and may be empty, which gives the general line. For
    // show the result is "Usage: ramvel_cli show FILE [--json]; see ramvel_cli show --help".
    const CommandSpec* spec = findCommand(command);
    if (!spec)
        return "Usage: " + std::string(cliName) + " COMMAND [ARGUMENTS] [OPTIONS]; see " + cliName + " --help";
    return "Usage: " + synopsis(*spec) + "; see " + cliName + " " + spec->name + " --help";
}
