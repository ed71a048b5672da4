// The main-loop service: posts kept until a loop appears, discarded at shutdown; timers that
// wait for a loop, survive a detach and move to the next loop; the service thread that
// carries them while no loop is attached; a timer that cannot be listed out of memory.
#include <gtest/gtest.h>

#include <pthread.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

#include "../Support/AllocationFaults.h"
#include "Core/CMemPool.h"
#include "Core/CThread.h"
#include "Core/CUILock.h"
#include "Platform/CMainLoopService.h"
#include "Core/CMutex.h"
#include "Platform/CRunLoop.h"

using namespace qel;

namespace {

struct CPostLog {
    std::vector<uint64_t> args;
    std::vector<bool> onLoopThread;
    pthread_t loopThread = pthread_self();
    static void run(void* user, uint64_t arg)
    {
        auto* log = static_cast<CPostLog*>(user);
        log->args.push_back(arg);
        log->onLoopThread.push_back(pthread_equal(pthread_self(), log->loopThread) != 0);
    }
};

void countCall(void* user) { ++*static_cast<int*>(user); }

}  // namespace

TEST(CMainLoopService, PostsMadeBeforeALoopExistsRunOnceItAppears)
{
    CMainLoopService service;
    CPostLog log;
    std::thread poster([&] {
        for (uint64_t i = 1; i <= 3; ++i) service.post(&CPostLog::run, &log, i);
    });
    poster.join();
    EXPECT_EQ(service.pendingPosts(), 3);

    CRunLoop loop;
    loop.runFor(0.02);
    EXPECT_TRUE(log.args.empty()) << "no loop attached yet";
    ASSERT_TRUE(service.attach(&loop));
    EXPECT_GE(loop.runOnce(1.0), 1);
    EXPECT_EQ(log.args, (std::vector<uint64_t>{1, 2, 3}));
    EXPECT_EQ(log.onLoopThread, (std::vector<bool>{true, true, true}));
    loop.runFor(0.02);
    EXPECT_EQ(log.args.size(), 3u) << "each post runs once";

    // Posts made from a post wait for the next round, so one round always ends.
    struct Chain {
        CMainLoopService* service;
        int runs = 0;
        static void run(void* user, uint64_t left)
        {
            auto* c = static_cast<Chain*>(user);
            ++c->runs;
            if (left) c->service->post(&Chain::run, c, left - 1);
        }
    } chain{&service};
    service.post(&Chain::run, &chain, 4);
    EXPECT_EQ(service.runPosts(), 1);
    EXPECT_EQ(chain.runs, 1);
    loop.runFor(0.05);
    EXPECT_EQ(chain.runs, 5);
    service.detach(&loop);
}

TEST(CMainLoopService, PostsWaitingAtShutdownAreDiscarded)
{
    CPostLog log;
    {
        CMainLoopService service;
        CRunLoop loop;
        ASSERT_TRUE(service.attach(&loop));
        service.post(&CPostLog::run, &log, 1);
        service.post(&CPostLog::run, &log, 2);
        service.discardPosts();
        EXPECT_EQ(service.pendingPosts(), 0);
        loop.runFor(0.02);
        EXPECT_TRUE(log.args.empty());
        service.post(&CPostLog::run, &log, 3);
        loop.runFor(0.02);
        EXPECT_EQ(log.args, (std::vector<uint64_t>{3})) << "later posts run as usual";
        service.post(&CPostLog::run, &log, 4);
        service.detach(&loop);
    }
    EXPECT_EQ(log.args.size(), 1u);

    // The process's service: installed as the main loop until released; what waits is dropped.
    ASSERT_EQ(CMainLoopService::initProcess(), nullptr);
    ASSERT_NE(CMainLoopService::instance(), nullptr);
    EXPECT_EQ(CMainLoop::installed(), CMainLoopService::instance());
    CMainLoop::installed()->post(&CPostLog::run, &log, 5);
    CMainLoopService::releaseProcess();
    EXPECT_EQ(CMainLoop::installed(), nullptr);
    EXPECT_EQ(CMainLoopService::instance(), nullptr);
    EXPECT_EQ(log.args.size(), 1u);
}

