// The last-check sentence: the date as ctime's pieces give it, every placeholder of the title
// filled, nothing shown before the first check, a check that hands the page to the desktop's
// opener, stores today's date and shows it in a view built afterwards, and a check that cannot
// be made (no network, no address, no opener, an opener that fails) that says so and keeps the
// date of the last one.
#include <gtest/gtest.h>

#include <ctime>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

#include "Core/CAppData.h"
#include "EditorControlsSupport.h"
#include "Platform/CDesktopLauncher.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "UI/Controls/CLastCheckDate.h"

using namespace qel;
using namespace qeltest;

TEST(CLastCheckDateText, DateFromCtimePieces)
{
    const struct {
        const char* ctime;
        const char* date;
    } kCases[] = {
        {"Tue Jun  3 10:00:00 2025\n", "Jun 3, 2025"},  // two blanks before a one-digit day
        {"Wed Dec 24 23:59:59 2025\n", "Dec 24, 2025"},
        {"Mon Jan 01 00:00:00 2024\n", "Jan 1, 2024"},
        {"Tue Jun  3 10:00:00\n", ""},  // four pieces: nothing
        {"Tue Jun 3 10:00:00 2025 extra\n", ""},
        {"", ""},
    };
    for (const auto& c : kCases) EXPECT_EQ(str(CLastCheckDate::dateFromCtime(c.ctime)), c.date) << c.ctime;
}

TEST(CLastCheckDateText, EveryPlaceholderIsFilledOnce)
{
    const struct {
        const char* tmpl;
        const char* date;
        const char* shown;
    } kCases[] = {
        {"(last checked on %date%)", "Jun 3, 2025", "(last checked on Jun 3, 2025)"},
        {"%date% and %date%", "Dec 24, 2025", "Dec 24, 2025 and Dec 24, 2025"},
        {"no placeholder", "Dec 24, 2025", "no placeholder"},
        {"[%date%]", "x%date%y", "[x%date%y]"},  // an inserted date is not expanded again
    };
    for (const auto& c : kCases)
        EXPECT_EQ(str(CLastCheckDate::expand(CString(c.tmpl), CString(c.date))), c.shown) << c.tmpl;
}

namespace {

// The view in an editor tree, with a loop that reaps the opener, a stand-in for the desktop's
// opener first on PATH that exits with the number in its "status" file, and the network's
// presence as the test says.
class CLastCheckDateTest : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        ASSERT_EQ(CMainLoopService::initProcess(), nullptr);
        ASSERT_TRUE(CMainLoopService::instance()->attach(&loop));
        char tmpl[] = "/tmp/qel-lastcheck-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        std::ofstream script(dir + "/xdg-open");
        script << "#!/bin/sh\n"
                  "dir=\"$(dirname \"$0\")\"\n"
                  "touch \"$dir/ran\"\n"
                  "exit \"$(cat \"$dir/status\" 2>/dev/null || echo 0)\"\n";
        script.close();
        ASSERT_EQ(chmod((dir + "/xdg-open").c_str(), 0755), 0);
        const char* path = std::getenv("PATH");
        oldPath = path ? path : "";
        setenv("PATH", (dir + ":" + oldPath).c_str(), 1);
        CDesktopLauncher::setOnlineProbe(&online);
        s_online = true;
    }
    void TearDown() override
    {
        CDesktopLauncher::setOnlineProbe(nullptr);
        setenv("PATH", oldPath.c_str(), 1);
        for (int i = 0; i < 300 && CDesktopLauncher::pendingCount() > 0; ++i) loop.runFor(0.01);
        std::system(("rm -rf '" + dir + "'").c_str());
        CMainLoopService::instance()->detach(&loop);
        CMainLoopService::releaseProcess();
        CEditorControlsFixture::TearDown();
    }
    static bool online() { return s_online; }

    CLastCheckDate* make(const char* name, const char* url = "https://example.invalid/check?a=1&b=2")
    {
        EXPECT_EQ(load(rootView({DefNode::object("ui:last-check-date", name,
                                                 {{"title", "(last checked on %date%)"},
                                                  {"title-offline", "offline"},
                                                  {"title-failed", "failed"}},
                                                 {DefNode::object("ui:url-opener", "url-opener", {{"url", url}})})},
                                {}, "ui:view")),
                  "");
        return at<CLastCheckDate>((std::string("ui.main.") + name).c_str());
    }
    // Until the opener has ended and what it left is delivered.
    void settle()
    {
        for (int i = 0; i < 300 && CDesktopLauncher::pendingCount() > 0; ++i) loop.runFor(0.01);
        drain();
    }
    bool ran() const { return access((dir + "/ran").c_str(), F_OK) == 0; }
    std::string stored() const { return str(CAppData::getString(CAppData::local(), CString("last-check-date"), CString())); }
    void store(const char* date)
    {
        ASSERT_EQ(errorText(CAppData::setString(CAppData::local(), CString("last-check-date"), CString(date), nullptr)), "");
    }
    static std::string today()
    {
        const time_t now = time(nullptr);
        char buffer[64] = {};
        return str(CLastCheckDate::dateFromCtime(ctime_r(&now, buffer)));
    }

    static inline bool s_online = true;
    CRunLoop loop;
    std::string dir, oldPath;
};

}  // namespace

