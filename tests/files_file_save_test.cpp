// The save and read routines every file shares: what a save respects, full
// disks, pipes, devices, and inputs of any size.
#include "files/config_file.h"
#include "files/file_save.h"
#include "tests/support/full_disk.h"
#include "tests/support/test_files.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// 13 bytes against 39 in the old text, so a rewrite that did not shorten the file would leave a
// visible tail.
const std::string newText = "new contents\n";
const std::string oldText = "old contents, longer than the new ones\n";

// A fresh folder per test, open to every user, removed afterwards.
class FileSaveTest : public testing::Test {
protected:
    void SetUp() override
    {
        // The chmod that follows is not narrowed by the umask as a mode given at creation would
        // be, so the user in the runAsNobody cases can enter the folder and write there.
        dir_ = freshTestFolder("save");
        ::chmod(dir_.c_str(), 0777);
    }
    void TearDown() override
    {
        // The error code form does not throw, so a folder that cannot be removed does not turn a
        // passed test into a failed one.
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }

    std::vector<std::string> entries(const fs::path& folder) const
    {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    fs::path dir_;
};

// What a target is before the save, and what it must be after.
struct TargetCase {
    const char* name;
    // Makes the target under dir and returns the path to save to.
    std::function<fs::path(const fs::path& dir)> make;
    bool saved;                       // the save reports success
    // Left as {} in the rows that succeed, where nothing reads it.
    std::errc refusal;                // its reason when not saved
    // Checks the outcome; empty when all is well, else what is wrong.
    std::function<std::string(const fs::path& dir)> check;
};

// Returns text instead of asserting, so the lambdas in the case table can hand it on and the loop
// reports it under the name of the case.
std::string expectContent(const fs::path& file, const std::string& text)
{
    const std::string got = readFile(file);
    return got == text ? std::string() : file.string() + " holds '" + got + "'";
}

}  // namespace

