// Notifiers and listeners created, attached, notified and destroyed from several threads at
// once. Meant for the thread-sanitizer build as much as for its own checks.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <random>
#include <shared_mutex>
#include <thread>
#include <vector>

#include "Core/CUpdateNotifier.h"
#include "Core/CUpdateListener.h"
#include "Core/CUpdateNotifierRegistry.h"

using namespace qel;

namespace {

constexpr int kNoisySlots = 6;  // notified all the time
constexpr int kQuietSlots = 3;  // never notified while the threads run
constexpr int kStressKeys = 3;
constexpr uint32_t kAlive = 0xA11CE5ED;
constexpr uint32_t kDead = 0xDEADBEEF;

std::atomic<long> g_notifyCalls{0};
std::atomic<long> g_badCalls{0};

// Set only while the threads are stopped: the listeners reached by the final announcements.
// (Their keys are read afterwards: reading a listener's key inside a callback would take its
// mutex under the notifier's, against the lock order.)
std::vector<CUpdateListener*>* g_verifying = nullptr;

void checkCall(CUpdateListener* listener, bool quiet)
{
    g_notifyCalls.fetch_add(1, std::memory_order_relaxed);
    if (g_verifying)
        g_verifying->push_back(listener);
    else if (quiet)
        g_badCalls.fetch_add(1, std::memory_order_relaxed);
}

// Keys come from its own state, which its constructor sets before going live and its
// destructor poisons once it has retired: a listener reaching the override while the object is
// being built or torn down would race with those writes.
struct KeyedNotifier : CUpdateNotifier {
    KeyedNotifier() : CUpdateNotifier(false) { goLive(); }
    ~KeyedNotifier() override
    {
        retire();
        m_base = -1000000;
    }
    int64_t getUpdateKey(const void* argument) override
    {
        return m_base + int64_t(reinterpret_cast<intptr_t>(argument));
    }
    int64_t m_base = 0;
};

CUpdateNotifier* makeNotifier(int i)
{
    if (i & 1) return new KeyedNotifier;
    return new CUpdateNotifier;
}

// Quiet notifiers are padded into a pool size class of their own, so that a stale quiet
// address a listener thread still holds is only ever reused by another quiet notifier, never
// by a notified one.
struct QuietNotifier : CUpdateNotifier {
    QuietNotifier() : CUpdateNotifier(false) { goLive(); }
    ~QuietNotifier() override { retire(); }
    char padding[512] = {};
};

// Detaches in its own destructor, so no notification can reach it once it starts to go.
struct CheckedListener final : CUpdateListener {
    ~CheckedListener() override
    {
        listen(nullptr);
        m_magic = kDead;
    }
    void onUpdate(const CUpdateInfo*) override
    {
        if (m_magic != kAlive) g_badCalls.fetch_add(1, std::memory_order_relaxed);
        checkCall(this, false);
    }
    uint32_t m_magic = kAlive;
};

// Leaves detaching to the base destructor; only attached to quiet notifiers, whose retirement
// it races with.
struct PlainListener final : CUpdateListener {
    void onUpdate(const CUpdateInfo*) override { checkCall(this, true); }
};

struct Slots {
    std::atomic<CUpdateNotifier*> noisy[kNoisySlots];
    std::atomic<CUpdateNotifier*> quiet[kQuietSlots];
    std::shared_mutex noisyLock;  // notifying threads hold it shared; swapping a noisy slot, exclusive
};

const void* keyArg(int key) { return reinterpret_cast<const void*>(intptr_t(key)); }

}  // namespace