TEST(CMainLoopService, TimersWaitForALoopAndMoveBetweenLoops)
{
    CMainLoopService service;
    int ticks = 0, other = 0;
    uint64_t id = 0, otherId = 0;
    ASSERT_EQ(service.addTimer(0.01, &countCall, &ticks, &id), 0) << "accepted before any loop exists";
    EXPECT_NE(service.addTimer(0.0, &countCall, &ticks, &otherId), 0);

    CRunLoop first;
    ASSERT_TRUE(service.attach(&first));
    EXPECT_EQ(first.timerCount(), 1);
    first.runFor(0.105);
    // Periods are measured by the run loop's own test; here only that the timer runs there.
    EXPECT_GE(ticks, 1);
    EXPECT_LE(ticks, 11);

    ASSERT_EQ(service.addTimer(0.01, &countCall, &other, &otherId), 0);
    EXPECT_EQ(first.timerCount(), 2);
    service.detach(&first);
    EXPECT_EQ(first.timerCount(), 0) << "a detached loop keeps nothing of ours";
    EXPECT_EQ(first.fdCount(), 0);

    CRunLoop second;
    ASSERT_TRUE(service.attach(&second));
    EXPECT_EQ(second.timerCount(), 2);
    service.removeTimer(id);
    EXPECT_EQ(second.timerCount(), 1);
    const int before = ticks;
    second.runFor(0.05);
    EXPECT_EQ(ticks, before) << "a removed timer never fires again";
    EXPECT_GE(other, 1);

    // Attaching another loop moves everything over; detaching it hands them back to the
    // loop still attached before it (an editor closed while another stays open).
    CRunLoop third;
    ASSERT_TRUE(service.attach(&third));
    EXPECT_EQ(second.timerCount(), 0);
    EXPECT_EQ(third.timerCount(), 1);
    service.detach(&third);
    EXPECT_EQ(third.timerCount(), 0);
    EXPECT_EQ(service.attached(), &second);
    EXPECT_EQ(second.timerCount(), 1);
    service.detach(&second);
    EXPECT_EQ(service.attached(), nullptr);
    EXPECT_EQ(second.timerCount(), 0);
}

namespace {

struct CThreadTicks {
    static void onTick(void* user)
    {
        auto* t = static_cast<CThreadTicks*>(user);
        t->onOther.fetch_add(pthread_equal(pthread_self(), t->owner) ? 0 : 1);
        t->total.fetch_add(1);
    }
    pthread_t owner = pthread_self();
    std::atomic<int> onOther{0};
    std::atomic<int> total{0};
};

bool waitFor(const std::function<bool()>& done)
{
    for (int i = 0; i < 1500 && !done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return done();
}

}  // namespace

// A timer the service cannot list out of memory is refused and leaves nothing in the loop: one
// the loop took but the service could not list would tick on after its owner removed it.
TEST(CMainLoopService, ATimerThatCannotBeListedIsRefusedAndLeftInNoLoop)
{
    CMainLoopService service;
    CRunLoop loop;
    ASSERT_TRUE(service.attach(&loop));
    int ticks = 0;
    // The loop's list has room for one timer more than the service's: a timer of the loop's own,
    // then as many of the service's as its list holds without asking for memory.
    uint64_t own = 0;
    ASSERT_EQ(loop.addTimer(60.0, &countCall, &ticks, &own), 0);
    std::vector<uint64_t> ids;
    for (int i = 0; i < 7; ++i) {
        uint64_t id = 0;
        ASSERT_EQ(service.addTimer(60.0, &countCall, &ticks, &id), 0);
        ids.push_back(id);
    }
    int32_t status = 0;
    uint64_t id = 0;
    {
        qeltest::CFailEveryNth noMemory(1);
        status = service.addTimer(60.0, &countCall, &ticks, &id);
    }
    EXPECT_EQ(status, ENOMEM) << "answered as made";
    if (status == 0) ids.push_back(id);
    for (uint64_t made : ids) service.removeTimer(made);
    loop.removeTimer(own);
    EXPECT_EQ(loop.timerCount(), 0) << "a timer of the service's is left in the loop";
    service.detach(&loop);
}

TEST(CMainLoopService, ServiceThreadCarriesTimersAndPostsWhileNoLoopIsAttached)
{
    CMainLoopService service;
    service.setServiceThreadEnabled(true);
    EXPECT_FALSE(service.isServiceThreadRunning()) << "nothing to run yet";
    CPostLog log;
    service.post(&CPostLog::run, &log, 7);
    CThreadTicks ticks;
    uint64_t id = 0;
    ASSERT_EQ(service.addTimer(0.002, &CThreadTicks::onTick, &ticks, &id), 0);
    EXPECT_TRUE(service.isServiceThreadRunning());
    ASSERT_TRUE(waitFor([&] { return ticks.onOther.load() >= 3; }));
    EXPECT_EQ(ticks.onOther.load(), ticks.total.load()) << "every tick on the service thread";
    ASSERT_TRUE(waitFor([&] { return service.pendingPosts() == 0; }));
    {
        CUILock::CScope ui;  // the post ran under it: its writes are seen
        ASSERT_EQ(log.args, std::vector<uint64_t>{7});
        EXPECT_FALSE(log.onLoopThread[0]);
    }

    // A loop of this thread takes over: the service thread is joined, nothing ticks there.
    CRunLoop loop;
    ASSERT_TRUE(service.attach(&loop));
    EXPECT_FALSE(service.isServiceThreadRunning());
    const int total = ticks.total.load();
    loop.runFor(0.02);
    EXPECT_EQ(ticks.onOther.load(), total) << "not doubled";
    EXPECT_GT(ticks.total.load(), total);
    service.detach(&loop);
    EXPECT_TRUE(service.isServiceThreadRunning()) << "taken back";
    const int back = ticks.onOther.load();
    ASSERT_TRUE(waitFor([&] { return ticks.onOther.load() > back; })) << "not lost";

    service.setServiceThreadEnabled(false);
    EXPECT_FALSE(service.isServiceThreadRunning());
    service.removeTimer(id);
}

// A timer the service thread is to carry, when that thread cannot start (the system has no
// room for one, or the memory for its object is gone), is not made: a timer nothing runs
// would pass for one that ticks. The next timer starts the thread.
TEST(CMainLoopService, ATimerNoThreadCanCarryIsNotMade)
{
    CMainLoopService service;
    service.setServiceThreadEnabled(true);
    CThreadTicks ticks;
    uint64_t id = 0;
    const struct {
        const char* what;
        std::function<void()> arm, disarm;
        int32_t expected;
    } cases[] = {
        {"the system starts no thread",
         [] { CThread::setCreateProc([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }); },
         [] { CThread::setCreateProc(nullptr); }, EAGAIN},
        {"no memory for the thread", [] { CMemPool::failEveryNthAllocation(1); },
         [] { CMemPool::failEveryNthAllocation(0); }, ENOMEM},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.arm();
        const int32_t status = service.addTimer(0.002, &CThreadTicks::onTick, &ticks, &id);
        c.disarm();
        EXPECT_EQ(status, c.expected);
        EXPECT_FALSE(service.isServiceThreadRunning());
        if (status == 0) service.removeTimer(id);
    }
    ASSERT_EQ(service.addTimer(0.002, &CThreadTicks::onTick, &ticks, &id), 0);
    EXPECT_TRUE(service.isServiceThreadRunning());
    ASSERT_TRUE(waitFor([&] { return ticks.onOther.load() >= 2; })) << "the timer made now ticks";
    service.removeTimer(id);
    // The refused ones were never listed: nothing else is left to tick.
    const int total = ticks.total.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.total.load(), total);
    service.setServiceThreadEnabled(false);
}

