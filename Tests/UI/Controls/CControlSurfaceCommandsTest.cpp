// The control surface's named commands against a real instance: "reset" brings every editable
// layer back to its defaults as one undo step, titled after the group when asked; "update-fps"
// makes, retunes and removes the surface's update timer.
#include <gtest/gtest.h>

#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurfaceCommands : public ControlSurfaceFixture {};

TEST_F(ControlSurfaceCommands, ResetIsOneStepBackToTheDefaults)
{
    setBands({{100.0, 6.0}, {5000.0, -12.0}});
    const size_t steps = undoTitles().size();
    CAttrMap untitled;
    ASSERT_EQ(errorText(surface->runEvent("reset", untitled)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 0.0);
    EXPECT_EQ(num("cs-gain", 0, 0), 0.0);
    EXPECT_EQ(num("cs-freq", 0, 1), 1000.0);
    ASSERT_EQ(undoTitles().size(), steps + 1);
    EXPECT_EQ(undoTitles().back(), "Control surface reset");

    setBands({{100.0, 6.0}});
    CAttrMap titled;
    titled.setString("title", CString("Bands"));
    titled.setInt("group", 0);
    ASSERT_EQ(errorText(surface->runEvent("reset", titled)), "");
    editor.poll();
    EXPECT_EQ(num("cs-count"), 0.0);
    EXPECT_EQ(undoTitles().back().rfind("Bands (", 0), 0u) << undoTitles().back();
    EXPECT_NE(undoTitles().back().find(") reset"), std::string::npos) << undoTitles().back();
}

TEST_F(ControlSurfaceCommands, UpdateFpsMakesRetunesAndRemovesTheTimer)
{
    ASSERT_EQ(load(DefNode::templ("cstest:timer", "core:object")), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("timer-tag"), CString("cstest:timer"), true)), "");
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("15"), true)), "");
    CObject* timer = surface->updateTimer();
    ASSERT_NE(timer, nullptr);
    EXPECT_EQ(str(timer->getShortName()), "update-timer");
    EXPECT_EQ(timer->getAttrInt("fps"), 15);
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("30"), true)), "");
    EXPECT_EQ(surface->updateTimer(), timer) << "retuned, not made again";
    EXPECT_EQ(timer->getAttrInt("fps"), 30);
    ASSERT_EQ(errorText(surface->setAttr(CString("update-fps"), CString("0"), true)), "");
    EXPECT_EQ(surface->updateTimer(), nullptr);
    EXPECT_EQ(surface->findChild(CString("update-timer")), nullptr);

    ASSERT_EQ(errorText(surface->setAttr(CString("timer-tag"), CString("cstest:nothing"), true)), "");
    EXPECT_NE(errorText(surface->setAttr(CString("update-fps"), CString("15"), true)), "") << "a missing template fails";
    EXPECT_EQ(surface->updateTimer(), nullptr);
}

}  // namespace
