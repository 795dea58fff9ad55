// Temporary result files: listed while under way, removed at once on demand,
// and cleaned up after killed processes without touching anyone else's.
#include "imagefiles/temporary_files.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <fstream>

#include "convert/job_runner.h"
#include "imagefiles/vanteloImaging.h"
#include "test_images.h"

namespace vantelo {
namespace {

// A process id that no process has now.
pid_t deadProcess()
{
    long max = 32768;
    std::ifstream("/proc/sys/kernel/pid_max") >> max;
    for (pid_t pid = pid_t(max - 1); pid > 1; --pid)
        if (::kill(pid, 0) != 0 && errno == ESRCH)
            return pid;
    return 0;
}

bool exists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

TEST(TemporaryFiles, CleanUpTakesOnlyWhatKilledProcessesLeft)
{
    const pid_t dead = deadProcess();
    ASSERT_NE(dead, 0);
    const std::string deadName = ".vantelo-" + std::to_string(dead) + "-aB3xYz";
    test::TempDir dir;
    struct Entry {
        std::string name;
        bool removed;
    };
    const Entry entries[] = {
        {deadName, true},
        {".vantelo-" + std::to_string(::getppid()) + "-aB3xYz", false},  // its writer still runs
        {".vantelo-" + std::to_string(::getpid()) + "-aB3xYz", false},   // this process's own
        {".vantelo-" + std::to_string(dead) + "-aB3xY", false},          // not a name of ours
        {".vantelo-" + std::to_string(dead) + "-aB3xYz.png", false},
        {".vantelo-paste-" + std::to_string(dead), false},
        {"vantelo-" + std::to_string(dead) + "-aB3xYz", false},
        {"photo.png", false},
    };
    for (const Entry& e : entries)
        test::writeFile(dir.file(e.name), std::string("x"));
    // A folder and a link named like ours, and a file some writer holds locked.
    const std::string folder = ".vantelo-" + std::to_string(dead) + "-Folder";
    ASSERT_EQ(::mkdir(dir.file(folder).c_str(), 0755), 0);
    const std::string link = ".vantelo-" + std::to_string(dead) + "-LinkTo";
    ASSERT_EQ(::symlink("photo.png", dir.file(link).c_str()), 0);
    const std::string locked = ".vantelo-" + std::to_string(dead) + "-Locked";
    test::writeFile(dir.file(locked), std::string("x"));
    const int holder = ::open(dir.file(locked).c_str(), O_RDONLY);
    ASSERT_GE(holder, 0);
    ASSERT_EQ(::flock(holder, LOCK_EX), 0);

    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);
    for (const Entry& e : entries)
        EXPECT_EQ(exists(dir.file(e.name)), !e.removed) << e.name;
    EXPECT_TRUE(exists(dir.file(folder)));
    EXPECT_TRUE(exists(dir.file(link)));
    EXPECT_TRUE(exists(dir.file(locked)));
    ::close(holder);
    EXPECT_EQ(removeStaleTemporaries(dir.path()), 1);  // the lock is gone now
    EXPECT_FALSE(exists(dir.file(locked)));
    EXPECT_EQ(removeStaleTemporaries(dir.path() + "/missing"), 0);

    // A run into the folder cleans it up first.
    test::writeFile(dir.file(deadName), std::string("x"));
    test::TempDir sources;
    ASSERT_TRUE(writeImageFile(sources.file("p.png"), test::makePositional(3, 2), 32, {}));
    ConversionJob job;
    job.files = {sources.file("p.png")};
    job.targetFolder = dir.path();
    job.formatOverride = true;
    job.overrideExtension = ".bmp";
    job.pauses = false;
    class Quiet : public JobSink {
    public:
        void addmsg(const std::string&, LogKind) override {}
    } sink;
    ConversionWorker worker(job, sink);
    TransProc(job, worker);
    EXPECT_TRUE(job.allSucceeded);
    EXPECT_FALSE(exists(dir.file(deadName)));
}

TEST(TemporaryFiles, UnderWayOnesAreLockedListedAndRemovedAtOnce)
{
    test::TempDir dir;
    auto first = createTemporaryFile(dir.path());
    auto second = createTemporaryFile(dir.path());
    ASSERT_TRUE(first) << first.error().message;
    ASSERT_TRUE(second);
    const std::string name = first->path.substr(first->path.rfind('/') + 1);
    EXPECT_EQ(name.rfind(".vantelo-" + std::to_string(::getpid()) + "-", 0), 0u) << name;
    EXPECT_EQ(name.size(), std::string(".vantelo-" + std::to_string(::getpid()) + "-XXXXXX").size());

    // Locked against another writer's clean-up.
    const int other = ::open(first->path.c_str(), O_RDONLY);
    ASSERT_GE(other, 0);
    EXPECT_NE(::flock(other, LOCK_EX | LOCK_NB), 0);
    ::close(other);

    forgetTemporaryFile(second->path);
    removeTemporariesUnderWay();
    EXPECT_FALSE(exists(first->path));
    EXPECT_TRUE(exists(second->path));  // finished with: not the list's any more
    ::close(first->fd);
    ::close(second->fd);
    EXPECT_FALSE(createTemporaryFile(dir.path() + "/missing"));
}

}  // namespace
}  // namespace vantelo
