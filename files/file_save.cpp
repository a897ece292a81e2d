/*
 * Saves, reads and appends files, with one set of bodies for POSIX and one for Windows behind the
 * same functions. A save normally writes the content to a temporary file in the target's own
 * folder, syncs it, and only then renames it over the target, so the old content stays until the
 * new one is complete. Devices, pipes and open descriptors are written into directly, and an
 * existing file is rewritten in place when no suitable temporary file can be made. Reading hands
 * bounded pieces to a callback, which can stop it early. System errors are taken from errno or
 * GetLastError at once, since the next system call may overwrite them.
 */
#include "files/file_save.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <random>
#include <vector>

#ifdef _WIN32
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

// Size of the read buffer, and so the largest piece a callback of readFileChunks is given at once.
constexpr std::size_t chunkSize = 16384;

// A short name of its own for the temporary file: the target's name may
// already be as long as the file system allows.
std::string temporaryName()
{
    // Seeded once, at the first call. The clock is mixed in so that two processes get different
    // names even where random_device yields a fixed sequence.
    static std::mt19937_64 random{std::random_device{}() ^
                                  static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
    static const char digits[] = "0123456789abcdefghijklmnopqrstuvwxyz";
    // The name is 21 characters long: 7 of prefix, 10 random ones and 4 of suffix. It is not
    // checked for being free; callers create the file exclusively and so notice a clash.
    std::string name = ".~save-";
    for (int i = 0; i < 10; ++i)
        name += digits[random() % 36];
    return name + ".tmp";
}

// The whole content of source, for writers that need it before they start.
std::error_code gather(const ContentSource& source, std::string& data)
{
    // The writer passed in cannot report a failure, so an error returned here is the source's own.
    // Pieces are appended, so data must start empty to hold just this content.
    return source([&data](std::string_view piece) {
        data.append(piece);
        return std::error_code();
    });
}

}  // namespace

SaveResult saveFileContents(const fs::path& path, std::string_view data)
{
    // The whole of data goes out as a single piece. The lambda keeps only a view, which is enough
    // because saveFileFrom uses the source before it returns.
    return saveFileFrom(path, [data](const ContentWriter& write) { return write(data); });
}

bool isMissingFileError(const std::error_code& error)
{
    // A path that runs through a plain file, such as "a.txt/b", counts as missing too. On Windows
    // the system codes are also compared directly, so the result does not rest on how the library
    // maps them.
    return error == std::errc::no_such_file_or_directory || error == std::errc::not_a_directory
#ifdef _WIN32
           || (error.category() == std::system_category() &&
               (error.value() == ERROR_FILE_NOT_FOUND || error.value() == ERROR_PATH_NOT_FOUND))
#endif
        ;
}

ReadOutcome readFileContents(const fs::path& path, std::string& text, std::size_t limit, int waitMs)
{
    // Cleared before anything can fail, so old content never survives. After a read error the text
    // holds the pieces that arrived before it.
    text.clear();
    return readFileChunks(
        path,
        [&text](std::string_view piece) {
            text.append(piece);
            return true;
        },
        limit, waitMs);
}

#ifndef _WIN32

namespace {

// The default argument is evaluated at the call, so lastError() must come before any other call
// that could change errno.
std::error_code lastError(int error = errno)
{
    return {error, std::generic_category()};
}

// 0 when every byte was written, else the errno value.
int writeAll(int fd, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // write may take fewer bytes than offered, so the loop goes on from done. An interrupted
        // call is repeated with the same range.
        const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return errno;
        // A write that takes nothing and reports no error would repeat forever; it is turned into
        // an input/output error.
        if (n == 0)
            return EIO;
        done += static_cast<std::size_t>(n);
    }
    return 0;
}

// Closes fd in every case and returns the first failure: an earlier one wins over that of close. A
// close error counts because some file systems report a failed write only then. EINTR is passed
// over, and close is not repeated, since the descriptor may already be released.
int closeChecked(int fd, int failure)
{
    if (::close(fd) != 0 && failure == 0 && errno != EINTR)
        return errno;
    return failure;
}

// /dev/stdout and its kin name a descriptor the caller already has open: they
// are written to where they lead, never replaced by a new file.
bool namesOpenDescriptor(const std::string& p)
{
    // Compares the text only; rfind with position 0 matches just at the start. "/dev/fd/3"
    // qualifies, "/dev/fd" and "/tmp/dev/fd/3" do not.
    return p == "/dev/stdout" || p == "/dev/stderr" || p.rfind("/dev/fd/", 0) == 0 ||
           p.rfind("/proc/self/fd/", 0) == 0;
}