TEST_F(FileSaveTest, SaveRespectsItsTarget)
{
    // 244 bytes fit the usual limit of 255 for one name but leave only 11 spare, so a temporary
    // name cannot simply be the target's name plus a long suffix.
    const std::string longName = std::string(240, 'n') + ".vkf";  // no room left for a ".tmp…" suffix
    const TargetCase cases[] = {
        {"plain new file", [](const fs::path& d) { return d / "a.vkf"; }, true, {},
         [](const fs::path& d) { return expectContent(d / "a.vkf", newText); }},
        {"existing file is replaced",
         [](const fs::path& d) {
             writeFile(d / "a.vkf", oldText);
             return d / "a.vkf";
         },
         true, {}, [](const fs::path& d) { return expectContent(d / "a.vkf", newText); }},
        {"read-only file is refused",
         [](const fs::path& d) {
             // The folder is writable, so renaming a new file over this one would work whatever
             // its mode. The refusal has to come from looking at the file itself.
             writeFile(d / "ro.vkf", oldText);
             ::chmod((d / "ro.vkf").c_str(), 0444);
             return d / "ro.vkf";
         },
         false, std::errc::permission_denied,
         [](const fs::path& d) { return expectContent(d / "ro.vkf", oldText); }},
        {"name of 244 bytes",
         [longName](const fs::path& d) { return d / longName; }, true, {},
         [longName](const fs::path& d) { return expectContent(d / longName, newText); }},
        {"link: the linked file is written",
         [](const fs::path& d) {
             writeFile(d / "real.vkf", oldText);
             // The link text is relative and counts from the folder of the link, not from the
             // working directory of the test.
             fs::create_symlink("real.vkf", d / "link.vkf");
             return d / "link.vkf";
         },
         true, {},
         [](const fs::path& d) {
             if (!fs::is_symlink(d / "link.vkf"))
                 return std::string("the link was replaced");
             return expectContent(d / "real.vkf", newText);
         }},
        {"dangling link: its file is created",
         [](const fs::path& d) {
             fs::create_directory(d / "sub");
             // The target is missing but its folder exists. The save has to work out where the
             // link leads and create the file in sub, not beside the link.
             fs::create_symlink("sub/missing.vkf", d / "dangling.vkf");
             return d / "dangling.vkf";
         },
         true, {},
         [](const fs::path& d) {
             if (!fs::is_symlink(d / "dangling.vkf"))
                 return std::string("the link was replaced");
             return expectContent(d / "sub" / "missing.vkf", newText);
         }},
        {"chain of links",
         [](const fs::path& d) {
             writeFile(d / "end.vkf", oldText);
             fs::create_symlink("end.vkf", d / "l1");
             // l2 holds an absolute or dir-based path and l1 a bare name, so both ways of
             // resolving a link occur in one chain.
             fs::create_symlink(d / "l1", d / "l2");
             return d / "l2";
         },
         true, {}, [](const fs::path& d) { return expectContent(d / "end.vkf", newText); }},
        {"link loop is refused", [](const fs::path& d) {
             // Each link points to the other, so following them never ends. The save must give up
             // with the system's own reason and not spin.
             fs::create_symlink("loop2", d / "loop1");
             fs::create_symlink("loop1", d / "loop2");
             return d / "loop1";
         },
         false, std::errc::too_many_symbolic_link_levels, [](const fs::path&) { return std::string(); }},
        {"folder is refused",
         [](const fs::path& d) {
             fs::create_directory(d / "folder.vkf");
             return d / "folder.vkf";
         },
         false, std::errc::is_a_directory,
         [](const fs::path& d) { return fs::is_directory(d / "folder.vkf") ? "" : std::string("folder gone"); }},
        {"FIFO without a reader is refused, not replaced",
         [](const fs::path& d) {
             ::mkfifo((d / "pipe").c_str(), 0666);
             // Opening a FIFO for writing without blocking fails with this error when nobody reads
             // it, while a blocking open would hang the test.
             return d / "pipe";
         },
         false, std::errc::no_such_device_or_address,
         [](const fs::path& d) { return fs::is_fifo(d / "pipe") ? "" : std::string("the FIFO was replaced"); }},
    };
    for (const TargetCase& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path folder = dir_ / "case";
        // Each case starts from an empty folder, so the search for leftovers below sees only what
        // this save made.
        fs::remove_all(folder);
        fs::create_directory(folder);
        const fs::path target = c.make(folder);
        const SaveResult result = saveFileContents(target, newText);
        EXPECT_EQ(bool(result), c.saved) << result.error.message();
        if (!c.saved) {
            EXPECT_EQ(result.error, std::make_error_code(c.refusal)) << result.error.message();
        }
        EXPECT_EQ(c.check(folder), "");
        // No target in the table has ".tmp" in its name, so a hit can only be a temporary the save
        // failed to remove. Refused saves are searched as well.
        for (const std::string& name : entries(folder))
            EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
    }
}

TEST_F(FileSaveTest, FifoWithAReaderAndDeviceNodesAreWrittenIntoNotReplaced)
{
    const fs::path fifo = dir_ / "pipe.vkf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // The reader must be open before the save, which would otherwise be refused as in the case
    // above. O_NONBLOCK lets this open return although there is no writer yet.
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    // 13 bytes fit in the pipe's buffer, so the save can finish before anything is read and no
    // second thread is needed.
    ASSERT_TRUE(saveFileContents(fifo, newText));
    std::string got(100, '\0');
    const ssize_t n = ::read(reader, got.data(), got.size());
    ::close(reader);
    // A failed read returns -1, which would become a huge size after the cast. Clamped to 0 it
    // yields an empty string, and the comparison fails plainly.
    EXPECT_EQ(got.substr(0, static_cast<std::size_t>(std::max<ssize_t>(n, 0))), newText);
    EXPECT_TRUE(fs::is_fifo(fifo));

    struct stat before {};
    ASSERT_EQ(::stat("/dev/null", &before), 0);
    EXPECT_TRUE(saveFileContents("/dev/null", newText));
    struct stat after {};
    ASSERT_EQ(::stat("/dev/null", &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode));
    // The same inode shows that the node was not swapped for another file, and the same st_rdev
    // that it still stands for the same device. Run as root, a save by renaming would break both.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_rdev, before.st_rdev);
}

