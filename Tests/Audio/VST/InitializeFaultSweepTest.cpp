// A new instance's initialize with memory running out at each place in turn (every nth
// allocation of the memory pool, the nth operator new or the nth allocation of the C library of
// the host's thread), or with the nth thread it starts refused: the process lives, the call
// comes back, a failure answers an error, is logged at most once and leaves nothing built, and
// initialize once more on the same instance with memory had again builds it whole, as a new
// instance is built. Whole is every bus named and the instance's main-thread work on a running
// loop, which each initialize here has to start. A crash or a hang names no n: run with
// QEL_SWEEP_TRACE=1 to have each n written before it runs, and QEL_SWEEP_ONLY=n for that one.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "AllocationFaults.h"
#include "Core/CConsole.h"
#include "Core/CMemPool.h"
#include "Core/CThread.h"
#include "NewFaults.h"
#include "Platform/CMainLoopService.h"
#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;

// Ends the process, naming the call, when one outlives its time: a hang is a failure that
// says where it is.
class CWatchdog {
public:
    CWatchdog() : m_thread([this] { run(); }) {}
    ~CWatchdog()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_quit = true;
        }
        m_wake.notify_all();
        m_thread.join();
    }
    void arm(const char* what, uint64_t n)
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_what = what;
        m_n = n;
        m_deadline = std::chrono::steady_clock::now() + kLimit;
        m_armed = true;
        m_wake.notify_all();
    }
    void disarm()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }

private:
    // Far beyond an initialize under a sanitizer (a few tenths of a second).
    static constexpr std::chrono::seconds kLimit{30};

    void run()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_wake.wait(lock);
                continue;
            }
            if (m_wake.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "%s n=%llu did not come back within %lld s\n", m_what, (unsigned long long)m_n,
                             (long long)kLimit.count());
                std::abort();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_quit = false;
    bool m_armed = false;
    const char* m_what = "";
    uint64_t m_n = 0;
    std::chrono::steady_clock::time_point m_deadline;
    std::thread m_thread;
};

// Counts the log's reports of a failed initialisation while installed; allocates nothing, so
// that it counts whatever memory is left.
class CFailureLog final : public qel::CConsole {
public:
    CFailureLog() : m_previous(qel::CConsole::sink()) { qel::CConsole::setSink(this); }
    ~CFailureLog() override { qel::CConsole::setSink(m_previous); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        if (!text) return;
        if (std::strstr(text, "could not be initialised") || std::strstr(text, "failed inside the plug-in"))
            ++reports;
        else if (std::strcmp(text, "Out of memory.") == 0)
            ++bare;
        else
            return;
        // The lines counted, for the failure's message.
        const size_t used = std::strlen(said);
        std::snprintf(said + used, sizeof said - used, "%s\n", text);
    }
    // Lines saying that initialize failed, and bare "Out of memory." lines (a cause, or a
    // record that found no memory to say more).
    int reports = 0;
    int bare = 0;
    char said[1024] = {};

private:
    qel::CConsole* m_previous;
};

class InitializeUnderFailingMemory : public ::testing::Test {
protected:
    void SetUp() override
    {
        IPluginFactory* made = qel::CPluginModule::getFactory();
        ASSERT_NE(made, nullptr);
        factory = owned(made);
        ASSERT_EQ(factory->getClassInfo(0, &info), kResultOk);
        // What an instance initialised with every allocation served looks like to a host.
        IComponent* reference = make();
        ASSERT_NE(reference, nullptr);
        ASSERT_EQ(reference->initialize(&hostApp), kResultOk);
        ASSERT_TRUE(whole(reference, &wholeState));
        finish(reference);
    }

    IComponent* make()
    {
        IComponent* component = nullptr;
        factory->createInstance(info.cid, IComponent::iid, reinterpret_cast<void**>(&component));
        return component;
    }
    static void finish(IComponent* component)
    {
        component->terminate();
        component->release();
    }
    static qel::CAudioWrapperVST3* wrapper(IComponent* component)
    {
        return static_cast<qel::CAudioWrapperVST3*>(component);
    }

