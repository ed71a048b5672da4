// A private X server for the tests that need a display: Xvfb on a display number it picks
// itself (-displayfd), stopped with the object. Skips cleanly where Xvfb is not installed.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace qeltest {

inline bool onPath(const char* program)
{
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t start = 0;
    while (start <= all.size()) {
        size_t end = all.find(':', start);
        if (end == std::string::npos) end = all.size();
        if (access((all.substr(start, end - start) + "/" + program).c_str(), X_OK) == 0) return true;
        start = end + 1;
    }
    return false;
}

class CXvfb {
public:
    bool start(std::string& why)
    {
        if (!onPath("Xvfb")) {
            why = "Xvfb is not installed (Tools/install-deps.sh tests installs it)";
            return false;
        }
        int p[2];
        if (pipe(p) != 0) return false;
        m_pid = fork();
        if (m_pid == 0) {
            close(p[0]);
            const std::string fd = std::to_string(p[1]);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            // -noreset: no server reset (refusing connections) each time the last client leaves.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", "64x64x24",
                   static_cast<char*>(nullptr));
            _exit(127);
        }
        close(p[1]);
        std::string number;
        pollfd pfd{p[0], POLLIN, 0};
        while (poll(&pfd, 1, 10000) > 0) {
            char c;
            if (read(p[0], &c, 1) != 1 || c == '\n') break;
            number += c;
        }
        close(p[0]);
        if (number.empty()) {
            why = "Xvfb did not start";
            return false;
        }
        display = ":" + number;
        return true;
    }
    ~CXvfb()
    {
        if (m_pid > 0) {
            kill(m_pid, SIGTERM);
            waitpid(m_pid, nullptr, 0);
        }
    }
    std::string display;

private:
    pid_t m_pid = -1;
};

}  // namespace qeltest
