// Our own run loop: timer periods on the loop's clock, descriptor watches, removal from
// inside callbacks, quitting from another thread, and watches and turns without memory.
#include <gtest/gtest.h>

#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <atomic>
#include <cmath>
#include <thread>
#include <vector>

#include "../Support/AllocationFaults.h"
#include "Platform/CRunLoop.h"

using namespace qel;

namespace {

struct CTickLog {
    std::vector<double> times;
    CRunLoop* loop = nullptr;
    uint64_t removeAfter = 0;  // with a count: the timer removes itself after that many ticks
    uint64_t id = 0;
    static void tick(void* user)
    {
        auto* log = static_cast<CTickLog*>(user);
        log->times.push_back(CRunLoop::now());
        if (log->removeAfter && log->times.size() == log->removeAfter) log->loop->removeTimer(log->id);
    }
    // The median gap between ticks: a busy machine delays some ticks (and a loop a whole period
    // behind skips one), which moves the mean but hardly the median.
    double medianInterval() const
    {
        std::vector<double> gaps;
        for (size_t i = 1; i < times.size(); ++i) gaps.push_back(times[i] - times[i - 1]);
        std::sort(gaps.begin(), gaps.end());
        return gaps.empty() ? 0.0 : gaps[gaps.size() / 2];
    }
    // Ticks never come early: tick k (from 1) is due k periods after the start.
    bool neverEarly(double start, double period) const
    {
        for (size_t k = 0; k < times.size(); ++k)
            if (times[k] < start + double(k + 1) * period - 1e-6) return false;
        return true;
    }
};

}  // namespace

TEST(CRunLoop, TimersTickAtTheirPeriod)
{
    // A busy machine may delay or skip ticks (never make them early or bunch them), so a
    // measurement that finds the loop disturbed is repeated; a wrong period fails every time.
    struct Result {
        size_t fast, slow;
        double fastGap, slowGap;
        bool early;
    } r{};
    for (int attempt = 0; attempt < 4; ++attempt) {
        CRunLoop loop;
        CTickLog fast, slow;
        const double start = CRunLoop::now();
        ASSERT_EQ(loop.addTimer(0.02, &CTickLog::tick, &fast, &fast.id), 0);
        ASSERT_EQ(loop.addTimer(0.05, &CTickLog::tick, &slow, &slow.id), 0);
        loop.runFor(0.31);
        r = Result{fast.times.size(), slow.times.size(), fast.medianInterval(), slow.medianInterval(),
                   !fast.neverEarly(start, 0.02) || !slow.neverEarly(start, 0.05)};
        EXPECT_FALSE(r.early) << "the first tick one period after installation, then one per period";
        EXPECT_LE(r.fast, 16u);
        EXPECT_LE(r.slow, 7u);
        if (r.fast >= 13 && r.slow >= 5 && std::fabs(r.fastGap - 0.02) < 0.003 && std::fabs(r.slowGap - 0.05) < 0.005) break;
    }
    EXPECT_GE(r.fast, 13u);
    EXPECT_GE(r.slow, 5u);
    EXPECT_NEAR(r.fastGap, 0.02, 0.003);
    EXPECT_NEAR(r.slowGap, 0.05, 0.005);

    CRunLoop loop;
    uint64_t id = 0;
    EXPECT_NE(loop.addTimer(0.0, &CTickLog::tick, nullptr, &id), 0);
    EXPECT_NE(loop.addTimer(-1.0, &CTickLog::tick, nullptr, &id), 0);
}

TEST(CRunLoop, CallbacksMayRemoveTimersAndWatches)
{
    CRunLoop loop;
    CTickLog self;
    self.loop = &loop;
    self.removeAfter = 3;
    ASSERT_EQ(loop.addTimer(0.005, &CTickLog::tick, &self, &self.id), 0);

    // A timer that removes another one before that one's turn in the same round.
    struct Pair {
        CRunLoop* loop;
        uint64_t victim;
        int victimTicks = 0;
    } pair{&loop, 0};
    uint64_t killer = 0;
    ASSERT_EQ(loop.addTimer(0.01, [](void* u) { auto* p = static_cast<Pair*>(u); p->loop->removeTimer(p->victim); }, &pair, &killer), 0);
    ASSERT_EQ(loop.addTimer(0.01, [](void* u) { ++static_cast<Pair*>(u)->victimTicks; }, &pair, &pair.victim), 0);

    loop.runFor(0.1);
    EXPECT_EQ(self.times.size(), 3u);
    EXPECT_EQ(pair.victimTicks, 0) << "removed before it was due in the same round";
    EXPECT_EQ(loop.timerCount(), 1);
    loop.removeTimer(killer);
    EXPECT_EQ(loop.timerCount(), 0);
    loop.removeTimer(12345);  // unknown ids are ignored
}

