// Result names that never overwrite, also when several files are saved at once.
#include "convert/unique_name.h"

#include <sys/stat.h>

#include <mutex>
#include <set>

namespace vantelo {
namespace {

std::mutex g_claimsMutex;
std::set<std::string> g_claims;

bool taken(const std::string& path) { return pathExists(path) || g_claims.count(path) > 0; }

std::string uniqueNameLocked(const std::string& path, NameHints* hints)
{
    // The extension is the text from the last dot of the file name.
    const std::size_t slash = path.rfind('/');
    const std::size_t dot = path.rfind('.');
    const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string stem = hasExtension ? path.substr(0, dot) : path;
    const std::string extension = hasExtension ? path.substr(dot) : std::string();
    // Indices below the hint were taken when this run last looked.
    for (unsigned long n = hints ? hints->nextFor(path) : 0;; ++n) {
        std::string candidate = stem + "[" + std::to_string(n) + "]" + extension;
        if (!taken(candidate)) {
            if (hints)
                hints->nextFor(path) = n + 1;
            return candidate;
        }
    }
}

}  // namespace

bool pathExists(const std::string& path)
{
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string MakeUniqueName(const std::string& path)
{
    std::lock_guard lock(g_claimsMutex);
    return uniqueNameLocked(path, nullptr);
}

std::string claimTargetName(const std::string& path, NameHints* hints)
{
    std::lock_guard lock(g_claimsMutex);
    std::string name = taken(path) ? uniqueNameLocked(path, hints) : path;
    g_claims.insert(name);
    return name;
}

void releaseTargetName(const std::string& path)
{
    std::lock_guard lock(g_claimsMutex);
    g_claims.erase(path);
}

}  // namespace vantelo
