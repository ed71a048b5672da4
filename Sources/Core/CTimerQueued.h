// Periodic timer object of the tree (type key "core:timer"): ticks on the user-interface
// thread's loop at the period set by "fps" or "interval" and sends "tick" to its listeners,
// always posted through their bridges. UI thread only, like the tree it belongs to.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CTimerQueued : public CObject {
public:
    // Periods are kept between these bounds: 1000 s is also what an unreadable "fps" gives.
    static constexpr double kMinPeriod = 0.001;
    static constexpr double kMaxPeriod = 1000.0;

    CTimerQueued() = default;
    ~CTimerQueued() override;

    void uninit() override;

    virtual CError* setFps(CAttrValue& value);
    virtual CError* setInterval(CAttrValue& value);
    // Accepted for the definitions' sake; the loop's timers have one precision.
    virtual CError* setHighPrecision(CAttrValue& value);

    // Removes any installed timer and installs one for the current period (none for 0).
    CError* initTimer();
    void removeTimer();
    // The loop's timer procedure; user is the timer object.
    static void onTimer(void* user);

    double period() const { return m_period; }
    bool isInstalled() const { return m_installed; }

    static void registerHandlers(CClassInfo* info);

private:
    CError* setPeriod(double period);

    double m_period = 0.0;
    bool m_installed = false;
    uint64_t m_timer = 0;
};

}  // namespace qel
