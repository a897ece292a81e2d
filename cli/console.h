// The console ramvel_cli writes to.
#pragma once

#include <QStringDecoder>
#include <cstdio>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>
#include <string_view>
#include <vector>

// True when stream is an interactive terminal (on Windows a console, not NUL or a pipe).
bool isTerminal(std::FILE* stream);

// A stream buffer that takes UTF-8 and hands it on as UTF-16 text, whole characters
// only: a character split between two writes waits for its rest; bytes that are no
// UTF-8 come out as U+FFFD. Handed on at each flush and when 4 KiB have gathered.
class WideTextBuffer : public std::streambuf {
public:
    // False when the text could not be written: the stream then goes bad.
    using Writer = std::function<bool(std::u16string_view text)>;
    explicit WideTextBuffer(Writer write) : write_(std::move(write)) {}
    ~WideTextBuffer() override { sync(); }

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char* s, std::streamsize n) override;
    int sync() override;

private:
    Writer write_;
    std::string gathered_;
    QStringDecoder decoder_{QStringDecoder::Utf8};
};

// For its lifetime, the process's standard streams as the system expects them. On
// Windows: binary mode (LF stays LF); a console gets wide text (WriteConsoleW, and
// ReadConsoleW for answers) with escape sequences turned on, its code pages are not
// touched and its modes are restored at the end; a file or a pipe gets the UTF-8
// bytes as they are. Elsewhere nothing changes.
class ConsoleStreams {
public:
    ConsoleStreams();
    ~ConsoleStreams();
    ConsoleStreams(const ConsoleStreams&) = delete;
    ConsoleStreams& operator=(const ConsoleStreams&) = delete;

    // Standard error can show escape sequences (colours).
    bool colours() const { return colours_; }

private:
    struct Replaced;
    std::vector<std::unique_ptr<Replaced>> replaced_;
    bool colours_ = true;
};

// The command-line arguments after the program name, as UTF-8 text: on Windows
// from the UTF-16 command line, elsewhere argv's own bytes.
std::vector<std::string> commandArguments(int argc, char** argv);
