// The progress window: the bars' widths as percentages with four decimals, pause and cancel
// through its own events (cancel ends a pause), a report that runs the editor's waiting events
// without ever waiting itself, and a window that cannot be made reports why.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlsTestSupport.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CProgressBar.h"

using namespace qel;
using namespace qeltest;

namespace {

class CProgressWindow : public CControlsFixture {
protected:
    CProgressBar* make()
    {
        EXPECT_EQ(build(DefNode::object("ui:win-progress", "progress",
                                        {{"is-root-view", "true"},
                                         {"window", "ui.win"},
                                         {"path-current-bar-fill", ".current.fill"},
                                         {"path-overall-bar-fill", ".overall.fill"}},
                                        {DefNode::object("ui:view", "current", {}, {DefNode::object("ui:view", "fill")}),
                                         DefNode::object("ui:view", "overall", {}, {DefNode::object("ui:view", "fill")})})),
                  "");
        return at<CProgressBar>("progress");
    }
};

}  // namespace

TEST_F(CProgressWindow, WidthTextsArePercentagesWithFourDecimals)
{
    const struct {
        double fraction;
        const char* text;
    } cases[] = {{0.25, "25.0000%"},       {0.5, "50.0000%"},  {1.0, "100.0000%"}, {0.99999995, "100.0000%"},
                 {0.123456, "12.3456%"}, {-0.1, "-10.0000%"}, {0.0, "0.0000%"},   {std::nan(""), "0.0000%"}};
    for (const auto& c : cases) EXPECT_EQ(str(CProgressBar::widthText(c.fraction)), c.text) << c.fraction;
}

TEST_F(CProgressWindow, ReportsGoToTheirOwnBarsAndTheButtonsPauseAndCancel)
{
    CProgressBar* p = make();
    ASSERT_NE(p, nullptr);
    CObject* current = at<CObject>("progress.current.fill");
    CObject* overall = at<CObject>("progress.overall.fill");
    ASSERT_EQ(errorText(p->setProgress(0.25)), "");
    ASSERT_EQ(errorText(p->setOverallProgress(1.0)), "");
    EXPECT_EQ(str(current->getAttrString("width")), "25.0000%");
    EXPECT_EQ(str(overall->getAttrString("width")), "100.0000%");
    ASSERT_EQ(errorText(p->setCurrentCaption(CString("Reading"))), "");
    EXPECT_EQ(str(p->getAttrString("current-caption")), "Reading");

    EXPECT_FALSE(p->isPaused());
    ASSERT_EQ(errorText(p->runEvent(CString("toggle-pause"))), "");
    EXPECT_TRUE(p->isPaused());
    ASSERT_EQ(errorText(p->runEvent(CString("cancel"))), "");
    EXPECT_TRUE(p->isCancelled());
    EXPECT_FALSE(p->isPaused()) << "a cancelled window must not keep its operation paused";
}

// A report lets the editor's waiting events run (the windows repaint and take their input),
// even while paused, without waiting for more; with no window of the editor open any more it
// cancels the operation.
TEST_F(CProgressWindow, AReportRunsTheWaitingEventsAndCancelsWhenNoWindowIsOpen)
{
    CProgressBar* p = make();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(build(DefNode::object("ui:view", "w", {{"is-root-view", "true"}, {"window", "ui.w.window-renderer"}},
                                    {DefNode::object("viewtest:window", "window-renderer")})),
              "");
    auto* w = at<CWindowRenderer>("w.window-renderer");
    ASSERT_NE(w, nullptr);
    ASSERT_EQ(errorText(shared->addWindow(w)), "");
    w->setOpen(true);
    int ran = 0;
    auto post = [&] { service->post([](void* user, uint64_t) { ++*static_cast<int*>(user); }, &ran, 0); };
    post();
    post();
    ASSERT_EQ(errorText(p->setProgress(0.5)), "");
    EXPECT_EQ(ran, 2) << "the waiting events ran";
    EXPECT_FALSE(p->isCancelled());

    ASSERT_EQ(errorText(p->runEvent(CString("toggle-pause"))), "");
    EXPECT_EQ(p->getAttrInt("is-paused"), 1) << "the pause button shows it";
    post();
    ASSERT_EQ(errorText(p->setProgress(0.6)), "") << "returns while paused";
    EXPECT_EQ(ran, 3);
    EXPECT_TRUE(p->isPaused());

    w->setOpen(false);
    ASSERT_EQ(errorText(p->setProgress(0.7)), "");
    EXPECT_TRUE(p->isCancelled()) << "the editor is gone";
    EXPECT_FALSE(p->isPaused());
    EXPECT_EQ(p->getAttrInt("is-paused"), 0);
}

TEST_F(CProgressWindow, AWindowThatCannotBeMadeSaysWhyAndLeavesNothing)
{
    ASSERT_EQ(build(DefNode::object("ui:view", "lonely", {{"is-root-view", "true"}})), "");
    CProgressBar* made = reinterpret_cast<CProgressBar*>(this);
    std::vector<std::string> lines = errorLines(CProgressBar::create(at<CView>("lonely"), &made, CString("Work"), false, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Object name attribute 'window' cannot be empty.");
    EXPECT_EQ(made, nullptr);
    // A window, but no definition of the progress window.
    ASSERT_EQ(build(DefNode::object("ui:view", "other", {{"is-root-view", "true"}, {"window", "ui.win"}})), "");
    lines = errorLines(CProgressBar::create(at<CView>("other"), &made, CString("Work"), false, false));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Run-time template 'ui:progress-bar' does not exist.");
    EXPECT_EQ(made, nullptr);
    EXPECT_EQ(at<CObject>("other.progress-bar"), nullptr);
}
