#include "UI/CIntervalTimer.h"

#include "Core/CConsole.h"
#include "Core/CError.h"
#include "Core/CMainLoop.h"
#include "Core/CProcessState.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

CIntervalTimer::CIntervalTimer() : m_lastTick(CProcessState::ticksNow()) {}

CIntervalTimer::~CIntervalTimer() { removeClock(); }

CError* CIntervalTimer::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    CView* view = nullptr;
    for (CObject* o = owner(); o && !view; o = o->owner()) view = dynamic_cast<CView*>(o);
    if (!view) {
        // Nothing renders for it: without a clock of its own it would never tick, and the
        // objects that wait for it (the window opener's retry) would wait forever.
        m_wantsClock = true;
        installClock();
        return nullptr;
    }
    if (CWindowRenderer* window = view->getWindow()) {
        listenObject(window->getFullName(), CString("render"), CString("update-timer"));
        return nullptr;
    }
    CConsole::printNamed(CString("No parent CView for the interval timer!"), getFullName());
    return nullptr;
}

void CIntervalTimer::uninit()
{
    m_wantsClock = false;
    removeClock();
    CObject::uninit();
}

CError* CIntervalTimer::attrInterval(CAttrValue& value)
{
    bool ok = false;
    const double seconds = value.getDouble(&ok);
    m_interval = ok ? seconds : 0.0;
    if (m_wantsClock) installClock();  // the clock follows a shorter interval
    return nullptr;
}

CError* CIntervalTimer::onUpdateTimer()
{
    const uint64_t now = CProcessState::ticksNow();
    if (CProcessState::ticksToSeconds(now - m_lastTick) < m_interval) return nullptr;
    m_lastTick = now;
    if (CError* e = sendEvent(CString("tick"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CIntervalTimer::installClock()
{
    removeClock();
    CMainLoop* loop = CMainLoop::installed();
    if (!loop) return;
    double period = m_interval < kOwnClockPeriod ? m_interval : kOwnClockPeriod;
    if (!(period >= 0.001)) period = 0.001;
    uint64_t id = 0;
    if (loop->addTimer(period, &CIntervalTimer::onClock, this, &id) == 0) m_clockId = id;
}

void CIntervalTimer::removeClock()
{
    if (!m_clockId) return;
    if (CMainLoop* loop = CMainLoop::installed()) loop->removeTimer(m_clockId);
    m_clockId = 0;
}

void CIntervalTimer::onClock(void* user)
{
    auto* self = static_cast<CIntervalTimer*>(user);
    if (CError* e = self->onUpdateTimer()) {
        CError::print(e);
        CError::release(e);
    }
}

void CIntervalTimer::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "interval", CIntervalTimer, attrInterval);
    QEL_EVENT_HANDLER(info, "update-timer", CIntervalTimer, onUpdateTimer);
}

}  // namespace qel
