// Threads: names, signals, start and stop, the real-time request and its quiet fallback.
#include <gtest/gtest.h>

#include <errno.h>
#include <pthread.h>
#include <sched.h>

#include <atomic>
#include <string>

#include "CObjectTestSupport.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CThread.h"

using namespace qel;

namespace {

// Counts signals until stopped; notes what it saw of itself from the inside.
class CCountingThread : public CThread {
public:
    using CThread::CThread;
    ~CCountingThread() override { stopThread(); }

    CError* run() override
    {
        char system[32] = {};
        pthread_getname_np(pthread_self(), system, sizeof system);
        systemName = system;
        mapName = getThreadName(pthread_self()).cstr();
        int policy = 0;
        sched_param param{};
        pthread_getschedparam(pthread_self(), &policy, &param);
        ranRealTime = policy == SCHED_RR;
        started = true;
        while (waitSignal()) ++signals;
        if (failOnStop) return QEL_ERROR(nullptr, CString("thread.owner"), "@qelstr_Test_run_Fail Body failed.");
        return nullptr;
    }

    std::atomic<bool> started{false};
    std::atomic<int> signals{0};
    std::atomic<bool> ranRealTime{false};
    bool failOnStop = false;
    std::string systemName, mapName;
};

bool waitFor(const std::atomic<int>& value, int wanted)
{
    for (int i = 0; i < 5000 && value.load() < wanted; ++i) usleep(1000);
    return value.load() >= wanted;
}

bool waitFor(const std::atomic<bool>& flag)
{
    for (int i = 0; i < 5000 && !flag.load(); ++i) usleep(1000);
    return flag.load();
}

// Stands for a system that refuses real-time scheduling to this process.
int refuseRealTime(pthread_t* thread, const pthread_attr_t* attrs, void* (*entry)(void*), void* arg)
{
    int inherit = PTHREAD_INHERIT_SCHED;
    pthread_attr_getinheritsched(attrs, &inherit);
    int policy = SCHED_OTHER;
    pthread_attr_getschedpolicy(attrs, &policy);
    if (inherit == PTHREAD_EXPLICIT_SCHED && policy == SCHED_RR) return EPERM;
    return pthread_create(thread, attrs, entry, arg);
}

// Starts the thread on an entry that first takes the pool's memory away from it.
struct CEntry {
    void* (*entry)(void*);
    void* arg;
};
CEntry s_entry{};
void* enterWithoutMemory(void*)
{
    CMemPool::failEveryNthAllocation(1);
    return s_entry.entry(s_entry.arg);
}
int startWithoutMemory(pthread_t* thread, const pthread_attr_t* attrs, void* (*entry)(void*), void* arg)
{
    s_entry = {entry, arg};
    return pthread_create(thread, attrs, enterWithoutMemory, nullptr);
}

int refuseEverything(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*) { return EAGAIN; }

}  // namespace

TEST(CThread, NamedThreadRunsSignalsAndJoins)
{
    CCountingThread t(CString("a-rather-long-worker-name"));
    EXPECT_FALSE(t.isRunning());
    t.stopThread();  // never ran: nothing happens

    ASSERT_EQ(t.runThread(false), nullptr);
    EXPECT_TRUE(t.isRunning());
    const pthread_t handle = t.handle();
    EXPECT_EQ(std::string(CThread::getThreadName(handle).cstr()), "a-rather-long-worker-name");
    ASSERT_TRUE(waitFor(t.started));
    EXPECT_EQ(t.systemName, "a-rather-long-w") << "the system keeps 15 bytes";
    EXPECT_EQ(t.mapName, "a-rather-long-worker-name") << "the map keeps the whole name, already in the body";

    t.signal();
    ASSERT_TRUE(waitFor(t.signals, 1));
    t.signal();
    ASSERT_TRUE(waitFor(t.signals, 2));

    // A second start while running fails and leaves it running.
    CError* e = t.runThread(false);
    EXPECT_EQ(qeltest::errorText(e), "Thread is already running.");
    EXPECT_TRUE(t.isRunning());

    t.stopThread();
    EXPECT_FALSE(t.isRunning());
    EXPECT_EQ(t.signals.load(), 2) << "the stop wake-up is not counted as a signal";
    EXPECT_TRUE(CThread::getThreadName(handle).isEmpty()) << "the name leaves with the thread";

    // A stopped thread may be run again.
    t.started = false;
    ASSERT_EQ(t.runThread(false), nullptr);
    ASSERT_TRUE(waitFor(t.started));
    t.signal();
    ASSERT_TRUE(waitFor(t.signals, 3));
    t.stopThread();
}

