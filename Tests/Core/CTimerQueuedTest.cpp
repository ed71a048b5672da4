// Queued timer: periods from "fps" and "interval", installation on the main loop, failures,
// removal, and ticks that always reach listeners through their bridges.
#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <vector>

#include "CObjectTestSupport.h"
#include "Core/CMainLoop.h"
#include "Core/CTimerQueued.h"

using namespace qel;
using namespace qeltest;

namespace {

// Records what the timer asks of the loop; can refuse installations.
class CFakeMainLoop : public CMainLoop {
public:
    // One accepted installation, holding exactly what the timer passed, so a test can compare the
    // period and user pointer or call the procedure itself in place of the loop.
    struct Timer {
        uint64_t id;
        double period;
        CTimerProc proc;
        void* user;
    };
    // Counts every request, refused ones included, so `installs` is the number of attempts. A
    // refusal returns before `*id` is written or anything is stored.
    int32_t addTimer(double period, CTimerProc proc, void* user, uint64_t* id) override
    {
        ++installs;
        if (refuseWith) return refuseWith;
        *id = nextId++;
        timers.push_back(Timer{*id, period, proc, user});
        return 0;
    }
    void removeTimer(uint64_t id) override
    {
        for (size_t i = 0; i < timers.size(); ++i)
            if (timers[i].id == id) {
                timers.erase(timers.begin() + long(i));
                ++removals;
                return;
            }
        // Reached when the id was never handed out or has already been removed, which is how a
        // double removal shows up.
        ++unknownRemovals;
    }
    // Runs the procedure at once on the calling thread; nothing is queued in this fake.
    void post(CPostProc proc, void* user, uint64_t arg) override { proc(user, arg); }

    std::vector<Timer> timers;
    int installs = 0, removals = 0, unknownRemovals = 0;
    int32_t refuseWith = 0;
    uint64_t nextId = 1;
};

class CTimers : public CObjectFixture {
protected:
    void SetUp() override
    {
        CObjectFixture::SetUp();
        // Creator registration outlives a single test while SetUp runs before each one, so it is
        // done once per process. The table is static so that it stays valid afterwards.
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"objtest:timer", QEL_CREATOR(CTimerQueued), CTimerQueued::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr);
            CError::release(e);
        });
        m_previous = CMainLoop::installed();
        CMainLoop::install(&loop);
    }
    void TearDown() override
    {
        // The base teardown runs first, while the fake loop is still installed, so whatever it
        // tears down still finds this loop and not the previous one.
        CObjectFixture::TearDown();
        CMainLoop::install(m_previous);
    }

    // Adds a timer under the root. The result is null if no child came back or it is of another
    // type.
    CTimerQueued* makeTimer(const char* name)
    {
        CObject* child = nullptr;
        CError* e = root->addChild(&child, "objtest:timer", name, false);
        EXPECT_EQ(e, nullptr) << errorText(e);
        return dynamic_cast<CTimerQueued*>(child);
    }

    CFakeMainLoop loop;

private:
    CMainLoop* m_previous = nullptr;
};

}  // namespace

TEST_F(CTimers, PeriodsFromFpsAndInterval)
{
    // The period is 1/fps or the interval itself, with limits: fps 5000 would give 0.0002 and is
    // raised to 0.001, fps 0.0005 would give 2000 and is cut to 1000. Unusable text ends at
    // opposite limits: 1000 for fps, 0.001 for interval.
    struct Case {
        const char* attr;
        const char* value;
        double period;
    } cases[] = {
        {"fps", "50", 0.02},      {"fps", "5000", 0.001}, {"fps", "1000", 0.001}, {"fps", "0", 1000.0},
        {"fps", "-3", 1000.0},    {"fps", "0.0005", 1000.0}, {"fps", "0.001", 1000.0}, {"fps", "abc", 1000.0},
        {"fps", "nan", 1000.0},   {"fps", "25", 0.04},    {"interval", "0.5", 0.5}, {"interval", "0", 0.001},
        {"interval", "-2", 0.001}, {"interval", "x", 0.001}, {"interval", "3", 3.0},
    };
    for (const Case& c : cases) {
        CTimerQueued* t = makeTimer("t");
        ASSERT_NE(t, nullptr);
        const size_t before = loop.timers.size();
        ASSERT_EQ(t->setAttr(c.attr, c.value, true), nullptr) << c.attr << "=" << c.value;
        // The tolerance scales with the expected period, since 1/fps may be off by rounding.
        EXPECT_NEAR(t->period(), c.period, c.period * 1e-12) << c.attr << "=" << c.value;
        ASSERT_EQ(loop.timers.size(), before + 1);
        // Compared exactly: the loop must be given the very value the timer reports.
        EXPECT_EQ(loop.timers.back().period, t->period());
        EXPECT_EQ(loop.timers.back().user, t);
        t->release();
        EXPECT_EQ(loop.timers.size(), before) << "releasing the object removes its timer";
    }
}

