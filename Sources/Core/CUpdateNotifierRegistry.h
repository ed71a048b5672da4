// Process-wide registry of live update notifiers: 64 stripes, each a recursive mutex and a set
// of notifier addresses. A listener tests and uses its notifier only while holding that
// notifier's stripe, so a notifier that has left the registry is never touched. Any thread.
#pragma once

#include <pthread.h>

#include "Core/CMap.h"
#include "Core/QelDefs.h"

namespace qel {

class CUpdateNotifier;

class CUpdateNotifierRegistry {
public:
    static constexpr unsigned kStripeCount = 64;

    // The stripe of an address: a fixed 128-bit multiply-xor mix, masked to 6 bits.
    static unsigned stripeOf(const void* address);

    // Holds a notifier's stripe for the life of the scope.
    class CStripeLock {
    public:
        explicit CStripeLock(const CUpdateNotifier* notifier);
        ~CStripeLock();
        CStripeLock(const CStripeLock&) = delete;
        CStripeLock& operator=(const CStripeLock&) = delete;

        // Only with the stripe held, so the answer stays true until the lock is dropped.
        bool isLive(const CUpdateNotifier* notifier) const;
        void enter(CUpdateNotifier* notifier);
        bool leave(CUpdateNotifier* notifier);

    private:
        unsigned m_stripe;
    };

    // Start-up and unload steps of the module. The stripes are constant-initialised, so
    // notifiers built by static constructors already find them; `init` rebuilds them only
    // after `release`. `release` frees the sets and destroys the mutexes, last first; no
    // notifier may be live or be built afterwards until `init` runs again.
    static void init();
    static void release();

    // Notifiers currently live, summed over the stripes (diagnostics and tests).
    static int liveCount();
};

}  // namespace qel
