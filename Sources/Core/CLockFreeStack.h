// Lock-free LIFO of free memory blocks with a generation word that defeats ABA. A node is
// linked through its second 8 bytes, so its first 8 stay free for the owner's own chain (the
// pool hangs a whole batch of blocks below each node). Any thread may push, pop and take
// concurrently; with `pop`, nodes must stay mapped for the life of the stack (the pool never
// unmaps them), while nodes that go back to the system are taken with `takeAll`.
#pragma once

#include "Core/QelDefs.h"

// The 16-byte compare-and-swap must be the inline cmpxchg16b instruction: the out-of-line
// fallback (libatomic) guards 16-byte atomics with a lock, which is not lock-free.
#if !defined(__GCC_HAVE_SYNC_COMPARE_AND_SWAP_16)
#error "qel needs an inline 16-byte compare-and-swap: build with -mcx16"
#endif

#if defined(__SANITIZE_THREAD__)
extern "C" void AnnotateIgnoreReadsBegin(const char* file, int line);
extern "C" void AnnotateIgnoreReadsEnd(const char* file, int line);
#endif

namespace qel {

class alignas(16) CLockFreeStack {
public:
    constexpr CLockFreeStack() = default;
    CLockFreeStack(const CLockFreeStack&) = delete;
    CLockFreeStack& operator=(const CLockFreeStack&) = delete;

    void push(void* node) { pushChain(node, node); }

    // Pushes nodes already linked top -> ... -> bottom with one swap; top is popped first.
    void pushChain(void* top, void* bottom)
    {
        Pair seen{__atomic_load_n(&m_head, __ATOMIC_RELAXED),
                  __atomic_load_n(&m_generation, __ATOMIC_RELAXED)};
        for (;;) {
            setNext(bottom, seen.head);
            if (swap(seen, Pair{top, seen.generation + 1})) return;
        }
    }

    void* pop()
    {
        // The two halves may be read torn; the swap compares both and rejects that.
        Pair seen;
        seen.generation = __atomic_load_n(&m_generation, __ATOMIC_ACQUIRE);
        seen.head = __atomic_load_n(&m_head, __ATOMIC_ACQUIRE);
        for (;;) {
            if (!seen.head) return nullptr;
            if (swap(seen, Pair{staleNext(seen.head), seen.generation + 1})) return seen.head;
        }
    }

    // Takes every node at once and returns the old top (null when empty); the caller then
    // owns the chain and walks it with `next`. Unlike `pop` it reads no node, so it also
    // suits nodes that are unmapped once taken.
    void* takeAll()
    {
        Pair seen{__atomic_load_n(&m_head, __ATOMIC_ACQUIRE), __atomic_load_n(&m_generation, __ATOMIC_ACQUIRE)};
        for (;;) {
            if (!seen.head) return nullptr;
            if (swap(seen, Pair{nullptr, seen.generation + 1})) return seen.head;
        }
    }

    // The link word of a node the caller owns (or, single-threaded, any node).
    static void* next(const void* node) { return static_cast<void* const*>(node)[1]; }
    static void setNext(void* node, void* below)
    {
        __atomic_store_n(static_cast<void**>(node) + 1, below, __ATOMIC_RELAXED);
    }

    // Unsynchronised view for single-threaded set-up, tear-down and tests.
    void* top() const { return m_head; }
    uint64_t generation() const { return m_generation; }
    void reset()
    {
        m_head = nullptr;
        m_generation = 0;
    }

private:
    __extension__ typedef unsigned __int128 Word __attribute__((may_alias, aligned(16)));

    struct Pair {
        void* head;
        uint64_t generation;
    };

    static Word pack(const Pair& p)
    {
        return (Word)(uintptr_t)p.head | ((Word)p.generation << 64);
    }

    // On failure `expected` is refreshed with the current pair.
    bool swap(Pair& expected, const Pair& desired)
    {
        const Word want = pack(expected);
        const Word found =
            __sync_val_compare_and_swap(reinterpret_cast<Word*>(&m_head), want, pack(desired));
        if (found == want) return true;
        expected.head = (void*)(uintptr_t)found;
        expected.generation = (uint64_t)(found >> 64);
        return false;
    }

    // The node may already have been popped and reused by another thread, so this can read
    // any bytes; the generation makes the following swap fail in that case. The memory stays
    // mapped, so the read itself is harmless. ThreadSanitizer would still pair it with the
    // new owner's plain writes (and often cannot restore this side's stack to match a
    // suppression), so its build is told to ignore exactly this load.
    static void* staleNext(const void* node)
    {
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreReadsBegin(__FILE__, __LINE__);
#endif
        void* below = __atomic_load_n(static_cast<void* const*>(node) + 1, __ATOMIC_RELAXED);
#if defined(__SANITIZE_THREAD__)
        AnnotateIgnoreReadsEnd(__FILE__, __LINE__);
#endif
        return below;
    }

    // Little-endian: the head is the low half of the 16-byte word, the generation the high.
    void* m_head = nullptr;
    uint64_t m_generation = 0;
};

static_assert(sizeof(CLockFreeStack) == 16 && alignof(CLockFreeStack) == 16,
              "cmpxchg16b needs a 16-byte aligned pair");

}  // namespace qel
