// Result names that never overwrite: name[0].ext, name[1].ext, ...
#pragma once

#include <string>

namespace vantelo {

/// The first of path with "[0]", "[1]", ... put before its extension (or
/// appended when it has none) that names no existing file and that no save in
/// this process has claimed.
std::string MakeUniqueName(const std::string& path);

/// Claims for names being written right now, so that parallel saves never pick
/// the same result name. claimTargetName returns the name to write: path when
/// it is free, else MakeUniqueName(path); the claim holds until released.
std::string claimTargetName(const std::string& path);
void releaseTargetName(const std::string& path);

/// True when something (file, folder, link) has this name.
bool pathExists(const std::string& path);

}  // namespace vantelo
