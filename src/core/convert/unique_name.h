// Result names that never overwrite: name[0].ext, name[1].ext, ...
#pragma once

#include <string>
#include <unordered_map>

namespace vantelo {

/// The first of path with "[0]", "[1]", ... put before its extension (or
/// appended when it has none) that names no existing file and that no save in
/// this process has claimed.
std::string MakeUniqueName(const std::string& path);

/// The next index worth probing for each name, kept by one conversion run: N
/// sources that share one result name then probe each index once, not
/// [0], [1], ... from the start every time.
class NameHints {
public:
    unsigned long& nextFor(const std::string& path) { return m_next[path]; }

private:
    std::unordered_map<std::string, unsigned long> m_next;
};

/// Claims for names being written right now, so that parallel saves never pick
/// the same result name. claimTargetName returns the name to write: path when
/// it is free, else MakeUniqueName(path) (from the run's hint on, with hints);
/// the claim holds until released.
std::string claimTargetName(const std::string& path, NameHints* hints = nullptr);
void releaseTargetName(const std::string& path);

/// True when something (file, folder, link) has this name.
bool pathExists(const std::string& path);

}  // namespace vantelo
