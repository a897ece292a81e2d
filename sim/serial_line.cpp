/*
 * Connects the simulator to a real line: a pseudo-terminal, a serial device or an accepted TCP
 * socket, all held by SerialLine as one non-blocking descriptor. TcpListener supplies the sockets,
 * which adoptSocket() takes over. serveLine() then loops over that descriptor, passing received
 * bytes to a ByteServer, writing what the server has due and sleeping until bytes arrive or the
 * server's next due time. Opening or adopting a line closes the previous one first. Failures come
 * back as texts, and the stop flag ends the loops.
 */
#include "sim/serial_line.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <termios.h>
#include <time.h>
#include <unistd.h>


namespace {

// Reads errno, so it has to be called before any cleanup such as ::close(), which may overwrite
// it.
std::string systemError(const std::string& what)
{
    return what + ": " + std::strerror(errno);
}

// B0 stands for a speed that is not in the list: openDevice() refuses it, and makeRaw() would
// leave the speed as it is.
speed_t speedConstant(int baud)
{
    switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    case 230400: return B230400;
    default: return B0;
    }
}

// Raw 8-N-1 without flow control or modem control.
bool makeRaw(int fd, speed_t speed)
{
    termios t{};
    if (tcgetattr(fd, &t) != 0)
        return false;
    cfmakeraw(&t);
    // CSIZE is a field of several bits and must be cleared before CS8 is set.
    t.c_cflag &= ~static_cast<tcflag_t>(CSIZE | CSTOPB | PARENB | CRTSCTS);
    // CLOCAL ignores the modem status lines, and CREAD enables the receiver.
    t.c_cflag |= CS8 | CLOCAL | CREAD;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | IXANY);
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    if (speed != B0 && (cfsetispeed(&t, speed) != 0 || cfsetospeed(&t, speed) != 0))
        return false;
    return tcsetattr(fd, TCSANOW, &t) == 0;
}

// The monotonic clock keeps due times right when the system's wall clock is set. 2 s and 500000 ns
// give 2000500.
long long monotonicUs()
{
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000 + ts.tv_nsec / 1000;
}

}  // namespace

bool SerialLine::openPty(const std::string& link, std::string& error)
{
    close();
    const int master = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master < 0) {
        error = systemError("cannot create a pseudo-terminal");
        return false;
    }
    char name[128];
    if (grantpt(master) != 0 || unlockpt(master) != 0 || ptsname_r(master, name, sizeof name) != 0) {
        error = systemError("cannot set up the pseudo-terminal");
        ::close(master);
        return false;
    }
    // The slave side stays open here for as long as the line does. Otherwise the master would
    // report a hang-up whenever a client closes the device, and lineBaud() would have no
    // descriptor from which to read the client's speed.
    const int slave = ::open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (slave < 0 || !makeRaw(slave, B9600)) {
        error = systemError(std::string("cannot open ") + name);
        if (slave >= 0)
            ::close(slave);
        ::close(master);
        return false;
    }
    // With a non-blocking master, a full buffer gives EAGAIN in the serve loop instead of stalling
    // it.
    fcntl(master, F_SETFL, fcntl(master, F_GETFL) | O_NONBLOCK);
    fd_ = master;
    slaveFd_ = slave;
    devicePath_ = name;

    if (!link.empty()) {
        struct stat st{};
        // lstat() looks at the link itself, not its target, so an old link may be replaced even if
        // it dangles, while a regular file or directory is left alone. A path that does not exist
        // passes too.
        if (lstat(link.c_str(), &st) == 0 && !S_ISLNK(st.st_mode)) {
            error = link + " exists and is not a symbolic link";
            close();
            return false;
        }
        // Make the link under a temporary name and rename it into place, so the
        // link never points at a stale device or is missing halfway.
        const std::string temporary = link + ".tmp" + std::to_string(getpid());
        ::unlink(temporary.c_str());
        if (::symlink(name, temporary.c_str()) != 0 || ::rename(temporary.c_str(), link.c_str()) != 0) {
            error = systemError("cannot create the link " + link);
            ::unlink(temporary.c_str());
            close();
            return false;
        }
        // Remembered only once the link is in place, so the close() calls on the failure paths
        // above do not touch whatever is at that path.
        link_ = link;
    }
    return true;
}