    // Built whole: its parameters, buses, units and state as the reference has them, and it
    // processes. `state` receives the state when given, else it is compared with the reference's.
    bool whole(IComponent* component, std::string* state = nullptr)
    {
        const int failuresBefore = ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count();
        qel::CAudioWrapperVST3* instance = wrapper(component);
        EXPECT_EQ(instance->getParameterCount(), 3);
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 2);
        EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 1);
        EXPECT_EQ(instance->getBusCount(kEvent, kInput), 1);
        auto busName = [&](MediaType type, BusDirection dir, int32 index) {
            BusInfo bus{};
            EXPECT_EQ(instance->getBusInfo(type, dir, index, bus), kResultOk);
            std::string name;
            for (int i = 0; i < 128 && bus.name[i]; ++i) name += char(bus.name[i]);
            return name;
        };
        EXPECT_EQ(busName(kAudio, kInput, 0), "Audio In");
        EXPECT_EQ(busName(kAudio, kInput, 1), "Sidechain");
        EXPECT_EQ(busName(kAudio, kOutput, 0), "Audio Out");
        EXPECT_EQ(busName(kEvent, kInput, 0), "MIDI In");
        // No host loop is attached here: the module's service thread carries the idle work.
        EXPECT_TRUE(instance->hasIdleTimer()) << "the instance's main-thread work has a timer";
        EXPECT_TRUE(qel::CMainLoopService::instance()->isServiceThreadRunning()) << "and a loop that runs it";
        UnitInfo unit{};
        EXPECT_EQ(instance->getUnitInfo(0, unit), kResultOk);
        MemoryStream saved;
        EXPECT_EQ(instance->getState(&saved), kResultOk);
        const std::string bytes(saved.getData(), size_t(saved.getSize()));
        if (state)
            *state = bytes;
        else
            EXPECT_TRUE(bytes == wholeState) << "the state differs from a new instance's (" << bytes.size() << " and "
                                             << wholeState.size() << " bytes)";
        ProcessSetup setup{kRealtime, kSample32, 512, 48000.0};
        EXPECT_EQ(instance->setupProcessing(setup), kResultOk);
        EXPECT_EQ(instance->setActive(true), kResultOk);
        EXPECT_EQ(instance->setProcessing(true), kResultOk);
        float in[2][64] = {}, out[2][64] = {};
        float* inPtr[2] = {in[0], in[1]};
        float* outPtr[2] = {out[0], out[1]};
        for (int s = 0; s < 64; ++s) in[0][s] = in[1][s] = 0.5f;
        host::ProcessCall call(inPtr, outPtr, 2);
        EXPECT_EQ(call.process(instance, 64), kResultOk);
        EXPECT_EQ(out[0][63], 0.5f) << "the audio passes";
        instance->setProcessing(false);
        instance->setActive(false);
        return ::testing::UnitTest::GetInstance()->current_test_info()->result()->total_part_count() == failuresBefore;
    }

    // Nothing of a failed initialisation is left: the host sees no parameter, bus or unit, and
    // the wrapper holds no tree.
    static void nothingBuilt(IComponent* component)
    {
        qel::CAudioWrapperVST3* instance = wrapper(component);
        EXPECT_FALSE(instance->isInitialised());
        EXPECT_EQ(instance->rootObject(), nullptr);
        EXPECT_EQ(instance->getParameterCount(), 0);
        EXPECT_EQ(instance->getBusCount(kAudio, kInput), 0);
        EXPECT_EQ(instance->getBusCount(kAudio, kOutput), 0);
        EXPECT_EQ(instance->getBusCount(kEvent, kInput), 0);
        UnitInfo unit{};
        EXPECT_NE(instance->getUnitInfo(0, unit), kResultOk);
    }

    // No instance is left with a timer: the service thread is stopped, and the next initialize
    // has to start it.
    static void stopServiceThread()
    {
        qel::CMainLoopService* service = qel::CMainLoopService::instance();
        ASSERT_NE(service, nullptr);
        service->setServiceThreadEnabled(false);
        service->setServiceThreadEnabled(true);
        ASSERT_FALSE(service->isServiceThreadRunning());
    }

    // initialize of a new instance with `arm` making allocations fail, for each n of `points`
    // (until one meets no failure, with `untilUnstruck`); `struck` says whether a failure was
    // met. After a failure, initialize once more.
    void sweep(const char* what, const std::vector<uint64_t>& points, const std::function<void(uint64_t)>& arm,
               const std::function<void()>& disarm, const std::function<bool()>& struck, bool untilUnstruck)
    {
        CWatchdog watchdog;
        int failed = 0, built = 0, retried = 0, told = 0, runs = 0;
        for (const uint64_t n : points) {
            if (!qeltest::sweepRuns(what, n)) continue;
            SCOPED_TRACE(std::string(what) + " n=" + std::to_string(n));
            ++runs;
            IComponent* component = make();
            ASSERT_NE(component, nullptr);
            stopServiceThread();
            if (::testing::Test::HasFatalFailure()) {
                finish(component);
                return;
            }
            tresult result = kResultOk;
            bool met = false;
            int reports = 0, bare = 0;
            std::string said;
            {
                CFailureLog log;
                watchdog.arm(what, n);
                arm(n);
                result = component->initialize(&hostApp);
                met = struck();
                disarm();
                watchdog.disarm();
                reports = log.reports;
                bare = log.bare;
                said = log.said;
            }
            if (result == kResultOk) {
                ++built;
                EXPECT_TRUE(whole(component)) << "answered success, so built whole";
                EXPECT_EQ(reports, 0) << said;
                EXPECT_NE(component->initialize(&hostApp), kResultOk) << "initialised already";
            } else {
                ++failed;
                EXPECT_TRUE(met) << "failed with every allocation served";
                nothingBuilt(component);
                // (The report needs memory too: with none left the host's answer alone tells.)
                EXPECT_LE(reports, 1) << "said once:\n" << said;
                told += reports + bare > 0 ? 1 : 0;
                watchdog.arm(what, n);
                const tresult again = component->initialize(&hostApp);
                watchdog.disarm();
                EXPECT_EQ(again, kResultOk) << "initialize once more, with memory had again";
                if (again == kResultOk && whole(component)) ++retried;
            }
            finish(component);
            if (::testing::Test::HasFatalFailure()) return;
            if (untilUnstruck && !met) break;
        }
        std::printf("%s: %d n, %d failed cleanly (%d told in the log), %d built whole under the faults, %d retries "
                    "built whole\n",
                    what, runs, failed, told, built, retried);
        if (std::getenv("QEL_SWEEP_ONLY")) return;
        EXPECT_GT(failed, 0);
        EXPECT_GT(built, 0) << "the last n find the work done";
        EXPECT_EQ(retried, failed);
        EXPECT_GT(told, failed / 2) << "most failures are logged";
    }

    HostApplication hostApp;
    IPtr<IPluginFactory> factory;
    PClassInfo info{};
    std::string wholeState;
};

