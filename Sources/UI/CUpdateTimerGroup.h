// The update timers of one period ("ui:update-timer-group", child "group-timer" of the window
// shared data): one system timer child ("timer-tag", named "system-timer") whose every tick
// ticks the group's timers in ascending "order-asc", equal orders in registration order.
// UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CUpdateTimer;

class CUpdateTimerGroup : public CObject {
public:
    CUpdateTimerGroup() = default;
    ~CUpdateTimerGroup() override;

    CError* init() override;

    void addTimer(CUpdateTimer* timer);
    void removeTimer(CUpdateTimer* timer);
    int32_t timerCount() const { return m_timers.count(); }
    CUpdateTimer* timerAt(int32_t i) const { return static_cast<CUpdateTimer*>(m_timers[i]); }
    CObject* systemTimer() { return m_systemTimer.resolve(); }
    // While no window of the editor can be seen the group ticks at most every
    // kHiddenPeriod seconds: periodic work (the connector's poll among it) goes on at a
    // trickle, and a hidden editor wakes the host's loop a few times a second only.
    static constexpr double kHiddenPeriod = 0.25;
    void setSlowed(bool slowed);
    bool isSlowed() const { return m_slowed; }

    // One pass over the timers; a failing timer is logged and the pass goes on, so one bad
    // listener cannot starve the rest of the period (the render timer among them).
    virtual CError* onSystemTimerTick();

    static void registerHandlers(CClassInfo* info);

private:
    CTarget<CObject*> m_systemTimer;
    CPtrArray m_timers;              // not owned; non-increasing order
    CPtrArray* m_running = nullptr;  // the pass under way
    bool m_slowed = false;
};

}  // namespace qel