// Writes into what path names as it is (a device, a pipe, an open descriptor's file).
SaveResult writeInto(const std::string& path, std::string_view data)
{
    // Not blocking on a FIFO without a reader (ENXIO instead); the writes block as usual.
    int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return {lastError()};
    struct stat st {};
    // errno is copied into the argument before closeChecked runs, so the fstat error is the one
    // reported.
    if (::fstat(fd, &st) != 0)
        return {lastError(closeChecked(fd, errno))};
    // The descriptor goes back to blocking mode; otherwise a full pipe would make writeAll fail
    // with EAGAIN instead of waiting.
    const int flags = ::fcntl(fd, F_GETFL);
    if (flags >= 0)
        ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    int failure = 0;
    // The file was opened without O_TRUNC, so a regular one is emptied here, once its type is
    // known. A descriptor in append mode keeps its content and is added to.
    if (S_ISREG(st.st_mode) && !(flags >= 0 && (flags & O_APPEND)) && ::ftruncate(fd, 0) != 0)
        failure = errno;
    if (failure == 0)
        failure = writeAll(fd, data);
    // Pipes and terminals cannot be synced (EINVAL); what can be, is.
    if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS)
        failure = errno;
    failure = closeChecked(fd, failure);
    return {failure ? lastError(failure) : std::error_code()};
}

// Rewrites an open regular file from its start and cuts it to the new length.
int rewriteInPlace(int fd, std::string_view data)
{
    // Returns 0 or the errno value and leaves fd open for the caller to close.
    if (::lseek(fd, 0, SEEK_SET) != 0)
        return errno;
    if (const int failure = writeAll(fd, data))
        return failure;
    // Cutting comes after writing and removes what is left of a longer old content: 3 new bytes
    // over an old file of 10 drop bytes 3 to 9.
    if (::ftruncate(fd, static_cast<off_t>(data.size())) != 0)
        return errno;
    return ::fsync(fd) != 0 ? errno : 0;
}

// The file a chain of links ends at (which need not exist), or the path itself.
std::error_code followLinks(fs::path& target)
{
    // At most 40 links are followed, so links that point at each other end with ELOOP instead of
    // looping forever.
    for (int depth = 0; depth < 40; ++depth) {
        struct stat st {};
        // A name that does not exist is a valid end: saving through a dangling link creates the
        // file the link points to and leaves the link in place.
        if (::lstat(target.c_str(), &st) != 0)
            return errno == ENOENT ? std::error_code() : lastError();
        if (!S_ISLNK(st.st_mode))
            return {};
        // Some links, such as those under /proc, report a size of 0, so room for at least 255
        // bytes is made whatever st_size says.
        std::vector<char> buffer(static_cast<std::size_t>(std::max<off_t>(st.st_size, 255)) + 1);
        const ssize_t n = ::readlink(target.c_str(), buffer.data(), buffer.size());
        if (n < 0)
            return lastError();
        const fs::path next(std::string(buffer.data(), static_cast<std::size_t>(n)));
        // A relative link counts from the folder that holds the link: "/a/link" leading to
        // "../b/file" becomes "/a/../b/file".
        target = next.is_absolute() ? next : target.parent_path() / next;
    }
    return lastError(ELOOP);
}


// A new file in folder under a temporary name, open for writing; -1 with errno.
int createTemporary(const fs::path& folder, fs::path& temporary)
{
    int fd = -1;
    // Only a name already taken is worth another try; any other error would come back with every
    // name. O_EXCL guarantees that the file opened is a new one, and the umask narrows the mode
    // 0666.
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / temporaryName();
        fd = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
        if (fd >= 0 || errno != EEXIST)
            break;
    }
    return fd;
}

fs::path folderOf(const fs::path& path)
{
    const fs::path folder = path.parent_path();
    // A bare file name has an empty parent path, which open would refuse; "." names the same
    // folder.
    return folder.empty() ? fs::path(".") : folder;
}

void syncFolder(const fs::path& folder)
{
    // Syncing a file does not secure its folder entry, so the folder is synced as well. Failures
    // are ignored: the file is already in place by then.
    const int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

}  // namespace

