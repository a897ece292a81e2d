/*
 * Makes writes fail for real, so tests can see how writers cope. FullDisk tries to mount a tmpfs
 * in its constructor; fill() then either uses up its blocks or, when the mount failed, lowers this
 * process's file size limit, and release() undoes whichever was done. ReadOnlyDisk remounts its
 * tmpfs read-only in seal(). runAsNobody() forks, drops root in the child and reports through a
 * pipe and the exit status.
 */
#include "tests/support/full_disk.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fstream>
#include <string>

#include <fcntl.h>
#include <grp.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

FullDisk::FullDisk(const fs::path& folder) : folder_(folder)
{
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") == 0;
}

FullDisk::~FullDisk()
{
    release();
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

void FullDisk::fill()
{
    if (mounted_) {
        // Every free block taken: the next block any writer asks for fails (ENOSPC).
        const int fd = ::open((folder_ / ".filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        if (fd < 0)
            return;
        const std::string block(4096, 'f');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        if (::write(fd, block.data(), 1) < 0) {  // the last part-block too
        }
        ::close(fd);
        return;
    }
    // The limit and the signal handler belong to the whole process, so both are saved for
    // release(). Without SIG_IGN, SIGXFSZ would by default kill the process instead of letting
    // write() fail.
    struct rlimit limit {};
    ::getrlimit(RLIMIT_FSIZE, &limit);
    savedLimit_ = limit.rlim_cur;
    savedHandler_ = std::signal(SIGXFSZ, SIG_IGN);
    limit.rlim_cur = 8;  // no file past 8 bytes: writes fail with EFBIG
    limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
}

void FullDisk::release()
{
    if (mounted_) {
        // The error_code overload reports failure without throwing, which matters because the
        // destructor comes through here.
        std::error_code ec;
        fs::remove(folder_ / ".filler", ec);
    }
    if (limited_) {
        struct rlimit limit {};
        ::getrlimit(RLIMIT_FSIZE, &limit);
        limit.rlim_cur = savedLimit_;
        ::setrlimit(RLIMIT_FSIZE, &limit);
        std::signal(SIGXFSZ, savedHandler_);
        // A second release(), such as the destructor's after an explicit call, must not restore
        // the limit again.
        limited_ = false;
    }
}

std::string FullDisk::describe() const
{
    return mounted_ ? "a full tmpfs" : "a file size limit (tmpfs could not be mounted)";
}

ReadOnlyDisk::ReadOnlyDisk(const fs::path& folder) : folder_(folder)
{
    fs::create_directories(folder_);
    mounted_ = ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") == 0;
}

ReadOnlyDisk::~ReadOnlyDisk()
{
    if (mounted_)
        ::umount2(folder_.c_str(), MNT_DETACH);
}

bool ReadOnlyDisk::seal()
{
    return mounted_ &&
           ::mount("tmpfs", folder_.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY | MS_NOSUID | MS_NODEV, nullptr) == 0;
}

int runAsNobody(const std::function<int()>& body, std::string& why)
{
    if (::geteuid() != 0) {
        why = "not root: cannot become another user";
        return -1;
    }
    int report[2];
    if (::pipe(report) != 0) {
        why = std::strerror(errno);
        return -1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        why = std::strerror(errno);
        return -1;
    }
    if (child == 0) {
        ::close(report[0]);
        // Groups go first: once the uid is no longer 0, setgroups() and setresgid() would be
        // refused.
        const bool changed = ::setgroups(0, nullptr) == 0 && ::setresgid(nobodyId, nobodyId, nobodyId) == 0 &&
                             ::setresuid(nobodyId, nobodyId, nobodyId) == 0;
        // The flag tells a failed change of user apart from a body that itself returns 127.
        const char flag = changed ? 1 : 0;
        if (::write(report[1], &flag, 1) != 1)
            ::_exit(126);
        ::close(report[1]);
        ::_exit(changed ? body() : 127);
    }
    ::close(report[1]);
    char flag = 0;
    const bool told = ::read(report[0], &flag, 1) == 1;
    ::close(report[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (!told || !flag) {
        why = "the child could not change to user nobody";
        return -1;
    }
    if (!WIFEXITED(status)) {
        why = "the child died of signal " + std::to_string(WTERMSIG(status));
        return -1;
    }
    // Only the low 8 bits of body's result survive the exit, so 256 would come back as 0.
    return WEXITSTATUS(status);
}
