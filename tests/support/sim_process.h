// Runs the simulated terminal (ramvel_sim) as a child process for a test.
//
//     SimProcess sim;                                   // ramvel_sim of this build
//     ASSERT_TRUE(sim.start({"--load", file, "--log"})) << sim.error();
//     open sim.linkPath() as the serial port ...
//     EXPECT_EQ(sim.stop(), 0);                          // SIGTERM, exit code
//
// start() gives the simulator "--pty <directory>/link" unless the options
// name its line themselves (namesALine), and waits (bounded) for its line
// "ready DEVICE". The simulator's standard error goes to a file, see log().
// Every SimProcess has its own temporary directory (directory(), path())
// for files such as --save or --commands; it is removed with the object.
// The destructor stops a simulator that still runs.
#pragma once

#include <algorithm>
#include <string>
#include <sys/types.h>
#include <vector>

#ifdef RAMVEL_SIM_PATH
#define SIM_PROCESS_DEFAULT_PATH RAMVEL_SIM_PATH
#else
#define SIM_PROCESS_DEFAULT_PATH ""
#endif

// Whether the simulator's options name its line: --pty, --port, --tcp or --modbus-tcp.
inline bool namesALine(const std::vector<std::string>& options)
{
    return std::any_of(options.begin(), options.end(), [](const std::string& o) {
        return o == "--pty" || o == "--port" || o == "--tcp" || o == "--modbus-tcp" || o.rfind("--tcp=", 0) == 0 ||
               o.rfind("--pty=", 0) == 0 || o.rfind("--port=", 0) == 0;
    });
}

class SimProcess {
public:
    explicit SimProcess(std::string executable = SIM_PROCESS_DEFAULT_PATH);
    ~SimProcess();
    SimProcess(const SimProcess&) = delete;
    SimProcess& operator=(const SimProcess&) = delete;

    // Starts the simulator and waits up to timeoutMs for it to be ready.
    // False (with error()) when it could not be started, exited early (see
    // stop() for its exit code) or did not get ready in time.
    bool start(const std::vector<std::string>& options = {}, int timeoutMs = 20000);

    // Sends SIGTERM if it still runs and waits up to timeoutMs (then SIGKILL).
    // Returns the exit code (128 + signal when killed by one), -1 if never started.
    int stop(int timeoutMs = 20000);
    // Kills it at once (SIGKILL), as a pulled adapter; stop() then reaps it.
    void kill();

    bool running() const { return pid_ > 0; }
    pid_t pid() const { return pid_; }

    const std::string& linkPath() const { return linkPath_; }      // <directory>/link
    const std::string& devicePath() const { return devicePath_; }  // from the ready line
    const std::string& directory() const { return directory_; }
    std::string path(const std::string& name) const { return directory_ + "/" + name; }

    std::string log() const;  // the simulator's standard error so far
    const std::string& error() const { return error_; }

private:
    bool reap(int options);

    std::string executable_;
    std::string directory_;
    std::string linkPath_;
    std::string devicePath_;
    std::string error_;
    pid_t pid_ = -1;
    int stdoutFd_ = -1;
    int exitCode_ = -1;
};
