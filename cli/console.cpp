/*
 * Connects the process's standard streams to a Windows console through wide-character calls, and
 * leaves them alone elsewhere. Constructing ConsoleStreams swaps the buffers of cout, cerr and cin
 * where a console is attached; destroying it flushes them and puts the old buffers and modes back.
 * Output gathers as bytes, is decoded at a flush or at the size limit and goes to the writer.
 * Input is read a chunk at a time and turned into UTF-8.
 */
#include "cli/console.h"

#include <QCoreApplication>
#include <QStringList>
#include <iostream>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#ifndef ENABLE_VIRTUAL_TERMINAL_PROCESSING
#define ENABLE_VIRTUAL_TERMINAL_PROCESSING 0x0004
#endif
#else
#include <unistd.h>
#endif

namespace {

constexpr std::size_t wideBufferSize = 4096;

}  // namespace

// No put area is set, so a single character written to the stream comes here and is appended to
// gathered_. An eof argument carries no character and only flushes; not_eof then reports success
// with a value that cannot be mistaken for eof.
WideTextBuffer::int_type WideTextBuffer::overflow(int_type c)
{
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return sync() == 0 ? traits_type::not_eof(c) : traits_type::eof();
    gathered_ += traits_type::to_char_type(c);
    if (gathered_.size() >= wideBufferSize && sync() != 0)
        return traits_type::eof();
    return c;
}

std::streamsize WideTextBuffer::xsputn(const char* s, std::streamsize n)
{
    gathered_.append(s, static_cast<std::size_t>(n));
    if (gathered_.size() >= wideBufferSize && sync() != 0)
        return 0;
    return n;
}

int WideTextBuffer::sync()
{
    if (gathered_.empty())
        return 0;
    // The decoder keeps an unfinished sequence between calls, which is why gathered_ can be
    // cleared right after: of "д" (D0 B4), a lone D0 gives no text, and B4 in the next write
    // completes it.
    const QString text = decoder_(QByteArrayView(gathered_.data(), static_cast<qsizetype>(gathered_.size())));
    gathered_.clear();
    if (text.isEmpty())
        return 0;  // the start of a character; its rest comes with the next write
    return write_(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                      static_cast<std::size_t>(text.size())))
               ? 0
               : -1;
}

#ifdef _WIN32

namespace {

HANDLE handleOf(std::FILE* stream)
{
    return reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
}

// Console input as UTF-8: the answer to a question may be Russian ("д").
class ConsoleInputBuffer : public std::streambuf {
public:
    explicit ConsoleInputBuffer(HANDLE console) : console_(console) {}

protected:
    int_type underflow() override
    {
        if (gptr() < egptr())
            return traits_type::to_int_type(*gptr());
        wchar_t wide[256];
        DWORD read = 0;
        if (!::ReadConsoleW(console_, wide, static_cast<DWORD>(std::size(wide)), &read, nullptr) || read == 0)
            return traits_type::eof();
        // CR LF of the console's line becomes LF, as a file's would be read.
        QString text = QString::fromWCharArray(wide, static_cast<qsizetype>(read));
        text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        bytes_ = text.toStdString();
        if (bytes_.empty())
            return traits_type::eof();
        // The get area points into bytes_, so bytes_ may be replaced only once all of it has been
        // read, which the test at the top ensures.
        setg(bytes_.data(), bytes_.data(), bytes_.data() + bytes_.size());
        return traits_type::to_int_type(*gptr());
    }

private:
    HANDLE console_;
    std::string bytes_;
};

}  // namespace

struct ConsoleStreams::Replaced {
    std::ios* stream;
    std::streambuf* original;
    std::unique_ptr<std::streambuf> buffer;
    HANDLE console;
    DWORD mode;
};

bool isTerminal(std::FILE* stream)
{
    DWORD mode = 0;
    return ::GetConsoleMode(handleOf(stream), &mode) != 0;
}

ConsoleStreams::ConsoleStreams()
{
    struct Standard {
        std::FILE* file;
        std::ios* stream;
        bool output;
    };
    for (const Standard& s : {Standard{stdout, &std::cout, true}, Standard{stderr, &std::cerr, true},
                              Standard{stdin, &std::cin, false}}) {
        // Bytes as they are, LF not turned into CRLF: what other tools read is the same on every system.
        _setmode(_fileno(s.file), _O_BINARY);
        const HANDLE console = handleOf(s.file);
        DWORD mode = 0;
        if (!::GetConsoleMode(console, &mode))
            continue;  // a file or a pipe: bytes pass as they are
        auto replaced = std::make_unique<Replaced>(Replaced{s.stream, s.stream->rdbuf(), nullptr, console, mode});
        if (s.output) {
            // Text still held by the old buffer goes out first, so it cannot appear after text
            // written later.
            s.stream->rdbuf()->pubsync();
            replaced->buffer = std::make_unique<WideTextBuffer>([console](std::u16string_view text) {
                // WriteConsoleW may take only part of the text; the rest is offered again, and
                // zero characters written counts as failure so that the loop ends.
                while (!text.empty()) {
                    DWORD written = 0;
                    if (!::WriteConsoleW(console, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) ||
                        written == 0)
                        return false;
                    text.remove_prefix(written);
                }
                return true;
            });
            const bool escapes = (mode & ENABLE_VIRTUAL_TERMINAL_PROCESSING) ||
                                 ::SetConsoleMode(console, mode | ENABLE_VIRTUAL_TERMINAL_PROCESSING);
            if (s.file == stderr)
                colours_ = escapes;
        } else {
            replaced->buffer = std::make_unique<ConsoleInputBuffer>(console);
        }
        s.stream->rdbuf(replaced->buffer.get());
        replaced_.push_back(std::move(replaced));
    }
}

ConsoleStreams::~ConsoleStreams()
{
    for (const auto& r : replaced_) {
        // Flushed while the buffer is still installed, and the stream gets its old buffer back
        // before replaced_ frees the new one, so no stream keeps a pointer to a freed buffer.
        r->buffer->pubsync();
        r->stream->rdbuf(r->original);
        ::SetConsoleMode(r->console, r->mode);
    }
}

// Takes the arguments from QCoreApplication, so the application object must exist before the call;
// index 0, the program name, is left out.
std::vector<std::string> commandArguments(int, char**)
{
    QStringList all = QCoreApplication::arguments();
    std::vector<std::string> args;
    for (qsizetype i = 1; i < all.size(); ++i)
        args.push_back(all[i].toStdString());
    return args;
}

#else

struct ConsoleStreams::Replaced {};

bool isTerminal(std::FILE* stream)
{
    return ::isatty(::fileno(stream)) != 0;
}

ConsoleStreams::ConsoleStreams() = default;
ConsoleStreams::~ConsoleStreams() = default;

std::vector<std::string> commandArguments(int argc, char** argv)
{
    return std::vector<std::string>(argv + 1, argv + argc);
}

#endif
