// Concurrency of the memory pool: blocks handed out twice, lost, or corrupted through the
// thread caches and the lock-free lists show up as overwritten patterns or as free lists
// that do not add up once every thread has given its magazines back.
#include "Core/CMemPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

using qel::CMemPool;
using qel::CMemPoolBucket;

namespace {

constexpr int kThreads = 8;
constexpr auto kRunTime = std::chrono::milliseconds(1500);
// Work each thread does however slow the machine is (sanitizers, load): a run is the longer of
// kRunTime and this many steps, so a starved thread still races the others.
constexpr uint64_t kMinSteps = 1000;

struct Rng {
    uint64_t s;
    uint64_t next()
    {
        s ^= s << 13;
        s ^= s >> 7;
        s ^= s << 17;
        return s;
    }
    uint64_t below(uint64_t n) { return next() % n; }
};

// Every block carries its owner's stamp in each 8-byte word (mixed with the word index),
// over its whole capacity.
struct Held {
    void* block;
    uint64_t size;
    uint64_t stamp;
};

uint64_t word(uint64_t stamp, uint64_t k) { return stamp ^ (k * 0x9E3779B97F4A7C15ull); }

void stampBlock(const Held& h)
{
    auto* w = static_cast<uint64_t*>(h.block);
    const uint64_t words = CMemPool::capacityOf(h.block) / 8;
    for (uint64_t k = 0; k < words; ++k) w[k] = word(h.stamp, k);
}

bool stampIntact(const Held& h, uint64_t bytes)
{
    const auto* w = static_cast<const uint64_t*>(h.block);
    for (uint64_t k = 0; k < bytes / 8; ++k)
        if (w[k] != word(h.stamp, k)) return false;
    return true;
}

unsigned expectedTag(uint64_t n)
{
    if (n > CMemPool::kMaxPooledSize) return 255;
    return n == 0 ? 0 : unsigned((n + 15) / 16 - 1);
}

struct Mailbox {
    std::mutex mutex;
    std::vector<Held> items;
};

// Mostly small strings and nodes, some of every class, now and then a large block.
uint64_t pickSize(Rng& rng)
{
    const uint64_t r = rng.below(100);
    if (r < 60) return rng.below(257);
    if (r < 97) return rng.below(CMemPool::kMaxPooledSize + 1);
    return CMemPool::kMaxPooledSize + 1 + rng.below(20000);
}

// Sum of the chunk sizes a class has carved, from the growth rule and its chunk count.
uint64_t carvedBlocks(const CMemPoolBucket& b)
{
    uint64_t total = 0, count = 4;
    for (void* chunk = b.chunks; chunk;) {
        total += count;
        if (count < b.chunkLimit) count += count * 10 / 16;
        std::memcpy(&chunk, chunk, sizeof(chunk));
    }
    return total;
}

// With every user of the class gone (threads exited, this one flushed), each block carved
// for it must sit on its list exactly once, in a batch whose count is right.
void expectAllBlocksListed(unsigned cls)
{
    SCOPED_TRACE(cls);
    CMemPool::flushThreadCache();
    const CMemPoolBucket& b = *CMemPool::bucket(cls);
    std::set<void*> seen;
    for (void* top = b.freeList.top(); top; top = qel::CLockFreeStack::next(top)) {
        unsigned inBatch = 0;
        for (void* p = top; p; p = CMemPool::nextInChain(p), ++inBatch) {
            ASSERT_TRUE(seen.insert(p).second) << "block listed twice";
            ASSERT_EQ(CMemPool::tagOf(p), cls);
        }
        ASSERT_EQ(inBatch, CMemPool::batchCount(top));
        ASSERT_LE(inBatch, b.cacheLimit);
    }
    EXPECT_EQ(seen.size(), carvedBlocks(b));
    EXPECT_GT(seen.size(), 4u);
}

}  // namespace

