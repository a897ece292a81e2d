// The serial line on Windows through the Win32 communications API, on the
// user-interface thread. Reads return at once with what the driver holds; when
// it holds nothing, an overlapped wait for a received character follows, then
// the next read. One of the two is always under way, and its event wakes a
// QWinEventNotifier. (wine keeps such a read pending until bytes come instead:
// that works the same here.) The bytes of one frame go out in one overlapped
// write, started at once; a frame asked while a write is under way follows when
// that one completes.
#include "link/serial_transport.h"

#include "link/comport.h"
#include "link/usb_latency.h"

#include <QWinEventNotifier>

#include <windows.h>

namespace {

constexpr DWORD readChunk = 4096;
// Driver queues: larger than the longest reply, so that a busy user-interface
// thread does not make the driver drop bytes.
constexpr DWORD queueSize = 4096;
// How long close waits for a frame still being written.
constexpr DWORD flushWaitMs = 500;

QString systemMessage(DWORD error)
{
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    QString message = length ? QString::fromWCharArray(text, static_cast<qsizetype>(length)).trimmed()
                             : QString();
    LocalFree(text);
    if (message.isEmpty())
        message = QStringLiteral("system error %1").arg(error);
    return message;
}

// The reasons of a failed open, in the words the other systems use. Windows
// answers "access denied" for a port that another program holds, and for a
// port the user may not open: the two cannot be told apart.
QString openFailureReason(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_INVALID_NAME:
        return QStringLiteral("No such file or directory");
    case ERROR_SHARING_VIOLATION:
        return portBusyReason;
    case ERROR_ACCESS_DENIED:
        return portBusyReason + QStringLiteral(", or Permission denied");
    default:
        return systemMessage(error);
    }
}

// The modem lines of an open port: RTS by EscapeCommFunction, a write that waits
// for its end, the drain by FlushFileBuffers (it returns once the driver has sent
// everything).
class WinLines : public ModemLines {
public:
    explicit WinLines(HANDLE handle) : handle_(handle) {}
    bool setRts(bool high) override { return EscapeCommFunction(handle_, high ? SETRTS : CLRRTS) != 0; }
    bool write(const QByteArray& frame) override
    {
        OVERLAPPED done{};
        done.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        DWORD written = 0;
        const bool ok = (WriteFile(handle_, frame.constData(), static_cast<DWORD>(frame.size()), &written, &done) ||
                         GetLastError() == ERROR_IO_PENDING) &&
                        GetOverlappedResult(handle_, &done, &written, TRUE);
        CloseHandle(done.hEvent);
        return ok && written == static_cast<DWORD>(frame.size());
    }
    bool drain() override { return FlushFileBuffers(handle_) != 0; }
    void pause(int ms) override { Sleep(static_cast<DWORD>(ms)); }

private:
    HANDLE handle_;
};

// One overlapped operation with its manual-reset event.
struct Pending {
    OVERLAPPED overlapped{};
    bool active = false;

    Pending() { overlapped.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr); }
    ~Pending() { CloseHandle(overlapped.hEvent); }
    Pending(const Pending&) = delete;
    Pending& operator=(const Pending&) = delete;

    void reset()
    {
        const HANDLE event = overlapped.hEvent;
        overlapped = OVERLAPPED{};
        overlapped.hEvent = event;
        ResetEvent(event);
    }
};

class WinSerialTransport : public SerialTransport {
public:
    WinSerialTransport() : readNotifier_(read_.overlapped.hEvent), writeNotifier_(write_.overlapped.hEvent)
    {
        readNotifier_.setEnabled(false);
        writeNotifier_.setEnabled(false);
        connect(&readNotifier_, &QWinEventNotifier::activated, this, [this] { readDone(); });
        connect(&writeNotifier_, &QWinEventNotifier::activated, this, [this] { writeDone(); });
    }
    ~WinSerialTransport() override { close(); }