// Unlike saveFileFrom this never replaces anything: path must not exist yet. The data is complete
// and synced under a temporary name before path appears, and that temporary file lies in the same
// folder because a hard link cannot cross file systems.
SaveResult saveNewFile(const fs::path& path, std::string_view data)
{
    if (path.empty())
        return {std::make_error_code(std::errc::invalid_argument)};
    const fs::path folder = folderOf(path);
    fs::path temporary;
    const int fd = createTemporary(folder, temporary);
    if (fd < 0)
        return {lastError()};
    int failure = writeAll(fd, data);
    if (failure == 0 && ::fsync(fd) != 0)
        failure = errno;
    failure = closeChecked(fd, failure);
    // A hard link appears whole and fails on an existing name.
    if (failure == 0 && ::link(temporary.c_str(), path.c_str()) != 0) {
        // An existing path gives EEXIST, which is not among the errors below, so it goes straight
        // to the caller and the existing file is not touched.
        failure = errno;
        if (failure == EPERM || failure == EOPNOTSUPP || failure == EMLINK || failure == EXDEV) {
            // No hard links on this file system: create the name exclusively and
            // write it; a failure removes what was made.
            const int target = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOCTTY, 0666);
            // O_EXCL keeps the rule that an existing name fails. If this open fails, nothing was
            // made, so nothing is removed under path.
            failure = target < 0 ? errno : 0;
            if (target >= 0) {
                failure = writeAll(target, data);
                if (failure == 0 && ::fsync(target) != 0)
                    failure = errno;
                failure = closeChecked(target, failure);
                if (failure != 0)
                    ::unlink(path.c_str());
            }
        }
    }
    ::unlink(temporary.c_str());
    // The temporary name is gone by now in every case. After a successful link the content lives
    // on under path, because unlinking removes only one of its two names.
    if (failure != 0)
        return {lastError(failure)};
    syncFolder(folder);
    return {};
}

// Tries out whether a save could succeed, without changing any content. The steps mirror
// saveFileFrom: open descriptors first, then links, then the kind of file the target is.
std::error_code checkWritable(const fs::path& path)
{
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    if (namesOpenDescriptor(path.string()))
        return {};
    fs::path target = path;
    if (const std::error_code error = followLinks(target))
        return error;
    struct stat st {};
    if (::stat(target.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode))
            return lastError(EISDIR);
        // Devices and pipes are accepted by type alone. Opening one could block or have an effect
        // of its own.
        if (!S_ISREG(st.st_mode))
            return {};
        if ((st.st_mode & 0222) == 0)
            return lastError(EACCES);
        // Opened without O_TRUNC, so the content stays as it is. The folder is not tested for an
        // existing file, since saveFileFrom can rewrite the file in place.
        const int fd = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (fd < 0)
            return lastError();
        ::close(fd);
        return {};
    }
    // errno still comes from the stat above. Only a missing file goes on to the test of the
    // folder.
    if (errno != ENOENT)
        return lastError();
    fs::path temporary;
    // Creating a file and removing it again shows that the folder accepts new files, which
    // permission bits alone would not tell.
    const int fd = createTemporary(folderOf(target), temporary);
    if (fd < 0)
        return lastError();
    ::close(fd);
    ::unlink(temporary.c_str());
    return {};
}

namespace {

// Writes the content into the temporary file (open as fd), syncs it and renames it
// over target; the temporary file goes away on failure.
SaveResult replaceThrough(int fd, const fs::path& temporary, const fs::path& target, const ContentSource& source)
{
    // Each piece goes to the disk file as the source produces it, so the content need not fit in
    // memory. A write error is handed back to the source through its writer.
    std::error_code error = source([fd](std::string_view piece) {
        const int failure = writeAll(fd, piece);
        return failure ? lastError(failure) : std::error_code();
    });
    int failure = 0;
    if (!error && ::fsync(fd) != 0)
        failure = errno;
    failure = closeChecked(fd, failure);
    // The rename comes last, after a good sync and close, so target never names content that is
    // not fully written. Being in one folder, both names are on the same file system, which rename
    // requires.
    if (!error && failure == 0 && ::rename(temporary.c_str(), target.c_str()) != 0)
        failure = errno;
    // An error from the source is kept in preference to a later one.
    if (!error && failure != 0)
        error = lastError(failure);
    if (error) {
        ::unlink(temporary.c_str());
        return {error};
    }
    // Make the rename itself durable where the folder can be synced.
    syncFolder(folderOf(target));
    return {};
}

}  // namespace

