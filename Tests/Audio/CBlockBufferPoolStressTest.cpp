// The reserve's hand-over under load: an audio thread holds ever more buffers at once while
// another thread keeps topping the reserve up. No buffer is handed out twice or lost, and the
// pool frees everything it made.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

#include "Audio/CBlockBufferPool.h"

namespace {

using qel::CBlockBufferPool;

TEST(CBlockBufferPoolStress, TopUpBesideTheAudioThreadStress)
{
    CBlockBufferPool* pool = CBlockBufferPool::create();
    ASSERT_TRUE(CBlockBufferPool::reserve(pool, 4096, 8));
    std::atomic<bool> done{false};
    std::atomic<int32_t> handedOver{0};
    std::thread idle([&] {
        while (!done.load(std::memory_order_acquire)) {
            handedOver.fetch_add(CBlockBufferPool::topUp(pool), std::memory_order_relaxed);
            std::this_thread::yield();
        }
    });
    bool unique = true;
    bool complete = true;
    std::vector<double*> held;
    // 4000 rounds, and on until the idle thread has handed something over (a fast machine may
    // end them before it is first scheduled).
    for (int round = 0; round < 4000 || (handedOver.load(std::memory_order_relaxed) == 0 && round < 400000); ++round) {
        // Sub-blocks of every length up to the reserve's, more of them each round.
        const int count = 1 + std::min(round, 3999) / 40;
        for (int i = 0; i < count; ++i) {
            double* b = CBlockBufferPool::acquire(pool, 8 * (1 + (round * 7 + i * 13) % 512));
            complete = complete && b != nullptr;
            if (b) {
                b[0] = double(round);
                held.push_back(b);
            }
        }
        std::sort(held.begin(), held.end());
        unique = unique && std::adjacent_find(held.begin(), held.end()) == held.end();
        for (double* b : held) CBlockBufferPool::release(b);
        held.clear();
    }
    done.store(true, std::memory_order_release);
    idle.join();
    EXPECT_TRUE(complete);
    EXPECT_TRUE(unique) << "a buffer was handed out twice";
    EXPECT_EQ(pool->outstanding, 0);
    EXPECT_GT(handedOver.load(), 0);
    EXPECT_EQ(pool->refused.load(), 0);
    // What is still handed over is filed too: every buffer of the reserve's class is back.
    ASSERT_TRUE(CBlockBufferPool::reserve(pool, 4096, 0));
    EXPECT_EQ(pool->freeCount(7), pool->reserveMade.load()) << "a buffer of the reserve was lost";
    CBlockBufferPool::destroy(pool);
}

}  // namespace
