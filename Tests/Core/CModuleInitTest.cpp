// The module initialiser's mechanism on a list of recording steps: order and reverse order,
// a failing step that is logged while loading goes on, counted entries, a new entry after the
// last exit, a clean-up that keeps the module, and entries from several threads.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Core/CError.h"
#include "Core/CModuleInit.h"
#include "CObjectTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

std::mutex g_mutex;
std::vector<std::string> g_calls;

void record(const std::string& call)
{
    std::lock_guard<std::mutex> lock(g_mutex);
    g_calls.push_back(call);
}

std::vector<std::string> takeCalls()
{
    std::lock_guard<std::mutex> lock(g_mutex);
    std::vector<std::string> calls;
    calls.swap(g_calls);
    return calls;
}

// Both shapes of set-up function, clean-ups, and a set-up that fails.
void initA() { record("init a"); }
void cleanupA() { record("cleanup a"); }
CError* initB()
{
    record("init b");
    return nullptr;
}
void cleanupC() { record("cleanup c"); }
CError* initFailing()
{
    record("init failing");
    return QEL_ERROR(nullptr, CString::empty(), "@qelstr_Test_initFailing_Broken The device is broken.");
}
void cleanupFailing() { record("cleanup failing"); }
CError* initD()
{
    record("init d");
    return nullptr;
}
void cleanupD() { record("cleanup d"); }

constexpr CModuleStep kSteps[] = {
    CModuleInit::step<&initA, &cleanupA>("a"),
    CModuleInit::step<&initB, nullptr>("b"),
    CModuleInit::step<nullptr, &cleanupC>("c"),
    CModuleInit::step<&initFailing, &cleanupFailing>("failing"),
    CModuleInit::step<nullptr, nullptr>("nothing"),
    CModuleInit::step<&initD, &cleanupD>("d"),
};
constexpr int kStepCount = int(sizeof kSteps / sizeof kSteps[0]);

void observe(void* user, const char* step, bool init)
{
    static_cast<std::vector<std::string>*>(user)->push_back((init ? "+" : "-") + std::string(step));
}

class CModuleInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(CModuleInit::entryCount(), 0);
        takeCalls();
    }
    void TearDown() override
    {
        while (CModuleInit::entryCount() > 0) CModuleInit::exit();
        CModuleInit::setObserver(nullptr, nullptr);
    }
};

}  // namespace

TEST_F(CModuleInitTest, SetsUpInOrderAndCleansUpInReverseAndAFailureDoesNotStopLoading)
{
    std::vector<std::string> observed;
    CModuleInit::setObserver(observe, &observed);
    CCaptureConsole console;

    EXPECT_TRUE(CModuleInit::enter(kSteps, kStepCount));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init a", "init b", "init failing", "init d"}));
    EXPECT_EQ(observed, (std::vector<std::string>{"+a", "+b", "+c", "+failing", "+nothing", "+d"}));
    // The failure is logged with the step's name and freed; the next step ran all the same.
    ASSERT_EQ(console.lines.size(), 3u) << "message, its origin, the step";
    EXPECT_EQ(console.lines[0], "The device is broken.");
    EXPECT_EQ(console.lines[1].rfind("Tests/Core/CModuleInitTest( ", 0), 0u) << console.lines[1];
    EXPECT_EQ(console.lines[2].rfind("Sources/Core/CModuleInit( ", 0), 0u) << console.lines[2];
    EXPECT_NE(console.lines[2].find(" // failing"), std::string::npos) << console.lines[2];

    observed.clear();
    console.lines.clear();
    EXPECT_TRUE(CModuleInit::exit());
    // Every step reached gets its clean-up, the failed one too: it may have built a part.
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"cleanup d", "cleanup failing", "cleanup c", "cleanup a"}));
    EXPECT_EQ(observed, (std::vector<std::string>{"-d", "-nothing", "-failing", "-c", "-b", "-a"}));
    EXPECT_TRUE(console.lines.empty());
    EXPECT_EQ(CModuleInit::entryCount(), 0);
}

