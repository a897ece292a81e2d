// Saving and reading whole files: what every writer and reader of the programs' files shares.
#pragma once

#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

// The outcome of a save: true when written, else the reason (an errno value in
// std::generic_category, a Windows error in std::system_category, or
// invalid_argument for an empty path).
struct SaveResult {
    std::error_code error;
    operator bool() const { return !error; }
};

// Makes data the whole content of the file at path, and reports success only
// when every byte reached the disk.
// - A regular file (or a missing one) gets a temporary file with a short unique
//   name in the same folder, synced, then renamed over it: a failed save leaves
//   the old file as it was. Owner, group and mode are kept; when they cannot be
//   kept, or no temporary file can be made in the folder, the file is rewritten
//   in place instead.
// - Links are followed, dangling ones too: the file they name is written.
// - A file without write permission is refused (EACCES), also for root.
// - Anything else (a device, a pipe, /dev/stdout) is opened and written to,
//   never replaced.
SaveResult saveFileContents(const std::filesystem::path& path, std::string_view data);

// The same with the content made while it is written, so that it need not be held
// in memory: source hands the content to write piece by piece and returns the
// first error, its own (the content could not be made) or write's. On any error
// the old file stays as it was. Where the file is rewritten in place or written
// into as a device, the content is gathered first (source may read the old file).
using ContentWriter = std::function<std::error_code(std::string_view piece)>;
using ContentSource = std::function<std::error_code(const ContentWriter& write)>;
SaveResult saveFileFrom(const std::filesystem::path& path, const ContentSource& source);

// Makes a new file at path with data, written and synced before it appears
// under its name; never replaces anything: an existing name fails with EEXIST
// (std::errc::file_exists), and a failed save leaves no file behind.
SaveResult saveNewFile(const std::filesystem::path& path, std::string_view data);

// Appends record (a whole line with its line end) to the file at path, made when
// missing, in one write, then synced: true only when it reached the disk. A file
// whose last line has no line end (its writer was killed) gets one first, so that
// the record stands on a line of its own. Nothing already there is changed.
SaveResult appendRecord(const std::filesystem::path& path, std::string_view record);

// Whether saveFileContents could write path, found out without changing it: an
// existing file is opened for writing, a missing one is tried as a temporary
// file in its folder. Empty when it could, else the system's reason (EISDIR for
// a folder, EACCES, EROFS, ENOENT for a missing folder ...). Devices and pipes
// are not opened (that may have effects) and count as writable.
std::error_code checkWritable(const std::filesystem::path& path);

// Reads any readable file (regular file, pipe, terminal device; "" is no file)
// in pieces handed to take, which returns false when it needs no more. At most
// limit bytes are read; truncated tells that the file held more. waitMs bounds
// how long a pipe or device may stay silent, a FIFO without a writer included
// (negative: wait for its end, as a shell command does).
struct ReadOutcome {
    std::error_code error;  // empty when read
    bool truncated = false;
};
ReadOutcome readFileChunks(const std::filesystem::path& path, const std::function<bool(std::string_view)>& take,
                           std::size_t limit, int waitMs = -1);
// The same into text: the file's first limit bytes.
ReadOutcome readFileContents(const std::filesystem::path& path, std::string& text, std::size_t limit,
                             int waitMs = -1);

// Whether error means the file is not there (as opposed to there but unreadable).
bool isMissingFileError(const std::error_code& error);
