// A slow periodic "tick" ("ui:interval-timer") sent once at least "interval" seconds passed
// since the last one. Under a view it follows the window's "render", so its resolution is one
// frame; outside views it runs on a frame-rate clock of its own. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CIntervalTimer : public CObject {
public:
    // Period of the own clock: the default frame rate's, or the interval when shorter.
    static constexpr double kOwnClockPeriod = 0.025;

    CIntervalTimer();
    ~CIntervalTimer() override;

    CError* initChilds() override;
    void uninit() override;

    virtual CError* attrInterval(CAttrValue& value);
    // The elapsed-time check ("update-timer").
    virtual CError* onUpdateTimer();

    double getInterval() const { return m_interval; }
    bool hasOwnClock() const { return m_clockId != 0; }

    static void registerHandlers(CClassInfo* info);

private:
    static void onClock(void* user);
    void installClock();
    void removeClock();

    double m_interval = 1.0;
    uint64_t m_lastTick = 0;
    uint64_t m_clockId = 0;
    bool m_wantsClock = false;
};

}  // namespace qel
