// Posts from many threads while the loop runs: each runs exactly once, on the loop's
// thread, and each poster's posts run in the order it made them.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"

using namespace qel;

namespace {

constexpr int kPosters = 6;
constexpr int kPostsEach = 3000;

struct CReceiver {
    pthread_t loopThread;
    // Touched only on the loop's thread.
    int next[kPosters] = {};
    int outOfOrder = 0;
    int offThread = 0;
    int received = 0;
    static void run(void* user, uint64_t arg)
    {
        auto* r = static_cast<CReceiver*>(user);
        if (!pthread_equal(pthread_self(), r->loopThread)) ++r->offThread;
        const int poster = int(arg >> 32), seq = int(uint32_t(arg));
        if (seq != r->next[poster]) ++r->outOfOrder;
        r->next[poster] = seq + 1;
        ++r->received;
    }
};

}  // namespace

TEST(CMainLoopServiceStress, PostsFromManyThreadsRunOnceInOrder)
{
    CMainLoopService service;
    CRunLoop loop;
    CReceiver receiver{pthread_self()};
    std::atomic<int> ready{0};
    // Half the posters start before the loop is attached.
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p) {
        posters.emplace_back([&, p] {
            ++ready;
            for (int i = 0; i < kPostsEach; ++i) {
                service.post(&CReceiver::run, &receiver, (uint64_t(p) << 32) | uint32_t(i));
                if (i % 500 == 0) std::this_thread::yield();
            }
        });
        if (p == kPosters / 2) {
            while (ready.load() <= kPosters / 2) std::this_thread::yield();
            ASSERT_TRUE(service.attach(&loop));
        }
    }
    const bool all = loop.runUntil([](void* u) { return static_cast<CReceiver*>(u)->received >= kPosters * kPostsEach; },
                                   &receiver, 60.0);
    for (auto& t : posters) t.join();
    EXPECT_TRUE(all);
    loop.runFor(0.02);
    EXPECT_EQ(receiver.received, kPosters * kPostsEach) << "none twice";
    EXPECT_EQ(receiver.outOfOrder, 0);
    EXPECT_EQ(receiver.offThread, 0);
    for (int p = 0; p < kPosters; ++p) EXPECT_EQ(receiver.next[p], kPostsEach);
    service.detach(&loop);
}
