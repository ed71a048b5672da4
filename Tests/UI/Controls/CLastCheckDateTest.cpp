// The last-check sentence: the date as ctime's pieces give it, every placeholder of the title
// filled, nothing shown before the first check, and a check that stores today's date, posts
// the opening of the page and shows the date in a view built afterwards.
#include <gtest/gtest.h>

#include <ctime>

#include "Core/CAppData.h"
#include "EditorControlsSupport.h"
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

class CLastCheckDateTest : public CEditorControlsFixture {
protected:
    CLastCheckDate* make(const char* name)
    {
        EXPECT_EQ(load(rootView({DefNode::object("ui:last-check-date", name, {{"title", "(last checked on %date%)"}},
                                                 {DefNode::object("ui:url-opener", "url-opener", {{"url", ""}})})},
                                {}, "ui:view")),
                  "");
        return at<CLastCheckDate>((std::string("ui.main.") + name).c_str());
    }
};

}  // namespace

TEST_F(CLastCheckDateTest, ACheckStoresTodayAndAViewBuiltLaterShowsIt)
{
    const CString item("last-check-date");
    ASSERT_EQ(errorText(CAppData::setString(CAppData::local(), item, CString(), nullptr)), "");
    CLastCheckDate* v = make("date");
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(str(v->getAttrString("title")), "") << "nothing before the first check";

    ASSERT_EQ(run(v, "check"), "");
    const time_t now = time(nullptr);
    char buffer[64] = {};
    const std::string today = str(CLastCheckDate::dateFromCtime(ctime_r(&now, buffer)));
    ASSERT_FALSE(today.empty());
    EXPECT_EQ(str(CAppData::getString(CAppData::local(), item, CString())), today);
    EXPECT_EQ(str(v->getAttrString("title")), "(last checked on " + today + ")");
    EXPECT_GE(drain(), 1) << "the page's opening is posted";
    at<CObject>("ui.main")->release();

    ASSERT_EQ(errorText(CAppData::setString(CAppData::local(), item, CString("Feb 29, 2024"), nullptr)), "");
    EXPECT_EQ(str(make("again")->getAttrString("title")), "(last checked on Feb 29, 2024)");
}
