// A folder whose file system is full, for tests of writers that must not report
// success after losing data; and running a piece of a test as an unprivileged user.
#pragma once

#include <filesystem>
#include <functional>
#include <string>

// A tiny tmpfs mounted on folder (as root), filled by fill(). Where mounting is
// not permitted, fill() limits the size of files this process writes instead
// (RLIMIT_FSIZE, SIGXFSZ ignored): a write failure all the same. The destructor
// unmounts or lifts the limit.
class FullDisk {
public:
    explicit FullDisk(const std::filesystem::path& folder);
    ~FullDisk();
    FullDisk(const FullDisk&) = delete;
    FullDisk& operator=(const FullDisk&) = delete;

    // Files put into the folder before fill() stay readable afterwards.
    void fill();
    // Ends the full state early (before reading results with other writers).
    void release();
    bool isTmpfs() const { return mounted_; }
    // What kind of failure fill() makes, for messages.
    std::string describe() const;

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
    bool limited_ = false;
    unsigned long long savedLimit_ = 0;
    void (*savedHandler_)(int) = nullptr;
};

// A tiny tmpfs mounted on folder (as root) that seal() makes read-only: writes
// then fail with EROFS. mounted() is false where mounting is not permitted.
class ReadOnlyDisk {
public:
    explicit ReadOnlyDisk(const std::filesystem::path& folder);
    ~ReadOnlyDisk();
    ReadOnlyDisk(const ReadOnlyDisk&) = delete;
    ReadOnlyDisk& operator=(const ReadOnlyDisk&) = delete;

    bool mounted() const { return mounted_; }
    // Files put into the folder before stay readable.
    bool seal();

private:
    std::filesystem::path folder_;
    bool mounted_ = false;
};

// Runs body in a forked child as the user nobody (uid and gid 65534); its
// return value is the child's exit status. -1 when the child could not change
// user (not root) or died; the reason goes to why.
int runAsNobody(const std::function<int()>& body, std::string& why);
constexpr int nobodyId = 65534;