    bool open(const QString& device, int baud, QString& reason) override
    {
        close();
        std::wstring path = device.startsWith(QLatin1String("\\\\")) ? device.toStdWString()
                                                                      : (QStringLiteral("\\\\.\\") + device).toStdWString();
        handle_ = CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                              FILE_FLAG_OVERLAPPED, nullptr);
        if (handle_ == INVALID_HANDLE_VALUE) {
            reason = openFailureReason(GetLastError());
            return false;
        }
        if (!configure(baud)) {
            reason = systemMessage(GetLastError());
            closeHandle();
            return false;
        }
        if (!postRead()) {
            reason = systemMessage(GetLastError());
            closeHandle();
            return false;
        }
        openNotes_.clear();
        const QString note = latencyNote(device, lowerUsbLatency(device, -1));
        if (!note.isEmpty() && firstLatencyWarning(device))
            openNotes_ << note;
        return true;
    }

    bool writeFrame(const QByteArray& frame) override
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return false;
        if (!manualRts_) {
            outgoing_.append(frame);
            flush();
            return handle_ != INVALID_HANDLE_VALUE;
        }
        // Frames not yet written go first, then the frame with RTS switched around it.
        flush();
        if (write_.active)
            WaitForSingleObject(write_.overlapped.hEvent, flushWaitMs);
        WinLines lines(handle_);
        return sendDirected(lines, direction_, frame);
    }

    void close() override
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        flush();
        if (write_.active)
            WaitForSingleObject(write_.overlapped.hEvent, flushWaitMs);
        closeHandle();
    }

    bool isOpen() const override { return handle_ != INVALID_HANDLE_VALUE; }

