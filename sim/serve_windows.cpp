// ramvel_sim's line on Windows: a COM port through the Win32 communications
// API, or 127.0.0.1:PORT through Winsock. One thread waits on the line's event,
// the stop event (set by Ctrl+C or requestStop) and the next deadline.
#include "sim/serve.h"
#include "sim/mbap_gateway.h"

#include <chrono>
#include <cstdio>
#include <utility>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>
#include <shellapi.h>

namespace {

// Created on first use and shared by the console handler, requestStop and all waits. It is
// manual-reset and never reset here, so once set it ends every later wait and check, whichever
// sees it first.
HANDLE stopEvent()
{
    static const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    return event;
}

// Windows calls this on a thread of its own, so it only sets the event. Returning TRUE keeps the
// default handler from ending the process on Ctrl+C, which lets the serve loop return and main
// save the configuration.
BOOL WINAPI onConsoleControl(DWORD)
{
    SetEvent(stopEvent());
    return TRUE;
}

bool stopRequested() { return WaitForSingleObject(stopEvent(), 0) == WAIT_OBJECT_0; }

long long monotonicUs()
{
    return std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Milliseconds until wakeUs, rounded up; INFINITE when nothing is due.
DWORD waitMs(long long wakeUs)
{
    if (wakeUs < 0)
        return INFINITE;
    // With 1500 us left this gives (1500 + 999) / 1000 = 2 ms. Rounding down would wake the loop
    // early and make it spin with zero waits through the last fraction of a millisecond.
    const long long us = wakeUs - monotonicUs();
    return us <= 0 ? 0 : static_cast<DWORD>((us + 999) / 1000);
}

std::string systemError(const std::string& what, DWORD error)
{
    char* text = nullptr;
    // The system allocates the text, which is why LocalFree follows; on failure length is 0, and
    // the number is shown instead. Inserts are ignored because there are no arguments to fill
    // them.
    const DWORD length = FormatMessageA(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        MAKELANGID(LANG_ENGLISH, SUBLANG_DEFAULT), reinterpret_cast<char*>(&text), 0, nullptr);
    std::string message = length ? std::string(text, length) : "system error " + std::to_string(error);
    LocalFree(text);
    // System messages end in a line break, which would split the one-line error.
    while (!message.empty() && (message.back() == '\n' || message.back() == '\r' || message.back() == ' '))
        message.pop_back();
    return what + ": " + message;
}

// One overlapped operation with its manual-reset event.
struct Overlapped {
    OVERLAPPED o{};
    Overlapped() { o.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Overlapped() { CloseHandle(o.hEvent); }
    // Not copyable: the destructor closes the event, and the system keeps the address of `o` while
    // an operation is under way.
    Overlapped(const Overlapped&) = delete;
    Overlapped& operator=(const Overlapped&) = delete;
    // Clears the results of the last operation but keeps its event, for reuse. Call it only when
    // no operation is pending on `o`, as the system would still be writing there.
    void reset()
    {
        const HANDLE event = o.hEvent;
        o = OVERLAPPED{};
        o.hEvent = event;
        ResetEvent(event);
    }
};

class ComPort {
public:
    ~ComPort()
    {
        if (handle_ != INVALID_HANDLE_VALUE) {
            CancelIo(handle_);
            CloseHandle(handle_);
        }
    }

    // 8 data bits, no parity, one stop bit, no flow control.
    bool open(const std::string& name, int baud, std::string& error)
    {
        name_ = name;
        // The device prefix is needed for ports above COM9: COM12 is opened as \\.\COM12.
        const std::string path = "\\\\.\\" + name;
        // Overlapped mode lets one thread wait for the port and the stop event together. A serial
        // port cannot be shared, hence the share mode 0.
        handle_ = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
            FILE_FLAG_OVERLAPPED, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            error = systemError("cannot open " + name, GetLastError());
            return false;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        COMMTIMEOUTS timeouts{};  // reads return at once with what the driver holds
        // This value makes reads return at once only together with the two read totals left at
        // zero. The zero write totals mean that writes have no time limit.
        timeouts.ReadIntervalTimeout = MAXDWORD;
        // Read first so that the driver's settings not named below are kept.
        if (!GetCommState(handle_, &dcb)) {
            error = systemError("cannot set up " + name, GetLastError());
            return false;
        }
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = dcb.fOutxDsrFlow = dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = dcb.fInX = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        // Otherwise a framing or parity error would stop all reads and writes until the error was
        // cleared.
        dcb.fAbortOnError = FALSE;
        // EV_RXCHAR is the event that waitForCharacter waits for; without this mask it would not
        // be told of input.
        if (!SetCommState(handle_, &dcb) || !SetCommTimeouts(handle_, &timeouts) ||
            !SetCommMask(handle_, EV_RXCHAR)) {
            error = systemError("cannot set up " + name, GetLastError());
            return false;
        }
        PurgeComm(handle_, PURGE_RXCLEAR | PURGE_TXCLEAR);
        return true;
    }

    // Reads what the driver holds; when it holds nothing, an overlapped wait for
    // a character (or a read wine keeps pending) is left under way on event().
    std::string read(LineServer& server)
    {
        // One operation at most is under way, recorded in pending_. With none, bytes are read
        // until the driver is empty and a wait is started; with one, its event is polled and the
        // loop goes on only if it has finished. An empty result therefore means that event() is
        // armed for the caller's wait.
        for (;;) {
            if (pending_ == Pending::none) {
                read_.reset();
                DWORD n = 0;
                if (ReadFile(handle_, buffer_, sizeof buffer_, &n, &read_.o)) {
                    if (n == 0)
                        return waitForCharacter();
                    server.received(buffer_, n, monotonicUs(), 0);
                    continue;
                }
                if (GetLastError() != ERROR_IO_PENDING)
                    return systemError("cannot read from " + name_, GetLastError());
                pending_ = Pending::read;
                return {};
            }
            // The caller comes here on every turn, also when a deadline woke it, so an unfinished
            // operation is simply left running.
            if (WaitForSingleObject(read_.o.hEvent, 0) != WAIT_OBJECT_0)
                return {};
            DWORD n = 0;
            const bool done = GetOverlappedResult(handle_, &read_.o, &n, FALSE);
            // Cleared before anything else can return, since the operation is over even if it
            // failed. The old value is needed below: only a read has put data in buffer_, while
            // after a character wait the loop goes round and reads.
            const Pending was = pending_;
            pending_ = Pending::none;
            if (!done)
                return systemError("cannot read from " + name_, GetLastError());
            if (was == Pending::read && n > 0)
                server.received(buffer_, n, monotonicUs(), 0);
        }
    }

    std::string write(std::vector<uint8_t>& out)
    {
        Overlapped w;
        DWORD n = 0;
        // Waits until the write is complete, because `w` lives on this stack frame and the driver
        // uses it and the bytes of `out` until then. The serve loop stands still for that time.
        if (!WriteFile(handle_, out.data(), static_cast<DWORD>(out.size()), &n, &w.o)) {
            if (GetLastError() != ERROR_IO_PENDING || !GetOverlappedResult(handle_, &w.o, &n, TRUE))
                return systemError("cannot write to " + name_, GetLastError());
        }
        out.erase(out.begin(), out.begin() + n);
        return {};
    }

    HANDLE event() const { return read_.o.hEvent; }

private:
    enum class Pending { none, read, character };

    std::string waitForCharacter()
    {
        read_.reset();
        // An immediate success is treated like a wait that finished later: the event is set by
        // hand and pending_ is the same, so read() has one path for both.
        if (WaitCommEvent(handle_, &events_, &read_.o)) {
            SetEvent(read_.o.hEvent);  // a character is there: read it on the next turn
        } else if (GetLastError() != ERROR_IO_PENDING) {
            return systemError("cannot wait for " + name_, GetLastError());
        }
        pending_ = Pending::character;
        return {};
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    std::string name_;
    // read_, events_ and buffer_ are members, not locals, because the driver may fill them after
    // the call that started the operation has returned.
    Overlapped read_;
    Pending pending_ = Pending::none;
    DWORD events_ = 0;
    uint8_t buffer_[512];
};

std::string serveComPort(const std::string& name, int baud, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks, ServeOutcome& outcome)
{
    ComPort port;
    if (!port.open(name, baud, outcome.error))
        return outcome.error;
    outcome.opened = true;
    std::printf("ready %s\n", name.c_str());
    std::fflush(stdout);

    LineServer server(terminals, false, hooks);
    while (!stopRequested()) {
        // The order of a turn matters: advance may produce output, write sends it, and read comes
        // last because it arms the event for the wait below.
        server.advance(monotonicUs(), 0);
        if (!server.output().empty())
            if (std::string failed = port.write(server.output()); !failed.empty())
                return failed;
        if (std::string failed = port.read(server); !failed.empty())
            return failed;
        const HANDLE events[] = {port.event(), stopEvent()};
        // Which event ended the wait is not examined: input, a deadline and a stop all lead to the
        // next turn, where the loop condition sees the stop.
        const DWORD waited = WaitForMultipleObjects(2, events, FALSE, waitMs(server.wakeUs()));
        if (waited == WAIT_FAILED)
            return systemError("cannot wait for " + name, GetLastError());
    }
    return {};
}

// Owns a socket and, once select was called, its event, and releases both. Copying is disabled so
// that neither is closed twice.
class Socket {
public:
    explicit Socket(SOCKET s = INVALID_SOCKET) : s_(s) {}
    ~Socket()
    {
        if (s_ != INVALID_SOCKET)
            closesocket(s_);
        if (event_)
            WSACloseEvent(event_);
    }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    SOCKET get() const { return s_; }
    // The socket's events of `mask` set event() (and make it non-blocking).
    bool select(long mask)
    {
        // The event is made on first use and kept, so a later select changes the mask on the same
        // handle.
        if (!event_)
            event_ = WSACreateEvent();
        return WSAEventSelect(s_, event_, mask) == 0;
    }
    WSAEVENT event() const { return event_; }

private:
    SOCKET s_;
    WSAEVENT event_ = nullptr;
};

// Winsock error numbers are also system error numbers, so the same message lookup serves both.
std::string socketError(const std::string& what) { return systemError(what, static_cast<DWORD>(WSAGetLastError())); }

// One connection, until the client closes it or a stop.
std::string serveClient(Socket& client, const std::string& served, ByteServer& server)
{
    if (!client.select(FD_READ | FD_WRITE | FD_CLOSE))
        return socketError("cannot wait for " + served);
    std::vector<uint8_t>& out = server.output();
    bool closed = false;
    while (!stopRequested()) {
        server.advance(monotonicUs(), 0);
        while (!out.empty()) {
            const int n = send(client.get(), reinterpret_cast<const char*>(out.data()), static_cast<int>(out.size()), 0);
            if (n > 0) {
                out.erase(out.begin(), out.begin() + n);
            } else if (WSAGetLastError() == WSAEWOULDBLOCK) {
                break;  // FD_WRITE says when it can go on
            } else {
                return socketError("cannot write to " + served);
            }
        }
        if (closed)
            return "the connection " + served + " was closed";
        const HANDLE events[] = {client.event(), stopEvent()};
        if (WaitForMultipleObjects(2, events, FALSE, waitMs(server.wakeUs())) == WAIT_FAILED)
            return systemError("cannot wait for " + served, GetLastError());
        WSANETWORKEVENTS happened{};
        if (WSAEnumNetworkEvents(client.get(), client.event(), &happened) != 0)
            return socketError("cannot wait for " + served);
        for (;;) {  // FD_READ is signalled again only after a recv
            char buffer[512];
            const int n = recv(client.get(), buffer, sizeof buffer, 0);
            if (n > 0) {
                server.received(reinterpret_cast<const uint8_t*>(buffer), static_cast<std::size_t>(n),
                    monotonicUs(), 0);
                continue;
            }
            if (n == 0)
                closed = true;
            else if (WSAGetLastError() != WSAEWOULDBLOCK)
                return socketError("cannot read from " + served);
            break;
        }
        if (happened.lNetworkEvents & FD_CLOSE)
            closed = true;
    }
    return {};
}

std::string serveTcp(int port, bool gateway, bool log, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks, ServeOutcome& outcome)
{
    WSADATA wsa{};
    if (WSAStartup(MAKEWORD(2, 2), &wsa) != 0)
        return outcome.error = "cannot start Winsock";
    Socket listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);  // this machine only
    address.sin_port = htons(static_cast<u_short>(port));
    int length = sizeof address;
    if (listener.get() == INVALID_SOCKET ||
        bind(listener.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        listen(listener.get(), 4) != 0 ||
        getsockname(listener.get(), reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
        !listener.select(FD_ACCEPT))
        return outcome.error = socketError("cannot listen on 127.0.0.1:" + std::to_string(port));
    outcome.opened = true;
    const std::string served = tcpServedAddress(gateway, ntohs(address.sin_port));
    std::printf("ready %s\n", served.c_str());
    std::fflush(stdout);

    // One client at a time, as a serial device server in TCP server mode; the next waits.
    while (!stopRequested()) {
        const HANDLE events[] = {listener.event(), stopEvent()};
        if (WaitForMultipleObjects(2, events, FALSE, INFINITE) == WAIT_FAILED)
            return systemError("cannot wait for a connection", GetLastError());
        WSANETWORKEVENTS happened{};
        WSAEnumNetworkEvents(listener.get(), listener.event(), &happened);
        Socket client(accept(listener.get(), nullptr, nullptr));
        if (client.get() == INVALID_SOCKET) {
            if (WSAGetLastError() == WSAEWOULDBLOCK)
                continue;
            return socketError("cannot accept a connection");
        }
        const BOOL on = TRUE;
        setsockopt(client.get(), IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
        if (log)
            std::fprintf(stderr, "connected\n");
        const std::unique_ptr<ByteServer> server = tcpClientServer(gateway, terminals, hooks);
        const std::string ended = serveClient(client, served, *server);
        if (log && !ended.empty())
            std::fprintf(stderr, "%s\n", ended.c_str());
    }
    return {};
}

}  // namespace

void requestStop() { SetEvent(stopEvent()); }

// The given argv is ignored because it is in the process's code page, which may lack characters of
// a file name.
std::vector<std::string> commandLineArguments(int, char**)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    std::vector<std::string> arguments;
    // Starts at 1 to leave out the program name. If the split failed, `wide` is null and the list
    // stays empty.
    for (int i = 1; wide && i < count; ++i) {
        // The length -1 makes the size include the terminating zero: an argument of one two-byte
        // character gives 3, and the string gets 2 bytes.
        const int size = WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, nullptr, 0, nullptr, nullptr);
        std::string text(size > 0 ? static_cast<std::size_t>(size - 1) : 0, '\0');
        // A size of 1 is an empty argument; it is still added as an empty string, so the arguments
        // after it keep their places.
        if (size > 1)
            WideCharToMultiByte(CP_UTF8, 0, wide[i], -1, text.data(), size, nullptr, nullptr);
        arguments.push_back(std::move(text));
    }
    LocalFree(wide);
    return arguments;
}

ServeOutcome serveSimulator(const SimCommandLine& cl, const std::vector<SimTerminal*>& terminals,
    const ServeHooks& hooks)
{
    SetConsoleCtrlHandler(onConsoleControl, TRUE);
    ServeOutcome outcome;
    if (!cl.ptyLink.empty()) {
        outcome.error = "pseudo-terminals are POSIX only: serve a COM port (--port COM3) or TCP (--tcp PORT)";
        return outcome;
    }
    const std::string failed =
        cl.modbusTcpPort >= 0 ? serveTcp(cl.modbusTcpPort, true, cl.log, terminals, hooks, outcome)
        : cl.tcpPort >= 0     ? serveTcp(cl.tcpPort, false, cl.log, terminals, hooks, outcome)
                              : serveComPort(cl.port, cl.sim.baud, terminals, hooks, outcome);
    if (outcome.opened)
        outcome.error = failed;
    return outcome;
}