// Every nth allocation of the memory pool, for each n up to one past the count of a whole
// initialisation.
TEST_F(InitializeUnderFailingMemory, PoolAllocations)
{
    uint64_t allocations = 0;
    {
        IComponent* component = make();
        ASSERT_NE(component, nullptr);
        // Counted as the sweep's calls run: each starts the service thread.
        stopServiceThread();
        {
            qeltest::CFailEveryNth none(uint64_t(1) << 62);
            ASSERT_EQ(component->initialize(&hostApp), kResultOk);
            allocations = qel::CMemPool::countedAllocations();
        }
        finish(component);
    }
    ASSERT_GT(allocations, 100u);
    uint64_t refusedBefore = 0;
    sweep(
        "pool", qeltest::sweepPoints(allocations + 1, allocations + 1),
        [&](uint64_t n) {
            refusedBefore = qel::CMemPool::refusedAllocations();
            qel::CMemPool::failEveryNthAllocation(n);
        },
        [] { qel::CMemPool::failEveryNthAllocation(0); },
        [&] { return qel::CMemPool::refusedAllocations() != refusedBefore; }, false);
}

// The nth allocation of the C library's allocator on the host's thread (the SDK's strings, the
// memory pool's chunks, the system's thread start), each n until the call runs through.
TEST_F(InitializeUnderFailingMemory, LibraryAllocations)
{
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the allocator is the sanitizer's here";
    std::vector<uint64_t> points;
    for (uint64_t n = 1; n <= 100000; ++n) points.push_back(n);
    sweep(
        "library", points, [](uint64_t n) { qeltest::CNewFaults::failLibraryAt(int64_t(n) - 1); },
        [] { qeltest::CNewFaults::disarmLibrary(); }, [] { return qeltest::CNewFaults::libraryStruck(); }, true);
}

// The nth thread the process starts refused, as the system refuses one it has no room for:
// the module's service thread, which the instance's main-thread work needs, among them.
TEST_F(InitializeUnderFailingMemory, ThreadStarts)
{
    static std::atomic<int64_t> s_countdown{-1};
    static std::atomic<bool> s_struck{false};
    qel::CThread::setCreateProc([](pthread_t* thread, const pthread_attr_t* attrs, void* (*entry)(void*), void* arg) {
        int64_t n = s_countdown.load();
        while (n >= 0 && !s_countdown.compare_exchange_weak(n, n - 1)) {
        }
        if (n == 0) {
            s_struck = true;
            return EAGAIN;
        }
        return pthread_create(thread, attrs, entry, arg);
    });
    std::vector<uint64_t> points;
    for (uint64_t n = 1; n <= 100; ++n) points.push_back(n);
    sweep(
        "threads", points,
        [](uint64_t n) {
            s_struck = false;
            s_countdown = int64_t(n) - 1;
        },
        [] { s_countdown = -1; }, [] { return s_struck.load(); }, true);
    qel::CThread::setCreateProc(nullptr);
}

// The nth operator new of the host's thread (the SDK's containers, the C++ library), each n
// until the call runs through.
TEST_F(InitializeUnderFailingMemory, SystemAllocations)
{
    std::vector<uint64_t> points;
    for (uint64_t n = 1; n <= 100000; ++n) points.push_back(n);
    sweep(
        "system", points, [](uint64_t n) { qeltest::CNewFaults::failAt(int64_t(n) - 1); },
        [] { qeltest::CNewFaults::disarm(); }, [] { return qeltest::CNewFaults::struck(); }, true);
}

}  // namespace