TEST(CMainLoopService, RemovingATimerWaitsForItsRunningTick)
{
    struct CSlow {
        static void onTick(void* user)
        {
            auto* s = static_cast<CSlow*>(user);
            s->inside.store(true);
            std::this_thread::sleep_for(std::chrono::milliseconds(30));
            s->inside.store(false);
            s->ticks.fetch_add(1);
        }
        std::atomic<bool> inside{false};
        std::atomic<int> ticks{0};
    } slow;
    CMainLoopService service;
    service.setServiceThreadEnabled(true);
    uint64_t id = 0;
    ASSERT_EQ(service.addTimer(0.001, &CSlow::onTick, &slow, &id), 0);
    ASSERT_TRUE(waitFor([&] { return slow.inside.load(); }));
    service.removeTimer(id);
    EXPECT_FALSE(slow.inside.load()) << "returned while the tick still ran";
    const int ticks = slow.ticks.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
    EXPECT_EQ(slow.ticks.load(), ticks);
}

TEST(CMainLoopService, DescriptorWatchesMoveWithTheAttachedLoop)
{
    CMainLoopService service;
    int fds[2];
    ASSERT_EQ(pipe(fds), 0);
    struct CReads {
        std::vector<int> loops;
        int current = 0;
        static void onReadable(void* user, int fd)
        {
            auto* r = static_cast<CReads*>(user);
            char c;
            (void)!read(fd, &c, 1);
            r->loops.push_back(r->current);
        }
    } reads;
    ASSERT_TRUE(service.addFd(fds[0], &CReads::onReadable, &reads));
    EXPECT_FALSE(service.addFd(fds[0], &CReads::onReadable, &reads)) << "one watch per descriptor";

    CRunLoop first, second;
    ASSERT_EQ(write(fds[1], "a", 1), 1);
    first.runFor(0.02);
    EXPECT_TRUE(reads.loops.empty()) << "no loop attached: the byte waits";

    ASSERT_TRUE(service.attach(&first));
    reads.current = 1;
    EXPECT_GE(first.runOnce(1.0), 1);
    ASSERT_TRUE(service.attach(&second));
    ASSERT_EQ(write(fds[1], "b", 1), 1);
    first.runFor(0.02);
    reads.current = 2;
    EXPECT_GE(second.runOnce(1.0), 1);
    service.detach(&second);
    ASSERT_EQ(write(fds[1], "c", 1), 1);
    reads.current = 1;
    EXPECT_GE(first.runOnce(1.0), 1);
    EXPECT_EQ(reads.loops, (std::vector<int>{1, 2, 1})) << "always on the loop that carries the timers";

    service.removeFd(fds[0]);
    ASSERT_EQ(write(fds[1], "d", 1), 1);
    first.runFor(0.02);
    EXPECT_EQ(reads.loops.size(), 3u);
    service.detach(&first);
    close(fds[0]);
    close(fds[1]);
}
