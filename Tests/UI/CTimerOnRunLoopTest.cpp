// A timer object of the tree on the real main loop: its ticks reach a listener under the UI
// bridge at the period it was given, measured on the loop's clock.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

#include "Core/CTimerQueued.h"
#include "UITestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class CTickTimes : public CObject {
public:
    CError* onTick()
    {
        times.push_back(CRunLoop::now());
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "tick", CTickTimes, onTick);
    }
    std::vector<double> times;
};

class CTimerOnLoop : public CUIFixture {
protected:
    void SetUp() override
    {
        CUIFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"uitest:timer", QEL_CREATOR(CTimerQueued), CTimerQueued::registerHandlers},
                {"uitest:tick-times", QEL_CREATOR(CTickTimes), CTickTimes::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        timer = add<CTimerQueued>(root, "uitest:timer", "clock");
        lst = add<CTickTimes>(bridge, "uitest:tick-times", "lst");
        lst->listenObject("clock", "tick", "tick");
    }
    CTimerQueued* timer = nullptr;
    CTickTimes* lst = nullptr;
};

}  // namespace

TEST_F(CTimerOnLoop, TicksArriveAtTheFpsPeriod)
{
    // About 15 ticks in 0.3 s. A busy machine may delay or skip ticks, never make them early:
    // tick k comes no sooner than k periods after the start. A disturbed measurement is
    // repeated with a fresh period; a wrong period fails every attempt.
    size_t ticks = 0;
    double median = 0.0;
    for (int attempt = 0; attempt < 4; ++attempt) {
        lst->times.clear();
        const double start = CRunLoop::now();
        ASSERT_EQ(timer->setAttr("fps", "50", true), nullptr);
        loop.runFor(0.3);
        ticks = lst->times.size();
        ASSERT_GE(ticks, 2u);
        EXPECT_LE(ticks, 16u);
        std::vector<double> gaps;
        for (size_t k = 0; k < ticks; ++k) {
            EXPECT_GE(lst->times[k], start + double(k + 1) * 0.02 - 1e-6) << k;
            if (k) gaps.push_back(lst->times[k] - lst->times[k - 1]);
        }
        std::sort(gaps.begin(), gaps.end());
        median = gaps[gaps.size() / 2];
        if (ticks >= 13 && std::fabs(median - 0.02) < 0.003) break;
        ASSERT_EQ(timer->setAttr("interval", "1", true), nullptr);  // the next attempt starts afresh
        loop.runFor(0.03);                                          // ticks already posted arrive
    }
    EXPECT_GE(ticks, 13u);
    EXPECT_NEAR(median, 0.02, 0.003);

    // A new period restarts the phase; after the timer is released, only ticks it posted
    // before still arrive, then none.
    ASSERT_EQ(timer->setAttr("interval", "0.05", true), nullptr);
    lst->times.clear();
    loop.runFor(0.26);
    EXPECT_GE(lst->times.size(), 2u);
    EXPECT_LE(lst->times.size(), 6u);
    timer->release();
    loop.runFor(0.02);
    const size_t seen = lst->times.size();
    loop.runFor(0.12);
    EXPECT_EQ(lst->times.size(), seen);
}
