// The user-interface preferences: precisions mapped onto their exponential scales, integers
// and flags stored as read, unreadable values as 0 or false.
#include <gtest/gtest.h>

#include "UI/CGlobalSettings.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CGlobalSettingsTest : public CViewFixture {};

}  // namespace

// Each scale is a value at 0 times a fixed ratio raised to the precision: 0.05 · (1/50)^p for
// dragging, 0.2 · (1/40)^p for the wheel and 2/3 · 0.15^p for the fine factor. At 0.5 dragging
// gives 0.05 / sqrt(50) = 0.00707107. At -1 the same formula runs on to 0.05 · 50 = 2.5, which a
// clamp to 0..1 would hold at 0.05.
TEST_F(CGlobalSettingsTest, PrecisionsFollowTheirScalesWithoutClamping)
{
    ASSERT_EQ(build(DefNode::object("ui:global-settings", "global-settings")), "");
    auto* g = at<CGlobalSettings>("global-settings");
    ASSERT_NE(g, nullptr);
    // One object takes the rows in order, so "abc" straight after "-1" must bring back the values
    // of 0 and not keep 2.5.
    const struct {
        const char* p;
        double drag, wheel, fine;
    } kCases[] = {
        {"0", 0.05, 0.2, 0.666667},           {"0.5", 0.00707107, 0.0316228, 0.258199},
        {"0.8", 0.00218672, 0.0104564, 0.146144}, {"1", 0.001, 0.005, 0.1},
        {"-1", 2.5, 8.0, 4.44444},            {"abc", 0.05, 0.2, 0.666667},
        {"", 0.05, 0.2, 0.666667},
    };
    for (const auto& c : kCases) {
        ASSERT_EQ(set(g, "drag-precision", c.p), "");
        ASSERT_EQ(set(g, "mouse-wheel-precision", c.p), "");
        ASSERT_EQ(set(g, "shift-key-precision", c.p), "");
        // The tolerance is relative because the expected values run from 0.001 to 8 and are
        // written to about six digits.
        EXPECT_NEAR(g->dragSensitivity, c.drag, c.drag * 1e-5) << c.p;
        EXPECT_NEAR(g->mouseWheelStep, c.wheel, c.wheel * 1e-5) << c.p;
        EXPECT_NEAR(g->fineFactor, c.fine, c.fine * 1e-5) << c.p;
    }
}

TEST_F(CGlobalSettingsTest, FlagsAndFrameRateAreStoredAsRead)
{
    ASSERT_EQ(build(DefNode::object("ui:global-settings", "global-settings")), "");
    auto* g = at<CGlobalSettings>("global-settings");
    // The defaults are read before the loop below overwrites these same fields.
    EXPECT_TRUE(g->curveDragAddsPoints);
    EXPECT_TRUE(g->showKnobLabels);
    EXPECT_TRUE(g->showVirtualKeyboard);
    EXPECT_FALSE(g->tabletMode);
    // Member pointers pair each attribute name with its field, so one loop covers them all.
    const struct {
        const char* name;
        bool CGlobalSettings::*field;
    } kFlags[] = {
        {"is-curve-drag-adds-points", &CGlobalSettings::curveDragAddsPoints},
        {"is-mouse-wheel-on-lists", &CGlobalSettings::mouseWheelOnLists},
        {"radial-knob-mode", &CGlobalSettings::radialKnobMode},
        {"show-knob-labels", &CGlobalSettings::showKnobLabels},
        {"show-preset-selector", &CGlobalSettings::showPresetSelector},
        {"show-virtual-keyboard", &CGlobalSettings::showVirtualKeyboard},
        {"tablet-mode", &CGlobalSettings::tabletMode},
    };
    for (const auto& f : kFlags) {
        ASSERT_EQ(set(g, f.name, "true"), "");
        EXPECT_TRUE(g->*f.field) << f.name;
        ASSERT_EQ(set(g, f.name, "false"), "");
        EXPECT_FALSE(g->*f.field) << f.name;
        // Unreadable text is still accepted: the set reports no error.
        ASSERT_EQ(set(g, f.name, "maybe"), "");
        EXPECT_FALSE(g->*f.field) << f.name << " unreadable";
    }
    ASSERT_EQ(set(g, "frames-per-second", "40"), "");
    EXPECT_EQ(g->framesPerSecond, 40);
    // With 40 stored just before, the 0 shows that unreadable text replaces the old rate.
    ASSERT_EQ(set(g, "frames-per-second", "abc"), "");
    EXPECT_EQ(g->framesPerSecond, 0);
}
