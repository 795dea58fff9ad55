// Running a command line through the shell and collecting what it prints.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace vantelo::test {

struct ProcessRun {
    int status = -1;     ///< the exit status; -1 when it did not exit normally
    std::string output;  ///< standard output and standard error together
};

/// s in single quotes for the shell.
inline std::string shellQuote(const std::string& s)
{
    std::string out = "'";
    for (char c : s)
        out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

/// Runs command with sh, standard error joined to standard output.
inline ProcessRun runShell(const std::string& command)
{
    ProcessRun run;
    std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
    if (!pipe)
        return run;
    char buffer[4096];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
        run.output.append(buffer, n);
    const int status = ::pclose(pipe);
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

}  // namespace vantelo::test