bool SerialLine::openDevice(const std::string& path, int baud, std::string& error)
{
    close();
    const speed_t speed = speedConstant(baud);
    if (speed == B0) {
        error = "unsupported speed " + std::to_string(baud);
        return false;
    }
    // O_NONBLOCK also keeps open() from waiting for a carrier, as CLOCAL is not set until
    // makeRaw(). O_NOCTTY keeps the device from becoming the controlling terminal.
    const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        error = systemError("cannot open " + path);
        return false;
    }
    if (!isatty(fd)) {
        error = path + " is not a serial device";
        ::close(fd);
        return false;
    }
    if (!makeRaw(fd, speed)) {
        error = systemError("cannot set up " + path);
        ::close(fd);
        return false;
    }
    // Drops bytes that were queued before the line had its new settings.
    tcflush(fd, TCIOFLUSH);
    fd_ = fd;
    devicePath_ = path;
    return true;
}

// Takes ownership of fd: close() closes it. The name serves only for messages.
void SerialLine::adoptSocket(int fd, const std::string& name)
{
    close();
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
    const int on = 1;
    // Sends small chunks at once; otherwise TCP could hold one back and merge it with the next,
    // losing the timing of a split reply.
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &on, sizeof on);
    fd_ = fd;
    devicePath_ = name;
}

int SerialLine::lineBaud() const
{
    termios t{};
    // On a pseudo-terminal the speed is read from the slave side, where the client sets it. A
    // socket is no terminal and gives 0, unknown.
    const int fd = slaveFd_ >= 0 ? slaveFd_ : fd_;
    if (fd < 0 || !isatty(fd) || tcgetattr(fd, &t) != 0)
        return 0;
    switch (cfgetospeed(&t)) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    case B230400: return 230400;
    default: return 0;
    }
}

bool TcpListener::listen(int port, std::string& error)
{
    close();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error = systemError("cannot create a socket");
        return false;
    }
    const int on = 1;
    // Lets the port be bound again while connections of an earlier run linger in TIME_WAIT.
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        error = systemError("cannot listen on 127.0.0.1:" + std::to_string(port));
        ::close(fd);
        return false;
    }
    fd_ = fd;
    // With port 0 the system picks a free port, so the number is taken from getsockname() and not
    // from the argument.
    port_ = ntohs(address.sin_port);
    return true;
}

// Returns a connected descriptor that the caller owns, or -1. When stop ended the wait, error is
// left unchanged, which tells a stop from a failure.
int TcpListener::accept(const volatile std::sig_atomic_t& stop, const sigset_t* waitMask, std::string& error)
{
    while (!stop) {
        pollfd pfd{fd_, POLLIN, 0};
        // ppoll() swaps in waitMask only while it waits. A stop signal that the caller keeps
        // blocked otherwise therefore cannot slip in between the test of stop and the wait.
        const int r = ::ppoll(&pfd, 1, nullptr, waitMask);
        if (r < 0) {
            if (errno == EINTR)
                continue;
            error = systemError("cannot wait for a connection");
            return -1;
        }
        const int client = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
        if (client >= 0)
            return client;
        // A client that gave up before it was accepted is no failure of the listener; the loop
        // waits for the next one.
        if (errno != EINTR && errno != EAGAIN && errno != ECONNABORTED) {
            error = systemError("cannot accept a connection");
            return -1;
        }
    }
    return -1;
}

void TcpListener::close()
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

