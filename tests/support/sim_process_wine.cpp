// SimProcess for the Windows tests under wine: the peer is the Linux ramvel_sim,
// started through tests/support/wine_sim_peer.sh (wine runs Unix programs that a
// Windows process starts, but gives no handle to wait on), which reports its
// process id, its ready line and its exit code in files of the directory.
// Paths are Unix paths ("/tmp/..."): the sim gets them as they are, and the test
// reaches them on wine's drive Z:, which CTest's working directory is on. An option
// that is a Windows path ("C:/users/.../Temp/...", as QTemporaryDir gives) goes to
// the sim as wine's Unix name of it.
#include "tests/support/sim_process.h"

#include <windows.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string readFile(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string firstLine(const std::string& text)
{
    return text.substr(0, text.find('\n'));
}

// Wine's name for a Unix program: Z: and backslashes.
std::string windowsPath(const std::string& unixPath)
{
    std::string path = "Z:" + unixPath;
    for (char& c : path)
        if (c == '/')
            c = '\\';
    return path;
}

// Wine's Unix name of a Windows path ("C:/x" or "C:\\x"), else the argument as it is.
std::string unixPathOf(const std::string& arg)
{
    const bool windowsPath = arg.size() > 2 && std::isalpha(static_cast<unsigned char>(arg[0])) && arg[1] == ':' &&
                             (arg[2] == '/' || arg[2] == '\\');
    if (!windowsPath)
        return arg;
    using UnixName = char*(CDECL*)(const WCHAR*);
    const auto unixName = reinterpret_cast<UnixName>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
    const int size = MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, nullptr, 0);
    if (!unixName || size <= 0)
        return arg;
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, arg.c_str(), -1, wide.data(), size);
    char* name = unixName(wide.c_str());
    if (!name)
        return arg;
    std::string result = name;
    HeapFree(GetProcessHeap(), 0, name);
    return result;
}

std::string quoted(const std::string& arg)
{
    std::string q = "\"";
    for (char c : arg) {
        if (c == '"')
            q += '\\';
        q += c;
    }
    return q + "\"";
}

// Starts a Unix program; wine gives no handle to wait on.
bool startUnix(const std::vector<std::string>& args, std::string& error)
{
    std::string command;
    for (std::size_t i = 0; i < args.size(); ++i)
        command += (i ? " " : "") + quoted(i ? args[i] : windowsPath(args[i]));
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION info{};
    if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) {
        error = "cannot start " + args[0] + " (error " + std::to_string(GetLastError()) + ")";
        return false;
    }
    if (info.hProcess)
        CloseHandle(info.hProcess);
    if (info.hThread)
        CloseHandle(info.hThread);
    return true;
}

bool waitForFile(const std::string& path, Clock::time_point deadline)
{
    while (!std::filesystem::exists(path)) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

}  // namespace

SimProcess::SimProcess(std::string executable)
    : executable_(std::move(executable))
{
    static int serial = 0;
    for (int i = 0; i < 100 && directory_.empty(); ++i) {
        const std::string candidate = "/tmp/ramvel_sim." + std::to_string(GetCurrentProcessId()) + "." +
                                      std::to_string(++serial);
        std::error_code ec;
        if (std::filesystem::create_directory(candidate, ec))
            directory_ = candidate;
    }
    linkPath_ = path("link");
}

SimProcess::~SimProcess()
{
    stop();
    if (!directory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

std::string SimProcess::log() const
{
    return readFile(path("stderr.txt"));
}

bool SimProcess::reap(int)
{
    if (!std::filesystem::exists(path("exit")))
        return false;
    exitCode_ = std::atoi(readFile(path("exit")).c_str());
    pid_ = -1;
    for (const char* name : {"pid", "ready", "exit", "stdout.txt"}) {
        std::error_code ec;
        std::filesystem::remove(path(name), ec);
    }
    return true;
}

bool SimProcess::start(const std::vector<std::string>& options, int timeoutMs)
{
    stop();
    error_.clear();
    devicePath_.clear();
    exitCode_ = -1;
    if (executable_.empty() || directory_.empty()) {
        error_ = executable_.empty() ? "ramvel_sim is not built" : "no temporary directory";
        return false;
    }
    std::vector<std::string> args{VINTARO_WINE_SIM_PEER, directory_, executable_};
    const bool hasLine = namesALine(options);
    if (!hasLine) {
        args.push_back("--pty");
        args.push_back(path("pty"));
    }
    for (const std::string& o : options)
        args.push_back(unixPathOf(o));
    if (!startUnix(args, error_))
        return false;

    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!waitForFile(path("pid"), deadline)) {
        error_ = "the simulator's helper did not start";
        return false;
    }
    pid_ = std::atoi(readFile(path("pid")).c_str());
    while (!std::filesystem::exists(path("ready"))) {
        if (reap(0)) {
            error_ = "ramvel_sim exited (code " + std::to_string(exitCode_) + "); its log:\n" + log();
            return false;
        }
        if (Clock::now() >= deadline) {
            error_ = "ramvel_sim did not get ready in time; its log:\n" + log();
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    const std::string line = firstLine(readFile(path("ready")));
    if (line.rfind("ready ", 0) != 0) {
        error_ = "unexpected output from ramvel_sim: " + line;
        return false;
    }
    // A pseudo-terminal is reached through its COM name: that is both the
    // device and the name to open.
    devicePath_ = line.substr(6);
    if (!hasLine)
        linkPath_ = devicePath_;
    return true;
}

void SimProcess::kill()
{
    std::string ignored;
    if (pid_ > 0)
        startUnix({"/bin/kill", "-KILL", std::to_string(pid_)}, ignored);
}

int SimProcess::stop(int timeoutMs)
{
    if (pid_ <= 0)
        return exitCode_;
    if (reap(0))
        return exitCode_;
    std::string ignored;
    startUnix({"/bin/kill", "-TERM", std::to_string(pid_)}, ignored);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    if (!waitForFile(path("exit"), deadline)) {
        startUnix({"/bin/kill", "-KILL", std::to_string(pid_)}, ignored);
        waitForFile(path("exit"), Clock::now() + std::chrono::seconds(5));
    }
    if (!reap(0))
        pid_ = -1;
    return exitCode_;
}
