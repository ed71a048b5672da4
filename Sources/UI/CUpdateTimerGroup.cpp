#include "UI/CUpdateTimerGroup.h"

#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "UI/CUpdateTimer.h"

namespace qel {

namespace {

struct CTickPass : CCheckedObject {
    CPtrArray timers;
};

}  // namespace

CUpdateTimerGroup::~CUpdateTimerGroup() = default;

CError* CUpdateTimerGroup::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    const int32_t ms = getAttrInt("interval");
    CAttrMap params;
    params.setDouble("interval", double(ms) * 0.001);
    CObject* timer = nullptr;
    if (CError* e = createChild(&timer, getAttrString("timer-tag"), CString("system-timer"), true, &params, nullptr)) {
        if (timer) timer->release();
        return QEL_PASS(e, getFullName());
    }
    m_systemTimer.required = true;
    m_systemTimer.init(this, CString(".system-timer"));
    m_systemTimer.listenEvent(CString("tick"), CString("system-timer-tick"));
    return nullptr;
}

void CUpdateTimerGroup::setSlowed(bool slowed)
{
    if (slowed == m_slowed) return;
    m_slowed = slowed;
    CObject* timer = m_systemTimer.resolve();
    if (!timer) return;
    const double period = double(getAttrInt("interval")) * 0.001;
    const double wanted = slowed && period < kHiddenPeriod ? kHiddenPeriod : period;
    CError::report(timer->setAttrDouble(CString("interval"), wanted, true));
}

void CUpdateTimerGroup::addTimer(CUpdateTimer* timer)
{
    for (int i = 0; i < m_timers.count(); ++i) {
        if (static_cast<CUpdateTimer*>(m_timers[i])->getOrder() <= timer->getOrder()) {
            m_timers.insert(i, timer);
            return;
        }
    }
    m_timers.append(timer);
}

void CUpdateTimerGroup::removeTimer(CUpdateTimer* timer)
{
    const int i = m_timers.indexOf(timer);
    if (i >= 0) m_timers.removeAt(i);
    if (m_running) {
        const int j = m_running->indexOf(timer);
        if (j >= 0) m_running->removeAt(j);
        if (m_running->isEmpty()) m_running = nullptr;
    }
}

CError* CUpdateTimerGroup::onSystemTimerTick()
{
    if (m_timers.isEmpty()) return nullptr;
    // On the heap: a tick may release this group, the snapshot must outlive it.
    auto* snapshot = new CTickPass();
    if (!snapshot) return nullptr;
    CPtrArray* pass = &snapshot->timers;
    pass->assign(m_timers);
    m_running = pass;
    // From the end: the list runs from the highest order down.
    while (!pass->isEmpty()) {
        auto* timer = static_cast<CUpdateTimer*>(pass->last());
        pass->removeAt(pass->count() - 1);
        if (pass->isEmpty()) m_running = nullptr;
        if (CError* e = timer->tick()) {
            // Logged, and the pass goes on: the later timers of the period (the render timer
            // among them) must not starve behind one failing listener.
            CError::print(e);
            CError::release(e);
        }
    }
    delete snapshot;
    return nullptr;
}

void CUpdateTimerGroup::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "system-timer-tick", CUpdateTimerGroup, onSystemTimerTick);
}

}  // namespace qel
