// The private X servers the project starts (the tests' and benchmarks' server object and
// Tools/with-xvfb.sh) end when the process that started them is killed outright: a crashed
// benchmark once left its server holding the main job's output open, and the job never ended.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../Support/XvfbServer.h"

namespace {

// "R", "S", "Z", ... from /proc; empty once the process is gone.
std::string processState(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return "";
    const size_t close = line.rfind(')');
    return close == std::string::npos || close + 2 >= line.size() ? "" : line.substr(close + 2, 1);
}

// A zombie has ended; only its parent (the reaper it was handed to) has not collected it.
bool endsWithin(pid_t pid, double seconds)
{
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (std::chrono::steady_clock::now() < until) {
        const std::string state = processState(pid);
        if (state.empty() || state == "Z") return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

std::vector<pid_t> childrenOf(pid_t parent)
{
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) + "/children");
    std::vector<pid_t> out;
    pid_t child;
    while (list >> child) out.push_back(child);
    return out;
}

// The child named `name` of `parent`, waited for up to 20 s; -1 when none appears.
pid_t childNamed(pid_t parent, const std::string& name)
{
    for (int tries = 0; tries < 1000; ++tries) {
        for (pid_t child : childrenOf(parent)) {
            std::ifstream comm("/proc/" + std::to_string(child) + "/comm");
            std::string line;
            if (std::getline(comm, line) && line == name) return child;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

void killAndReap(pid_t pid)
{
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

TEST(PrivateXServer, EndsWhenItsStarterIsKilled)
{
    if (!qeltest::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    const pid_t starter = fork();
    ASSERT_GE(starter, 0);
    if (starter == 0) {
        close(p[0]);
        qeltest::CXvfb server;
        std::string why;
        const pid_t pid = server.start(why, "64x64x24") ? server.pid() : -1;
        (void)!write(p[1], &pid, sizeof pid);
        for (;;) pause();  // killed by the test, never returns to the server's destructor
    }
    close(p[1]);
    pid_t server = -1;
    const bool told = read(p[0], &server, sizeof server) == sizeof server;
    close(p[0]);
    ASSERT_TRUE(told && server > 0) << "the child could not start its server";
    ASSERT_FALSE(endsWithin(server, 0.2)) << "the server did not stay up while its starter lived";

    killAndReap(starter);
    EXPECT_TRUE(endsWithin(server, 10.0)) << "Xvfb " << server << " outlived its starter";
    if (!processState(server).empty()) kill(server, SIGKILL);
}

TEST(PrivateXServer, TheScriptsServerEndsWhenTheScriptIsKilled)
{
    if (!qeltest::onPath("Xvfb")) GTEST_SKIP() << "Xvfb is not installed";
    const std::string script = std::string(QEL_SOURCE_DIR) + "/Tools/with-xvfb.sh";
    const pid_t shell = fork();
    ASSERT_GE(shell, 0);
    if (shell == 0) {
        freopen("/dev/null", "w", stdout);
        execl(script.c_str(), script.c_str(), "--screen", "64x64x24", "sleep", "60", static_cast<char*>(nullptr));
        _exit(127);
    }
    const pid_t server = childNamed(shell, "Xvfb");
    const pid_t command = childNamed(shell, "sleep");  // the command outlives the script; not ours to test
    if (server < 0 || command < 0) killAndReap(shell);
    ASSERT_GT(server, 0) << "the script started no server";
    ASSERT_GT(command, 0) << "the script did not run its command";

    killAndReap(shell);
    kill(command, SIGKILL);
    EXPECT_TRUE(endsWithin(server, 10.0)) << "Xvfb " << server << " outlived the script";
    if (!processState(server).empty()) kill(server, SIGKILL);
}

}  // namespace
