// A private X server for the tests that need a display: Xvfb on a display number it picks
// itself (-displayfd, so parallel test programs never collide; the number comes once the
// server accepts connections), stopped with the object. Skips cleanly where Xvfb is not
// installed. The server ends with the process that started it, however that ends (crash,
// abort, SIGKILL): it is told so by the kernel when its parent goes, so no command waits on
// a leftover server.
#pragma once

#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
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
    // `screen`: width x height x depth; `extension`: one extension to leave out ("MIT-SHM").
    bool start(std::string& why, const char* screen = "64x64x24", const char* withoutExtension = nullptr)
    {
        if (!onPath("Xvfb")) {
            why = "Xvfb is not installed (Tools/install-deps.sh tests installs it)";
            return false;
        }
        int p[2];
        if (pipe(p) != 0) return false;
        const pid_t parent = getpid();
        m_pid = fork();
        if (m_pid == 0) {
            // The signal comes when the forking thread ends: every caller starts the server
            // from the thread that lives as long as the program (the main thread).
            if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent) _exit(127);
            close(p[0]);
            const std::string fd = std::to_string(p[1]);
            freopen("/dev/null", "w", stdout);
            freopen("/dev/null", "w", stderr);
            // -noreset: no server reset (refusing connections) each time the last client leaves.
            if (withoutExtension)
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
                       "-extension", withoutExtension, static_cast<char*>(nullptr));
            else
                execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-noreset", "-nolisten", "tcp", "-screen", "0", screen,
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
    pid_t pid() const { return m_pid; }

private:
    pid_t m_pid = -1;
};

// One server for the whole test program, started on first use and stopped when the program
// ends (after every tree that used it is gone); null with the reason when it cannot start.
inline CXvfb* sharedXvfb(std::string& why)
{
    static CXvfb server;
    static int state = 0;  // 1 running, -1 failed
    static std::string failure;
    if (state == 0) state = server.start(failure, "1280x1024x24") ? 1 : -1;
    if (state > 0) return &server;
    why = failure;
    return nullptr;
}

// $DISPLAY names `display` for the scope, then what it was.
class CDisplayEnv {
public:
    explicit CDisplayEnv(const std::string& display)
    {
        const char* old = std::getenv("DISPLAY");
        m_had = old != nullptr;
        if (old) m_old = old;
        setenv("DISPLAY", display.c_str(), 1);
    }
    ~CDisplayEnv()
    {
        if (m_had)
            setenv("DISPLAY", m_old.c_str(), 1);
        else
            unsetenv("DISPLAY");
    }
    CDisplayEnv(const CDisplayEnv&) = delete;
    CDisplayEnv& operator=(const CDisplayEnv&) = delete;

private:
    bool m_had = false;
    std::string m_old;
};

}  // namespace qeltest