TEST(CRunLoop, WatchesDescriptorsAndQuitsFromAnotherThread)
{
    CRunLoop loop;
    const int fd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    struct Seen {
        std::atomic<int> calls{0};
        uint64_t total = 0;
    } seen;
    ASSERT_TRUE(loop.addFd(fd, [](void* u, int f) {
        uint64_t n = 0;
        if (read(f, &n, sizeof n) == sizeof n) static_cast<Seen*>(u)->total += n;
        ++static_cast<Seen*>(u)->calls;
    }, &seen));
    EXPECT_FALSE(loop.addFd(fd, [](void*, int) {}, nullptr)) << "one watch per descriptor";

    EXPECT_EQ(loop.runOnce(0.0), 0) << "nothing readable";
    const uint64_t three = 3;
    ASSERT_EQ(write(fd, &three, sizeof three), ssize_t(sizeof three));
    EXPECT_EQ(loop.runOnce(1.0), 1);
    EXPECT_EQ(seen.total, 3u);

    // The quit waits for the write's callback: a quit the loop sees in the same round as the
    // write ends the round before the callback, which on a busy machine is a matter of timing.
    std::thread other([&] {
        usleep(30000);
        const uint64_t one = 1;
        (void)!write(fd, &one, sizeof one);
        const double posted = CRunLoop::now();
        while (seen.calls.load() < 2 && CRunLoop::now() - posted < 5.0) usleep(1000);
        loop.quit();
    });
    const double start = CRunLoop::now();
    loop.run();
    other.join();
    EXPECT_LT(CRunLoop::now() - start, 5.0);
    EXPECT_EQ(seen.total, 4u);
    EXPECT_EQ(seen.calls.load(), 2);

    loop.removeFd(fd);
    EXPECT_EQ(loop.fdCount(), 0);
    (void)!write(fd, &three, sizeof three);
    EXPECT_EQ(loop.runOnce(0.01), 0);
    close(fd);
}

// Out of memory a watch or a timer the loop cannot list is refused (it was answered as made and
// never ran), and a turn over more watches than its poll list holds without memory polls those
// that fit, writing nothing past them; the others are served once memory is had again.
TEST(CRunLoop, WithoutMemoryWatchesAndTimersAreRefusedAndTurnsPollWhatFits)
{
    CRunLoop loop;
    struct Seen {
        int calls = 0;
    } seen;
    const auto drain = [](void* u, int f) {
        uint64_t n = 0;
        (void)!read(f, &n, sizeof n);
        ++static_cast<Seen*>(u)->calls;
    };
    std::vector<int> fds;
    for (int i = 0; i < 24; ++i) {
        fds.push_back(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC));
        ASSERT_GE(fds.back(), 0);
    }
    // The loop's own room holds a few watches and timers; beyond it each needs the pool.
    int watched = 0;
    std::vector<uint64_t> timers;
    {
        qeltest::CFailEveryNth noMemory(1);
        for (int fd : fds) watched += loop.addFd(fd, drain, &seen) ? 1 : 0;
        for (int i = 0; i < 24; ++i) {
            uint64_t id = 0;
            const int32_t status = loop.addTimer(60.0, [](void*) {}, nullptr, &id);
            EXPECT_TRUE(status == 0 || status == ENOMEM) << status;
            if (status == 0) timers.push_back(id);
        }
    }
    EXPECT_GT(watched, 0);
    EXPECT_LT(watched, 24) << "every watch answered as made";
    EXPECT_EQ(loop.fdCount(), watched) << "a watch answered as made is one the loop runs";
    EXPECT_GT(timers.size(), 0u);
    EXPECT_LT(timers.size(), 24u) << "every timer answered as made";
    EXPECT_EQ(loop.timerCount(), int(timers.size()));
    for (uint64_t id : timers) loop.removeTimer(id);
    for (int fd : fds) loop.removeFd(fd);

    // With memory every watch is made; a turn without memory over all of them readable.
    for (int fd : fds) ASSERT_TRUE(loop.addFd(fd, drain, &seen));
    const uint64_t one = 1;
    for (int fd : fds) ASSERT_EQ(write(fd, &one, sizeof one), ssize_t(sizeof one));
    int ran = 0;
    {
        qeltest::CFailEveryNth noMemory(1);
        ran = loop.runOnce(0.0);
    }
    EXPECT_GT(ran, 0) << "a turn without memory still polls the watches that fit";
    EXPECT_LT(ran, 24);
    EXPECT_EQ(ran + loop.runOnce(0.0), 24) << "the others on the next turn with memory";
    EXPECT_EQ(seen.calls, 24);
    for (int fd : fds) {
        loop.removeFd(fd);
        close(fd);
    }
}