private:
    // 8-N-1 at baud, DTR and RTS on, no flow control, every byte unchanged; reads
    // that return with the first byte; fresh queues.
    bool configure(int baud)
    {
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        if (!GetCommState(handle_, &dcb))
            return false;
        dcb.BaudRate = static_cast<DWORD>(baud);
        dcb.fBinary = TRUE;
        dcb.fParity = FALSE;
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fTXContinueOnXoff = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fErrorChar = FALSE;
        dcb.fNull = FALSE;
        // RS-485 by RTS: the driver's toggle where it fits (high while sending, no
        // delays), else the tool switches it around each frame.
        const bool toggle = direction_.rts == RtsDirection::rtsHigh && direction_.delayBeforeMs == 0 &&
                            direction_.delayAfterMs == 0;
        manualRts_ = direction_.switched() && !toggle;
        dcb.fRtsControl = toggle ? RTS_CONTROL_TOGGLE
                          : rtsWhileListening(direction_) ? RTS_CONTROL_ENABLE : RTS_CONTROL_DISABLE;
        dcb.fAbortOnError = FALSE;
        dcb.ByteSize = 8;
        dcb.Parity = NOPARITY;
        dcb.StopBits = ONESTOPBIT;
        if (dcb.XonChar == dcb.XoffChar) {  // drivers refuse a DCB where they are equal
            dcb.XonChar = 0x11;
            dcb.XoffChar = 0x13;
        }
        if (!SetCommState(handle_, &dcb))
            return false;
        COMMTIMEOUTS timeouts{};  // reads return at once, writes take their time
        timeouts.ReadIntervalTimeout = MAXDWORD;
        if (!SetCommTimeouts(handle_, &timeouts) || !SetCommMask(handle_, EV_RXCHAR))
            return false;
        SetupComm(handle_, queueSize, queueSize);  // a recommendation that drivers may ignore
        PurgeComm(handle_, PURGE_TXABORT | PURGE_RXABORT | PURGE_TXCLEAR | PURGE_RXCLEAR);
        return true;
    }

    // Starts a read (waitingForByte_ false) or a wait for a received character.
    bool postRead(bool waitForByte = false)
    {
        read_.reset();
        waitingForByte_ = waitForByte;
        DWORD got = 0;
        const bool done = waitForByte ? WaitCommEvent(handle_, &events_, &read_.overlapped)
                                      : ReadFile(handle_, readBuffer_, readChunk, &got, &read_.overlapped);
        if (!done && GetLastError() != ERROR_IO_PENDING)
            return false;
        // Completed at once or pending: the event tells either way.
        read_.active = true;
        readNotifier_.setEnabled(true);
        return true;
    }

    void readDone()
    {
        if (!read_.active)
            return;
        DWORD got = 0;
        const bool ok = GetOverlappedResult(handle_, &read_.overlapped, &got, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return;
        read_.active = false;
        readNotifier_.setEnabled(false);
        if (!ok) {
            lose(error);  // a pulled adapter ends the read or the wait
            return;
        }
        const QByteArray bytes = waitingForByte_ ? QByteArray()
                                                 : QByteArray(readBuffer_, static_cast<qsizetype>(got));
        // After bytes read at once, read again; after nothing, wait for a byte;
        // after the wait, read.
        if (!postRead(!waitingForByte_ && bytes.isEmpty())) {
            const DWORD failure = GetLastError();
            if (!bytes.isEmpty())
                emit bytesArrived(bytes);
            lose(failure);
            return;
        }
        if (!bytes.isEmpty())
            emit bytesArrived(bytes);  // may close this transport
    }

    // Hands the frames not yet written to the system, when no write is under way.
    void flush()
    {
        if (handle_ == INVALID_HANDLE_VALUE || write_.active || outgoing_.isEmpty())
            return;
        writing_ = std::move(outgoing_);
        outgoing_.clear();
        write_.reset();
        DWORD written = 0;
        if (!WriteFile(handle_, writing_.constData(), static_cast<DWORD>(writing_.size()), &written,
                       &write_.overlapped) &&
            GetLastError() != ERROR_IO_PENDING) {
            lose(GetLastError());
            return;
        }
        write_.active = true;
        writeNotifier_.setEnabled(true);
    }

    void writeDone()
    {
        if (!write_.active)
            return;
        DWORD written = 0;
        const bool ok = GetOverlappedResult(handle_, &write_.overlapped, &written, FALSE);
        const DWORD error = ok ? ERROR_SUCCESS : GetLastError();
        if (error == ERROR_IO_INCOMPLETE)
            return;
        write_.active = false;
        writeNotifier_.setEnabled(false);
        if (!ok) {
            lose(error);
            return;
        }
        if (written < static_cast<DWORD>(writing_.size()))
            outgoing_.prepend(writing_.mid(written));
        writing_.clear();
        flush();
    }

    void lose(DWORD error)
    {
        if (handle_ == INVALID_HANDLE_VALUE)
            return;
        const QString reason = systemMessage(error);
        closeHandle();
        emit lineLost(reason);
    }

    // Cancels what is under way, waits until the system has let go of the
    // buffers, and releases the port.
    void closeHandle()
    {
        readNotifier_.setEnabled(false);
        writeNotifier_.setEnabled(false);
        if (read_.active || write_.active) {
            CancelIo(handle_);
            DWORD ignored = 0;
            if (read_.active)
                GetOverlappedResult(handle_, &read_.overlapped, &ignored, TRUE);
            if (write_.active)
                GetOverlappedResult(handle_, &write_.overlapped, &ignored, TRUE);
        }
        read_.active = write_.active = false;
        CloseHandle(handle_);
        handle_ = INVALID_HANDLE_VALUE;
        outgoing_.clear();
        writing_.clear();
    }

    HANDLE handle_ = INVALID_HANDLE_VALUE;
    Pending read_;
    Pending write_;
    QWinEventNotifier readNotifier_;
    QWinEventNotifier writeNotifier_;
    bool waitingForByte_ = false;
    bool manualRts_ = false;  // RTS switched around each frame by the tool
    DWORD events_ = 0;
    char readBuffer_[readChunk];
    QByteArray outgoing_;  // frames not yet handed to the system (one write is under way)
    QByteArray writing_;   // handed to the system, being written
};

}  // namespace

std::unique_ptr<SerialTransport> createSerialTransport()
{
    return std::make_unique<WinSerialTransport>();
}