TEST_F(CTimers, InstallsOncePerPeriodAndReinstallsOnChange)
{
    CTimerQueued* t = makeTimer("t");
    EXPECT_FALSE(t->isInstalled()) << "no period: no timer";
    EXPECT_EQ(t->setAttr("is-high-precision", "true", true), nullptr);
    EXPECT_EQ(loop.installs, 0);

    ASSERT_EQ(t->setAttr("fps", "25", true), nullptr);
    ASSERT_EQ(t->setAttr("fps", "25", true), nullptr);
    EXPECT_EQ(loop.installs, 1) << "the same period changes nothing";
    // 1/25 is 0.04, so the change is judged by the resulting period and not by which attribute set
    // it.
    ASSERT_EQ(t->setAttr("interval", "0.04", true), nullptr);
    EXPECT_EQ(loop.installs, 1) << "the same period through the other attribute";

    // A different period replaces the timer: the old one is removed and one new one is left.
    ASSERT_EQ(t->setAttr("interval", "0.1", true), nullptr);
    EXPECT_EQ(loop.installs, 2);
    EXPECT_EQ(loop.removals, 1);
    ASSERT_EQ(loop.timers.size(), 1u);
    EXPECT_DOUBLE_EQ(loop.timers[0].period, 0.1);

    t->removeTimer();
    EXPECT_FALSE(t->isInstalled());
    EXPECT_TRUE(loop.timers.empty());
    t->release();
    EXPECT_EQ(loop.unknownRemovals, 0) << "a removed timer is not removed twice";
}

TEST_F(CTimers, RefusedInstallationReportsTheStatus)
{
    CTimerQueued* t = makeTimer("t");
    loop.refuseWith = -5;
    CError* e = t->setAttr("fps", "10", true);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(str(e->lines()[1]).find(" ) // t"), std::string::npos);
    EXPECT_EQ(errorText(e), "Timer creation error -5.");
    EXPECT_FALSE(t->isInstalled());
    EXPECT_DOUBLE_EQ(t->period(), 0.1) << "the period is recorded all the same";

    loop.refuseWith = 0;
    // The refused attempt already recorded 0.1, so setting fps 10 again counts as no change and
    // succeeds without installing. Only a new period, 0.05 from fps 20, makes another attempt.
    EXPECT_EQ(t->setAttr("fps", "10", true), nullptr) << "the same period is not retried";
    EXPECT_FALSE(t->isInstalled());
    EXPECT_EQ(t->setAttr("fps", "20", true), nullptr);
    EXPECT_TRUE(t->isInstalled());

    // Without a main loop nothing can be installed.
    t->removeTimer();
    // fps 30 below is again a new period; repeating 20 would return early and never notice the
    // absent loop.
    CMainLoop::install(nullptr);
    EXPECT_EQ(errorText(t->setAttr("fps", "30", true)), "Timer creation error -1.");
    CMainLoop::install(&loop);
    t->release();
}

TEST_F(CTimers, TicksAreAlwaysPostedToListeners)
{
    CTestBridgeObject* bridge = add<CTestBridgeObject>(root, "objtest:bridge", "bridge");
    CRecorder* listener = add<CRecorder>(bridge, "objtest:recorder", "lst");
    CTimerQueued* t = makeTimer("clock");
    listener->listenObject("clock", "tick", "tick");
    ASSERT_EQ(t->setAttr("fps", "60", true), nullptr);
    ASSERT_EQ(loop.timers.size(), 1u);

    // The loop calls the timer procedure on the bridge's own thread: still posted.
    loop.timers[0].proc(loop.timers[0].user);
    loop.timers[0].proc(loop.timers[0].user);
    // Nothing arrives until the bridge is drained, and the two ticks stay two separate pending
    // entries.
    EXPECT_EQ(listener->ticks.load(), 0);
    EXPECT_EQ(bridge->bridge().pending(), 2);
    EXPECT_EQ(bridge->bridge().drain(), 2);
    EXPECT_EQ(listener->ticks.load(), 2);
}