TEST(CUpdateNotifierStress, ConcurrentAttachDetachNotifyAndDestroy)
{
    const int liveBefore = CUpdateNotifierRegistry::liveCount();
    g_notifyCalls = 0;
    g_badCalls = 0;
    Slots slots;
    for (int i = 0; i < kNoisySlots; ++i) slots.noisy[i] = makeNotifier(i);
    for (int i = 0; i < kQuietSlots; ++i) slots.quiet[i] = new QuietNotifier;

    std::atomic<bool> stop{false};
    std::atomic<long> listenOps{0}, swaps{0};

    auto notifyLoop = [&](unsigned seed) {
        std::mt19937 rng(seed);
        while (!stop.load(std::memory_order_relaxed)) {
            std::shared_lock lock(slots.noisyLock);
            CUpdateInfo info;
            info.key = int64_t(rng() % kStressKeys);
            slots.noisy[rng() % kNoisySlots].load()->notifyUpdate(rng() % 8 ? &info : nullptr);
        }
    };

    // Listener threads read slot pointers without any lock: the notifier may be retiring or
    // gone by the time `listen` runs, which the live registry must absorb.
    std::vector<std::vector<std::unique_ptr<CheckedListener>>> checkedLeft(3);
    std::vector<std::vector<std::unique_ptr<PlainListener>>> plainLeft(3);
    auto listenerLoop = [&](unsigned seed, int index) {
        std::mt19937 rng(seed);
        auto& checked = checkedLeft[index];
        auto& plain = plainLeft[index];
        while (!stop.load(std::memory_order_relaxed)) {
            switch (rng() % 6) {
            case 0:
                if (checked.size() < 24) checked.push_back(std::make_unique<CheckedListener>());
                [[fallthrough]];
            case 1:
                if (!checked.empty())
                    checked[rng() % checked.size()]->listen(slots.noisy[rng() % kNoisySlots].load(),
                                                            keyArg(int(rng() % kStressKeys)));
                break;
            case 2:
                if (!checked.empty()) {
                    size_t i = rng() % checked.size();
                    if (rng() % 2) checked[i]->listen(nullptr);
                    checked.erase(checked.begin() + long(i));  // destroyed while notifications run
                }
                break;
            case 3:
                if (plain.size() < 12) plain.push_back(std::make_unique<PlainListener>());
                plain[rng() % plain.size()]->listen(slots.quiet[rng() % kQuietSlots].load(),
                                                   keyArg(int(rng() % kStressKeys)));
                break;
            case 4:
                if (!plain.empty()) plain.erase(plain.begin() + long(rng() % plain.size()));
                break;
            default:
                std::this_thread::yield();
            }
            listenOps.fetch_add(1, std::memory_order_relaxed);
        }
    };

    auto churnLoop = [&](unsigned seed) {
        std::mt19937 rng(seed);
        while (!stop.load(std::memory_order_relaxed)) {
            CUpdateNotifier* old;
            int i = int(rng() % (kNoisySlots + kQuietSlots));
            if (i < kNoisySlots) {
                std::unique_lock lock(slots.noisyLock);
                old = slots.noisy[i].exchange(makeNotifier(int(rng())));
            } else {
                old = slots.quiet[i - kNoisySlots].exchange(new QuietNotifier);
            }
            delete old;  // with listeners attached and others attaching right now
            swaps.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
    };

    std::vector<std::thread> threads;
    threads.emplace_back(notifyLoop, 1u);
    threads.emplace_back(notifyLoop, 2u);
    for (int t = 0; t < 3; ++t) threads.emplace_back(listenerLoop, 10u + unsigned(t), t);
    threads.emplace_back(churnLoop, 20u);
    std::this_thread::sleep_for(std::chrono::milliseconds(1500));
    stop = true;
    for (auto& t : threads) t.join();

    EXPECT_EQ(g_badCalls.load(), 0);
    EXPECT_GT(g_notifyCalls.load(), 0);
    EXPECT_GT(swaps.load(), 10);
    EXPECT_GT(listenOps.load(), 1000);

    // Every entry left in a table must be a live listener that believes it is attached there,
    // under that key: notify each key of each notifier once more and let the callbacks check.
    std::vector<CUpdateNotifier*> notifiers;
    for (auto& s : slots.noisy) notifiers.push_back(s.load());
    for (auto& s : slots.quiet) notifiers.push_back(s.load());
    int registered = 0, reached = 0;
    for (CUpdateNotifier* n : notifiers)
        for (int key = 0; key < kStressKeys; ++key) {
            registered += n->listenerCount(key);
            std::vector<CUpdateListener*> called;
            g_verifying = &called;
            CUpdateInfo info;
            info.key = key;
            n->notifyUpdate(&info);
            g_verifying = nullptr;
            for (CUpdateListener* l : called) {
                EXPECT_EQ(l->notifier(), n);
                EXPECT_EQ(l->key(), key);
            }
            reached += int(called.size());
        }
    EXPECT_EQ(reached, registered);
    EXPECT_GT(registered, 0);
    EXPECT_EQ(g_badCalls.load(), 0);

    // Destroying every listener must empty every table: an entry left behind would be a
    // dangling listener.
    checkedLeft.clear();
    plainLeft.clear();
    for (CUpdateNotifier* n : notifiers) {
        EXPECT_EQ(n->keyCount(), 0);
        delete n;
    }
    EXPECT_EQ(CUpdateNotifierRegistry::liveCount(), liveBefore);
}
