// Interval timers: under a view they follow the window's "render"; outside views they run on
// a clock of their own; under a view without a window they say so once and never tick.
#include <gtest/gtest.h>

#include <algorithm>

#include "UI/CIntervalTimer.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CTickCounter : public CObject {
public:
    CError* initChilds() override
    {
        listenObject(getAttrString("timer"), CString("tick"), CString("tick"));
        return CObject::initChilds();
    }
    CError* onTick()
    {
        ++ticks;
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "tick", CTickCounter, onTick);
    }
    int ticks = 0;
};

class CIntervalTimers : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"intervaltest:counter", QEL_CREATOR(CTickCounter), CTickCounter::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
    }
    CTickCounter* counter(const std::string& timerPath)
    {
        EXPECT_EQ(build(DefNode::object("intervaltest:counter", "counter", {{"timer", timerPath}})), "");
        return at<CTickCounter>("counter");
    }
};

}  // namespace

TEST_F(CIntervalTimers, UnderAViewTheTimerChecksOnEveryRender)
{
    // The interval counts from the timer's last tick, here its construction: somewhere
    // between these two readings of the clock.
    const double built = CRunLoop::now();
    ASSERT_EQ(build(rootView({DefNode::object("ui:interval-timer", "every", {{"interval", "0"}}),
                              DefNode::object("ui:interval-timer", "rare", {{"interval", "1000"}})})),
              "");
    const double builtBy = CRunLoop::now();
    EXPECT_FALSE(at<CIntervalTimer>("main.every")->hasOwnClock());
    CTickCounter* every = counter("ui.main.every");
    ASSERT_EQ(build(DefNode::object("intervaltest:counter", "rare-counter", {{"timer", "ui.main.rare"}})), "");
    for (int i = 0; i < 3; ++i) ASSERT_EQ(frame(i * 0.025), "");
    EXPECT_EQ(every->ticks, 3);
    EXPECT_EQ(at<CTickCounter>("rare-counter")->ticks, 0);

    // The tick comes on the first render at which the interval has passed: never at a render
    // that surely came before that, never missing one that surely came after.
    ASSERT_EQ(set(at<CObject>("main.rare"), "interval", "0.05"), "");
    const double start = CRunLoop::now();
    while (at<CTickCounter>("rare-counter")->ticks == 0 && CRunLoop::now() - start < 1.0) {
        loop.runFor(0.01);
        const double before = CRunLoop::now();
        ASSERT_EQ(frame(0), "");
        const double after = CRunLoop::now();
        if (at<CTickCounter>("rare-counter")->ticks == 0)
            EXPECT_LT(before - builtBy, 0.05) << "a render after the interval passed did not tick";
        else
            EXPECT_GE(after - built, 0.05) << "ticked before the interval passed";
    }
    EXPECT_EQ(at<CTickCounter>("rare-counter")->ticks, 1);
}

TEST_F(CIntervalTimers, OutsideViewsTheTimerTicksOnItsOwnClock)
{
    ASSERT_EQ(build(DefNode::object("ui:interval-timer", "retry", {{"interval", "0.04"}})), "");
    auto* t = at<CIntervalTimer>("retry");
    EXPECT_TRUE(t->hasOwnClock());
    CTickCounter* c = counter("ui.retry");
    loop.runFor(0.3);
    EXPECT_GE(c->ticks, 3);
    EXPECT_LE(c->ticks, 8);
    t->release();
    const int seen = c->ticks;
    loop.runFor(0.1);
    EXPECT_EQ(c->ticks, seen) << "a released timer's clock stops";
}

TEST_F(CIntervalTimers, UnderAViewWithoutWindowItLogsOnceAndNeverTicks)
{
    CCaptureConsole console;
    ASSERT_EQ(build(DefNode::object("ui:view", "lone", {{"is-root-view", "true"}},
                                    {DefNode::object("ui:interval-timer", "t", {{"interval", "0"}})})),
              "");
    ASSERT_FALSE(console.lines.empty());
    EXPECT_EQ(console.lines[0], "No parent CView for the interval timer! // ui.lone.t");
    EXPECT_EQ(std::count_if(console.lines.begin(), console.lines.end(),
                            [](const std::string& l) { return l.find("interval timer") != std::string::npos; }),
              1);
    EXPECT_FALSE(at<CIntervalTimer>("lone.t")->hasOwnClock());
    CTickCounter* c = counter("ui.lone.t");
    loop.runFor(0.05);
    ASSERT_EQ(frame(1), "");
    EXPECT_EQ(c->ticks, 0);
}
