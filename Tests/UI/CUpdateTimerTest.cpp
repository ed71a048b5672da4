// Update timers grouped by period under the window shared data, ticking in "order-asc" order
// from one system timer per period on our own run loop.
#include <gtest/gtest.h>

#include "Core/CTimerQueued.h"
#include "UI/CUpdateTimer.h"
#include "UI/CUpdateTimerGroup.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Checks how update timers turn rates into periods, share one group per period and tick their
// listeners in order. Each test timer gets a log object that listens to its tick and appends its
// own short name to this list, so the list shows the order of a pass. Passes are started either by
// calling a group's system timer handler directly or by running the loop. The group and system
// timer templates must be built before a timer is given a rate, and the list is shared by the
// tests, so the fixture clears it each time.
std::vector<std::string> g_ticks;

// Listens to the timer named by "timer"; "fail" makes its tick handler fail.
class CTickLog : public CObject {
public:
    CError* initChilds() override
    {
        listenObject(getAttrString("timer"), CString("tick"), CString("tick"));
        return CObject::initChilds();
    }
    // Logs its name first, so a failing tick still shows in the list. A failure returns before the
    // release step; a "release" path that finds no object is passed over.
    CError* onTick()
    {
        g_ticks.push_back(str(getShortName()));
        if (getAttrBool("fail")) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CTickLog_onTick_Fail Tick failed.");
        if (!getAttrString("release").isEmpty())
            if (CObject* o = findObject(getAttrString("release"))) o->release();
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "tick", CTickLog, onTick);
    }
};

class CUpdateTimers : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        static std::once_flag once;
        // Creators are registered for the whole process, while SetUp runs for each test, so this
        // must happen only once.
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"timertest:log", QEL_CREATOR(CTickLog), CTickLog::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        g_ticks.clear();
    }
    void addGroupTemplate()
    {
        // The group's timer-tag names the "sys-timer" template built next, from which the group
        // makes its system timer.
        ASSERT_EQ(build(DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "sys-timer"}})), "");
        ASSERT_EQ(build(DefNode::templ("sys-timer", "core:timer")), "");
    }
    // Timer "name" with its listener "name-log".
    std::string addTimer(const std::string& name, Attrs attrs, Attrs logAttrs = {})
    {
        // The timer is built before its log, and an error from it is returned at once, so no log
        // is left listening to a timer that failed.
        std::string e = build(DefNode::object("ui:update-timer", name, std::move(attrs)));
        if (!e.empty()) return e;
        logAttrs.insert(logAttrs.begin(), {"timer", "ui." + name});
        return build(DefNode::object("timertest:log", name + "-log", std::move(logAttrs)));
    }
    CUpdateTimer* timer(const std::string& name) { return at<CUpdateTimer>(name.c_str()); }
    CUpdateTimerGroup* group(int32_t ms) { return shared->findUpdateTimerGroup(ms); }
};

}  // namespace

TEST(CUpdateTimerPeriods, RatesAndIntervalsBecomeWholeMilliseconds)
{
    // The period is 1000 / fps rounded to a whole number: 60 gives 16.67 and so 17, 30 gives 33.3
    // and so 33. 5000 would round to 0 and is raised to 1, while zero and negative rates get the
    // longest period here, 1000000.
    const struct {
        double fps;
        int32_t ms;
    } kFps[] = {{60, 17}, {30, 33}, {1000, 1}, {5000, 1}, {40, 25}, {0.001, 1000000}, {0, 1000000}, {-3, 1000000}};
    for (const auto& c : kFps) EXPECT_EQ(CUpdateTimer::periodForFps(c.fps), c.ms) << c.fps;
    // Seconds times 1000, rounded: 0.0165 gives 16.5 and so 17. Zero and negative intervals become
    // 1 ms, the shortest period, unlike zero and negative rates.
    const struct {
        double seconds;
        int32_t ms;
    } kIntervals[] = {{0.017, 17}, {0.0165, 17}, {0.3, 300}, {0, 1}, {-1, 1}, {2.5, 2500}};
    for (const auto& c : kIntervals) EXPECT_EQ(CUpdateTimer::periodForInterval(c.seconds), c.ms) << c.seconds;
}