TEST_F(FileSaveTest, StandardOutputIsWrittenWhereItLeads)
{
    // In a child whose standard output is a pipe (a file name of the
    // descriptor), and then a regular file the shell opened.
    struct Case {
        const char* name;
        bool toFile;
    };
    for (const Case c : {Case{"pipe", false}, Case{"file", true}}) {
        SCOPED_TRACE(c.name);
        const fs::path outFile = dir_ / "stdout.txt";
        // The old text is there so that, in the file case, finding exactly the new text shows the
        // save wrote to the file the descriptor leads to.
        writeFile(outFile, oldText);
        int p[2];
        ASSERT_EQ(::pipe(p), 0);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            // Once this is descriptor 1, /dev/stdout leads to it. The child leaves through _exit,
            // so it runs none of the parent's test teardown and flushes no copied output buffers.
            const int fd = c.toFile ? ::open(outFile.c_str(), O_WRONLY | O_TRUNC) : p[1];
            ::dup2(fd, 1);
            ::close(p[0]);
            ::_exit(saveFileContents("/dev/stdout", newText) ? 0 : 1);
        }
        ::close(p[1]);
        std::string got;
        char buffer[256];
        // read reports the end only when every write end is closed, which is why the parent closes
        // its own copy first and the child's goes when it exits. In the file case the pipe stays
        // empty.
        for (ssize_t n; (n = ::read(p[0], buffer, sizeof buffer)) > 0;)
            got.append(buffer, static_cast<std::size_t>(n));
        ::close(p[0]);
        int status = 0;
        ::waitpid(child, &status, 0);
        // The child's exit code is its only report of the save, so a crash and a refused save both
        // fail here.
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        EXPECT_EQ(c.toFile ? readFile(outFile) : got, newText);
    }
}

