// The UI lock decides which thread is the UI thread: the one holding it (however deep), else,
// while none does, the thread that built the object asking; any other thread waits for it.
// Calls out of the UI wait until the holder lets go of it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "Core/CMemPool.h"
#include "Core/CUILock.h"

using namespace qel;

TEST(CUILock, TheHolderIsTheUIThreadAndOthersWaitForIt)
{
    const pthread_t home = pthread_self();
    EXPECT_FALSE(CUILock::isHeld());
    EXPECT_TRUE(CUILock::isUIThread(home)) << "no holder: the thread that built the object";

    // Another thread takes it, twice over: while it holds it, it is the UI thread and this one
    // (the home thread) is not; this one waits for it.
    std::atomic<int> stage{0};
    std::atomic<bool> otherWasUI{false}, homeWasUIMeanwhile{true};
    std::thread other([&] {
        CUILock::CScope outer;
        {
            CUILock::CScope inner;
            otherWasUI = CUILock::isHeld() && CUILock::isUIThread(home);
        }
        stage = 1;
        while (stage.load() != 2) std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        stage = 3;  // still held: the inner scope gave back only its own level
    });
    while (stage.load() != 1) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    homeWasUIMeanwhile = CUILock::isUIThread(home);
    EXPECT_FALSE(CUILock::isHeld());
    stage = 2;
    {
        CUILock::CScope mine;
        EXPECT_EQ(stage.load(), 3) << "taken only once the other thread let go of every level";
        EXPECT_TRUE(CUILock::isHeld());
        EXPECT_TRUE(CUILock::isUIThread(pthread_t{})) << "the holder, whatever thread built the object";
    }
    other.join();
    EXPECT_TRUE(otherWasUI.load());
    EXPECT_FALSE(homeWasUIMeanwhile.load());
    EXPECT_FALSE(CUILock::isHeld());
    EXPECT_TRUE(CUILock::isUIThread(home));
}

namespace {

// One call out of the UI: where it ran and in which turn.
struct CAskedCall {
    std::vector<int>* ran;
    int index;
    pthread_t thread{};
    static void run(void* self)
    {
        auto* call = static_cast<CAskedCall*>(self);
        call->thread = pthread_self();
        call->ran->push_back(call->index);
    }
};

}  // namespace

// Calls out of the UI wait for the holder to let go of every level, however many there are
// (one per editor of a host's dozens), then each runs once, in the order asked, on the thread
// that asked; a call one of them asks while it holds the lock runs when it lets go. Without
// the lock a call runs at once. Only memory for the list running out refuses one.
TEST(CUILock, EveryCallAskedWhileHeldRunsOnceItIsLetGo)
{
    std::vector<int> ran;
    CAskedCall now{&ran, 0};
    EXPECT_TRUE(CUILock::afterRelease(&CAskedCall::run, &now));
    EXPECT_EQ(ran, std::vector<int>{0}) << "not held: at once";

    constexpr int kCalls = 40;
    std::vector<CAskedCall> calls;
    for (int i = 1; i <= kCalls; ++i) calls.push_back(CAskedCall{&ran, i});
    ran.clear();
    CUILock::lock();
    CUILock::lock();
    for (CAskedCall& c : calls) EXPECT_TRUE(CUILock::afterRelease(&CAskedCall::run, &c)) << c.index;
    CUILock::unlock();
    EXPECT_TRUE(ran.empty()) << "an inner level let go";
    CUILock::unlock();
    std::vector<int> expected;
    for (int i = 1; i <= kCalls; ++i) expected.push_back(i);
    EXPECT_EQ(ran, expected);
    for (const CAskedCall& c : calls) EXPECT_TRUE(pthread_equal(c.thread, pthread_self())) << c.index;

    // A call that takes the lock and asks for another: that one runs as it lets go, before
    // the calls asked after it.
    struct CAsksAgain {
        CAskedCall first, inner, last;
        static void run(void* self)
        {
            auto* c = static_cast<CAsksAgain*>(self);
            CAskedCall::run(&c->first);
            CUILock::CScope ui;
            CUILock::afterRelease(&CAskedCall::run, &c->inner);
        }
    } again{{&ran, 1}, {&ran, 2}, {&ran, 3}};
    ran.clear();
    {
        CUILock::CScope ui;
        CUILock::afterRelease(&CAsksAgain::run, &again);
        CUILock::afterRelease(&CAskedCall::run, &again.last);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3}));

    // Another thread's calls are its own: they run there, when it lets go.
    CAskedCall theirs{&ran, 7};
    ran.clear();
    std::thread other([&] {
        CUILock::CScope ui;
        CUILock::afterRelease(&CAskedCall::run, &theirs);
    });
    other.join();
    EXPECT_EQ(ran, std::vector<int>{7});
    EXPECT_FALSE(pthread_equal(theirs.thread, pthread_self()));

    // Out of memory for the list: the call past the room there is says so and never runs;
    // the others still do.
    ran.clear();
    {
        CUILock::CScope ui;
        for (int i = 0; i < 8; ++i) ASSERT_TRUE(CUILock::afterRelease(&CAskedCall::run, &calls[size_t(i)]));
        CMemPool::failEveryNthAllocation(1);
        const bool asked = CUILock::afterRelease(&CAskedCall::run, &calls[8]);
        CMemPool::failEveryNthAllocation(0);
        EXPECT_FALSE(asked);
    }
    EXPECT_EQ(ran, (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8}));
}
