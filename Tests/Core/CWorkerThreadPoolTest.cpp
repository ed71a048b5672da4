// Worker pool: tasks on persistent threads, waiting with and without stopping on errors,
// and the recycling of threads through the process-wide free list.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "../../Tools/TestHost/ThreadCount.h"
#include "CObjectTestSupport.h"
#include "Core/CError.h"
#include "Core/CPersistentThread.h"
#include "Core/CThread.h"
#include "Core/CWorkerThread.h"
#include "Core/CWorkerThreadPool.h"

using namespace qel;

namespace {

// Optionally holds until the gate opens; optionally fails.
class CTask : public CWorkerThread {
public:
    explicit CTask(std::atomic<int>* counter, const char* failure = nullptr, std::atomic<bool>* gate = nullptr)
        : m_counter(counter), m_failure(failure), m_gate(gate)
    {
        ++s_live;
    }
    ~CTask() override { --s_live; }

    CError* run() override
    {
        threadName = CThread::getThreadName(pthread_self()).cstr();
        while (m_gate && !m_gate->load()) usleep(200);
        ++*m_counter;
        if (m_failure) return QEL_ERROR(nullptr, CString(), "@qelstr_Test_run_Fail %1", CString(m_failure));
        return nullptr;
    }

    std::string threadName;
    static inline std::atomic<int> s_live{0};

private:
    std::atomic<int>* m_counter;
    const char* m_failure;
    std::atomic<bool>* m_gate;
};

// Threads of this process, as the system lists them.

}  // namespace

TEST(CWorkerThreadPool, RunsEveryTaskInParallelAndWaits)
{
    std::atomic<int> done{0};
    std::atomic<bool> gate{false};
    {
        CWorkerThreadPool pool;
        std::vector<CTask*> tasks;
        for (int i = 0; i < 6; ++i) {
            tasks.push_back(new CTask(&done, nullptr, &gate));
            ASSERT_EQ(pool.addWorker(tasks.back()), nullptr);
            EXPECT_EQ(tasks.back()->thread(), pool.threadAt(i));
        }
        EXPECT_EQ(pool.wait(true), nullptr) << "nothing started: nothing to wait for";
        for (CTask* t : tasks) t->start();
        // All six hold at the gate at once: they run on six threads.
        usleep(20000);
        EXPECT_EQ(done.load(), 0);
        gate = true;
        EXPECT_EQ(pool.wait(true), nullptr);
        EXPECT_EQ(done.load(), 6);
        EXPECT_EQ(tasks[0]->threadName, "worker-thread");

        // The same tasks may run again on their threads.
        for (CTask* t : tasks) t->start();
        EXPECT_EQ(pool.wait(false), nullptr);
        EXPECT_EQ(done.load(), 12);
    }
    EXPECT_EQ(CTask::s_live.load(), 0) << "the pool frees its tasks";
}

TEST(CWorkerThreadPool, ClearedThreadsServeTheNextPoolLastClearedFirst)
{
    std::atomic<int> done{0};
    std::vector<CPersistentThread*> first;
    const int idleBefore = CPersistentThread::idleCount();
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.addWorker(new CTask(&done)), nullptr);
        for (int i = 0; i < 3; ++i) {
            first.push_back(pool.threadAt(i));
            pool.threadAt(i)->task()->start();
        }
        pool.clear();
        EXPECT_EQ(pool.count(), 0);
    }
    EXPECT_EQ(done.load(), 3);
    // Threads that were idle before this test may have been among the three; all three are
    // idle now at the head of the list.
    EXPECT_GE(CPersistentThread::idleCount(), 3);
    EXPECT_GE(CPersistentThread::idleCount(), idleBefore);

    CWorkerThreadPool pool;
    for (int i = 0; i < 3; ++i) ASSERT_EQ(pool.addWorker(new CTask(&done)), nullptr);
    EXPECT_EQ(pool.threadAt(0), first[2]);
    EXPECT_EQ(pool.threadAt(1), first[1]);
    EXPECT_EQ(pool.threadAt(2), first[0]);
    for (int i = 0; i < 3; ++i) pool.threadAt(i)->task()->start();
    EXPECT_EQ(pool.wait(true), nullptr);
    EXPECT_EQ(done.load(), 6);
}