void SerialLine::close()
{
    if (!link_.empty()) {
        // Remove the link only while it still points at our device.
        char target[256];
        // readlink() adds no terminating zero, so the text is built from the returned length. The
        // comparison needs devicePath_, which is why it is cleared last.
        const ssize_t n = ::readlink(link_.c_str(), target, sizeof target - 1);
        if (n > 0 && std::string(target, static_cast<std::size_t>(n)) == devicePath_)
            ::unlink(link_.c_str());
        link_.clear();
    }
    if (slaveFd_ >= 0)
        ::close(slaveFd_);
    if (fd_ >= 0)
        ::close(fd_);
    slaveFd_ = fd_ = -1;
    devicePath_.clear();
}

std::string serveLine(SerialLine& line, SimTerminal& terminal, const ServeHooks& hooks,
    const volatile std::sig_atomic_t& stop, const sigset_t* waitMask)
{
    return serveLine(line, std::vector<SimTerminal*>{&terminal}, false, hooks, stop, waitMask);
}

std::string serveLine(SerialLine& line, const std::vector<SimTerminal*>& terminals, bool matchSpeed,
    const ServeHooks& hooks, const volatile std::sig_atomic_t& stop, const sigset_t* waitMask)
{
    if (terminals.empty())
        return "no terminal to serve";
    LineServer server(terminals, matchSpeed, hooks);
    return serveLine(line, server, matchSpeed, stop, waitMask);
}

// Returns an empty text when stop ended the loop, otherwise the reason the line can no longer be
// served.
std::string serveLine(SerialLine& line, ByteServer& server, bool matchSpeed, const volatile std::sig_atomic_t& stop,
    const sigset_t* waitMask)
{
    // Asked anew each time, because a client may change the speed while the line is being served.
    const auto baud = [&] { return matchSpeed ? line.lineBaud() : 0; };
    std::vector<uint8_t>& out = server.output();

    while (!stop) {
        long long now = monotonicUs();
        server.advance(now, baud());
        if (!out.empty()) {
            const ssize_t n = ::write(line.fd(), out.data(), out.size());
            // A write may take only part of the bytes; the rest stays at the front of the output
            // for the next pass.
            if (n > 0)
                out.erase(out.begin(), out.begin() + n);
            else if (n < 0 && errno != EAGAIN && errno != EINTR)
                return systemError("cannot write to " + line.devicePath());
        }

        const long long wakeUs = server.wakeUs();
        timespec timeout{};
        if (wakeUs >= 0) {
            // A time already past becomes a zero wait, since ppoll() rejects a negative timeout. A
            // wait of 1250000 us becomes 1 s and 250000000 ns.
            const long long waitUs = std::max(0LL, wakeUs - now);
            timeout.tv_sec = static_cast<time_t>(waitUs / 1000000);
            timeout.tv_nsec = static_cast<long>(waitUs % 1000000) * 1000;
        }
        // POLLOUT is requested only while output is left over. An idle line is nearly always
        // writable, and the loop would spin without sleeping.
        pollfd pfd{line.fd(), static_cast<short>(POLLIN | (out.empty() ? 0 : POLLOUT)), 0};
        const int r = ::ppoll(&pfd, 1, wakeUs >= 0 ? &timeout : nullptr, waitMask);
        if (r < 0) {
            // A signal leads back to the test of stop.
            if (errno == EINTR)
                continue;
            return systemError("cannot wait for " + line.devicePath());
        }
        // The wait may have been long, so the bytes need a fresh time for the silence between
        // frames to be measured correctly.
        now = monotonicUs();
        // Input is tested before a hang-up, so that bytes sent just before the other side left are
        // still read.
        if (pfd.revents & POLLIN) {
            uint8_t buffer[512];
            const ssize_t n = ::read(line.fd(), buffer, sizeof buffer);
            if (n > 0) {
                server.received(buffer, static_cast<std::size_t>(n), now, baud());
            } else if (n == 0) {
                return "the connection " + line.devicePath() + " was closed";
            } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
                return systemError("cannot read from " + line.devicePath());
            }
        } else if (pfd.revents & (POLLERR | POLLHUP | POLLNVAL)) {
            return "the line " + line.devicePath() + " was hung up";
        }
    }
    return {};
}
