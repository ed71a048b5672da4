// Worker pools used from several threads at once: the free list hands each idle thread to
// exactly one pool, every task runs once per start, and threads are recycled, not leaked.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"

using namespace qel;

namespace {

class CCountTask : public CWorkerThread {
public:
    CCountTask(std::atomic<int>* total, int* mine) : m_total(total), m_mine(mine) {}
    CError* run() override
    {
        ++*m_mine;  // plain int: a task runs on one thread at a time, and the pool's wait orders it
        m_total->fetch_add(1, std::memory_order_relaxed);
        if (*m_mine % 7 == 3) return QEL_ERROR(nullptr, CString(), "@qelstr_Test_run_Seven Every seventh run fails.");
        return nullptr;
    }

private:
    std::atomic<int>* m_total;
    int* m_mine;
};

}  // namespace

TEST(CWorkerThreadPoolStress, PoolsOnManyThreadsShareTheFreeList)
{
    constexpr int kDrivers = 4;
    constexpr int kRounds = 60;
    constexpr int kTasks = 5;
    constexpr int kStarts = 3;
    std::atomic<int> total{0};
    std::atomic<int> wrongCounts{0};
    std::atomic<int> errors{0};
    const int idleBefore = CPersistentThread::idleCount();

    std::vector<std::thread> drivers;
    for (int d = 0; d < kDrivers; ++d) {
        drivers.emplace_back([&, d] {
            for (int round = 0; round < kRounds; ++round) {
                int counts[kTasks] = {};
                CWorkerThreadPool pool;
                const int tasks = 1 + (round + d) % kTasks;
                for (int i = 0; i < tasks; ++i) {
                    CError* e = pool.addWorker(new CCountTask(&total, &counts[i]));
                    if (e) {
                        CError::release(e);
                        ++wrongCounts;
                    }
                }
                for (int s = 0; s < kStarts; ++s) {
                    for (int i = 0; i < pool.count(); ++i) pool.threadAt(i)->task()->start();
                    // Alternate the two ways of waiting; errors handed out are freed here.
                    for (;;) {
                        CError* e = pool.wait(s % 2 == 0);
                        if (!e) break;
                        ++errors;
                        CError::release(e);
                    }
                }
                if (round % 2) pool.clear();  // otherwise the destructor clears
                for (int i = 0; i < tasks; ++i)
                    if (counts[i] != kStarts) ++wrongCounts;
            }
        });
    }
    for (auto& t : drivers) t.join();

    int expected = 0;
    for (int d = 0; d < kDrivers; ++d)
        for (int round = 0; round < kRounds; ++round) expected += (1 + (round + d) % kTasks) * kStarts;
    EXPECT_EQ(total.load(), expected);
    EXPECT_EQ(wrongCounts.load(), 0);
    EXPECT_GT(errors.load(), 0);
    // Every thread is back on the free list, and no more were made than could be busy at once.
    const int idle = CPersistentThread::idleCount();
    EXPECT_GE(idle, idleBefore);
    EXPECT_LE(idle - idleBefore, kDrivers * kTasks);
}
