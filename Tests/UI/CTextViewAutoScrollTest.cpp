// Self-scrolling text: the arrows it needs, the glide towards the pointer's position, the arrows and the text
// region that follow it, text that fits, and the timer that goes once the text is back at its start.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PaintTestSupport.h"
#include "TextTestSupport.h"
#include "UI/CTextViewAutoScroll.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewRegion.h"

using namespace qel;
using namespace qeltest;

namespace {

class CTextViewAutoScrollTest : public CPaintFixture {
protected:
    void SetUp() override
    {
        CPaintFixture::SetUp();
        ASSERT_NE(addTextResources(CObject::sharedRoot()), nullptr);
    }
    // A 100 x 20 view at (10, 10) showing `title` unwrapped, with its arrows and a timer template ("scroll-timer",
    // a plain object the test ticks).
    std::string buildView(const std::string& title, std::vector<DefNode> children = {}, bool arrows = true)
    {
        if (arrows) {
            children.push_back(box("ui:view", "auto-scroll-arrow-left", 0, 0, 10, 20));
            children.push_back(box("ui:view", "auto-scroll-arrow-right", 90, 0, 10, 20));
        }
        children.push_back(DefNode::templ("scroll-timer", "core:object"));
        return build(rootView({box("ui:textview-auto-scroll", "t", 10, 10, 100, 20,
                                   {{"font-name", "shared::font.test"},
                                    {"title", title},
                                    {"is-text-wrapped", "false"},
                                    {"is-read-only", "true"},
                                    {"text-alignment", "left"},
                                    {"timer-tag", "scroll-timer"},
                                    {"update-fps", "60"}},
                                   std::move(children))},
                              {{"width", "240"}, {"height", "144"}}));
    }
    CTextViewAutoScroll* view() { return at<CTextViewAutoScroll>("main.t"); }
    void hoverAt(double x)
    {
        CAttrMap p;
        p.setDouble("x", x);
        p.setDouble("y", 5);
        ASSERT_EQ(errorText(view()->onMouseMove(p)), "");
    }
    void ticks(int n)
    {
        for (int i = 0; i < n && view()->getScrollTimer(); ++i)
            ASSERT_EQ(errorText(view()->getScrollTimer()->sendEvent("tick")), "");
    }
    // The text region relative to the view, window pixels.
    CPixelRect textRegion()
    {
        CPixelRect r = view()->getRegion(view()->getTextRegion())->own;
        r.x -= int32_t(view()->getTotalRect().x);
        return r;
    }
};

}  // namespace

TEST_F(CTextViewAutoScrollTest, BothArrowsAreRequired)
{
    EXPECT_NE(buildView("abc", {}, false).find("Unable to find object '.auto-scroll-arrow-left'"), std::string::npos);
    if (CView* main = at("main")) main->release();
    EXPECT_NE(buildView("abc",
                        {box("ui:view", "auto-scroll-arrow-left", 0, 0, 10, 20),
                         DefNode::object("core:object", "auto-scroll-arrow-right")},
                        false)
                  .find("Incompatible type of object '.auto-scroll-arrow-right'"),
              std::string::npos);
}

TEST_F(CTextViewAutoScrollTest, ThePointerPicksTheVisiblePartAndTheArrowsFollow)
{
    const std::string wide(40, 'a');  // 39 x 7 + 8 = 281 px in a view of 100
    ASSERT_EQ(buildView(wide), "");
    layout(at("main"), 240, 144);
    CTextViewAutoScroll* t = view();
    EXPECT_DOUBLE_EQ(t->getScrollExtent(), 181);
    ASSERT_EQ(errorText(t->onMouseEnter()), "");
    ASSERT_NE(t->getScrollTimer(), nullptr);
    EXPECT_TRUE(t->isRightArrowShown());
    EXPECT_FALSE(t->isLeftArrowShown());

    // The middle: both arrows, the text region inside them.
    hoverAt(50);
    ticks(200);
    EXPECT_NEAR(t->getScrollX(), -0.5 * 181, 0.5);
    EXPECT_TRUE(t->isLeftArrowShown());
    EXPECT_TRUE(t->isRightArrowShown());
    EXPECT_EQ(textRegion().x, 11);
    EXPECT_EQ(textRegion().width, 100 - 23);

    // The right edge: the end of the text, only the left arrow.
    hoverAt(99);
    ticks(200);
    EXPECT_GT(t->getScrollPos(), 0.8125);
    EXPECT_DOUBLE_EQ(t->getScrollX(), -181);
    EXPECT_TRUE(t->isLeftArrowShown());
    EXPECT_FALSE(t->isRightArrowShown());
    EXPECT_EQ(textRegion().x, 11);
    EXPECT_EQ(textRegion().width, 89);

    // Leaving: the text glides back and the timer goes once it is there.
    ASSERT_EQ(errorText(t->onMouseExit()), "");
    int n = 0;
    while (t->getScrollTimer() && n < 500) {
        ticks(1);
        ++n;
    }
    EXPECT_EQ(t->getScrollTimer(), nullptr);
    EXPECT_LT(t->getScrollPos(), 0.001);
    EXPECT_GT(n, 40);
    EXPECT_DOUBLE_EQ(t->getScrollX(), 0);
    EXPECT_FALSE(t->isLeftArrowShown());
    at("main")->release();
}

TEST_F(CTextViewAutoScrollTest, TextThatFitsNeverMovesAndAMissingTimerTemplateIsAnError)
{
    ASSERT_EQ(buildView("abc"), "");
    layout(at("main"), 240, 144);
    CTextViewAutoScroll* t = view();
    ASSERT_EQ(errorText(t->onMouseEnter()), "");
    hoverAt(99);
    ticks(100);
    EXPECT_EQ(t->getScrollExtent(), 0);
    EXPECT_EQ(t->getScrollX(), 0);
    EXPECT_FALSE(t->isLeftArrowShown());
    EXPECT_FALSE(t->isRightArrowShown());
    ASSERT_EQ(errorText(t->onMouseExit()), "");
    ticks(100);

    ASSERT_EQ(errorText(t->setAttr("timer-tag", "no-such-timer", true)), "");
    ASSERT_EQ(t->getScrollTimer(), nullptr);
    EXPECT_NE(errorText(t->onMouseEnter()).find("Run-time template 'no-such-timer' does not exist."),
              std::string::npos);
    EXPECT_EQ(t->getScrollTimer(), nullptr);
    at("main")->release();
}
