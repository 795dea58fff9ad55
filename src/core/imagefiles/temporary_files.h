// The temporary files results are written to before they are renamed into
// place: named after the writing process, locked while written, removable all
// at once when the process must end, and recognisable afterwards when a
// process died without removing them.
#pragma once

#include <string>

#include "result.h"

namespace vantelo {

/// A temporary file under way: its descriptor (locked against other
/// processes' clean-up) and its path.
struct TemporaryFile {
    int fd = -1;
    std::string path;
};

/// Creates ".vantelo-PID-XXXXXX" in folder, locked, and keeps its path in the
/// process's list of temporaries under way.
Result<TemporaryFile> createTemporaryFile(const std::string& folder);
/// Takes the path off the list once the file was renamed or removed.
void forgetTemporaryFile(const std::string& path);
/// Removes every temporary under way (a process that must end at once calls
/// this last; the writes under way then fail). Safe from any thread.
void removeTemporariesUnderWay();

/// Removes the temporaries in folder that a process left behind when it was
/// killed: named like ours, a regular file, its process no longer running on
/// this machine, and nobody holding it locked. Answers how many went.
int removeStaleTemporaries(const std::string& folder);

}  // namespace vantelo