SaveResult saveFileFrom(const fs::path& path, const ContentSource& source)
{
    if (path.empty())
        return {std::make_error_code(std::errc::invalid_argument)};
    std::string data;  // gathered for the writers that need the whole content
    // Tested before links are followed: /dev/stdout is commonly a link itself, and following it
    // would lose the fact that it names an open descriptor.
    if (namesOpenDescriptor(path.string())) {
        if (const std::error_code error = gather(source, data))
            return {error};
        return writeInto(path.string(), data);
    }

    fs::path target = path;
    if (const std::error_code error = followLinks(target))
        return {error};

    struct stat old {};
    const bool exists = ::stat(target.c_str(), &old) == 0;
    // Only a missing target may be created; any other failure, such as a folder that cannot be
    // searched, ends the save.
    if (!exists && errno != ENOENT)
        return {lastError()};
    if (exists && S_ISDIR(old.st_mode))
        return {lastError(EISDIR)};
    if (exists && !S_ISREG(old.st_mode)) {
        // Gathered before the device is opened, so a source that fails sends nothing to it.
        if (const std::error_code error = gather(source, data))
            return {error};
        return writeInto(target.string(), data);
    }

    // The file must take writing, judged by the system; a file nobody may
    // write is refused also where the system would let an administrator.
    int inPlace = -1;
    if (exists) {
        if ((old.st_mode & 0222) == 0)
            return {lastError(EACCES)};
        // Opening proves the right to write, which the rename would not check: it needs rights on
        // the folder only. The descriptor stays open for the in-place rewrite below.
        inPlace = ::open(target.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY);
        if (inPlace < 0)
            return {lastError()};
    }

    const fs::path folder = folderOf(target);
    fs::path temporary;
    const int fd = createTemporary(folder, temporary);
    // Saved now, because the calls that follow may overwrite errno before it is reported.
    const int createError = fd < 0 ? errno : 0;

    // The replacement must carry the old file's owner, group and mode.
    bool keepsAttributes = fd >= 0;
    if (fd >= 0 && exists) {
        // The owner is set before the mode, because changing the owner can clear the set-user-ID
        // and set-group-ID bits that the mode then restores. When owner and group already match,
        // fchown is skipped.
        if ((old.st_uid != ::geteuid() || old.st_gid != ::getegid()) && ::fchown(fd, old.st_uid, old.st_gid) != 0)
            keepsAttributes = false;
        if (keepsAttributes && ::fchmod(fd, old.st_mode & 07777) != 0)
            keepsAttributes = false;
    }
    if (!keepsAttributes) {
        if (fd >= 0) {
            ::close(fd);
            ::unlink(temporary.c_str());
        }
        // Without an existing file there is nothing to rewrite, so the failure to create the
        // temporary file is final.
        if (inPlace < 0)
            return {lastError(createError ? createError : EACCES)};
        // The whole content is in memory before the first byte of the old file is overwritten, so
        // a failing source leaves that file as it was.
        if (const std::error_code error = gather(source, data)) {
            ::close(inPlace);
            return {error};
        }
        // No temporary file can stand in for it: the file itself is rewritten.
        const int failure = closeChecked(inPlace, rewriteInPlace(inPlace, data));
        return {failure ? lastError(failure) : std::error_code()};
    }
    // Not needed any more: the content goes to the temporary file, and nothing was written through
    // this descriptor.
    if (inPlace >= 0)
        ::close(inPlace);
    return replaceThrough(fd, temporary, target, source);
}

