// The URL opener with a stand-in for the desktop's opener first on PATH, which waits until
// the test lets it go and then writes down its arguments, its session and its process id:
// the address arrives as one argument with blanks as "%20" and shell characters untouched,
// the handler does not wait for it, it runs in a session of its own, and it is reaped.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "Platform/CDesktopLauncher.h"
#include "UI/CURLOpener.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CURLOpening : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        char tmpl[] = "/tmp/qel-urlopener-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\n"
                  "dir=\"$(dirname \"$0\")\"\n"
                  "while [ ! -e \"$dir/go\" ]; do sleep 0.01; done\n"
                  "printf '%s\\n' \"$#\" \"$@\" \"$(cut -d' ' -f6 /proc/$$/stat)\" \"$$\" > \"$dir/argv.tmp\"\n"
                  "mv \"$dir/argv.tmp\" \"$dir/argv\"\n";
        script.close();
        ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
    }
    void TearDown() override
    {
        setenv("PATH", oldPath.c_str(), 1);
        std::ofstream(dir + "/go").close();
        // Whatever still runs finishes and is reaped before the next test.
        loop.runFor(0.0);
        for (int i = 0; i < 200 && CDesktopLauncher::pendingCount() > 0; ++i) loop.runFor(0.01);
        std::system(("rm -rf '" + dir + "'").c_str());
        CViewFixture::TearDown();
    }
    std::string openUrl(const std::string& url)
    {
        EXPECT_EQ(build(DefNode::object("ui:url-opener", "url-opener", {{"url", url}})), "");
        CObject* opener = at<CObject>("url-opener");
        std::string result = errorText(opener->runEvent("open-url"));
        opener->release();
        return result;
    }
    std::vector<std::string> recorded()
    {
        std::ifstream in(dir + "/argv");
        std::vector<std::string> lines;
        for (std::string line; std::getline(in, line);) lines.push_back(line);
        return lines;
    }
    static bool logged(const CCaptureConsole& console, const std::string& line)
    {
        for (const std::string& l : console.lines)
            if (l == line) return true;
        return false;
    }
    bool exists(const std::string& path)
    {
        struct stat st;
        return stat(path.c_str(), &st) == 0;
    }

    std::string dir;
    std::string oldPath;
};

}  // namespace

TEST_F(CURLOpening, TheAddressGoesToTheDesktopsOpenerWithoutAShellAndWithoutWaiting)
{
    const std::string url = "https://example.com/a b/c?x=1&y=$(touch " + dir + "/pwned);z=`id` & echo";
    ASSERT_EQ(openUrl(url), "");
    // The opener is still waiting for the test: the handler did not wait for it.
    EXPECT_EQ(CDesktopLauncher::pendingCount(), 1);
    EXPECT_FALSE(exists(dir + "/argv"));

    std::ofstream(dir + "/go").close();
    ASSERT_TRUE(loop.runUntil([](void* argv) { return CDesktopLauncher::pendingCount() == 0 && access(static_cast<const char*>(argv), F_OK) == 0; },
                              const_cast<char*>((dir + "/argv").c_str()), 10.0))
        << "it ended and was reaped";
    const std::vector<std::string> lines = recorded();
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0], "1") << "one argument";
    EXPECT_EQ(lines[1], "https://example.com/a%20b/c?x=1&y=$(touch%20" + dir + "/pwned);z=`id`%20&%20echo");
    EXPECT_FALSE(exists(dir + "/pwned")) << "no shell ran the address";
    EXPECT_NE(std::atol(lines[2].c_str()), long(getsid(0))) << "a session of its own";
    EXPECT_EQ(lines[2], lines[3]) << "it leads that session";
    EXPECT_FALSE(exists("/proc/" + lines[3])) << "no zombie left";
}

TEST_F(CURLOpening, NothingToOpenOrNoOpenerIsLoggedNotFailed)
{
    {
        CCaptureConsole console;
        ASSERT_EQ(openUrl(""), "");
        EXPECT_EQ(CDesktopLauncher::pendingCount(), 0);
        EXPECT_TRUE(logged(console, "No web address to open. // ui.url-opener"));
    }
    setenv("PATH", "/nonexistent", 1);
    CCaptureConsole console;
    ASSERT_EQ(openUrl("https://example.com/"), "") << "the button's other commands still run";
    EXPECT_EQ(CDesktopLauncher::pendingCount(), 0);
    EXPECT_TRUE(logged(console, "Unable to start 'xdg-open': No such file or directory"));
}