TEST_F(FileSaveTest, OwnerGroupAndModeAreKept)
{
    if (::geteuid() != 0)
        GTEST_SKIP() << "needs root to give the file another owner";
    const fs::path file = dir_ / "owned.vkf";
    writeFile(file, oldText);
    ASSERT_EQ(::chown(file.c_str(), nobodyId, nobodyId), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    // The test runs as root here, so a replacement file would belong to root unless the save
    // handed the owner and group on.
    ASSERT_TRUE(saveFileContents(file, newText));
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    EXPECT_EQ(st.st_uid, static_cast<uid_t>(nobodyId));
    EXPECT_EQ(st.st_gid, static_cast<gid_t>(nobodyId));
    // The wider mask also covers the setuid, setgid and sticky bits, none of which may appear.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    EXPECT_EQ(readFile(file), newText);
}

TEST_F(FileSaveTest, AsAnUnprivilegedUser)
{
    // Root's folder, writable files in it: the user may write the files but
    // make nothing beside them.
    const fs::path folder = dir_ / "locked";
    // With mode 0755 the other user can enter this folder but neither create nor rename in it, so
    // a save that relies on a temporary beside the target has to find another way for open.vkf.
    fs::create_directory(folder);
    writeFile(folder / "open.vkf", oldText);
    writeFile(folder / "theirs.vkf", oldText);
    ::chmod((folder / "open.vkf").c_str(), 0666);
    ::chmod((folder / "theirs.vkf").c_str(), 0644);
    ::chmod(folder.c_str(), 0755);
    // The user's own file in a folder they may write, and someone else's
    // writable file there: its owner stays, so it is rewritten in place.
    const fs::path own = dir_ / "own";
    // Here the user could create and rename, but a replacement would then belong to them. That is
    // why the owner is checked at the end.
    fs::create_directory(own);
    writeFile(own / "group.vkf", oldText);
    ::chmod((own / "group.vkf").c_str(), 0666);
    ::chown(own.c_str(), nobodyId, nobodyId);

    struct Case {
        const char* name;
        fs::path target;
        // Compared as a plain number because the outcome has to come back from runAsNobody as one
        // int.
        int expected;  // 0 saved, else the errno of the refusal
    };
    const Case cases[] = {
        {"writable file in a folder the user cannot write", folder / "open.vkf", 0},
        {"file the user cannot write", folder / "theirs.vkf", EACCES},
        {"new file in a folder the user cannot write", folder / "new.vkf", EACCES},
        {"root's writable file in the user's folder", own / "group.vkf", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string why;
        // A negative result means the switch of user did not work, with the reason in `why`. It is
        // no verdict on the save, so the test is skipped.
        const int code = runAsNobody(
            [&c] {
                const SaveResult r = saveFileContents(c.target, newText);
                return r ? 0 : r.error.value();
            },
            why);
        if (code < 0)
            GTEST_SKIP() << why;
        EXPECT_EQ(code, c.expected);
    }
    EXPECT_EQ(readFile(folder / "open.vkf"), newText);
    EXPECT_EQ(readFile(folder / "theirs.vkf"), oldText);
    EXPECT_FALSE(fs::exists(folder / "new.vkf"));
    // The exact list also rules out a temporary, even for the save that succeeded in this folder.
    EXPECT_EQ(entries(folder), (std::vector<std::string>{"open.vkf", "theirs.vkf"}));
    struct stat st {};
    ASSERT_EQ(::stat((own / "group.vkf").c_str(), &st), 0);
    // Still root's: the save wrote into the existing file and did not put a new one, owned by the
    // other user, in its place.
    EXPECT_EQ(st.st_uid, 0u);
    EXPECT_EQ(readFile(own / "group.vkf"), newText);
}

TEST_F(FileSaveTest, FullDiskFailsAndKeepsTheOldFile)
{
    const fs::path mount = dir_ / "disk";
    FullDisk disk(mount);
    const fs::path file = mount / "plant.vkf";
    ConfigImage before;
    before.setReg(5, 0x1234);
    ASSERT_TRUE(saveConfigFile(file, before));
    // Read back from the disk before it is filled, so the later comparison is against what was
    // really stored.
    const std::string original = readFile(file);
    disk.fill();
    ConfigImage after;
    after.setReg(5, 0x4321);
    // With no room left, a save that emptied the old file first could neither write the new text
    // nor bring the old one back.
    const SaveResult saved = saveConfigFile(file, after);
    // Only the save itself runs on the full disk, and the space is given back before the checks
    // read the file and list the folder.
    disk.release();
    EXPECT_FALSE(saved) << disk.describe();
    EXPECT_EQ(readFile(file), original) << disk.describe();
    for (const std::string& name : entries(mount))
        EXPECT_EQ(name.find(".tmp"), std::string::npos) << "left behind: " << name;
}

// A new file appears whole or not at all, and never in place of another.
TEST_F(FileSaveTest, ANewFileNeverReplacesOneAndFailsWithoutTrace)
{
    writeFile(dir_ / "taken.vkf", oldText);
    // Even a link to nothing occupies its name. saveFileContents would follow it and create the
    // target, but saveNewFile has to refuse it.
    ASSERT_EQ(::symlink("nowhere.vkf", (dir_ / "link.vkf").c_str()), 0);
    struct Case {
        const char* name;
        const char* file;
        std::errc refusal;  // std::errc() when saved
    };
    const Case cases[] = {
        {"a free name", "fresh.vkf", std::errc()},
        {"a taken name", "taken.vkf", std::errc::file_exists},
        {"a dangling link", "link.vkf", std::errc::file_exists},
        {"no such folder", "none/fresh.vkf", std::errc::no_such_file_or_directory},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const SaveResult saved = saveNewFile(dir_ / c.file, newText);
        // A default std::errc is zero, which is no error, so it can mark the row that succeeds.
        if (c.refusal == std::errc()) {
            EXPECT_TRUE(saved) << saved.error.message();
        } else {
            EXPECT_EQ(saved.error, c.refusal) << saved.error.message();
        }
    }
    EXPECT_EQ(readFile(dir_ / "fresh.vkf"), newText);
    EXPECT_EQ(readFile(dir_ / "taken.vkf"), oldText);
    // The refused save through the link must not have created the file the link names either.
    EXPECT_FALSE(fs::exists(dir_ / "nowhere.vkf"));
    // Listed before the disk folder is made below, which would otherwise appear among the entries.
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"fresh.vkf", "link.vkf", "taken.vkf"}));

    // A full disk: an error, and neither the file nor its temporary is left.
    FullDisk disk(dir_ / "disk");
    disk.fill();
    // 64 << 10 is 65536 bytes, none of which may stay behind as a partial backup after the disk
    // has run out.
    const SaveResult full = saveNewFile(dir_ / "disk" / "backup.vkf", std::string(64 << 10, 'F'));
    disk.release();
    EXPECT_FALSE(full) << disk.describe();
    // The filler belongs to FullDisk and may still be there after release, so it is the one name
    // allowed.
    for (const std::string& name : entries(dir_ / "disk"))
        EXPECT_TRUE(name == ".filler") << "left behind: " << name;
}

