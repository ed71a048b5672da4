#include "UI/CUpdateTimer.h"

#include <cmath>

#include "Core/CTarget.h"
#include "UI/CWindowSharedData.h"

namespace qel {

int32_t CUpdateTimer::periodForFps(double fps)
{
    if (!(fps >= 0.001)) fps = 0.001;  // NaN too
    if (fps > 1000.0) fps = 1000.0;
    return int32_t(std::llround(1000.0 / fps));
}

int32_t CUpdateTimer::periodForInterval(double seconds)
{
    const double ms = seconds * 1000.0;
    if (!(ms < 2147483647.0)) return ms > 0.0 ? 2147483647 : 1;  // NaN and huge values
    if (ms < 1.0) return 1;
    return int32_t(std::llround(ms));
}

CError* CUpdateTimer::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_order = getAttrInt("order-asc");
    return nullptr;
}

void CUpdateTimer::uninit()
{
    if (m_period != -1) {
        CTarget<CWindowSharedData*> shared;
        shared.init(this, CString("ui.window-shared-data"));
        if (CWindowSharedData* data = shared.resolve()) data->removeUpdateTimer(this);
        m_period = -1;
    }
    CObject::uninit();
}

CError* CUpdateTimer::attrFps(CAttrValue& value)
{
    bool ok = false;
    const double fps = value.getDouble(&ok);
    return registerTimer(periodForFps(ok ? fps : 0.0));
}

CError* CUpdateTimer::attrInterval(CAttrValue& value)
{
    bool ok = false;
    const double seconds = value.getDouble(&ok);
    return registerTimer(periodForInterval(ok ? seconds : 0.0));
}

CError* CUpdateTimer::registerTimer(int32_t ms)
{
    if (ms < 2) ms = 1;
    if (ms == m_period) return nullptr;
    CTarget<CWindowSharedData*> shared;
    shared.required = true;
    shared.init(this, CString("ui.window-shared-data"));
    CWindowSharedData* data = shared.get();
    if (!data) return nullptr;
    data->removeUpdateTimer(this);
    // The period is kept only once a group took the timer: a failed registration must not
    // make the next attempt at the same rate look like a no-op.
    m_period = ms;
    if (CError* e = data->getUpdateTimerGroup(this)) {
        m_period = -1;
        return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CUpdateTimer::tick()
{
    return sendEvent(CString("tick"));
}

void CUpdateTimer::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "fps", CUpdateTimer, attrFps);
    QEL_ATTR_HANDLER(info, "interval", CUpdateTimer, attrInterval);
}

}  // namespace qel
