// A periodic tick for objects of the editor's tree ("ui:update-timer"): registered with the
// window shared data under its period in whole milliseconds ("fps" or "interval"), ticked by
// the group of that period in "order-asc" order, and sends "tick". UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CUpdateTimer : public CObject {
public:
    CUpdateTimer() = default;
    ~CUpdateTimer() override = default;

    CError* init() override;
    void uninit() override;

    virtual CError* attrFps(CAttrValue& value);
    virtual CError* attrInterval(CAttrValue& value);
    // Moves the timer to the group of `ms` (below 2 counts as 1).
    CError* registerTimer(int32_t ms);
    // Sends "tick" to the listeners; the first error comes back.
    CError* tick();

    // -1 while registered under no period.
    int32_t getPeriod() const { return m_period; }
    int32_t getOrder() const { return m_order; }

    // fps → whole milliseconds: round(1000 / clamp(fps, 0.001, 1000)).
    static int32_t periodForFps(double fps);
    static int32_t periodForInterval(double seconds);

    static void registerHandlers(CClassInfo* info);

private:
    int32_t m_period = -1;
    int32_t m_order = 0;
};

}  // namespace qel