ReadOutcome readFileChunks(const fs::path& path, const std::function<bool(std::string_view)>& take,
                           std::size_t limit, int waitMs)
{
    ReadOutcome outcome;
    if (path.empty()) {
        outcome.error = lastError(ENOENT);
        return outcome;
    }
    const bool bounded = waitMs >= 0;
    // With a time limit the descriptor must not block, so that an empty pipe returns to the loop
    // and poll can do the waiting. Without one, read itself waits.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | (bounded ? O_NONBLOCK : 0));
    if (fd < 0) {
        outcome.error = lastError();
        return outcome;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || S_ISDIR(st.st_mode)) {
        // st starts zeroed, so after a failed fstat it does not look like a folder and errno is
        // reported.
        outcome.error = lastError(S_ISDIR(st.st_mode) ? EISDIR : errno);
        ::close(fd);
        return outcome;
    }
    // Set once before the first read and used for the whole loop; pieces that arrive do not extend
    // it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(std::max(waitMs, 0));
    std::vector<char> buffer(chunkSize);
    std::size_t total = 0;
    for (;;) {
        // One byte past the limit tells whether there is more.
        const std::size_t want = std::min(buffer.size(), limit + 1 - total);
        const ssize_t n = ::read(fd, buffer.data(), want);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            // Computed anew on every pass, so an interrupted poll waits only for the time that is
            // left. A poll that returns 0 has used it up and ends in timed_out.
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                deadline - std::chrono::steady_clock::now());
            pollfd p{fd, POLLIN, 0};
            if (!bounded || left.count() > 0) {
                const int ready = ::poll(&p, 1, bounded ? static_cast<int>(left.count()) : -1);
                if (ready > 0 || (ready < 0 && errno == EINTR))
                    continue;
            }
            outcome.error = std::make_error_code(std::errc::timed_out);
            break;
        }
        if (n < 0) {
            outcome.error = lastError();
            break;
        }
        if (n == 0)
            break;
        // With a limit of 10 and 10 bytes taken, one more byte is asked for. If it comes, got is
        // 0, total becomes 11 and the result is marked truncated; if the file ends there, it is
        // not.
        const std::size_t got = std::min(static_cast<std::size_t>(n), limit - total);
        total += static_cast<std::size_t>(n);
        // A callback that returns false ends the reading without an error and without the
        // truncated mark.
        if (got > 0 && !take(std::string_view(buffer.data(), got)))
            break;
        if (total > limit) {
            outcome.truncated = true;
            break;
        }
    }
    ::close(fd);
    return outcome;
}

