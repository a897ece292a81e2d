// The simulator's side of a serial line (POSIX): a pseudo-terminal or a real
// serial device, and the loop that serves a SimTerminal on it.
#pragma once

#include <csignal>
#include <string>
#include <vector>

#include "sim/line_server.h"
#include "sim/sim_terminal.h"

class SerialLine {
public:
    SerialLine() = default;
    SerialLine(const SerialLine&) = delete;
    SerialLine& operator=(const SerialLine&) = delete;
    ~SerialLine() { close(); }

    // Creates a pseudo-terminal in raw mode; a non-empty link becomes a symbolic
    // link to its device (an existing symbolic link there is replaced, any other
    // file is not). On failure returns false with a message in error.
    bool openPty(const std::string& link, std::string& error);

    // Opens a serial device raw, 8 data bits, no parity, one stop bit, no flow
    // control, at baud.
    bool openDevice(const std::string& path, int baud, std::string& error);

    // Takes a connected socket as the line (a serial device server's client);
    // `name` describes it in messages.
    void adoptSocket(int fd, const std::string& name);

    // The speed the line is set to, in bits per second: a pty's as its user set
    // it; 0 when unknown.
    int lineBaud() const;

    // Closes the line and removes the link made by openPty.
    void close();

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    const std::string& devicePath() const { return devicePath_; }

private:
    int fd_ = -1;
    int slaveFd_ = -1;  // a pty's slave side, held open so a client's close does not hang up the line
    std::string devicePath_;
    std::string link_;
};

// A listening socket on 127.0.0.1 for ramvel_sim --tcp.
class TcpListener {
public:
    TcpListener() = default;
    TcpListener(const TcpListener&) = delete;
    TcpListener& operator=(const TcpListener&) = delete;
    ~TcpListener() { close(); }

    // Listens on 127.0.0.1:port (0: a free port, see port()).
    bool listen(int port, std::string& error);
    // Waits for the next connection until stop becomes non-zero (waitMask as in
    // serveLine). Returns its descriptor, or -1 when stopped or failed (error set).
    int accept(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask, std::string& error);
    void close();
    int port() const { return port_; }

private:
    int fd_ = -1;
    int port_ = 0;
};


// Serves terminal on line until stop becomes non-zero. The wait for input is a
// ppoll with waitMask as signal mask, so a signal that sets stop and is blocked
// outside the wait ends the loop at once. Returns "" when stopped, else the
// reason the line failed.
std::string serveLine(SerialLine& line, SimTerminal& terminal, const ServeHooks& hooks,
    const volatile std::sig_atomic_t& stop, const sigset_t* waitMask);
// The same for several terminals on one line: each frame goes to every terminal
// (each answers only its own number). With matchSpeed a terminal hears only
// frames sent while the line is set to its own speed (see lineBaud).
std::string serveLine(SerialLine& line, const std::vector<SimTerminal*>& terminals, bool matchSpeed,
    const ServeHooks& hooks, const volatile std::sig_atomic_t& stop, const sigset_t* waitMask);
// The same with what `server` makes of the bytes (lineBaud passed on with matchSpeed).
std::string serveLine(SerialLine& line, ByteServer& server, bool matchSpeed, const volatile std::sig_atomic_t& stop,
    const sigset_t* waitMask);
