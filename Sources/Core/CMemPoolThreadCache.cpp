#include "Core/CMemPoolThreadCache.h"

#include <pthread.h>

#include <atomic>
#include <cstdlib>

#include "Core/CMemPool.h"

namespace qel {

// All zero: every magazine empty with limit 0, so every operation takes the slow path.
CMemPoolThreadCache CMemPoolThreadCache::s_standIn;
// No constructor or destructor runs for it, so it is there before any allocation and pins
// nothing at unload.
constinit CMemPoolThreadCache::CThreadSet CMemPoolThreadCache::s_threads[1u << kSetBits];

namespace {

enum class KeyState { none, ready, released };

// Guards the key and the cache lists. Taken when a thread gets its cache, when it exits and
// at unload; never on the allocation paths proper.
std::atomic_flag s_registryLock;
KeyState s_keyState = KeyState::none;
pthread_key_t s_key;

class CRegistryLock {
public:
    CRegistryLock()
    {
        while (s_registryLock.test_and_set(std::memory_order_acquire)) __builtin_ia32_pause();
    }
    ~CRegistryLock() { s_registryLock.clear(std::memory_order_release); }
    CRegistryLock(const CRegistryLock&) = delete;
    CRegistryLock& operator=(const CRegistryLock&) = delete;
};

// Every cache ever created (for releaseAll) and the caches of exited threads.
CMemPoolThreadCache* s_created = nullptr;
CMemPoolThreadCache* s_spare = nullptr;

constexpr size_t kCacheBytes = (sizeof(CMemPoolThreadCache) + 63) & ~size_t(63);

inline int64_t blockSize(unsigned index) { return (int64_t(index) + 1) << 4; }

}  // namespace

// The way `self` holds in its set, else a free one, else kSetWays. With the registry lock held,
// or as a first look without it.
unsigned CMemPoolThreadCache::wayFor(const CThreadSet& set, uintptr_t self)
{
    unsigned free = kSetWays;
    for (unsigned way = 0; way < kSetWays; ++way) {
        const uintptr_t owner = set.threads[way].load(std::memory_order_relaxed);
        if (owner == self) return way;
        if (owner == 0 && free == kSetWays) free = way;
    }
    return free;
}

CMemPoolThreadCache* CMemPoolThreadCache::attach()
{
    const uintptr_t self = threadId();
    CThreadSet& set = s_threads[setOf(self)];
    // A set without room stays so for a while: the lock is not taken on every miss for it.
    if (wayFor(set, self) == kSetWays) return nullptr;
    CMemPoolThreadCache* cache = nullptr;
    unsigned way = kSetWays;
    {
        CRegistryLock lock;
        // Released: no cache, and none remembered, so that a new entry can give one.
        if (s_keyState == KeyState::released) return nullptr;
        // Without the key a cache could not be returned at thread exit: no cache then, and
        // the next miss tries again.
        if (s_keyState == KeyState::none) {
            if (pthread_key_create(&s_key, &threadExit) != 0) return nullptr;
            s_keyState = KeyState::ready;
        }
        // A thread whose cache went back at its exit takes no other in what it runs after.
        if (pthread_getspecific(s_key) == &s_standIn) return nullptr;
        way = wayFor(set, self);
        if (way == kSetWays) return nullptr;
        // Taken: it reads as no cache until the cache is there.
        set.caches[way].store(nullptr, std::memory_order_relaxed);
        set.threads[way].store(self, std::memory_order_relaxed);
        cache = s_spare;
        if (cache) s_spare = cache->m_nextSpare;
    }
    if (!cache) {
        cache = static_cast<CMemPoolThreadCache*>(std::aligned_alloc(64, kCacheBytes));
        CRegistryLock lock;
        if (!cache) {
            set.threads[way].store(0, std::memory_order_relaxed);
            return nullptr;
        }
        cache->m_nextCreated = s_created;
        s_created = cache;
    }
    cache->m_nextSpare = nullptr;
    cache->committed = 0;
    cache->realtime = false;
    cache->wasRealtime = false;
    cache->refused = 0;
    cache->nextStandIn = 0;
    for (CStandIn& s : cache->standIns) s.destroy = nullptr;
    for (CMemPoolMagazine& m : cache->magazines) m = CMemPoolMagazine{nullptr, 0, 0};
    if (pthread_setspecific(s_key, cache) != 0) {
        CRegistryLock lock;
        set.threads[way].store(0, std::memory_order_relaxed);
        cache->m_nextSpare = s_spare;
        s_spare = cache;
        return nullptr;
    }
    set.caches[way].store(cache, std::memory_order_relaxed);
    return cache;
}

void CMemPoolThreadCache::keepSpares(int count)
{
    for (;;) {
        {
            CRegistryLock lock;
            if (s_keyState == KeyState::released) return;
            int spares = 0;
            for (CMemPoolThreadCache* c = s_spare; c && spares < count; c = c->m_nextSpare) ++spares;
            if (spares >= count) return;
        }
        auto* cache = static_cast<CMemPoolThreadCache*>(std::aligned_alloc(64, kCacheBytes));
        if (!cache) return;
        // Unload drops the stand-ins of every cache made, attached or not.
        cache->nextStandIn = 0;
        for (CStandIn& s : cache->standIns) s.destroy = nullptr;
        bool kept = false;
        {
            CRegistryLock lock;
            if (s_keyState != KeyState::released) {
                cache->m_nextCreated = s_created;
                s_created = cache;
                cache->m_nextSpare = s_spare;
                s_spare = cache;
                kept = true;
            }
        }
        if (!kept) {
            std::free(cache);
            return;
        }
    }
}

int CMemPoolThreadCache::spareCount()
{
    CRegistryLock lock;
    int spares = 0;
    for (CMemPoolThreadCache* c = s_spare; c; c = c->m_nextSpare) ++spares;
    return spares;
}

// The key's destructor, on the exiting thread: its cache goes back to the shared lists and
// waits for another thread. Anything this thread frees or allocates later (in other libraries'
// destructors) works on the shared lists: the key's value says it has exited, set again in each
// round of the destructors (each calls this again) so that it lasts to the end.
void CMemPoolThreadCache::threadExit(void* data)
{
    auto* cache = static_cast<CMemPoolThreadCache*>(data);
    if (cache != &s_standIn) {
        cache->dropStandIns();
        cache->flush();
        const uintptr_t self = threadId();
        CThreadSet& set = s_threads[setOf(self)];
        CRegistryLock lock;
        const unsigned way = wayFor(set, self);
        if (way < kSetWays && set.threads[way].load(std::memory_order_relaxed) == self) {
            set.caches[way].store(nullptr, std::memory_order_relaxed);
            set.threads[way].store(0, std::memory_order_relaxed);
        }
        cache->m_nextSpare = s_spare;
        s_spare = cache;
    }
    pthread_setspecific(s_key, &s_standIn);
}

void* CMemPoolThreadCache::refill(unsigned index)
{
    CMemPoolMagazine& m = magazines[index];  // empty: the fast path found nothing
    grow(index, m.limit ? 2 * m.limit : kFirstLimit);
    CMemPoolBucket* bucket = CMemPool::bucket(index);
    if (realtime && !bucket->realtimeUse.load(std::memory_order_relaxed))
        bucket->realtimeUse.store(true, std::memory_order_relaxed);
    return CMemPool::allocSlow(bucket, &m);
}

void* CMemPoolThreadCache::refillKept(unsigned index)
{
    CMemPoolMagazine& m = magazines[index];
    grow(index, m.limit ? 2 * m.limit : kFirstLimit);
    CMemPoolBucket* bucket = CMemPool::bucket(index);
    if (!bucket->realtimeUse.load(std::memory_order_relaxed))
        bucket->realtimeUse.store(true, std::memory_order_relaxed);
    return CMemPool::takeListed(bucket, &m);
}

void CMemPoolThreadCache::release(void* block, unsigned index)
{
    CMemPoolMagazine& m = magazines[index];
    CMemPoolBucket* bucket = CMemPool::bucket(index);
    if (m.limit < bucket->cacheLimit) grow(index, m.limit ? 2 * m.limit : kFirstLimit);
    if (m.count >= m.limit) CMemPool::spill(bucket, &m, m.limit / 2);
    *static_cast<void**>(block) = m.top;
    m.top = block;
    ++m.count;
}

void CMemPoolThreadCache::grow(unsigned index, unsigned want)
{
    CMemPoolMagazine& m = magazines[index];
    const unsigned most = CMemPool::bucket(index)->cacheLimit;
    const unsigned target = want < most ? want : most;
    if (target <= m.limit) return;
    const int64_t extra = int64_t(target - m.limit) * blockSize(index);
    // Over budget: the other classes go back, so that blocks a thread no longer uses do not
    // stay pinned to it while it works on other classes. One class alone always fits.
    if (committed + extra > kByteBudget) reclaim(index);
    committed += extra;
    m.limit = target;
}

void CMemPoolThreadCache::reclaim(unsigned keep)
{
    if (this == &s_standIn) return;
    for (unsigned i = 0; i < kClassCount; ++i) {
        CMemPoolMagazine& m = magazines[i];
        if (i == keep) continue;
        if (m.count) CMemPool::pushBatch(CMemPool::bucket(i), m.top, m.count);
        m = CMemPoolMagazine{nullptr, 0, 0};
    }
    committed = keep < kClassCount ? int64_t(magazines[keep].limit) * blockSize(keep) : 0;
}

void* CMemPoolThreadCache::takeStandIn(void (*destroy)(void*))
{
    CStandIn& s = standIns[nextStandIn++ % kStandIns];
    if (s.destroy) s.destroy(s.bytes);
    s.destroy = destroy;
    return s.bytes;
}

void CMemPoolThreadCache::dropStandIns()
{
    for (CStandIn& s : standIns) {
        if (s.destroy) s.destroy(s.bytes);
        s.destroy = nullptr;
    }
}

void CMemPoolThreadCache::releaseAll()
{
    // Stand-ins may hold blocks: they go back first, while every cache and chunk is still
    // there (at unload no thread makes a cache, and freeing may take the registry lock).
    for (CMemPoolThreadCache* cache = s_created; cache; cache = cache->m_nextCreated) cache->dropStandIns();
    s_standIn.dropStandIns();
    {
        CRegistryLock lock;
        if (s_keyState == KeyState::ready) pthread_key_delete(s_key);
        s_keyState = KeyState::released;
        // A thread that lives on must not read a freed cache at its next call.
        for (CThreadSet& set : s_threads)
            for (unsigned way = 0; way < kSetWays; ++way) {
                set.caches[way].store(nullptr, std::memory_order_relaxed);
                set.threads[way].store(0, std::memory_order_relaxed);
            }
        for (CMemPoolThreadCache* cache = s_created; cache;) {
            CMemPoolThreadCache* older = cache->m_nextCreated;
            std::free(cache);
            cache = older;
        }
        s_created = nullptr;
        s_spare = nullptr;
    }
}

void CMemPoolThreadCache::reopen()
{
    CRegistryLock lock;
    if (s_keyState == KeyState::released) s_keyState = KeyState::none;
}

}  // namespace qel
