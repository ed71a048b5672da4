// Makes windows and popups on behalf of views ("ui:window-opener", the child "window-opener"
// of the window shared data): a request names the view that asks (the new object becomes its
// child), the template, the name and creation attributes, and optionally an object that must
// be gone first; it waits for that object at most "wait-timeout" seconds. Waiting requests
// are retried when a window of the editor has gone and on the ticks of a retry timer
// ("interval-timer-tag", every "update-interval" seconds) that exists while any wait. The
// requester hears "popup-created"; a popup's opener window hears "popup-changed". UI thread
// only.
#pragma once

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CObject.h"

namespace qel {

class CWindowOpener : public CObject {
public:
    struct CRequest : CCheckedObject {
        CString requester;
        CString tmpl;
        CString name;
        CAttrMap attrs;
        bool showErrors = false;
        CString previous;
        double queuedAt = 0.0;
        double waitTimeout = 0.0;
    };

    CWindowOpener();
    ~CWindowOpener() override;

    // Queues the request (replacing one of the same requester and template) and runs a pass
    // at once: with nothing to wait for, the window is made before this returns.
    virtual CError* openWindow(const CString& requester, const CString& tmpl, const CString& name,
                               const CAttrMap& attrs, const CString& previous, bool showErrors);
    // One pass over the queue ("update-timer"): makes what no longer waits, drops what waited
    // too long.
    virtual CError* onUpdateTimer();
    // An object a request may wait for has gone: a pass runs on a later turn of the loop,
    // once its release is over.
    void retryLater();

    int32_t getRequestCount() const { return m_queue.count(); }
    const CRequest& getRequest(int32_t i) const { return *m_queue[i]; }
    CObject* getRetryTimer() const { return m_retryTimer; }

    static void registerHandlers(CClassInfo* info);

private:
    CError* runPass();
    CError* createWindow(const CRequest& request);
    CError* updateRetryTimer();

    CArray<CRequest*, 4> m_queue;
    CObject* m_retryTimer = nullptr;
    bool m_inPass = false;
    bool m_passAgain = false;
};

}  // namespace qel
