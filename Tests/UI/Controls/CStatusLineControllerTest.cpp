// The status line swaps between the bottom and the top edge of its window each time the
// pointer enters it; a failing mouse-enter command leaves it where it is.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CStatusLineController.h"

using namespace qel;
using namespace qeltest;

namespace {

class CStatusLine : public CControlsFixture {
protected:
    // The hint overlay of a 200 × 100 window and its 20-unit status frame.
    std::string buildStatus(const char* placement, std::vector<DefNode> children = {})
    {
        const DefNode frame = DefNode::object("ui:status-line-controller", "frame",
                                              {{"placement", placement}, {"width", "100%"}, {"height", "20"},
                                               {"is-click-through", "true"}},
                                              std::move(children));
        return buildWindow({DefNode::object("ui:view", "window-status",
                                            {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}}, {frame})},
                           200, 100);
    }
    CView* frame() { return at("main.window-status.frame"); }
};

}  // namespace

TEST_F(CStatusLine, EnteringTheLineMovesItToTheOtherEdge)
{
    ASSERT_EQ(buildStatus("bottom"), "");
    CView* main = show(200, 100);
    EXPECT_EQ(frame()->getTotalRect().y, 80.0);
    // The window's hover update is what raises "mouse-enter" on the view under the pointer.
    const struct {
        const char* placement;
        double y;
    } kSteps[] = {{"top", 0}, {"bottom", 80}, {"top", 0}};
    for (const auto& step : kSteps) {
        ASSERT_EQ(errorText(shared->setMouseTopView(frame())), "");
        ASSERT_EQ(errorText(shared->setMouseTopView(nullptr)), "");
        ASSERT_EQ(errorText(main->updateViewArea()), "");
        EXPECT_EQ(str(frame()->getAttrString("placement")), step.placement);
        EXPECT_EQ(frame()->getTotalRect().y, step.y);
    }
}

TEST_F(CStatusLine, AnyOtherPlacementGoesToTheBottomFirst)
{
    ASSERT_EQ(buildStatus("overlay"), "");
    CView* main = show(200, 100);
    ASSERT_EQ(errorText(frame()->runEvent("mouse-enter")), "");
    ASSERT_EQ(errorText(main->updateViewArea()), "");
    EXPECT_EQ(str(frame()->getAttrString("placement")), "bottom");
    EXPECT_EQ(frame()->getTotalRect().y, 80.0);
}

TEST_F(CStatusLine, AFailingMouseEnterCommandLeavesThePlacement)
{
    const DefNode failing = command("c", {{"on-event", "mouse-enter"}, {"run-event", "nope"}, {"run-event-target", "^"}});
    ASSERT_EQ(buildStatus("bottom", {failing}), "");
    show(200, 100);
    CError* e = frame()->runEvent("mouse-enter");
    ASSERT_NE(e, nullptr);
    const std::vector<std::string> lines = errorLines(e);
    EXPECT_EQ(lines[0], "Unknown event 'nope'.");
    EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) {
        return isLocationLine(l, "Sources/UI/Controls/CStatusLineController", "ui.main.window-status.frame");
    }));
    EXPECT_EQ(str(frame()->getAttrString("placement")), "bottom");
}
