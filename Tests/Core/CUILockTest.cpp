// The UI lock decides which thread is the UI thread: the one holding it (however deep), else,
// while none does, the thread that built the object asking; any other thread waits for it.
#include <gtest/gtest.h>

#include <pthread.h>

#include <atomic>
#include <chrono>
#include <thread>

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
