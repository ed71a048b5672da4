// Subject of the observer pattern: keeps, per 64-bit update key, the listeners attached to it
// and calls them synchronously, with its mutex held, when it announces an update. Any thread
// may construct, destroy, attach to and notify it; see CUpdateListener for the lock order.
#pragma once

#include <pthread.h>

#include "Core/CCheckedObject.h"
#include "Core/CMap.h"
#include "Core/CUpdateInfo.h"

namespace qel {

class CUpdateListener;

class CUpdateNotifier : public CCheckedObject {
public:
    // Enters the live registry at once, unless `live` is false: a derived kind passes false
    // and calls `goLive` at the end of its own constructor, since listeners reach it through
    // virtual calls as soon as it is live.
    explicit CUpdateNotifier(bool live = true);
    ~CUpdateNotifier() override;
    CUpdateNotifier(const CUpdateNotifier&) = delete;
    CUpdateNotifier& operator=(const CUpdateNotifier&) = delete;

    // The key a listener's `listen` argument stands for. Runs with the listener's mutex and
    // this notifier's stripe held. The base takes the argument itself as the key.
    virtual int64_t getUpdateKey(const void* argument);

    // Calls every listener of the update's key (key 0 without a record) in ascending order of
    // listener address, on this thread, with this notifier's mutex held. No allocation.
    // A callback that attaches or detaches listeners of this notifier does not upset the
    // walk (it goes on with the next listener above the one just called, as the set then
    // stands), but it takes a listener's mutex under the notifier's, against the lock order:
    // with other threads attaching at the same time it can deadlock, so a listener that must
    // re-attach from a callback posts that work instead.
    void notifyUpdate(const CUpdateInfo* update);

    // Raw table edits; they leave the listener's own fields alone. `CUpdateListener::listen`
    // is the way to attach: a listener entered here directly must be removed here before it
    // is destroyed.
    void addListener(CUpdateListener* listener, int64_t key);
    void removeListener(CUpdateListener* listener, int64_t key);

    // Listeners registered under a key (tests and diagnostics).
    int listenerCount(int64_t key);
    int keyCount();

protected:
    // Enters the live registry; idempotent.
    void goLive();
    // Leaves the live registry and detaches every listener; later `listen` calls register
    // nothing. Idempotent. The destructor calls it, but every derived kind must call it
    // first in its own destructor: listeners on other threads make virtual calls
    // (`getUpdateKey`) on a live notifier, and its dynamic type changes as soon as the most
    // derived destructor ends.
    void retire();

private:
    using CListenerSet = CMap<CUpdateListener*, int32_t>;
    using CKeyTable = CMap<int64_t, CListenerSet>;

    pthread_mutex_t m_mutex;
    CKeyTable m_listeners;
    uint32_t m_generation = 0;  // bumped by every table edit, so a walk knows its node is stale
};

}  // namespace qel