// Whether a save could write a target, asked without writing it: the system's reason.
TEST_F(FileSaveTest, CheckWritableGivesTheReasonAndChangesNothing)
{
    writeFile(dir_ / "plant.vkf", oldText);
    writeFile(dir_ / "locked.vkf", oldText);
    ::chmod((dir_ / "locked.vkf").c_str(), 0444);
    fs::create_directories(dir_ / "folder");
    ReadOnlyDisk readOnly(dir_ / "ro");
    // Written before sealing, since afterwards nothing can be created there. It is needed for the
    // case of an existing file on a read-only file system.
    writeFile(dir_ / "ro" / "old.vkf", oldText);
    // False where such a disk cannot be set up. The remaining cases still run, and only the two
    // that need it are left out.
    const bool sealed = readOnly.seal();
    struct Case {
        const char* name;
        fs::path target;
        std::errc refusal;
    };
    std::vector<Case> cases = {
        {"a new file", dir_ / "new.vkf", std::errc()},
        {"an existing file", dir_ / "plant.vkf", std::errc()},
        {"a read-only file", dir_ / "locked.vkf", std::errc::permission_denied},
        {"a folder", dir_ / "folder", std::errc::is_a_directory},
        {"no such folder", dir_ / "none" / "x.vkf", std::errc::no_such_file_or_directory},
        {"a device", "/dev/null", std::errc()},
    };
    if (sealed) {
        // The folder's own permissions do not matter here: the file system is the obstacle, and
        // that is the reason the caller must be given.
        cases.push_back({"a new file on a read-only file system", dir_ / "ro" / "new.vkf",
                         std::errc::read_only_file_system});
        cases.push_back({"a file on a read-only file system", dir_ / "ro" / "old.vkf",
                         std::errc::read_only_file_system});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::error_code error = checkWritable(c.target);
        if (c.refusal == std::errc()) {
            EXPECT_FALSE(error) << error.message();
        } else {
            EXPECT_EQ(error, c.refusal) << error.message();
        }
    }
    // new.vkf is absent, so asking about a new file neither created it nor left a trial file
    // behind. `ro` is listed whether or not the disk was sealed.
    EXPECT_EQ(entries(dir_), (std::vector<std::string>{"folder", "locked.vkf", "plant.vkf", "ro"}));
    EXPECT_EQ(readFile(dir_ / "plant.vkf"), oldText);
    if (!sealed)
        GTEST_SKIP() << "the read-only cases need a tmpfs, which cannot be mounted here";
}

TEST_F(FileSaveTest, ReadsPipesAndWaitsForThemOnlyAsLongAsAllowed)
{
    // Only the first and the last register are set, so text lost at either end of the pipe would
    // show.
    const std::string text = formatConfigText([] {
        ConfigImage img;
        img.setReg(0, 0xBEEF);
        img.setReg(325, 0x0102);
        return img;
    }());

    // A pipe with a writer: read to its end.
    const fs::path fifo = dir_ / "pipe.vkf";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // A thread is needed because opening a FIFO for writing waits for a reader, while the reader
    // below needs a writer to get its data.
    std::thread writer([&] {
        const int fd = ::open(fifo.c_str(), O_WRONLY);
        // 1630 bytes go out in 17 writes, the last of 30 bytes, so the reader cannot count on
        // getting everything from one read.
        for (std::size_t at = 0; fd >= 0 && at < text.size(); at += 100) {
            if (::write(fd, text.data() + at, std::min<std::size_t>(100, text.size() - at)) < 0)
                break;
        }
        if (fd >= 0)
            ::close(fd);
    });
    ConfigImage img;
    const LoadOutcome loaded = readConfigFile(fifo, img);
    // Joined before the checks, so the thread no longer uses `text` and `fifo` when the test goes
    // on, and its descriptor is closed.
    writer.join();
    EXPECT_EQ(loaded.result, LoadResult::read);
    EXPECT_EQ(loaded.values, imageRegisterCount);
    EXPECT_EQ(img.reg(0), 0xBEEF);
    EXPECT_EQ(img.reg(325), 0x0102);

    // A writer that never writes: the bounded wait ends, nothing changes.
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // This gives the read end of the pipe a path that can be opened. The test keeps p[1] open and
    // never writes, so the reader sees neither data nor an end.
    const fs::path silent = "/proc/self/fd/" + std::to_string(p[0]);
    ConfigImage untouched;
    untouched.setReg(3, 0x3333);
    ConfigImage target = untouched;
    const auto start = std::chrono::steady_clock::now();
    const LoadOutcome timedOut = readConfigFile(silent, target, 200);
    const auto waited = std::chrono::steady_clock::now() - start;
    ::close(p[0]);
    ::close(p[1]);
    EXPECT_EQ(timedOut.result, LoadResult::unreadable);
    // The reason must be the timeout, so that a caller can tell a silent pipe from one that broke.
    EXPECT_EQ(timedOut.error, std::make_error_code(std::errc::timed_out));
    EXPECT_EQ(target, untouched);
    EXPECT_LT(waited, std::chrono::seconds(30));  // bounded, not a timing goal

    // A FIFO nobody writes to: no hang with a bound.
    const fs::path lonely = dir_ / "lonely.vkf";
    ASSERT_EQ(::mkfifo(lonely.c_str(), 0600), 0);
    ConfigImage none = untouched;
    const LoadOutcome alone = readConfigFile(lonely, none, 200);
    // The FIFO exists, so missing would be wrong. Whether it counts as empty or as unreadable is
    // left open here, as long as the image keeps its values.
    EXPECT_NE(alone.result, LoadResult::missing);
    EXPECT_EQ(none, untouched);
}

