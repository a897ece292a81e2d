/*
 * Runs the simulator executable as a child process for tests and keeps its files in a temporary
 * directory that lives as long as the object. start() spawns the child with its stdout on a pipe
 * and its stderr in a log file, then waits for a line naming the device to open. stop() ends the
 * child, and reap() is where its exit status is collected and the pid and pipe are given up. A
 * failed start() leaves its reason in error_, and a child that is still running then stays until
 * the next stop(), start() or destruction.
 */
#include "tests/support/sim_process.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;

// Never negative, because poll() takes a negative timeout as "wait forever". Less than a
// millisecond left counts as 0.
int remainingMs(Clock::time_point deadline)
{
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

}  // namespace

SimProcess::SimProcess(std::string executable)
    : executable_(std::move(executable))
{
    const char* tmp = std::getenv("TMPDIR");
    // mkdtemp() replaces the X's in place, so it needs this writable string. On failure directory_
    // stays empty and start() refuses to run.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/ramvel_sim.XXXXXX";
    if (char* made = ::mkdtemp(pattern.data()))
        directory_ = made;
    linkPath_ = path("link");
}

SimProcess::~SimProcess()
{
    // The child must be gone before its directory is removed.
    stop();
    if (!directory_.empty()) {
        std::error_code ec;
        std::filesystem::remove_all(directory_, ec);
    }
}

std::string SimProcess::log() const
{
    std::ifstream in(path("stderr.txt"), std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// With WNOHANG a running child gives false and nothing changes. Death by a signal is reported as
// 128 plus its number, so SIGKILL (9) gives 137.
bool SimProcess::reap(int options)
{
    int status = 0;
    const pid_t r = ::waitpid(pid_, &status, options);
    if (r != pid_)
        return false;
    exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    // Once collected, the pid may be reused by the system, so it must not be signalled again.
    pid_ = -1;
    if (stdoutFd_ >= 0)
        ::close(stdoutFd_);
    stdoutFd_ = -1;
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

    std::vector<std::string> args{executable_};
    if (!namesALine(options)) {
        args.push_back("--pty");
        args.push_back(linkPath_);
    }
    args.insert(args.end(), options.begin(), options.end());
    // These pointers refer into the strings of args, which must not change until the spawn is
    // done.
    std::vector<char*> argv;
    for (std::string& a : args)
        argv.push_back(a.data());
    argv.push_back(nullptr);

    int pipeFds[2];
    // Close-on-exec keeps both pipe ends out of the child except for the copy made on its stdout.
    // With the parent's write end closed too, read() reports the end once the child has gone.
    if (::pipe2(pipeFds, O_CLOEXEC) != 0) {
        error_ = std::string("pipe: ") + std::strerror(errno);
        return false;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pipeFds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, path("stderr.txt").c_str(),
        O_WRONLY | O_CREAT | O_APPEND, 0644);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    const int rc = ::posix_spawn(&pid, executable_.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(pipeFds[1]);
    if (rc != 0) {
        ::close(pipeFds[0]);
        error_ = "cannot start " + executable_ + ": " + std::strerror(rc);
        return false;
    }
    pid_ = pid;
    stdoutFd_ = pipeFds[0];

    // Wait for "ready DEVICE\n".
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::string out;
    while (out.find('\n') == std::string::npos) {
        pollfd pfd{stdoutFd_, POLLIN, 0};
        const int r = ::poll(&pfd, 1, remainingMs(deadline));
        // An interrupted wait is retried against the same deadline.
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0) {
            error_ = "ramvel_sim did not get ready in time; its log:\n" + log();
            return false;
        }
        char buffer[256];
        const ssize_t n = ::read(stdoutFd_, buffer, sizeof buffer);
        if (n <= 0) {
            // Closed its output: it has ended (or is ending); collect its exit code.
            while (!reap(WNOHANG) && remainingMs(deadline) > 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            error_ = "ramvel_sim exited (code " + std::to_string(exitCode_) + "); its log:\n" + log();
            return false;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    const std::string line = out.substr(0, out.find('\n'));
    if (line.rfind("ready ", 0) != 0) {
        error_ = "unexpected output from ramvel_sim: " + line;
        return false;
    }
    // Skips the six characters of "ready ": "ready /dev/pts/3" gives "/dev/pts/3".
    devicePath_ = line.substr(6);
    return true;
}

// Only sends the signal; a later stop() collects the exit code.
void SimProcess::kill()
{
    if (pid_ > 0)
        ::kill(pid_, SIGKILL);
}

int SimProcess::stop(int timeoutMs)
{
    if (pid_ <= 0)
        return exitCode_;
    // A child that has already ended keeps its own exit code and gets no signal.
    if (reap(WNOHANG))
        return exitCode_;
    ::kill(pid_, SIGTERM);
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!reap(WNOHANG)) {
        if (remainingMs(deadline) == 0) {
            ::kill(pid_, SIGKILL);
            reap(0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return exitCode_;
}
