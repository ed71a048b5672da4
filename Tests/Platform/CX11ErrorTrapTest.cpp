// X errors never end the host: errors on our connections are counted (silently inside a
// trap, logged outside one), errors on the host's connection go to the host's handler, or are
// only logged where the host has none (Xlib's default would exit), and the last connection
// takes our handler back.
#include <gtest/gtest.h>

#include <X11/Xlib.h>

#include <mutex>
#include <string>
#include <vector>

#include "../Support/XvfbServer.h"
#include "Core/CConsole.h"
#include "Platform/CX11ErrorTrap.h"

using namespace qel;

namespace {

// A window id no client holds.
constexpr Window kNoSuchWindow = 0x3FFFFF0;

class CX11ErrorTrapLog : public CConsole {
public:
    CX11ErrorTrapLog() : m_previous(CConsole::sink()) { CConsole::setSink(this); }
    ~CX11ErrorTrapLog() override { CConsole::setSink(m_previous); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        lines.push_back(text);
    }
    bool holds(const std::string& part)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        for (const std::string& l : lines)
            if (l.find(part) != std::string::npos) return true;
        return false;
    }
    std::vector<std::string> lines;

private:
    std::mutex m_mutex;
    CConsole* m_previous;
};

int g_hostErrors = 0;
int hostHandler(Display*, XErrorEvent*)
{
    ++g_hostErrors;
    return 0;
}

void failOn(Display* d)
{
    XDestroyWindow(d, kNoSuchWindow);
    XSync(d, False);
}

class CX11ErrorTrapTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::string why;
        qeltest::CXvfb* server = qeltest::sharedXvfb(why);
        if (!server) GTEST_SKIP() << why;
        display = server->display;
        saved = XSetErrorHandler(nullptr);
    }
    void TearDown() override
    {
        if (!display.empty()) XSetErrorHandler(saved);
    }
    std::string display;
    XErrorHandler saved = nullptr;
};

}  // namespace

TEST_F(CX11ErrorTrapTest, ErrorsOnOurConnectionAreCountedNeverFatal)
{
    Display* ours = XOpenDisplay(display.c_str());
    ASSERT_NE(ours, nullptr);
    CX11ErrorTrap::enterDisplay(ours);
    const int32_t before = CX11ErrorTrap::unexpectedErrors();
    CX11ErrorTrapLog log;
    {
        CX11ErrorTrap trap(ours);
        XDestroyWindow(ours, kNoSuchWindow);
        EXPECT_EQ(trap.sync(), 1);
        EXPECT_EQ(trap.lastErrorCode(), BadWindow);
        XDestroyWindow(ours, kNoSuchWindow);
        // The trap's end waits for the answer, so the second failure is its too.
    }
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), before) << "expected inside the trap";
    EXPECT_TRUE(log.lines.empty());

    failOn(ours);
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), before + 1) << "outside a trap it counts";
    EXPECT_TRUE(log.holds("X error 3 (request 4.0, resource 0x3fffff0) on the editor's connection"));
    CX11ErrorTrap::leaveDisplay(ours);
    XCloseDisplay(ours);
}

TEST_F(CX11ErrorTrapTest, TheHostsConnectionKeepsItsHandlerOrIsOnlyLogged)
{
    // A host with a handler of its own gets its connection's errors, never ours.
    XSetErrorHandler(&hostHandler);
    g_hostErrors = 0;
    Display* ours = XOpenDisplay(display.c_str());
    Display* hostConnection = XOpenDisplay(display.c_str());
    ASSERT_NE(ours, nullptr);
    ASSERT_NE(hostConnection, nullptr);
    CX11ErrorTrap::enterDisplay(ours);
    failOn(hostConnection);
    EXPECT_EQ(g_hostErrors, 1);
    {
        CX11ErrorTrap trap(ours);
        failOn(ours);
    }
    EXPECT_EQ(g_hostErrors, 1);
    CX11ErrorTrap::leaveDisplay(ours);
    EXPECT_EQ(XSetErrorHandler(&hostHandler), &hostHandler) << "the last connection took our handler back";

    // A host without one would be ended by Xlib's default: the error is only logged.
    XSetErrorHandler(nullptr);
    CX11ErrorTrap::enterDisplay(ours);
    {
        CX11ErrorTrapLog log;
        failOn(hostConnection);
        EXPECT_TRUE(log.holds("on another connection"));
    }
    CX11ErrorTrap::leaveDisplay(ours);
    XCloseDisplay(hostConnection);
    XCloseDisplay(ours);
}

TEST_F(CX11ErrorTrapTest, AQuietConnectionNeverLogs)
{
    Display* quiet = XOpenDisplay(display.c_str());
    ASSERT_NE(quiet, nullptr);
    CX11ErrorTrap::enterDisplay(quiet, true);
    const int32_t before = CX11ErrorTrap::unexpectedErrors();
    CX11ErrorTrapLog log;
    failOn(quiet);
    EXPECT_TRUE(log.lines.empty());
    EXPECT_EQ(CX11ErrorTrap::unexpectedErrors(), before);
    CX11ErrorTrap::leaveDisplay(quiet);
    XCloseDisplay(quiet);
}

#include "../Support/XlibMacrosEnd.h"