TEST(CWorkerThreadPool, StopOnErrorReturnsTheFirstErrorWhileOthersRun)
{
    qeltest::CCaptureConsole log;
    std::atomic<int> done{0};
    std::atomic<bool> gate{false};
    CWorkerThreadPool pool;
    CTask* slow = new CTask(&done, nullptr, &gate);
    CTask* failing = new CTask(&done, "task failed");
    ASSERT_EQ(pool.addWorker(slow), nullptr);
    ASSERT_EQ(pool.addWorker(failing), nullptr);
    slow->start();
    failing->start();

    CError* e = pool.wait(true);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(done.load(), 1) << "the slow task still runs";
    EXPECT_EQ(e->lines().count(), 3) << "message, the task's line, the pool's line";
    EXPECT_EQ(qeltest::errorText(e), "task failed");

    gate = true;
    pool.clear();
    EXPECT_EQ(done.load(), 2);
    EXPECT_TRUE(log.lines.empty()) << "the error handed out is not logged again";
}

TEST(CWorkerThreadPool, WithoutStopOnErrorErrorsAreLoggedAndFreed)
{
    qeltest::CCaptureConsole log;
    std::atomic<int> done{0};
    CWorkerThreadPool pool;
    for (const char* f : {"first", static_cast<const char*>(nullptr), "second"})
        ASSERT_EQ(pool.addWorker(new CTask(&done, f)), nullptr);
    for (int i = 0; i < 3; ++i) pool.threadAt(i)->task()->start();
    EXPECT_EQ(pool.wait(false), nullptr);
    EXPECT_EQ(done.load(), 3);
    std::multiset<std::string> messages;
    for (const std::string& line : log.lines)
        if (line.find("Tests/Core") != 0) messages.insert(line);
    EXPECT_EQ(messages, (std::multiset<std::string>{"first", "second"}));
    log.lines.clear();
    EXPECT_EQ(pool.wait(true), nullptr) << "logged errors are gone from the tasks";
}

TEST(CWorkerThreadPool, AFailedThreadStartLeavesTheTaskWithTheCaller)
{
    // Only a pool with no idle thread to take must create one.
    std::vector<CPersistentThread*> parked;
    while (CPersistentThread* t = CPersistentThread::takeIdle()) parked.push_back(t);
    CThread::setCreateProc([](pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; });
    std::atomic<int> done{0};
    CTask* task = new CTask(&done);
    CWorkerThreadPool pool;
    CError* e = pool.addWorker(task);
    CThread::setCreateProc(nullptr);
    EXPECT_EQ(qeltest::errorText(e), "Error creating thread.");
    EXPECT_EQ(pool.count(), 0);
    EXPECT_EQ(task->thread(), nullptr);
    delete task;
    for (auto it = parked.rbegin(); it != parked.rend(); ++it) CPersistentThread::pushIdle(*it);
}

TEST(CWorkerThreadPool, ReleaseProcessJoinsEveryIdleThread)
{
    std::atomic<int> done{0};
    {
        CWorkerThreadPool pool;
        for (int i = 0; i < 4; ++i) ASSERT_EQ(pool.addWorker(new CTask(&done)), nullptr);
        for (int i = 0; i < 4; ++i) pool.threadAt(i)->task()->start();
    }
    const int idle = CPersistentThread::idleCount();
    ASSERT_GE(idle, 4);
    const int before = host::threadCountSettled();
    CPersistentThread::releaseProcess();
    EXPECT_EQ(CPersistentThread::idleCount(), 0);
    EXPECT_EQ(host::threadCountAfterJoins(before - idle), before - idle);
    ASSERT_EQ(CPersistentThread::initProcess(), nullptr);
    // Usable again after a new start.
    CWorkerThreadPool pool;
    ASSERT_EQ(pool.addWorker(new CTask(&done)), nullptr);
    pool.threadAt(0)->task()->start();
    EXPECT_EQ(pool.wait(true), nullptr);
    EXPECT_EQ(done.load(), 5);
}
