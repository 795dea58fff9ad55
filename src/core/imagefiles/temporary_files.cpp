// Temporary result files: created locked, listed while under way, and cleaned
// up after processes that were killed.
#include "imagefiles/temporary_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <set>
#include <vector>

namespace vantelo {
namespace {

constexpr char kPrefix[] = ".vantelo-";

std::mutex& listMutex()
{
    static std::mutex m;
    return m;
}

std::set<std::string>& underWay()
{
    static std::set<std::string> paths;
    return paths;
}

// The process id in ".vantelo-PID-XXXXXX" (six of mkstemp's letters and
// digits); 0 for any other name.
pid_t writerOf(const char* name)
{
    const std::size_t prefix = sizeof kPrefix - 1;
    if (std::strncmp(name, kPrefix, prefix) != 0)
        return 0;
    const char* p = name + prefix;
    long long pid = 0;
    int digits = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) && digits < 10; ++p, ++digits)
        pid = pid * 10 + (*p - '0');
    if (digits == 0 || *p != '-' || pid <= 0 || pid > 0x7FFFFFFF)
        return 0;
    ++p;
    for (int i = 0; i < 6; ++i, ++p)
        if (!std::isalnum(static_cast<unsigned char>(*p)))
            return 0;
    return *p == 0 ? pid_t(pid) : 0;
}

bool processRunning(pid_t pid) { return ::kill(pid, 0) == 0 || errno != ESRCH; }

}  // namespace

Result<TemporaryFile> createTemporaryFile(const std::string& folder)
{
    try {
        // The name does not grow with the result's (a result name near the
        // 255-byte limit must still be writable) and names the writing process.
        std::string name = folder + "/" + kPrefix + std::to_string(::getpid()) + "-XXXXXX";
        std::vector<char> buffer(name.begin(), name.end());
        buffer.push_back(0);
        std::lock_guard lock(listMutex());
        const int fd = ::mkostemp(buffer.data(), O_CLOEXEC);
        if (fd < 0)
            return Error::io(std::string("cannot create the file: ") + std::strerror(errno));
        // Another run's clean-up leaves a locked file alone, whatever its name says.
        ::flock(fd, LOCK_EX | LOCK_NB);
        name.assign(buffer.data());
        underWay().insert(name);
        return TemporaryFile{fd, name};
    } catch (const std::bad_alloc&) {
        return Error::outOfMemory();
    }
}

void forgetTemporaryFile(const std::string& path)
{
    std::lock_guard lock(listMutex());
    underWay().erase(path);
}

void removeTemporariesUnderWay()
{
    std::lock_guard lock(listMutex());
    for (const std::string& path : underWay())
        ::unlink(path.c_str());
    underWay().clear();
}

int removeStaleTemporaries(const std::string& folder)
{
    DIR* dir = ::opendir(folder.c_str());
    if (!dir)
        return 0;
    int removed = 0;
    while (const dirent* entry = ::readdir(dir)) {
        const pid_t pid = writerOf(entry->d_name);
        if (pid == 0 || pid == ::getpid() || processRunning(pid))
            continue;
        const std::string path = folder + "/" + entry->d_name;
        const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0)
            continue;
        struct stat st {};
        // Held locked: a writer on another machine, or in another process
        // namespace, whose id means nothing here.
        if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0 &&
            ::unlink(path.c_str()) == 0)
            ++removed;
        ::close(fd);
    }
    ::closedir(dir);
    return removed;
}

}  // namespace vantelo
