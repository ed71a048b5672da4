// Concurrency of the memory pool: blocks handed out twice, lost, or corrupted through the
// lock-free lists show up as overwritten patterns or as a free list that does not add up.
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

}  // namespace

// Threads allocate across all classes, hand blocks to each other, realloc and free them,
// checking the owner's pattern at every step.
TEST(CMemPoolStress, HandOffAcrossThreads)
{
    Mailbox mail[kThreads];
    std::atomic<uint64_t> failures{0};
    std::atomic<uint64_t> operations{0};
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
        while ((ops & 255) != 0 || std::chrono::steady_clock::now() < deadline) {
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
        operations += ops;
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
    EXPECT_GT(operations.load(), uint64_t(kThreads) * 1000);
}

// All threads fight over a few classes at once: chunk creation under the try-lock, and
// pop/push interleavings that would corrupt a list without the generation word. Afterwards
// every carved block must be back on its list exactly once.
TEST(CMemPoolStress, ContendedClassesLoseNothing)
{
    const unsigned classes[] = {200, 201, 202};
    std::atomic<uint64_t> failures{0};
    std::atomic<int> ready{0};
    const auto deadline = std::chrono::steady_clock::now() + kRunTime;

    auto worker = [&](int id) {
        Rng rng{0x9E3779B97F4A7C15ull ^ uint64_t(id + 1) * 0xBF58476D1CE4E5B9ull};
        std::vector<Held> held;
        uint64_t seq = 0, bad = 0, rounds = 0;
        ready.fetch_add(1);
        while (ready.load() < kThreads) std::this_thread::yield();
        while ((rounds & 15) != 0 || std::chrono::steady_clock::now() < deadline) {
            ++rounds;
            // Bursts deep enough to drain the lists and force new chunks, then short
            // alloc/free flips that keep the list heads churning.
            const uint64_t burst = 1 + rng.below(rounds < 64 ? 40 : 6);
            for (uint64_t k = 0; k < burst; ++k) {
                const uint64_t n = (uint64_t(classes[rng.below(3)]) + 1) * 16;
                Held h{CMemPool::alloc(n), n, (uint64_t(id) << 56) | ++seq};
                if (!h.block) {
                    ++bad;
                    continue;
                }
                // Only the first words: the list link lives there, the rest is never read.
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
    };

    std::vector<std::thread> threads;
    for (int id = 0; id < kThreads; ++id) threads.emplace_back(worker, id);
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(failures.load(), 0u);

    for (unsigned cls : classes) {
        SCOPED_TRACE(cls);
        const CMemPoolBucket& b = *CMemPool::bucket(cls);
        std::set<void*> seen;
        for (void* p = b.freeList.top(); p; std::memcpy(&p, p, sizeof(p))) {
            ASSERT_TRUE(seen.insert(p).second) << "block listed twice";
            ASSERT_EQ(CMemPool::tagOf(p), cls);
        }
        EXPECT_EQ(seen.size(), carvedBlocks(b));
        EXPECT_GT(seen.size(), 4u);
    }
}