TEST_F(CModuleInitTest, EntriesAreCountedAndTheLastExitCleansUp)
{
    CCaptureConsole console;  // the failing step's lines
    EXPECT_TRUE(CModuleInit::enter(kSteps, kStepCount));
    EXPECT_EQ(takeCalls().size(), 4u);
    EXPECT_FALSE(CModuleInit::enter(kSteps, kStepCount));
    EXPECT_EQ(CModuleInit::entryCount(), 2);
    EXPECT_TRUE(takeCalls().empty()) << "a nested entry sets up nothing";

    EXPECT_FALSE(CModuleInit::exit());
    EXPECT_TRUE(takeCalls().empty()) << "an inner exit cleans up nothing";
    EXPECT_TRUE(CModuleInit::exit());
    EXPECT_EQ(takeCalls().size(), 4u);
    EXPECT_FALSE(CModuleInit::exit()) << "an exit without an entry";
    EXPECT_EQ(CModuleInit::entryCount(), 0);
    EXPECT_TRUE(takeCalls().empty());

    // Entered again after the last exit: everything is set up afresh.
    EXPECT_TRUE(CModuleInit::enter(kSteps, kStepCount));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init a", "init b", "init failing", "init d"}));
    EXPECT_TRUE(CModuleInit::exit());
    EXPECT_EQ(takeCalls().size(), 4u);
}

namespace {

// A clean-up whose work still runs until the test lets it end.
std::atomic<bool> g_workRunning{false};
bool cleanupWork()
{
    record("cleanup work");
    return !g_workRunning.load();
}

constexpr CModuleStep kKeepingSteps[] = {
    CModuleInit::step<&initA, &cleanupA>("a"),
    CModuleInit::step<nullptr, &cleanupWork>("work"),
    CModuleInit::step<&initD, &cleanupD>("d"),
};

}  // namespace

TEST_F(CModuleInitTest, ACleanUpThatKeepsTheModuleStopsTheExitAndANewEntrySetsUpOnlyWhatWasReleased)
{
    std::vector<std::string> observed;
    CModuleInit::setObserver(observe, &observed);
    ASSERT_TRUE(CModuleInit::enter(kKeepingSteps, 3));
    takeCalls();
    g_workRunning.store(true);
    EXPECT_TRUE(CModuleInit::exit());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"cleanup d", "cleanup work"})) << "nothing before the step that keeps";
    EXPECT_EQ(CModuleInit::entryCount(), 0);

    // Entered again: only what was released is set up again; nested pairs stay counted.
    observed.clear();
    EXPECT_TRUE(CModuleInit::enter(kKeepingSteps, 3));
    EXPECT_EQ(observed, (std::vector<std::string>{"+d"}));
    CModuleInit::setObserver(nullptr, nullptr);
    EXPECT_FALSE(CModuleInit::enter(kKeepingSteps, 3));
    EXPECT_FALSE(CModuleInit::exit());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init d"}));

    // Asked again at the next last exit, which then releases everything; the one after starts afresh.
    EXPECT_TRUE(CModuleInit::exit());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"cleanup d", "cleanup work"}));
    g_workRunning.store(false);
    EXPECT_TRUE(CModuleInit::enter(kKeepingSteps, 3));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init d"}));
    EXPECT_TRUE(CModuleInit::exit());
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"cleanup d", "cleanup work", "cleanup a"}));
    EXPECT_TRUE(CModuleInit::enter(kKeepingSteps, 3));
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init a", "init d"}));
}

namespace {

std::atomic<bool> g_slowDone{false};

void initSlow()
{
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    g_slowDone.store(true);
    record("init slow");
}

constexpr CModuleStep kSlowSteps[] = {CModuleInit::step<&initSlow, nullptr>("slow")};

}  // namespace

TEST_F(CModuleInitTest, AConcurrentEntryReturnsOnlyOnceTheStepsHaveRun)
{
    g_slowDone.store(false);
    constexpr int kThreads = 6;
    std::atomic<int> ready{0};
    std::atomic<int> sawUnfinished{0};
    std::atomic<int> ran{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < kThreads; ++i)
        threads.emplace_back([&] {
            ++ready;
            while (ready.load() < kThreads) {
            }
            if (CModuleInit::enter(kSlowSteps, 1)) ++ran;
            if (!g_slowDone.load()) ++sawUnfinished;
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(ran.load(), 1);
    EXPECT_EQ(sawUnfinished.load(), 0) << "an entry returned before the set-up had finished";
    EXPECT_EQ(CModuleInit::entryCount(), kThreads);
    EXPECT_EQ(takeCalls(), (std::vector<std::string>{"init slow"}));
}
