// The layering of the folders: a folder includes only the folders below it, where
// "below" is what its library links in its CMakeLists.txt, and the command-line
// program carries no window libraries.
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
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The project's libraries are vintaro_<folder>.
const std::string libraryPrefix = "vintaro_";

std::string readText(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// One folder's build: the project folders its library links, and for each program
// built there, its sources and the folders it links.
struct FolderBuild {
    std::set<std::string> links;
    std::map<std::string, std::set<std::string>> programLinks;    // program -> folders
    std::map<std::string, std::set<std::string>> programSources;  // program -> files
};

// The words of every `command(...)` call in a CMakeLists text.
std::vector<std::vector<std::string>> calls(const std::string& text, const std::string& command)
{
    std::vector<std::vector<std::string>> found;
    const std::regex call(command + R"(\s*\(([^)]*)\))");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), call); it != std::sregex_iterator(); ++it) {
        std::istringstream words((*it)[1].str());
        std::vector<std::string> list;
        for (std::string w; words >> w;)
            list.push_back(w);
        if (!list.empty())
            found.push_back(list);
    }
    return found;
}

// The layered folders (those that build a vintaro_<folder> library) and what each links.
std::map<std::string, FolderBuild> readBuild(const fs::path& root)
{
    std::map<std::string, FolderBuild> folders;
    for (const auto& entry : fs::directory_iterator(root)) {
        const fs::path cmake = entry.path() / "CMakeLists.txt";
        const std::string name = entry.path().filename().string();
        if (entry.is_directory() && fs::exists(cmake) &&
            readText(cmake).find("vintaro_library(" + libraryPrefix + name) != std::string::npos)
            folders[name];
    }
    auto projectFolders = [&](const std::vector<std::string>& words) {
        std::set<std::string> out;
        for (std::size_t i = 1; i < words.size(); ++i)  // after the target itself
            if (const std::string& w = words[i]; w.rfind(libraryPrefix, 0) == 0 && folders.count(w.substr(libraryPrefix.size())))
                out.insert(w.substr(libraryPrefix.size()));
        return out;
    };
    for (auto& [name, build] : folders) {
        const std::string text = readText(root / name / "CMakeLists.txt");
        for (const auto& words : calls(text, "add_executable"))
            for (std::size_t i = 1; i < words.size(); ++i)
                build.programSources[words[0]].insert(name + "/" + words[i]);
        for (const auto& words : calls(text, "target_link_libraries")) {
            const std::set<std::string> linked = projectFolders(words);
            if (words[0] == libraryPrefix + name)
                build.links.insert(linked.begin(), linked.end());
            else if (build.programSources.count(words[0]))
                build.programLinks[words[0]].insert(linked.begin(), linked.end());
        }
    }
    return folders;
}

// The folders below `start`: what it links, and what those link, and so on.
std::set<std::string> below(const std::map<std::string, FolderBuild>& folders, std::set<std::string> start)
{
    std::set<std::string> reached;
    while (!start.empty()) {
        const std::string next = *start.begin();
        start.erase(start.begin());
        if (!reached.insert(next).second)
            continue;
        const auto it = folders.find(next);
        if (it != folders.end())
            start.insert(it->second.links.begin(), it->second.links.end());
    }
    return reached;
}

// The folders `file` (e.g. "link/comport.cpp") may include besides its own: those below
// its folder, and for a program's own source those below the program.
std::set<std::string> mayInclude(const std::map<std::string, FolderBuild>& folders, const std::string& file)
{
    const std::string folder = file.substr(0, file.find('/'));
    const FolderBuild& build = folders.at(folder);
    std::set<std::string> allowed = below(folders, build.links);
    for (const auto& [program, sources] : build.programSources)
        if (sources.count(file) && build.programLinks.count(program)) {
            const std::set<std::string> more = below(folders, build.programLinks.at(program));
            allowed.insert(more.begin(), more.end());
        }
    return allowed;
}

struct Include {
    std::string file;    // relative to the source folder
    std::string folder;  // the folder of the included header
    int line;
};

// Every #include "folder/..." of the project's folders (and of tests/), in every
// source file below the layered folders.
std::vector<Include> projectIncludes(const fs::path& root, const std::map<std::string, FolderBuild>& folders)
{
    static const std::regex includeLine(R"(^\s*#\s*include\s*"([a-z_]+)/[^"]+")");
    std::vector<Include> found;
    for (const auto& [folder, unused] : folders) {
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
                    (folders.count(m[1].str()) != 0 || m[1].str() == "tests"))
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

// The links form layers: no folder is below itself, and the build is read as it is
// (the window reaches the device link, the command line does not reach the simulator,
// the simulator's program alone reads files).
TEST(Layering, TheBuildsLinksAreLayers)
{
    const auto folders = readBuild(SOURCE_DIR);
    ASSERT_GE(folders.size(), 8u);
    for (const auto& [name, build] : folders)
        EXPECT_EQ(below(folders, build.links).count(name), 0u) << name << " is below itself";
    EXPECT_TRUE(mayInclude(folders, "ui/main_form.cpp").count("link"));
    EXPECT_FALSE(mayInclude(folders, "cli/device_commands.cpp").count("sim"));
    EXPECT_FALSE(mayInclude(folders, "sim/sim_terminal.cpp").count("files"));
    EXPECT_TRUE(mayInclude(folders, "sim/main.cpp").count("files"));
}

TEST(Layering, NoFolderIncludesAFolderAboveIt)
{
    const auto folders = readBuild(SOURCE_DIR);
    const std::vector<Include> includes = projectIncludes(SOURCE_DIR, folders);
    // The scan sees the includes that are there (the window uses the device link).
    EXPECT_TRUE(std::any_of(includes.begin(), includes.end(), [](const Include& i) {
        return i.file == "ui/main_form.h" && i.folder == "link";
    }));
    for (const Include& i : includes) {
        const std::string folder = i.file.substr(0, i.file.find('/'));
        if (i.folder != folder) {
            EXPECT_TRUE(mayInclude(folders, i.file).count(i.folder))
                << i.file << ":" << i.line << " includes a header of " << i.folder << "/, which "
                << folder << "/ does not link";
        }
    }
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
