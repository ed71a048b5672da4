// Observer half of the update pattern, usually a member of the object that follows a notifier.
// Any thread may attach, detach or destroy it. Locks, always in this order: the listener's
// mutex, the notifier's stripe of the live registry, the notifier's mutex.
#pragma once

#include <atomic>
#include <pthread.h>

#include "Core/CCheckedObject.h"
#include "Core/CUpdateInfo.h"

namespace qel {

class CUpdateNotifier;

class CUpdateListener : public CCheckedObject {
public:
    CUpdateListener();
    // Detaches from a still-live notifier. This runs after the derived parts are gone, so a
    // concrete listener whose notifier may notify from another thread detaches itself
    // (`listen(nullptr)`) in its own destructor or its owner's `uninit`: that call waits for
    // a notification in progress and guarantees no further `onUpdate`.
    ~CUpdateListener() override;
    CUpdateListener(const CUpdateListener&) = delete;
    CUpdateListener& operator=(const CUpdateListener&) = delete;

    // Leaves the current notifier and attaches to `notifier` (null: detached) under the key
    // the notifier makes of `argument`. A notifier that is not live is recorded but delivers
    // nothing, and the key keeps its previous value.
    void listen(CUpdateNotifier* notifier, const void* argument = nullptr);

    // Called with the notifier's mutex held, on the notifying thread.
    virtual void onUpdate(const CUpdateInfo* update) = 0;

    CUpdateNotifier* notifier() const { return m_notifier.load(std::memory_order_acquire); }
    int64_t key() const;

private:
    friend class CUpdateNotifier;

    // The notifier's retirement step, run with its stripe and mutex held. It must not take
    // this listener's mutex (that would invert the lock order), so `m_notifier` is atomic
    // and only cleared when it still names the retiring notifier.
    void clearNotifier(CUpdateNotifier* retiring);
    // Leaves the current notifier's set, if it is live; the listener's mutex is held.
    void leaveNotifier();

    mutable pthread_mutex_t m_mutex;
    std::atomic<CUpdateNotifier*> m_notifier{nullptr};
    int64_t m_key = 0;
};

}  // namespace qel