TEST_F(FileSaveTest, HugeInputsAreReadOnlyUpToTheLimit)
{
    // A sparse 3 GiB file of zero bytes: no configuration (refused at its first
    // byte, the image untouched), and no more than the limit is read or held.
    const fs::path huge = dir_ / "huge.vkf";
    {
        // truncate needs an existing file, and the inner block closes the stream before the length
        // is changed.
        std::ofstream touch(huge);
    }
    // The cast comes before the shift because 3 << 30 does not fit in an int. The added length is
    // a hole that reads as zero bytes and takes hardly any disk space.
    ASSERT_EQ(::truncate(huge.c_str(), off_t(3) << 30), 0);
    ConfigImage img;
    img.setReg(0, 0x7777);
    const LoadOutcome loaded = readConfigFile(huge, img);
    EXPECT_EQ(loaded.result, LoadResult::notConfiguration);
    EXPECT_EQ(loaded.foreignAt, 0);
    EXPECT_EQ(img.reg(0), 0x7777);

    std::size_t seen = 0;
    // The callback only counts and keeps none of the pieces, so the test itself needs no memory
    // for the contents.
    const ReadOutcome read = readFileChunks(huge, [&](std::string_view piece) {
        seen += piece.size();
        return true;
    }, configReadLimit);
    EXPECT_FALSE(read.error);
    // Stopping at the limit is not an error: `error` stays clear and `truncated` alone tells the
    // caller that more was there.
    EXPECT_TRUE(read.truncated);
    EXPECT_EQ(seen, configReadLimit);

    // An endless device ends at the limit too.
    std::string text;
    // /dev/zero never ends and has no useful size, so the limit of 1 MiB must be applied to the
    // bytes read and not to a length asked beforehand.
    const ReadOutcome zero = readFileContents("/dev/zero", text, 1 << 20);
    EXPECT_TRUE(zero.truncated);
    EXPECT_EQ(text.size(), std::size_t(1) << 20);

    // Missing, a folder, and a file that fits are told apart.
    std::string small;
    writeFile(dir_ / "small", "abc");
    // Three bytes with a limit of three: a file that just fits is not truncated, so reaching the
    // limit alone must not set the flag.
    EXPECT_FALSE(readFileContents(dir_ / "small", small, 3).truncated);
    EXPECT_EQ(small, "abc");
    EXPECT_TRUE(isMissingFileError(readFileContents(dir_ / "absent", small, 10).error));
    // A folder can be opened for reading on Linux and fails only afterwards, yet the caller has to
    // get this reason and not an empty text.
    EXPECT_EQ(readFileContents(dir_, small, 10).error, std::make_error_code(std::errc::is_a_directory));
}
