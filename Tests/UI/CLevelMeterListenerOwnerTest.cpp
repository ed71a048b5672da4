// The listener owner: the five combination modes, the modes read from the definitions and the
// listener children attached in child order with the channel lists of channel routing.
#include <gtest/gtest.h>

#include "LevelMeterTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Exercises a listener owner in two ways. The static functions are called alone, turning a mode
// name into a number and folding a list of values with it. Then owners are built inside a window
// from definitions: two are refused with a message, and the last is accepted, inspected and given
// a record, which travels through its listener by name.
class CLevelMeterListenerOwnerTest : public CMeterFixture {};

}  // namespace

TEST_F(CLevelMeterListenerOwnerTest, CombinesValuesByEachMode)
{
    // For 0.5 and 0.25, "rms" is the root of the mean square: (0.25 + 0.0625) / 2 = 0.15625, whose
    // root is about 0.395, while "avg" gives 0.75 / 2 = 0.375.
    const struct {
        const char* mode;
        std::vector<double> values;
        double expected;
    } kCases[] = {
        {"sum", {0.5, 0.25}, 0.75},
        {"max", {0.5, 0.25}, 0.5},
        {"min", {0.5, 0.25}, 0.25},
        {"avg", {0.5, 0.25}, 0.375},
        {"rms", {0.5, 0.25}, std::sqrt((0.25 + 0.0625) / 2.0)},
        // The extremes start at ±1e15 and only a value beyond them replaces them.
        {"max", {-2e15}, -1e15},
        {"min", {2e15}, 1e15},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.mode);
        const int32_t mode = CLevelMeterListenerOwner::parseComboMode(CString(c.mode));
        // An unknown name parses to -1, so the case stops here before that number is used as a
        // mode.
        ASSERT_GE(mode, 0);
        double out = 0.0;
        EXPECT_TRUE(CLevelMeterListenerOwner::combineValues(c.values.data(), int32_t(c.values.size()), mode, 0.0, &out));
        EXPECT_NEAR(out, c.expected, 1e-12);
    }
    // Starting at 1.0 proves that the call writes the reset value even though it returns false.
    double out = 1.0;
    EXPECT_FALSE(CLevelMeterListenerOwner::combineValues(nullptr, 0, CLevelMeterListenerOwner::kSum, 0.0, &out));
    EXPECT_EQ(out, 0.0) << "no values give the reset value";
    EXPECT_EQ(CLevelMeterListenerOwner::parseComboMode(CString("Sum")), -1) << "the names are case-sensitive";
}

TEST_F(CLevelMeterListenerOwnerTest, ReadsItsModesAndAttachesItsListenersInChildOrder)
{
    ASSERT_EQ(buildWindow({}), "");
    CView* main = at("main");
    CCaptureConsole quiet;
    EXPECT_EQ(build(box("metertest:owner", "bad", 0, 0, 10, 10, {{"combo-mode", "Sum"}, {"combo-mode-peak", "max"}},
                        {meterListener("m")}),
                    main),
              "Invalid combo mode.");
    // Leaving the peak mode out is refused as well, so it has no default to fall back on.
    EXPECT_EQ(build(box("metertest:owner", "bad2", 0, 0, 10, 10, {{"combo-mode", "sum"}}, {meterListener("m")}), main),
              "Invalid peak combo mode.");

    // Routing with an empty channels list: the listeners match records by channel index.
    valueList("labels", {"L;1"});
    // The helper names every listener "listener"; the second needs its own name so the order can
    // be checked.
    DefNode second = meterListener("m2");
    second.name = "listener2";
    // The plain view between the listeners takes no index: the second listener is expected at 1,
    // not 2.
    ASSERT_EQ(build(box("metertest:owner", "owner", 0, 0, 10, 10,
                        {{"combo-mode", "rms"},
                         {"combo-mode-peak", "min"},
                         {"use-channel-routing", "true"},
                         {"audio-in-channel-labels", "ui.labels"}},
                        {meterListener("m"), view("between"), second}),
                    main),
              "");
    auto* owner = at<CRecordingMeterOwner>("main.owner");
    ASSERT_NE(owner, nullptr);
    EXPECT_EQ(owner->comboMode(), CLevelMeterListenerOwner::kRms);
    EXPECT_EQ(owner->comboModePeak(), CLevelMeterListenerOwner::kMin);
    ASSERT_EQ(owner->listenerCount(), 2);
    EXPECT_EQ(str(owner->listenerAt(0)->getShortName()), "listener");
    EXPECT_EQ(str(owner->listenerAt(1)->getShortName()), "listener2");
    EXPECT_EQ(owner->listenerAt(1)->listenerIndex(), 1);
    EXPECT_EQ(owner->listenerAt(0)->channelsList(), nullptr);
    EXPECT_EQ(str(owner->listenerAt(0)->channelLabelsList()->getShortName()), "labels");
    // Channel 2 becomes valid although the labels list has a single row, so labels do not limit
    // which channels are taken.
    deliver("m", {{2, 0.5, 0.5}});
    EXPECT_TRUE(owner->listenerAt(0)->isChannelValid(2));
}
