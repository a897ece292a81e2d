#include "files/config_file.h"

#include "model/hex_text.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#if defined(__unix__) || defined(__APPLE__)
#define VINTARO_POSIX_FILES 1
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#elif defined(_WIN32)
#define VINTARO_WINDOWS_FILES 1
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace {

bool isHexDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F');
}

int hexValue(char c)
{
    return c <= '9' ? c - '0' : c - 'A' + 10;
}

// Scans the file's text in pieces. A token is a maximal run of "0"-"9", "A"-"F";
// every other byte separates. Each token is the value of the next register: its
// first two digits the high byte, the third and fourth the low byte, further
// digits passed over. A token of one to three digits fills only the bytes whose
// digit pair is complete (the high byte for two or three digits, nothing for
// one); the byte or bytes it leaves unfilled keep the value of the previous
// token, or 0 for the first token of the file. So "12AB 3 " gives 0x12AB twice
// and "12AB 34 " gives 0x12AB then 0x34AB: the result depends on the file alone.
class ConfigTextParser {
public:
    explicit ConfigTextParser(ConfigImage& image) : image_(image) {}

    // False once 326 values are stored: the rest of the file is not looked at.
    bool feed(std::string_view data)
    {
        for (char c : data) {
            if (full())
                return false;
            if (isHexDigit(c)) {
                if (digits_ < 4)
                    token_[digits_] = c;
                ++digits_;
            } else {
                endToken();
            }
        }
        return !full();
    }

    int finish()
    {
        endToken();
        return count_;
    }

private:
    bool full() const { return count_ >= imageRegisterCount; }

    void endToken()
    {
        if (digits_ == 0 || full()) {
            digits_ = 0;
            return;
        }
        uint16_t value = previous_;
        if (digits_ >= 2)
            value = static_cast<uint16_t>((value & 0x00FF) |
                                          ((hexValue(token_[0]) << 12) | (hexValue(token_[1]) << 8)));
        if (digits_ >= 4)
            value = static_cast<uint16_t>((value & 0xFF00) |
                                          (hexValue(token_[2]) << 4) | hexValue(token_[3]));
        image_.setReg(count_++, value);
        previous_ = value;
        digits_ = 0;
    }

    ConfigImage& image_;
    char token_[4] = {};
    int digits_ = 0;
    int count_ = 0;
    uint16_t previous_ = 0;
};

#ifdef VINTARO_POSIX_FILES

// 0 when every byte was written, else the errno value.
int writeAll(int fd, const std::string& data)
{
    size_t done = 0;
    while (done < data.size()) {
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        if (n == 0)
            return EIO;
        done += static_cast<size_t>(n);
    }
    return 0;
}

// Creates a new file next to target that no one else uses; -1 on failure.
int createTemporary(const std::string& target, std::string& name)
{
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + ".tmp" + std::to_string(::getpid()) + "-" + std::to_string(serial++);
        const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

#endif

#ifdef VINTARO_WINDOWS_FILES

std::error_code lastError()
{
    return std::error_code(static_cast<int>(::GetLastError()), std::system_category());
}

// Creates a new file next to target that no one else uses.
HANDLE createTemporary(const std::wstring& target, std::wstring& name)
{
    static unsigned serial = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        name = target + L".tmp" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(serial++);
        const HANDLE h = ::CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                       FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            return h;
    }
    return INVALID_HANDLE_VALUE;
}

#endif

}  // namespace

std::filesystem::path pathFromUtf8(std::string_view text)
{
    return std::filesystem::path(std::u8string(text.begin(), text.end()));
}

std::string pathToUtf8(const std::filesystem::path& path)
{
    const std::u8string text = path.u8string();
    return std::string(text.begin(), text.end());
}

std::string formatConfigText(const ConfigImage& image)
{
    std::string text;
    text.reserve(configFileSize);
    for (uint16_t v : image.registers()) {
        appendHex(text, v, 4);
        text += ' ';
    }
    return text;
}