TEST(CThread, SystemNameIsCutAtACharacterBoundary)
{
    CString name;
    name.fromUTF8("abcdefghijklmn\xc3\xa9z");  // the 15th byte starts a two-byte character
    CCountingThread t(name);
    ASSERT_EQ(t.runThread(false), nullptr);
    ASSERT_TRUE(waitFor(t.started));
    t.stopThread();
    EXPECT_EQ(t.systemName, "abcdefghijklmn");
}

// With no memory to copy its name the thread runs unnamed: the map keeps no entry for it, and
// the system keeps the name the thread was born with.
TEST(CThread, OutOfMemoryTheThreadRunsUnnamed)
{
    const CString longName(std::string(300, 'a').c_str());  // beyond any inline buffer
    char inherited[32] = {};
    pthread_getname_np(pthread_self(), inherited, sizeof inherited);
    {
        SCOPED_TRACE("no memory where the thread is started");
        CCountingThread t(longName);
        CMemPool::failEveryNthAllocation(1);
        const bool ran = t.runThread(false) == nullptr && waitFor(t.started);
        CMemPool::failEveryNthAllocation(0);
        ASSERT_TRUE(ran);
        EXPECT_TRUE(CThread::getThreadName(t.handle()).isEmpty());
        t.stopThread();
    }
    {
        SCOPED_TRACE("no memory on the new thread from its first instruction");
        CCountingThread t(longName);
        CThread::setCreateProc(startWithoutMemory);
        const bool ran = t.runThread(false) == nullptr && waitFor(t.started);
        CMemPool::failEveryNthAllocation(0);
        CThread::setCreateProc(nullptr);
        ASSERT_TRUE(ran);
        EXPECT_EQ(t.systemName, inherited);
        t.signal();
        EXPECT_TRUE(waitFor(t.signals, 1));
        t.stopThread();
    }
}

TEST(CThread, BodyErrorIsReportedToTheLog)
{
    qeltest::CCaptureConsole log;
    CCountingThread t;
    t.failOnStop = true;
    ASSERT_EQ(t.runThread(false), nullptr);
    ASSERT_TRUE(waitFor(t.started));
    t.stopThread();
    ASSERT_EQ(log.lines.size(), 2u);
    EXPECT_EQ(log.lines[0], "Body failed.");
    EXPECT_NE(log.lines[1].find(" ) // thread.owner"), std::string::npos);
}

TEST(CThread, RealTimeRequestFallsBackQuietlyWhenRefused)
{
    qeltest::CCaptureConsole log;
    {
        CThread::setCreateProc(&refuseRealTime);
        CCountingThread t(CString("rt"));
        CError* e = t.runThread(true);
        CThread::setCreateProc(nullptr);
        ASSERT_EQ(e, nullptr) << qeltest::errorText(e);
        ASSERT_TRUE(waitFor(t.started));
        EXPECT_FALSE(t.isRealTime());
        EXPECT_FALSE(t.ranRealTime.load());
        t.signal();
        ASSERT_TRUE(waitFor(t.signals, 1));
        t.stopThread();
    }
    {
        // Whatever this system allows, the thread runs, and reports truthfully which way.
        CCountingThread t(CString("rt-real"));
        ASSERT_EQ(t.runThread(true), nullptr);
        ASSERT_TRUE(waitFor(t.started));
        EXPECT_EQ(t.isRealTime(), t.ranRealTime.load());
        t.stopThread();
    }
    EXPECT_TRUE(log.lines.empty());

    // When no thread can be made at all, the start fails and nothing runs.
    CThread::setCreateProc(&refuseEverything);
    CCountingThread t;
    CError* e = t.runThread(true);
    CThread::setCreateProc(nullptr);
    EXPECT_EQ(qeltest::errorText(e), "Error creating thread.");
    EXPECT_FALSE(t.isRunning());
}
