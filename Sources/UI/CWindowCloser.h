// Closes a window together with the windows opened above it ("ui:window-closer", the child
// "window-closer" of the window shared data) once every affected root view agreed: each is
// asked with "pre-close-window" ("queue-id", "window-closer") and answers, at once or later,
// with "confirm-close-window" or "deny-close-window" ("queue-id", "window": its full name);
// the window gets "perform-close-window" after the last confirmation, and one denial
// abandons the close. UI thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CWindowCloser : public CObject {
public:
    CWindowCloser();
    ~CWindowCloser() override;

    // A new, empty close queue for the window object named `window`; ids start at 1.
    int32_t createQueue(const CString& window);
    // Appends a root view to ask (a queue that does not exist is made empty first).
    void addView(int32_t id, const CString& view);
    // Asks the queue's views, in order, then closes when all agreed already. A view whose
    // "pre-close-window" fails keeps the window open: the failure is logged and the queue
    // dropped.
    virtual CError* queueClose(int32_t id);
    // "perform-close-window" on the queue's window once every view agreed; nothing before.
    CError* performClose(int32_t id);

    virtual CError* onConfirmCloseWindow(CAttrMap& params);
    // Whatever the others answered or will answer: the close is abandoned.
    virtual CError* onDenyCloseWindow(CAttrMap& params);
    static void registerHandlers(CClassInfo* info);

    bool hasQueue(int32_t id) const { return m_queues.find(id) != nullptr; }
    // The window a queue closes and the root views it asks; empty for a queue that does not
    // exist.
    CString getQueueWindow(int32_t id) const;
    CStringArray getQueueViews(int32_t id) const;
    int32_t getQueueCount() const { return m_queues.count(); }

private:
    struct CQueue;
    CQueue* findQueue(int32_t id) const;
    // A new empty queue under `id`; null when out of memory.
    CQueue* addQueue(int32_t id);
    void removeQueue(int32_t id);
    // Marks the first view of that name answered; false when the queue or name is unknown.
    bool markAnswer(int32_t id, const CString& view, bool allowed);

    int32_t m_nextId = 1;
    CMap<int32_t, CQueue*> m_queues;
};

}  // namespace qel