int parseConfigText(std::string_view data, ConfigImage& image)
{
    ConfigTextParser parser(image);
    parser.feed(data);
    return parser.finish();
}

LoadResult loadConfigFile(const std::filesystem::path& path, ConfigImage& image)
{
    // Parse into a copy: a read that fails half-way changes nothing.
    ConfigImage loaded = image;
    ConfigTextParser parser(loaded);
    char buffer[16384];

#ifdef VINTARO_POSIX_FILES
    // Non-blocking open so that a FIFO cannot hang us; only regular files are read.
    const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT || errno == ENOTDIR ? LoadResult::missing : LoadResult::unreadable;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return LoadResult::unreadable;
    }
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0 || !parser.feed(std::string_view(buffer, static_cast<size_t>(n))))
            break;
    }
    ::close(fd);
    if (!ok)
        return LoadResult::unreadable;
#else
    if (path.empty())
        return LoadResult::missing;
    const HANDLE h = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                   OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE) {
        const DWORD code = ::GetLastError();
        return code == ERROR_FILE_NOT_FOUND || code == ERROR_PATH_NOT_FOUND ? LoadResult::missing
                                                                            : LoadResult::unreadable;
    }
    bool ok = ::GetFileType(h) == FILE_TYPE_DISK;
    while (ok) {
        DWORD n = 0;
        if (!::ReadFile(h, buffer, sizeof buffer, &n, nullptr)) {
            ok = false;
            break;
        }
        if (n == 0 || !parser.feed(std::string_view(buffer, n)))
            break;
    }
    ::CloseHandle(h);
    if (!ok)
        return LoadResult::unreadable;
#endif

    parser.finish();
    image = loaded;
    return LoadResult::read;
}

SaveResult saveConfigFile(const std::filesystem::path& path, const ConfigImage& image)
{
    if (path.empty())
        return {std::make_error_code(std::errc::invalid_argument)};
    // Through a link, replace the file it names rather than the link itself.
    std::filesystem::path target = path;
    std::error_code ec;
    if (std::filesystem::is_symlink(path, ec)) {
        const auto resolved = std::filesystem::weakly_canonical(path, ec);
        if (ec)
            return {ec};
        target = resolved;
    }
    const std::string text = formatConfigText(image);

#ifdef VINTARO_POSIX_FILES
    std::string temporary;
    const int fd = createTemporary(target.native(), temporary);
    if (fd < 0)
        return {std::error_code(errno, std::generic_category())};
    int failure = 0;
    struct stat old {};
    if (::stat(target.c_str(), &old) == 0 && S_ISREG(old.st_mode) && ::fchmod(fd, old.st_mode & 07777) != 0)
        failure = errno;  // the file's permissions could not be kept
    if (failure == 0)
        failure = writeAll(fd, text);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    if (::close(fd) != 0 && failure == 0)
        failure = errno;
    if (failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = errno;
    if (failure != 0) {
        ::unlink(temporary.c_str());
        return {std::error_code(failure, std::generic_category())};
    }
    // Make the rename itself durable where the folder can be synced.
    std::filesystem::path folder = target.parent_path();
    if (folder.empty())
        folder = std::filesystem::current_path(ec);
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
    return {};
#else
    std::wstring temporary;
    const HANDLE h = createTemporary(target.native(), temporary);
    if (h == INVALID_HANDLE_VALUE)
        return {lastError()};
    std::error_code failure;
    DWORD written = 0;
    if (!::WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr))
        failure = lastError();
    else if (written != text.size())
        failure = std::make_error_code(std::errc::io_error);
    if (!failure && !::FlushFileBuffers(h))
        failure = lastError();
    ::CloseHandle(h);
    if (!failure && !::MoveFileExW(temporary.c_str(), target.c_str(),
                                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH))
        failure = lastError();
    if (failure) {
        ::DeleteFileW(temporary.c_str());
        return {failure};
    }
    return {};
#endif
}
