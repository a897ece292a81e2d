// The layering of the folders: a folder includes only folders below it, and the
// command-line program carries no window libraries.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// What each folder may include besides itself, as the layering table of the design has it.
const std::map<std::string, std::set<std::string>> allowedBelow = {
    {"model", {}},
    {"modbus", {"model"}},
    {"files", {"model"}},
    {"sim", {"model", "modbus"}},
    {"link", {"model", "modbus", "files"}},
    {"simport", {"model", "modbus", "files", "sim", "link"}},
    {"ui", {"model", "modbus", "files", "sim", "link", "simport"}},
    {"cli", {"model", "modbus", "files", "link"}},
};

// Whether `file` (a path below the source folder, e.g. "link/comport.cpp") may
// include a header of folder `target`. Only the simulator's main reads files.
bool mayInclude(const std::string& file, const std::string& target)
{
    const std::string folder = file.substr(0, file.find('/'));
    const auto rules = allowedBelow.find(folder);
    if (rules == allowedBelow.end() || folder == target)
        return true;
    if (file == "sim/main.cpp" && target == "files")
        return true;
    return rules->second.count(target) != 0;
}

struct Include {
    std::string file;    // relative to the source folder
    std::string folder;  // the folder of the included header
    int line;
};

// Every #include "folder/..." of the project's folders (and of tests/), in every
// source file below the layered folders.
std::vector<Include> projectIncludes(const fs::path& root)
{
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::vector<Include> found;
    for (const auto& [folder, unused] : allowedBelow) {
        for (const auto& entry : fs::recursive_directory_iterator(root / folder)) {
            const std::string ext = entry.path().extension().string();
            if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h"))
                continue;
            std::ifstream in(entry.path());
            std::string text;
            int number = 0;
            while (std::getline(in, text)) {
                ++number;
                std::smatch m;
                if (std::regex_search(text, m, includeLine) &&
                    (allowedBelow.count(m[1].str()) != 0 || m[1].str() == "tests"))
                    found.push_back({fs::relative(entry.path(), root).generic_string(), m[1].str(), number});
            }
        }
    }
    return found;
}

// The shared libraries a program loads, as ldd lists them; empty when ldd is not there.
std::string loadedLibraries(const std::string& program)
{
    std::string text;
    FILE* pipe = ::popen(("ldd '" + program + "' 2>/dev/null").c_str(), "r");
    if (!pipe)
        return text;
    std::array<char, 512> buffer{};
    while (std::fgets(buffer.data(), static_cast<int>(buffer.size()), pipe))
        text += buffer.data();
    ::pclose(pipe);
    return text;
}

}  // namespace

TEST(Layering, TheRuleOfTheTable)
{
    const struct {
        const char* what;
        const char* file;
        const char* target;
        bool allowed;
    } cases[] = {
        {"a folder includes itself", "link/comport.cpp", "link", true},
        {"the window includes the device link", "ui/main_form.cpp", "link", true},
        {"the command line includes the device link", "cli/device_commands.cpp", "link", true},
        {"the device link includes the simulator", "link/comport.cpp", "sim", false},
        {"the simulated transport includes the simulator", "simport/sim_transport.cpp", "sim", true},
        {"the window includes the simulated transport", "ui/main.cpp", "simport", true},
        {"the command line includes the simulator", "cli/device_commands.cpp", "sim", false},
        {"the command line includes the simulated transport", "cli/main.cpp", "simport", false},
        {"the device link includes a window header", "link/exchange_engine.h", "ui", false},
        {"the command line includes a window header", "cli/command_line.h", "ui", false},
        {"the file format includes the framing", "files/config_file.cpp", "modbus", false},
        {"the model includes the file format", "model/summaries.cpp", "files", false},
        {"the simulator library reads files", "sim/sim_terminal.cpp", "files", false},
        {"the simulator's program reads files", "sim/main.cpp", "files", true},
        {"a bench follows its folder", "simport/bench/link_bench.cpp", "ui", false},
        {"a source includes a test helper", "link/comport.cpp", "tests", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mayInclude(c.file, c.target), c.allowed) << c.what;
}

TEST(Layering, NoFolderIncludesAFolderAboveIt)
{
    const std::vector<Include> includes = projectIncludes(SOURCE_DIR);
    // The scan sees the includes that are there (the window uses the device link).
    EXPECT_TRUE(std::any_of(includes.begin(), includes.end(), [](const Include& i) {
        return i.file == "ui/main_form.h" && i.folder == "link";
    }));
    for (const Include& i : includes)
        EXPECT_TRUE(mayInclude(i.file, i.folder)) << i.file << ":" << i.line << " includes a header of " << i.folder << "/";
}

TEST(Layering, ProgramsLoadOnlyTheirLibraries)
{
    const struct {
        const char* program;
        std::vector<std::string> needed;
        std::vector<std::string> refused;
    } cases[] = {
        {RAMVEL_CLI_PATH, {"libQt6Core", "libQt6SerialPort", "libQt6Network"}, {"libQt6Gui", "libQt6Widgets", "libQt6DBus"}},
        {RAMVEL_SIM_PATH, {}, {"libQt6"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program);
        const std::string libraries = loadedLibraries(c.program);
        if (libraries.find("libc.so") == std::string::npos)
            GTEST_SKIP() << "ldd does not list the libraries of " << c.program;
        for (const std::string& name : c.needed)
            EXPECT_NE(libraries.find(name), std::string::npos) << name << " missing in\n" << libraries;
        for (const std::string& name : c.refused)
            EXPECT_EQ(libraries.find(name), std::string::npos) << name << " loaded:\n" << libraries;
    }
}

// The command line talks to terminals only: the simulator's code is not in it.
TEST(Layering, TheCommandLineCarriesNoSimulator)
{
    std::ifstream in(RAMVEL_CLI_PATH, std::ios::binary);
    ASSERT_TRUE(in) << RAMVEL_CLI_PATH;
    const std::string binary((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (binary.find("8TComPort") == std::string::npos)
        GTEST_SKIP() << "the program has no symbol names to look at";
    EXPECT_EQ(binary.find("12SimTerminal"), std::string::npos);
    EXPECT_EQ(binary.find("setSimulatedPorts"), std::string::npos);
}
