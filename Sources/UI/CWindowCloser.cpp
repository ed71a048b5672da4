/*
 * Asks a list of root views whether a window may close and sends the close once they have all
 * agreed. A caller makes a queue, adds the views and then calls queueClose; the answers come back
 * as events, during the question or later, and are marked in the queue found by its id. Each
 * confirmation tries performClose again, while a denial removes the queue. Since an answer can
 * delete a queue in the middle of a call, no queue pointer may be kept across an event.
 */
#include "UI/CWindowCloser.h"

#include "Core/CAttrMap.h"
#include "UI/CView.h"

namespace qel {

// The three arrays run in parallel: one index stands for one view in each. `answered` tells a view
// that is still silent from one that has replied.
struct CWindowCloser::CQueue : CCheckedObject {
    CStringArray views;
    CArray<uint8_t, 8> answered;
    CArray<uint8_t, 8> allowed;
    CString window;
};

CWindowCloser::CWindowCloser() = default;

// The map holds plain pointers that the closer owns, so queues still waiting for answers are
// deleted here.
CWindowCloser::~CWindowCloser()
{
    for (auto& node : m_queues) delete node.value;
    m_queues.clear();
}

void CWindowCloser::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER_PARAMS(info, "confirm-close-window", CWindowCloser, onConfirmCloseWindow);
    QEL_EVENT_HANDLER_PARAMS(info, "deny-close-window", CWindowCloser, onDenyCloseWindow);
}

CWindowCloser::CQueue* CWindowCloser::findQueue(int32_t id) const
{
    auto* node = m_queues.find(id);
    return node ? node->value : nullptr;
}

void CWindowCloser::removeQueue(int32_t id)
{
    auto* node = m_queues.find(id);
    if (!node) return;
    delete node->value;
    m_queues.removeAndFree(node);
}

CString CWindowCloser::getQueueWindow(int32_t id) const
{
    const CQueue* queue = findQueue(id);
    return queue ? queue->window : CString();
}

CStringArray CWindowCloser::getQueueViews(int32_t id) const
{
    const CQueue* queue = findQueue(id);
    return queue ? queue->views : CStringArray();
}

int32_t CWindowCloser::createQueue(const CString& window)
{
    const int32_t id = m_nextId++;
    // Out of memory: a queue that does not exist closes nothing.
    CQueue* queue = addQueue(id);
    if (queue) queue->window = window;
    return id;
}

CWindowCloser::CQueue* CWindowCloser::addQueue(int32_t id)
{
    auto* queue = new CQueue();
    if (!queue) return nullptr;
    // The queue is made first so that the map never holds a null value. Callers pass an id without
    // a queue: an existing pointer would be overwritten and not deleted.
    auto* node = m_queues.findOrInsert(id);
    if (!node) {
        delete queue;
        return nullptr;
    }
    node->value = queue;
    return queue;
}

void CWindowCloser::addView(int32_t id, const CString& view)
{
    CQueue* queue = findQueue(id);
    if (!queue) queue = addQueue(id);
    if (!queue) return;
    // The three lists must grow together, as performClose and markAnswer use one index for them
    // all.
    queue->views.add(view);
    queue->answered.append(0);
    queue->allowed.append(0);
}

CError* CWindowCloser::queueClose(int32_t id)
{
    CQueue* queue = findQueue(id);
    if (!queue) return nullptr;
    // The views may answer at once, and a denial removes the queue: names are copied and the
    // queue looked up again after each question.
    CStringArray views = queue->views;
    for (int i = 0; i < views.count(); ++i) {
        CView* view = nullptr;
        if (CError* e = findObjectChecked(&view, views[i])) return QEL_PASS(e, getFullName());
        CAttrMap params;
        params.setInt("queue-id", id);
        params.setText("window-closer", getFullName());
        if (CError* e = view->runEvent(CString("pre-close-window"), params)) {
            // A view that cannot answer keeps its window open; the reason is the log's.
            CError::report(QEL_PASS(e, getFullName()));
            removeQueue(id);
            return nullptr;
        }
        // The queue is gone after a denial, but also after success: when two views confirm at
        // once, the second confirmation has already closed the window.
        if (!findQueue(id)) return nullptr;
    }
    // Needed for a queue without views, which closes straight away. If answers are still due, this
    // does nothing and the last confirmation closes later.
    if (CError* e = performClose(id)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowCloser::performClose(int32_t id)
{
    CQueue* queue = findQueue(id);
    if (!queue) return nullptr;
    for (int i = 0; i < queue->views.count(); ++i)
        if (!queue->answered[i] || !queue->allowed[i]) return nullptr;
    CObject* window = nullptr;
    if (CError* e = findObjectChecked(&window, queue->window)) return QEL_PASS(e, getFullName());
    // Removed before the event, so an answer that arrives while the window closes finds no queue
    // and cannot close it twice.
    removeQueue(id);
    if (CError* e = window->runEvent(CString("perform-close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CWindowCloser::markAnswer(int32_t id, const CString& view, bool allowed)
{
    CQueue* queue = findQueue(id);
    if (!queue) return false;
    const int i = queue->views.indexOf(view);
    if (i < 0) return false;
    queue->answered[i] = 1;
    queue->allowed[i] = allowed ? 1 : 0;
    return true;
}

CError* CWindowCloser::onConfirmCloseWindow(CAttrMap& params)
{
    const int32_t id = params.getInt("queue-id");
    markAnswer(id, params.getString("window"), true);
    // Tried even when the answer matched no view: performClose reads the marks itself and does
    // nothing for an unknown id.
    if (CError* e = performClose(id)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowCloser::onDenyCloseWindow(CAttrMap& params)
{
    // One denial is final: a queue kept for the others' answers would never close and never
    // go away.
    const int32_t id = params.getInt("queue-id");
    // Only a view on the list can stop the close; a denial under another name leaves the queue as
    // it is.
    if (markAnswer(id, params.getString("window"), false)) removeQueue(id);
    return nullptr;
}

}  // namespace qel