// Adds record at the end and creates the file if needed. No line end is put after the record, so
// the caller must include it.
SaveResult appendRecord(const fs::path& path, std::string_view record)
{
    // Opened for reading too, because the last byte is looked at first. O_APPEND places each write
    // at the current end, even when another process has added to the file meanwhile.
    const int fd = ::open(path.c_str(), O_RDWR | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return {lastError()};
    // A last record cut short (a killed writer) is closed with its own line end.
    struct stat info {};
    char last = '\n';
    // last stays a line end for an empty file and is set back to one when the byte cannot be read,
    // so a line end is added only when a different byte was really seen.
    if (::fstat(fd, &info) == 0 && info.st_size > 0 && ::pread(fd, &last, 1, info.st_size - 1) != 1)
        last = '\n';
    // Line end and record are joined so that they go out together, normally in one write, and
    // another appender's record does not land between them.
    std::string data = last == '\n' ? std::string() : std::string("\n");
    data.append(record);
    int failure = writeAll(fd, data);
    if (failure == 0 && ::fsync(fd) != 0 && errno != EINVAL)
        failure = errno;
    failure = closeChecked(fd, failure);
    return {failure ? lastError(failure) : std::error_code()};
}

#else  // _WIN32

namespace {

std::error_code lastError(DWORD error = ::GetLastError())
{
    return {static_cast<int>(error), std::system_category()};
}

DWORD writeAll(HANDLE file, std::string_view data)
{
    std::size_t done = 0;
    while (done < data.size()) {
        // WriteFile takes a 32-bit length, so the data goes out in pieces of at most 1 MiB.
        const DWORD piece = static_cast<DWORD>(std::min<std::size_t>(data.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(file, data.data() + done, piece, &written, nullptr))
            return ::GetLastError();
        if (written == 0)
            return ERROR_WRITE_FAULT;
        done += written;
    }
    return 0;
}

// Writes into an existing file or device as it is, cutting a file to the new length.
SaveResult writeInto(const fs::path& path, std::string_view data, bool isFile)
{
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {lastError()};
    DWORD failure = writeAll(file, data);
    // SetEndOfFile cuts at the current file position, which is just after the last byte written.
    // Devices have no such end, so isFile is false for them.
    if (failure == 0 && isFile && !::SetEndOfFile(file))
        failure = ::GetLastError();
    if (failure == 0 && isFile && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    return {failure ? lastError(failure) : std::error_code()};
}

}  // namespace

SaveResult saveFileFrom(const fs::path& path, const ContentSource& source)
{
    if (path.empty())
        return {std::make_error_code(std::errc::invalid_argument)};
    fs::path target = path;
    std::error_code ec;
    for (int depth = 0; depth < 40 && fs::is_symlink(target, ec); ++depth) {
        // Links are resolved by hand so that the file they lead to is replaced and not the link
        // itself.
        const fs::path next = fs::read_symlink(target, ec);
        if (ec)
            return {ec};
        target = next.is_absolute() ? next : target.parent_path() / next;
    }

    const DWORD attributes = ::GetFileAttributesW(target.c_str());
    const bool exists = attributes != INVALID_FILE_ATTRIBUTES;
    if (!exists) {
        const DWORD error = ::GetLastError();
        // Only a missing file in an existing folder counts as new. A missing folder gives a
        // different code and is reported.
        if (error != ERROR_FILE_NOT_FOUND)
            return {lastError(error)};
    }
    if (exists && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return {lastError(ERROR_ACCESS_DENIED)};
    if (exists && (attributes & FILE_ATTRIBUTE_READONLY))
        return {lastError(ERROR_ACCESS_DENIED)};
    std::string data;  // gathered for the writers that need the whole content
    if (exists && !fs::is_regular_file(target, ec)) {
        if (const std::error_code error = gather(source, data))
            return {error};
        return writeInto(target, data, false);  // NUL, CON, a pipe: written to, never replaced
    }

    fs::path folder = target.parent_path();
    if (folder.empty())
        folder = L".";
    fs::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    DWORD createError = 0;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / temporaryName();
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        // The error is read directly after the call, since it decides both whether to try another
        // name and whether the fallback below applies.
        createError = file == INVALID_HANDLE_VALUE ? ::GetLastError() : 0;
        if (file != INVALID_HANDLE_VALUE || createError != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE) {
        // The folder refuses new files, but the existing file may still take writing, so it is
        // overwritten in place once the content is complete in memory.
        if (exists && createError == ERROR_ACCESS_DENIED) {
            if (const std::error_code error = gather(source, data))
                return {error};
            return writeInto(target, data, true);  // no temporary file in that folder
        }
        return {lastError(createError)};
    }
    std::error_code error = source([file](std::string_view piece) {
        const DWORD failure = writeAll(file, piece);
        return failure ? lastError(failure) : std::error_code();
    });
    DWORD failure = 0;
    // The handle is flushed and then closed before the renaming: it was opened without sharing,
    // and while open it would stop the file from being moved.
    if (!error && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    if (!error && failure == 0) {
        // ReplaceFile keeps the old file's attributes, security and streams.
        const bool replaced =
            exists ? ::ReplaceFileW(target.c_str(), temporary.c_str(), nullptr, REPLACEFILE_IGNORE_MERGE_ERRORS,
                                    nullptr, nullptr) != 0
                   : ::MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_WRITE_THROUGH) != 0;
        // The temporary file was created hidden and temporary, and these marks would stay on the
        // saved file. A replaced file gets its former attributes back, a new one normal ones.
        if (!replaced)
            failure = ::GetLastError();
        else
            ::SetFileAttributesW(target.c_str(), exists ? attributes : FILE_ATTRIBUTE_NORMAL);
    }
    if (!error && failure != 0)
        error = lastError(failure);
    if (error) {
        ::DeleteFileW(temporary.c_str());
        return {error};
    }
    return {};
}

SaveResult saveNewFile(const fs::path& path, std::string_view data)
{
    if (path.empty())
        return {std::make_error_code(std::errc::invalid_argument)};
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = L".";
    fs::path temporary;
    HANDLE file = INVALID_HANDLE_VALUE;
    for (int attempt = 0; attempt < 100; ++attempt) {
        temporary = folder / temporaryName();
        file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                             FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY, nullptr);
        // Any error other than a name already taken ends the attempts at once.
        if (file != INVALID_HANDLE_VALUE || ::GetLastError() != ERROR_FILE_EXISTS)
            break;
    }
    if (file == INVALID_HANDLE_VALUE)
        return {lastError()};
    DWORD failure = writeAll(file, data);
    if (failure == 0 && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    // Without MOVEFILE_REPLACE_EXISTING an existing name fails.
    if (failure == 0 && !::MoveFileExW(temporary.c_str(), path.c_str(), MOVEFILE_WRITE_THROUGH))
        failure = ::GetLastError();
    if (failure != 0) {
        ::DeleteFileW(temporary.c_str());
        // Both codes mean that path already exists. They become the portable file_exists, so a
        // caller can test for that case as it does elsewhere.
        if (failure == ERROR_ALREADY_EXISTS || failure == ERROR_FILE_EXISTS)
            return {std::make_error_code(std::errc::file_exists)};
        return {lastError(failure)};
    }
    ::SetFileAttributesW(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    return {};
}

std::error_code checkWritable(const fs::path& path)
{
    if (path.empty())
        return std::make_error_code(std::errc::invalid_argument);
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) {
        if (attributes & FILE_ATTRIBUTE_DIRECTORY)
            return std::make_error_code(std::errc::is_a_directory);
        if (attributes & FILE_ATTRIBUTE_READONLY)
            return lastError(ERROR_ACCESS_DENIED);
        std::error_code ec;
        if (!fs::is_regular_file(path, ec))
            return {};
        // OPEN_EXISTING neither creates nor empties the file, so the test leaves its content
        // alone.
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE)
            return lastError();
        ::CloseHandle(file);
        return {};
    }
    const DWORD error = ::GetLastError();
    if (error != ERROR_FILE_NOT_FOUND)
        return lastError(error);
    fs::path folder = path.parent_path();
    if (folder.empty())
        folder = L".";
    const fs::path temporary = folder / temporaryName();
    // The system deletes this file when its handle is closed, so no separate removal is needed.
    HANDLE file = ::CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return lastError();
    ::CloseHandle(file);
    return {};
}

// The waiting time has no name because it is not used here: ReadFile blocks until data or the end
// arrives.
ReadOutcome readFileChunks(const fs::path& path, const std::function<bool(std::string_view)>& take,
                           std::size_t limit, int)
{
    ReadOutcome outcome;
    if (path.empty()) {
        outcome.error = std::make_error_code(std::errc::no_such_file_or_directory);
        return outcome;
    }
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        outcome.error = lastError();
        return outcome;
    }
    std::vector<char> buffer(chunkSize);
    std::size_t total = 0;
    for (;;) {
        const DWORD want = static_cast<DWORD>(std::min(buffer.size(), limit + 1 - total));
        DWORD n = 0;
        if (!::ReadFile(file, buffer.data(), want, &n, nullptr)) {
            const DWORD error = ::GetLastError();
            // A pipe whose writer has closed it reports a broken pipe; that is the normal end of
            // the input, not an error.
            if (error != ERROR_BROKEN_PIPE && error != ERROR_HANDLE_EOF)
                outcome.error = lastError(error);
            break;
        }
        if (n == 0)
            break;
        // The byte asked for beyond the limit is counted in total but never handed to the
        // callback.
        const std::size_t got = std::min<std::size_t>(n, limit - total);
        total += n;
        if (got > 0 && !take(std::string_view(buffer.data(), got)))
            break;
        if (total > limit) {
            outcome.truncated = true;
            break;
        }
    }
    ::CloseHandle(file);
    return outcome;
}

SaveResult appendRecord(const fs::path& path, std::string_view record)
{
    // FILE_APPEND_DATA without the general write right makes every write go to the end of the
    // file, wherever the read below leaves the position. Reading is needed for the last byte.
    HANDLE file = ::CreateFileW(path.c_str(), GENERIC_READ | FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return {lastError()};
    // A last record cut short (a killed writer) is closed with its own line end.
    char last = '\n';
    LARGE_INTEGER size{};
    if (::GetFileSizeEx(file, &size) && size.QuadPart > 0) {
        OVERLAPPED at{};
        // The structure carries the offset in two 32-bit halves. For a size of 0x100000001 the
        // last byte is at 0x100000000, which gives Offset 0 and OffsetHigh 1.
        at.Offset = static_cast<DWORD>((size.QuadPart - 1) & 0xFFFFFFFF);
        at.OffsetHigh = static_cast<DWORD>((size.QuadPart - 1) >> 32);
        DWORD got = 0;
        if (!::ReadFile(file, &last, 1, &got, &at) || got != 1)
            last = '\n';
    }
    std::string data = last == '\n' ? std::string() : std::string("\n");
    data.append(record);
    DWORD failure = writeAll(file, data);
    if (failure == 0 && !::FlushFileBuffers(file))
        failure = ::GetLastError();
    ::CloseHandle(file);
    return {failure ? lastError(failure) : std::error_code()};
}

#endif
