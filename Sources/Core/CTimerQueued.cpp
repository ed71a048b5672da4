/*
 * Attribute values become a period in seconds, and a changed period replaces the timer installed
 * in the main loop. Each tick comes back through a static procedure that sends the event and
 * reports any error. Removal runs from both `uninit` and the destructor, so the loop is not left
 * with a pointer to a dead object.
 */
#include "Core/CTimerQueued.h"

#include <cmath>

#include "Core/CMainLoop.h"
#include "Core/CSystem.h"

namespace qel {

namespace {

// The attribute as a number; what does not convert counts as 0.
double numberOf(const CAttrValue& value)
{
    bool ok = false;
    const double v = value.getDouble(&ok);
    return ok && !std::isnan(v) ? v : 0.0;
}

}  // namespace

CTimerQueued::~CTimerQueued() { removeTimer(); }

void CTimerQueued::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "fps", CTimerQueued, setFps);
    QEL_ATTR_HANDLER(info, "interval", CTimerQueued, setInterval);
    QEL_ATTR_HANDLER(info, "is-high-precision", CTimerQueued, setHighPrecision);
}

void CTimerQueued::uninit()
{
    removeTimer();
    CObject::uninit();
}

CError* CTimerQueued::setFps(CAttrValue& value)
{
    const double v = numberOf(value);
    // 50 gives 0.02 s; 5000 is capped at 1000 and gives 0.001 s; zero, negative or tiny rates give
    // 1000 s, which also avoids dividing by zero.
    return setPeriod(v < kMinPeriod ? kMaxPeriod : 1.0 / std::fmin(v, 1.0 / kMinPeriod));
}

CError* CTimerQueued::setInterval(CAttrValue& value) { return setPeriod(std::fmax(kMinPeriod, numberOf(value))); }

CError* CTimerQueued::setHighPrecision(CAttrValue&) { return nullptr; }

CError* CTimerQueued::setPeriod(double period)
{
    // Periods equal within rounding keep the running timer, so setting the same value again does
    // not restart its cycle.
    if (std::fabs(period - m_period) <= (std::fabs(m_period) + std::fabs(period)) * 0x1p-52) return nullptr;
    m_period = period;
    CError* e = initTimer();
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

CError* CTimerQueued::initTimer()
{
    removeTimer();
    if (m_period <= 0.0) return nullptr;
    CMainLoop* loop = CMainLoop::installed();
    // Without an installed loop the status is -1 and takes the same error path as a refused timer.
    const int32_t status = loop ? loop->addTimer(m_period, &CTimerQueued::onTimer, this, &m_timer) : -1;
    if (status != 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CTimerQueued_initTimer_createTimer Timer creation error %1.",
                         CString::fromInt(int32_t(int16_t(status))));
    m_installed = true;
    return nullptr;
}

void CTimerQueued::removeTimer()
{
    // The flag makes repeated removal harmless and keeps an unset timer id from reaching the loop.
    if (!m_installed) return;
    m_installed = false;
    if (CMainLoop* loop = CMainLoop::installed()) loop->removeTimer(m_timer);
}

void CTimerQueued::onTimer(void* user)
{
    CTimerQueued* timer = static_cast<CTimerQueued*>(user);
    CSystem::reportError(timer->sendEvent("tick", true));
}

}  // namespace qel
