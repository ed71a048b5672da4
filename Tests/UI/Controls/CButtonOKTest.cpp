// The OK button: the confirmation title in place of its own for one timer's interval, at the
// width the button had (in design units at window scale 2), one confirmation at a time, and
// its timer gone once the bridge has run.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CButtonOK.h"

using namespace qel;
using namespace qeltest;

namespace {

class COKButton : public CControlsFixture {};

}  // namespace

TEST_F(COKButton, ConfirmsOnceAtTheSameWidthAndRestoresItsTitle)
{
    ASSERT_EQ(build(DefNode::templ("ui:interval-timer", "ui:interval-timer", {{"interval", "1.0"}})), "");
    ASSERT_EQ(buildWindow({box("ui:button-ok", "ok", 10, 10, 0, 20,
                               {{"width", "compact"}, {"compact-width", "36"}, {"title", "Reset"}, {"ok-title", "OK"},
                                {"ok-title-timeout", "0"}, {"timer-tag", "ui:interval-timer"}})}),
              "");
    CView* main = show(240, 144, 2.0);
    auto* ok = at<CButtonOK>("main.ok");
    ASSERT_NE(ok, nullptr);
    ASSERT_EQ(errorText(ok->runEvent("show-ok-title")), "");
    EXPECT_TRUE(ok->isShowing());
    EXPECT_EQ(str(ok->getAttrString("title")), "OK");
    EXPECT_DOUBLE_EQ(ok->getAttrDouble("width"), 36.0) << "design units: 72 pixels at scale 2";
    ASSERT_EQ(errorText(ok->runEvent("show-ok-title")), "");
    EXPECT_NE(ok->findChild("ok-wait-timer"), nullptr);
    EXPECT_EQ(ok->findObject(".ok-wait-timer#1"), nullptr) << "a second request starts no second timer";

    // The interval has passed at the next frame.
    ASSERT_EQ(frame(1.0), "");
    EXPECT_FALSE(ok->isShowing());
    EXPECT_EQ(str(ok->getAttrString("title")), "Reset");
    EXPECT_EQ(str(ok->getAttrString("width")), "compact");
    loop.runFor(0.02);
    EXPECT_EQ(ok->findChild("ok-wait-timer"), nullptr) << "released through the bridge";

    // A timer template that is not there: the title has changed and the error says why.
    ASSERT_EQ(errorText(ok->setAttr("timer-tag", "ui:no-timer", true)), "");
    const std::vector<std::string> lines = errorLines(ok->runEvent("show-ok-title"));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template 'ui:no-timer' does not exist.");
    EXPECT_FALSE(ok->isShowing());
    main->release();
}
