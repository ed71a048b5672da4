// Runs a build-time tool through the shell, as the build does: its exit status and
// everything it printed (standard output and errors together).
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <string>

namespace qeltest {

// -1 when the command could not be started or did not exit normally.
inline int runTool(const std::string& commandLine, std::string& printed)
{
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (!pipe) return -1;
    char buffer[512];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) printed.append(buffer, n);
    const int status = pclose(pipe);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace qeltest