TEST_F(CLastCheckDateTest, ACheckStoresTodayAndAViewBuiltLaterShowsIt)
{
    store("");
    CLastCheckDate* v = make("date");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(str(v->getAttrString("title")), "") << "nothing before the first check";

    ASSERT_EQ(errorText(v->runEvent(CString("check"))), "");
    ASSERT_FALSE(today().empty());
    EXPECT_EQ(stored(), today());
    EXPECT_EQ(str(v->getAttrString("title")), "(last checked on " + today() + ")");
    settle();
    EXPECT_TRUE(ran()) << "the page was handed to the opener";
    EXPECT_EQ(str(v->getAttrString("title")), "(last checked on " + today() + ")") << "the opener ended well";
    at<CObject>("ui.main")->release();

    store("Feb 29, 2024");
    EXPECT_EQ(str(make("again")->getAttrString("title")), "(last checked on Feb 29, 2024)");
}

// A check that cannot be made says so and keeps the date of the last one that was: no network,
// no page to open, no opener on the machine, an opener that fails after it started.
TEST_F(CLastCheckDateTest, ACheckThatCannotBeMadeSaysSoAndKeepsTheLastDate)
{
    struct Case {
        const char* what;
        bool online;
        const char* url;
        const char* status;  // the opener's exit; null: no opener on PATH
        const char* shownAtOnce;
        const char* shownAfter;
        bool opened;
    };
    const Case cases[] = {
        {"no network", false, "https://example.invalid/", "0", "offline", "offline", false},
        {"no address", true, "", "0", "failed", "failed", false},
        {"no opener", true, "https://example.invalid/", nullptr, "failed", "failed", false},
        {"the opener fails", true, "https://example.invalid/", "4", "today", "failed", true},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store("Feb 29, 2024");
        unlink((dir + "/ran").c_str());
        s_online = c.online;
        if (c.status)
            std::ofstream(dir + "/status") << c.status;
        const std::string pathBefore = std::getenv("PATH");
        if (!c.status) setenv("PATH", (dir + "/none").c_str(), 1);
        CLastCheckDate* v = make(("date" + std::to_string(n++)).c_str(), c.url);
        ASSERT_NE(v, nullptr);
        ASSERT_EQ(errorText(v->runEvent(CString("check"))), "");
        const std::string atOnce = std::string(c.shownAtOnce) == "today" ? "(last checked on " + today() + ")" : c.shownAtOnce;
        EXPECT_EQ(str(v->getAttrString("title")), atOnce);
        settle();
        setenv("PATH", pathBefore.c_str(), 1);
        EXPECT_EQ(ran(), c.opened);
        EXPECT_EQ(str(v->getAttrString("title")), c.shownAfter);
        EXPECT_EQ(stored(), "Feb 29, 2024");
        at<CObject>("ui.main")->release();
    }
}
