/*
 * Keeps the set of live notifier addresses, split over stripes so that threads busy with notifiers
 * of different stripes do not wait for one another. A CStripeLock picks its stripe from the
 * address at construction, and its isLive, enter and leave work on that one stripe's set under the
 * mutex it holds. init and release build and end the sets and mutexes by hand, with s_ready
 * recording whether they exist.
 */
#include "Core/CUpdateNotifierRegistry.h"

#include <new>

#include "Core/CMutex.h"

namespace qel {

namespace {

using CNotifierSet = CMap<CUpdateNotifier*, int32_t>;

struct CStripe {
    pthread_mutex_t mutex;
    // In a union so that no exit-time destructor frees the set while static notifiers may
    // still leave it; the unload clean-up (`release`) frees it.
    union {
        CNotifierSet set;
    };

    constexpr CStripe() : mutex(QEL_RECURSIVE_MUTEX_INIT), set() {}
    ~CStripe() {}
};

constinit CStripe s_stripes[CUpdateNotifierRegistry::kStripeCount];
constinit bool s_ready = true;

}  // namespace

unsigned CUpdateNotifierRegistry::stripeOf(const void* address)
{
    using u128 = unsigned __int128;
    // The mix folds the high halves of both products back in, so the bits kept at the end depend
    // on more than the low address bits. Those alone would spread badly: addresses aligned to 16
    // and masked with 63 could reach only stripes 0, 16, 32 and 48.
    const uint64_t x = uint64_t(reinterpret_cast<uintptr_t>(address)) ^ 0x01D2EE0AE40A48DCull;
    const u128 p1 = u128(x) * 0x4EF2E8526FEA8BC8ull;
    const uint64_t h1 = uint64_t(p1 >> 64), l1 = uint64_t(p1);
    const uint64_t c = h1 + 0x4EF2E8526FEA8BC9ull;
    const u128 p2 = u128(l1 ^ c) * c;
    const uint64_t h2 = uint64_t(p2 >> 64), l2 = uint64_t(p2);
    // The mask is kStripeCount - 1, so the two must change together and the count must stay a
    // power of two.
    return unsigned((l2 ^ (c + h2)) & 63);
}

CUpdateNotifierRegistry::CStripeLock::CStripeLock(const CUpdateNotifier* notifier)
    : m_stripe(stripeOf(notifier))
{
    pthread_mutex_lock(&s_stripes[m_stripe].mutex);
}

CUpdateNotifierRegistry::CStripeLock::~CStripeLock()
{
    pthread_mutex_unlock(&s_stripes[m_stripe].mutex);
}

// The set searched is that of the address the lock was built with; asking about another notifier
// may search the wrong stripe, and the same holds for enter and leave.
bool CUpdateNotifierRegistry::CStripeLock::isLive(const CUpdateNotifier* notifier) const
{
    return s_stripes[m_stripe].set.find(const_cast<CUpdateNotifier*>(notifier)) != nullptr;
}

void CUpdateNotifierRegistry::CStripeLock::enter(CUpdateNotifier* notifier)
{
    // Out of memory the notifier is not counted live: updates to it are dropped.
    if (auto* node = s_stripes[m_stripe].set.findOrInsert(notifier)) node->value = 0;
}

bool CUpdateNotifierRegistry::CStripeLock::leave(CUpdateNotifier* notifier)
{
    return s_stripes[m_stripe].set.erase(notifier);
}

void CUpdateNotifierRegistry::init()
{
    if (s_ready) return;
    for (CStripe& stripe : s_stripes) {
        initRecursiveMutex(&stripe.mutex);
        new (&stripe.set) CNotifierSet();
    }
    s_ready = true;
}

void CUpdateNotifierRegistry::release()
{
    if (!s_ready) return;
    s_ready = false;
    for (unsigned i = kStripeCount; i-- > 0;) {
        s_stripes[i].set.~CNotifierSet();
        pthread_mutex_destroy(&s_stripes[i].mutex);
    }
}

int CUpdateNotifierRegistry::liveCount()
{
    int count = 0;
    for (CStripe& stripe : s_stripes) {
        // One stripe is locked at a time, so while other threads enter or leave, the sum need not
        // match any single moment.
        pthread_mutex_lock(&stripe.mutex);
        count += stripe.set.count();
        pthread_mutex_unlock(&stripe.mutex);
    }
    return count;
}

}  // namespace qel