// Threads allocate across all classes, hand blocks to each other, realloc and free them,
// checking the owner's pattern at every step.
TEST(CMemPoolStress, HandOffAcrossThreads)
{
    Mailbox mail[kThreads];
    std::atomic<uint64_t> failures{0};
    std::atomic<int> ready{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;

    auto worker = [&](int id) {
        Rng rng{0x2545F4914F6CDD1Dull * uint64_t(id + 1)};
        std::vector<Held> held;
        uint64_t seq = 0, ops = 0, bad = 0;
        auto take = [&](uint64_t n) {
            Held h{CMemPool::alloc(n), n, (uint64_t(id) << 56) | ++seq};
            if (!h.block || CMemPool::tagOf(h.block) != expectedTag(n) ||
                CMemPool::capacityOf(h.block) < n) {
                ++bad;
                return;
            }
            stampBlock(h);
            held.push_back(h);
        };
        auto release = [&](const Held& h) {
            if (!stampIntact(h, CMemPool::capacityOf(h.block))) ++bad;
            CMemPool::free(h.block);
        };

        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        while ((ops & 255) != 0 || ops < kMinSteps || std::chrono::steady_clock::now() < deadline) {
            ++ops;
            const uint64_t action = rng.below(100);
            if (held.empty() || (action < 45 && held.size() < 200)) {
                take(pickSize(rng));
            } else if (action < 75) {
                const size_t at = rng.below(held.size());
                release(held[at]);
                held[at] = held.back();
                held.pop_back();
            } else if (action < 85) {
                // Give one away; the receiver checks the stamp before touching it.
                const size_t at = rng.below(held.size());
                Mailbox& to = mail[rng.below(kThreads)];
                {
                    std::lock_guard<std::mutex> lock(to.mutex);
                    to.items.push_back(held[at]);
                }
                held[at] = held.back();
                held.pop_back();
            } else if (action < 95) {
                std::vector<Held> got;
                {
                    std::lock_guard<std::mutex> lock(mail[id].mutex);
                    got.swap(mail[id].items);
                }
                for (const Held& h : got) {
                    if (!stampIntact(h, CMemPool::capacityOf(h.block))) ++bad;
                    held.push_back(h);
                }
            } else {
                const size_t at = rng.below(held.size());
                Held& h = held[at];
                const uint64_t kept = CMemPool::capacityOf(h.block);
                const uint64_t n = pickSize(rng);
                void* moved = CMemPool::realloc(h.block, n);
                Held grown{moved, n, h.stamp};
                if (!moved || !stampIntact(grown, kept < n ? kept : n) ||
                    CMemPool::tagOf(moved) != expectedTag(n)) {
                    ++bad;
                    if (!moved) continue;
                }
                h = grown;
                h.stamp = (uint64_t(id) << 56) | ++seq;
                stampBlock(h);
            }
        }
        for (const Held& h : held) release(h);
        failures += bad;
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(worker, id);
    for (std::thread& t : threads) t.join();
    for (Mailbox& box : mail)
        for (const Held& h : box.items) {
            if (!stampIntact(h, CMemPool::capacityOf(h.block))) failures++;
            CMemPool::free(h.block);
        }

    EXPECT_EQ(failures.load(), 0u);
}

// All threads fight over a few classes at once, and the threads come and go: chunk creation
// under the try-lock, refills and spills racing on the list heads (which would corrupt a list
// without the generation word), and caches handed back at thread exit and reused by the next
// thread. Afterwards every carved block must be back on its list exactly once.
TEST(CMemPoolStress, ContendedClassesLoseNothing)
{
    const unsigned classes[] = {200, 201, 202};
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> lives{0};
    std::atomic<int> ready{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;

    // One short life: a few rounds of bursts, then the thread exits with a full magazine.
    auto life = [&](int id, uint64_t generation) {
        Rng rng{0x9E3779B97F4A7C15ull ^ (uint64_t(id + 1) * 0xBF58476D1CE4E5B9ull + generation)};
        std::vector<Held> held;
        uint64_t seq = 0, bad = 0;
        for (uint64_t round = 0; round < 48; ++round) {
            // Bursts deep enough to drain magazines and lists and force new chunks, then
            // short alloc/free flips that keep the list heads churning.
            const uint64_t burst = 1 + rng.below(generation < 2 ? 40 : 12);
            for (uint64_t k = 0; k < burst; ++k) {
                const uint64_t n = (uint64_t(classes[rng.below(3)]) + 1) * 16;
                Held h{CMemPool::alloc(n), n, (uint64_t(id) << 56) | (generation << 32) | ++seq};
                if (!h.block) {
                    ++bad;
                    continue;
                }
                // Only the first words: the links live there, the rest is never read.
                static_cast<uint64_t*>(h.block)[0] = word(h.stamp, 0);
                static_cast<uint64_t*>(h.block)[1] = word(h.stamp, 1);
                held.push_back(h);
            }
            while (!held.empty()) {
                const size_t at = rng.below(held.size());
                if (!stampIntact(held[at], 16)) ++bad;
                CMemPool::free(held[at].block);
                held[at] = held.back();
                held.pop_back();
            }
        }
        failures += bad;
        ++lives;
    };

    auto slot = [&](int id) {
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        for (uint64_t generation = 0; generation < 4 || std::chrono::steady_clock::now() < deadline;
             ++generation)
            std::thread(life, id, generation).join();
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(slot, id);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GE(lives.load(), uint64_t(kThreads) * 4);

    if (QEL_POOL_PASSTHROUGH) GTEST_SKIP() << "pass-through build: no lists to account for";
    for (unsigned cls : classes) expectAllBlocksListed(cls);
}

// The audio-to-interface pattern: each producer allocates records and hands them through a
// single-producer ring to its consumer, which checks and frees them. Blocks thus always die
// on another thread than their own: they pile up in the consumer's magazines, spill to the
// lists and come back to the producer through its refills.
TEST(CMemPoolStress, ProducerConsumerAcrossThreads)
{
    constexpr int kPairs = kThreads / 2;
    constexpr size_t kRing = 256;
    const unsigned classes[] = {230, 231, 232, 3};
    struct Ring {
        Held slots[kRing];
        std::atomic<size_t> head{0};  // written by the consumer
        std::atomic<size_t> tail{0};  // written by the producer
        std::atomic<bool> done{false};  // the producer has published its last record
    };
    std::vector<Ring> rings(kPairs);
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> passed{0};

    auto producer = [&](int id) {
        Ring& ring = rings[id];
        Rng rng{0xD1B54A32D192ED03ull * uint64_t(id + 1)};
        uint64_t seq = 0, bad = 0;
        while (!stop.load(std::memory_order_relaxed) || seq < kMinSteps) {
            const size_t tail = ring.tail.load(std::memory_order_relaxed);
            if (tail - ring.head.load(std::memory_order_acquire) == kRing) {
                std::this_thread::yield();
                continue;
            }
            const uint64_t n = (uint64_t(classes[rng.below(4)]) + 1) * 16 - rng.below(16);
            Held h{CMemPool::alloc(n), n, (uint64_t(id) << 56) | ++seq};
            if (!h.block || CMemPool::tagOf(h.block) != expectedTag(n)) {
                ++bad;
                continue;
            }
            stampBlock(h);
            ring.slots[tail % kRing] = h;
            ring.tail.store(tail + 1, std::memory_order_release);
        }
        ring.done.store(true, std::memory_order_release);
        failures += bad;
    };
    auto consumer = [&](int id) {
        Ring& ring = rings[id];
        uint64_t bad = 0, count = 0;
        for (;;) {
            const size_t head = ring.head.load(std::memory_order_relaxed);
            if (head == ring.tail.load(std::memory_order_acquire)) {
                if (ring.done.load(std::memory_order_acquire) &&
                    head == ring.tail.load(std::memory_order_acquire))
                    break;
                std::this_thread::yield();
                continue;
            }
            const Held h = ring.slots[head % kRing];
            if (!stampIntact(h, CMemPool::capacityOf(h.block))) ++bad;
            CMemPool::free(h.block);
            ++count;
            ring.head.store(head + 1, std::memory_order_release);
        }
        failures += bad;
        passed += count;
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kPairs; ++id) {
        threads.emplace_back(producer, id);
        threads.emplace_back(consumer, id);
    }
    std::this_thread::sleep_for(kRunTime);
    stop = true;
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0u);
    EXPECT_GE(passed.load(), uint64_t(kPairs) * kMinSteps) << "every record made reaches its consumer";

    if (QEL_POOL_PASSTHROUGH) GTEST_SKIP() << "pass-through build: no lists to account for";
    for (unsigned cls : classes)
        if (cls != 3) expectAllBlocksListed(cls);  // class 3 is shared with the rest of the suite
}

// Two threads take the large blocks real-time threads handed over at the same time (two
// instances' idle work need not share a thread) while more arrive. Those blocks go back to
// the system as they are taken; these are big enough that each is its own mapping, so a
// taker that followed a block another one had already unmapped would crash here.
TEST(CMemPoolStress, LargeBlocksHandedOverAreTakenByConcurrentKeepers)
{
    constexpr uint64_t kMapped = uint64_t(33) << 20;  // above the system allocator's mapping threshold
    std::atomic<bool> stop{false};
    std::atomic<uint64_t> handed{0};
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    // Instrumented, mapping and releasing 33 MiB costs far more: fewer hand-overs still meet the
    // keepers, and the sanitizer sees any read of a freed block.
    constexpr uint64_t kMinHanded = 4;
#else
    constexpr uint64_t kMinHanded = 100;
#endif
    auto audio = [&] {
        CMemPool::markRealtimeThread();
        while (!stop.load(std::memory_order_relaxed) || handed.load() < kMinHanded) {
            if (CMemPool::deferredLargeCount() >= CMemPool::kMaxDeferredLarge) {
                std::this_thread::yield();
                continue;
            }
            void* block = CMemPool::alloc(kMapped);
            ASSERT_NE(block, nullptr);
            CMemPool::free(block);
            ++handed;
        }
    };
    auto keeper = [&] {
        while (!stop.load(std::memory_order_relaxed) || handed.load() < kMinHanded) CMemPool::keepReserves();
    };
    std::vector<std::thread> threads;
    for (int i = 0; i < 2; ++i) threads.emplace_back(audio);
    for (int i = 0; i < 2; ++i) threads.emplace_back(keeper);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop = true;
    for (std::thread& t : threads) t.join();
    CMemPool::keepReserves();
    EXPECT_EQ(CMemPool::deferredLargeCount(), 0);
}