TEST_F(CUpdateTimers, TimersOfOnePeriodShareAGroupAndTickInAscendingOrder)
{
    addGroupTemplate();
    ASSERT_EQ(addTimer("render", {{"order-asc", "1000"}, {"fps", "60"}}), "");
    ASSERT_EQ(addTimer("click", {{"order-asc", "0"}, {"interval", "0.017"}}), "");
    ASSERT_EQ(addTimer("poll", {{"order-asc", "0"}, {"fps", "60"}}), "");
    ASSERT_EQ(addTimer("slow", {{"fps", "30"}}), "");
    EXPECT_EQ(shared->getUpdateTimerGroupCount(), 2);
    ASSERT_NE(group(17), nullptr);
    // 60 fps and an interval of 0.017 both come to 17 ms, so render, click and poll share this
    // group; slow at 30 fps has the 33 ms group to itself.
    EXPECT_EQ(group(17)->timerCount(), 3);
    EXPECT_EQ(str(group(17)->getFullName()), "ui.window-shared-data.group-timer");
    EXPECT_NE(dynamic_cast<CTimerQueued*>(group(17)->systemTimer()), nullptr);

    // Runs one pass directly, without the loop. render was registered first but has order 1000, so
    // it comes last; click and poll both have 0 and keep their order of registration.
    ASSERT_EQ(errorText(group(17)->onSystemTimerTick()), "");
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"click-log", "poll-log", "render-log"}))
        << "ascending order, equal orders as registered";

    // The same rate again changes nothing; a new rate moves the timer, and the emptied group
    // goes with its system timer.
    ASSERT_EQ(set(timer("slow"), "fps", "30"), "");
    EXPECT_EQ(group(33)->timerCount(), 1);
    ASSERT_EQ(set(timer("slow"), "fps", "60"), "");
    EXPECT_EQ(group(33), nullptr);
    EXPECT_EQ(shared->getUpdateTimerGroupCount(), 1);
    EXPECT_EQ(group(17)->timerCount(), 4);
    // An interval set later replaces the rate: 0 becomes 1 ms, so slow leaves the 17 ms group for
    // one of its own, which goes when slow is released.
    ASSERT_EQ(set(timer("slow"), "interval", "0"), "");
    EXPECT_EQ(timer("slow")->getPeriod(), 1);
    timer("slow")->release();
    EXPECT_EQ(group(1), nullptr) << "released timers leave their group";
}

TEST_F(CUpdateTimers, GroupsTickFromTheirSystemTimerOnTheLoop)
{
    addGroupTemplate();
    ASSERT_EQ(addTimer("late", {{"order-asc", "5"}, {"fps", "100"}}), "");
    ASSERT_EQ(addTimer("early", {{"order-asc", "-5"}, {"fps", "100"}}), "");
    loop.runFor(0.1);
    // 100 fps is a tick every 10 ms, so 0.1 s has room for about ten passes; asking for two passes
    // of two ticks leaves slack for a slow machine.
    ASSERT_GE(g_ticks.size(), 4u);
    // Takes the ticks in pairs, one pair for each pass; early with order -5 comes before late with
    // 5, although late was added first.
    for (size_t i = 0; i + 1 < g_ticks.size(); i += 2) {
        EXPECT_EQ(g_ticks[i], "early-log") << i;
        EXPECT_EQ(g_ticks[i + 1], "late-log") << i;
    }
}

TEST_F(CUpdateTimers, AFailingOrReleasingListenerLeavesTheRestOfThePass)
{
    addGroupTemplate();
    ASSERT_EQ(addTimer("a", {{"order-asc", "0"}, {"fps", "60"}}, {{"fail", "true"}}), "");
    // b's listener releases the timer c itself, not c's log, while the pass that would reach c is
    // still running.
    ASSERT_EQ(addTimer("b", {{"order-asc", "1"}, {"fps", "60"}}, {{"release", "ui.c"}}), "");
    ASSERT_EQ(addTimer("c", {{"order-asc", "2"}, {"fps", "60"}}), "");
    ASSERT_EQ(addTimer("render", {{"order-asc", "1000"}, {"fps", "60"}}), "");
    CCaptureConsole console;
    ASSERT_EQ(errorText(group(17)->onSystemTimerTick()), "");
    EXPECT_EQ(g_ticks, (std::vector<std::string>{"a-log", "b-log", "render-log"}))
        << "the failure is logged and the pass goes on; the released timer is skipped";
    ASSERT_FALSE(console.lines.empty());
    EXPECT_NE(console.lines[0].find("Tick failed."), std::string::npos);
    // Four timers were added and c was released; a stays registered although its listener failed.
    EXPECT_EQ(group(17)->timerCount(), 3);
}

TEST_F(CUpdateTimers, AFailedRegistrationCanBeRetriedAtTheSameRate)
{
    // A timer without a rate joins no group, so it can be built before the templates exist.
    ASSERT_EQ(build(DefNode::object("ui:update-timer", "t")), "");
    EXPECT_EQ(set(timer("t"), "fps", "60"), "Run-time template 'ui:update-timer-group' does not exist.");
    // The period must stay at -1 after the failure. Setting an unchanged rate does nothing, so if
    // 17 had been kept, the second attempt at 60 fps would not register the timer.
    EXPECT_EQ(timer("t")->getPeriod(), -1);
    EXPECT_EQ(shared->getUpdateTimerGroupCount(), 0);
    addGroupTemplate();
    ASSERT_EQ(set(timer("t"), "fps", "60"), "");
    EXPECT_EQ(timer("t")->getPeriod(), 17);
    ASSERT_NE(group(17), nullptr);
    EXPECT_EQ(group(17)->timerCount(), 1);
}
