#include "UI/CWindowOpener.h"

#include "Core/CMemPool.h"
#include "Core/CProcessState.h"
#include "UI/CView.h"

namespace qel {

CWindowOpener::CWindowOpener() = default;

CWindowOpener::~CWindowOpener()
{
    for (CRequest* r : m_queue) delete r;
    m_queue.clear();
}

void CWindowOpener::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "update-timer", CWindowOpener, onUpdateTimer);
}

CError* CWindowOpener::openWindow(const CString& requester, const CString& tmpl, const CString& name,
                                  const CAttrMap& attrs, const CString& previous, bool showErrors)
{
    CRequest* request = nullptr;
    for (CRequest* r : m_queue)
        if (r->requester == requester && r->tmpl == tmpl) request = r;
    const uint64_t refused = CMemPool::refusedAllocations();
    if (!request) {
        request = new CRequest();
        if (!request || !m_queue.append(request)) {
            delete request;
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowOpener_openWindow_NoMemory No memory to open '%1'.", tmpl);
        }
    }
    request->requester = requester;
    request->tmpl = tmpl;
    request->name = name;
    request->attrs = attrs;
    request->showErrors = showErrors;
    request->previous = previous;
    request->queuedAt = CProcessState::secondsSinceLoad();
    request->waitTimeout = getAttrDouble("wait-timeout");
    // A request filed in part (without its template, its name or its settings) would open
    // another window, or none, without a word.
    if (CMemPool::refusedAllocations() != refused) {
        const int at = m_queue.indexOf(request);
        if (at >= 0) m_queue.removeAt(at);
        delete request;
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowOpener_openWindow_NoMemory No memory to open '%1'.", tmpl);
    }
    if (CError* e = onUpdateTimer()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowOpener::onUpdateTimer()
{
    // Making a window runs the requester's handlers, which may ask for more windows: those
    // requests join this pass instead of starting one inside it.
    if (m_inPass) {
        m_passAgain = true;
        return nullptr;
    }
    m_inPass = true;
    CError* error = nullptr;
    do {
        m_passAgain = false;
        error = runPass();
    } while (!error && m_passAgain);
    m_inPass = false;
    if (error) return error;
    if (CError* e = updateRetryTimer()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowOpener::runPass()
{
    const double now = CProcessState::secondsSinceLoad();
    for (int i = 0; i < m_queue.count();) {
        CRequest* r = m_queue[i];
        const bool waiting = !r->previous.isEmpty() && findObject(r->previous);
        if (waiting && now - r->queuedAt <= r->waitTimeout) {
            ++i;
            continue;
        }
        // Made or given up: either way the request is done. A request that failed is not
        // tried again on every pass; its error goes to the caller.
        m_queue.removeAt(i);
        CError* e = waiting ? nullptr : createWindow(*r);
        delete r;
        if (e) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CWindowOpener::createWindow(const CRequest& r)
{
    const uint64_t refused = CMemPool::refusedAllocations();
    auto* requester = dynamic_cast<CView*>(findObject(r.requester));
    if (!requester && CMemPool::refusedAllocations() != refused)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowOpener_openWindow_NoMemory No memory to open '%1'.", r.tmpl);
    if (!requester) return nullptr;
    // A window made without all its settings (an error window without its words) is not made.
    CAttrMap attrs(r.attrs);
    if (CMemPool::refusedAllocations() != refused) {
        CError* e = QEL_ERROR(nullptr, getFullName(), "@qelstr_CWindowOpener_openWindow_NoMemory No memory to open '%1'.", r.tmpl);
        if (!r.showErrors) return e;
        requester->showError(e, CString(), true);
        return nullptr;
    }
    CObject* made = nullptr;
    if (CError* e = requester->createChild(&made, r.tmpl, r.name, false, &attrs, nullptr)) {
        // A half-made window must not stay in the tree.
        if (made) made->release();
        if (!r.showErrors) return QEL_PASS(e, getFullName());
        requester->showError(e, CString(), true);
        return nullptr;
    }
    int32_t isLocalPopup = made->getAttrBool("is-local-popup") ? 1 : 0;
    if (made->getAttrBool("is-popup-window")) {
        const CView* top = requester->getRootViewAsView() ? requester->getRootViewAsView() : requester;
        if (CObject* window = requester->findObject(top->getAttrString("window"))) {
            CAttrMap changed;
            changed.setText("opener", r.requester);
            changed.setText("popup", made->getFullName());
            if (CError* e = window->runEvent(CString("popup-changed"), changed)) return QEL_PASS(e, getFullName());
        }
        isLocalPopup = 1;
    }
    CAttrMap created;
    created.setInt("is-local-popup", isLocalPopup);
    created.setText("window", made->getAttrString("window"));
    created.setText("window-tag", r.tmpl);
    if (CError* e = requester->runEvent(CString("popup-created"), created)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowOpener::updateRetryTimer()
{
    if (!m_queue.isEmpty() && !m_retryTimer) {
        CAttrMap params;
        // The period is taken in seconds as written ("0.2"), not cut to whole seconds.
        params.setDouble("interval", getAttrDouble("update-interval"));
        CObject* timer = nullptr;
        if (CError* e = createChild(&timer, getAttrString("interval-timer-tag"), CString("update-timer"), false, &params,
                                    nullptr)) {
            if (timer) timer->release();
            return QEL_PASS(e, getFullName());
        }
        m_retryTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    } else if (m_queue.isEmpty() && m_retryTimer) {
        unlistenObject(m_retryTimer->getFullName(), CString("tick"));
        CObject* timer = m_retryTimer;
        m_retryTimer = nullptr;
        // The pass may run inside the timer's own "tick".
        timer->releaseBridged();
    }
    return nullptr;
}

void CWindowOpener::retryLater()
{
    if (m_queue.isEmpty()) return;
    CAttrMap params;
    postEventBridged(getFullName(), CString("update-timer"), params);
}

}  // namespace qel
