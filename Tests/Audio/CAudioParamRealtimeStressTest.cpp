// The audio thread's side of the parameter model under load from another thread: host
// automation, the per-block hand-over, watchers and aliases. Outside the sanitizer builds
// the real-time probe counts, on the simulated audio thread only, every allocation from the
// system and every blocking wait.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/CAudioExtParam.h"
#include "Core/CMemPool.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamFilterBypassGroupSolo.h"
#include "Audio/CAudioParamWatcher.h"
#include "Core/CStringArray.h"
#include "ParamEntryFixture.h"
#include "RealtimeProbe.h"

using namespace qeltest;

namespace {

class ParamRealtimeStressTest : public ParamEntryFixture {};

// Host automation on the audio thread while the main thread edits, holds the entry's lock
// for long stretches and runs the deferred work.
TEST_F(ParamRealtimeStressTest, AutomationNeverWaitsOrAllocatesStress)
{
    qel::CAudioParamEntry* entry = param("plugin.auto", "0");
    qel::CAudioParamEntry* flag = param("plugin.autoflag", "0");
    auto* a = build<qel::CAudioExtParam>(plugin, "audio:ext-param", "A",
                                         {{"param-collector", "plugin.param-collector"},
                                          {"ext-name", "A"},
                                          {"param-name", "plugin.auto"}});
    auto* b = build<qel::CAudioExtParam>(plugin, "audio:ext-param", "B",
                                         {{"param-collector", "plugin.param-collector"},
                                          {"ext-name", "B"},
                                          {"param-name", "plugin.auto"}});
    CRecordingBridge bridge;
    a->setHost(&bridge, 0);
    b->setHost(&bridge, 1);
    qel::CAudioParamFilterBypassGroupSolo filter;
    qel::CStringArray src, dst;
    src.add("plugin.auto");
    dst.add("plugin.autoflag");
    ASSERT_EQ(filter.init(nullptr, collector, src, dst), nullptr);
    filter.bind();
    uint8_t dirty = 0;
    int32_t mask = 0;
    const qel::CAudioParamStorage* audioStore = nullptr;
    qel::CAudioParamWatcher* watcher = entry->addWatcher(&audioStore, &dirty, &mask, -1, -1);
    drain();
    setActive(true);

    constexpr int kBlocks = 3000;
    constexpr int kWarmUp = 300;
    std::atomic<bool> done{false};
    qeltest::CRealtimeCounts audioCounts;
    std::thread audio([&] {
        for (int block = 0; block < kBlocks; ++block) {
            if (block == kWarmUp) qeltest::CRealtimeProbe::start();
            qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
            collector->applyQueuedChanges(list);
            qel::CAudioParamCollector::freeChangeList(list);
            a->applyPending();
            // Two timed events a block, the second crossing the solo threshold.
            a->setNormalized((block % 10) * 0.01, true);
            a->setNormalized((block % 2) ? 0.9 : 0.1, true);
            std::this_thread::sleep_for(std::chrono::microseconds(40));  // the block's processing
        }
        audioCounts = qeltest::CRealtimeProbe::stop();
        done = true;
    });
    int edits = 0;
    while (!done) {
        {
            // The user interface holds the entry for a while, as a preset load does.
            qel::CAudioParamLock hold(entry, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        {
            qel::CAudioParamLock hold(flag, nullptr);
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
        entry->setDouble(0, nullptr, nullptr, 0.3);
        ++edits;
        collector->runDeferredWork();
    }
    audio.join();

    // Settle: one more timed event, what was kept back is applied, the rest of the deferred
    // work runs, the audio side takes the last queue.
    a->setNormalized(0.9, true);
    a->applyPending();
    collector->runDeferredWork();
    processBlock();
    EXPECT_EQ(dump(entry->audioValues()), dump(entry->values()));
    EXPECT_EQ(dump(flag->audioValues()), dump(flag->values()));
    EXPECT_EQ(dump(flag->values()), entry->values().value(0, 0) >= 0.5 ? "0" : "1");
    EXPECT_EQ(dirty, 1);
    EXPECT_GT(edits, 0);
    std::vector<CRecordingBridge::Call> calls = bridge.take();
    const double uiEdit = (0.3 + 1000.0) / 2000.0;
    double lastB = -1;
    int toldA = 0;
    for (const auto& c : calls) {
        // A hears only the user interface's edits, never its own automation.
        if (c.index == 0) {
            EXPECT_NEAR(c.value, uiEdit, 1e-12);
            ++toldA;
        } else {
            lastB = c.value;
        }
    }
    EXPECT_GT(toldA, 0);
    EXPECT_NEAR(lastB, 0.9, 1e-9) << "the other host parameter of the position hears the automation";
    EXPECT_NEAR(b->normalized(), 0.9, 1e-9);
    EXPECT_EQ(collector->lockCount(), 0);
    EXPECT_FALSE(collector->hasDeferredWork());
    if (qeltest::CRealtimeProbe::available()) {
        EXPECT_EQ(audioCounts.allocations, 0) << "system allocations on the audio thread in steady state";
        EXPECT_EQ(audioCounts.blockingLocks, 0) << "blocking waits on the audio thread";
        EXPECT_EQ(audioCounts.fileOps, 0) << "file operations on the audio thread";
    }
    entry->removeWatcher(watcher);
}

// Processes attach and detach watchers on one thread while the audio thread applies changes
// and marks them; aliases change on the audio thread while another thread resolves them.
TEST_F(ParamRealtimeStressTest, WatchersAndAliasesChangeDuringUseStress)
{
    qel::CAudioParamEntry* entry = param("plugin.watched", "0;0");
    setActive(true);
    std::atomic<bool> done{false};
    std::thread audio([&] {
        for (int i = 0; !done; ++i) {
            qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
            collector->applyQueuedChanges(list);
            qel::CAudioParamCollector::freeChangeList(list);
            // Graph updates on the audio thread add and drop aliases.
            collector->addAlias("plugin.alias", (i % 2) ? "plugin.watched" : "plugin.other");
            collector->removeAlias("plugin.alias");
        }
    });
    std::thread ui([&] {
        while (!done) {
            EXPECT_NE(collector->getAliasedParam("plugin.alias"), nullptr);
            collector->hasAlias("plugin.alias");
        }
    });
    uint8_t flags[8] = {};
    int32_t masks[8] = {};
    for (int round = 0; round < 2000; ++round) {
        qel::CAudioParamWatcher* ws[8];
        for (int k = 0; k < 8; ++k) ws[k] = entry->addWatcher(nullptr, &flags[k], &masks[k], k % 2, -1);
        entry->setDouble(round % 2, nullptr, nullptr, round);
        for (int k = 0; k < 8; ++k) entry->removeWatcher(ws[k]);
    }
    done = true;
    audio.join();
    ui.join();
    EXPECT_EQ(entry->firstWatcher(), nullptr);
    EXPECT_FALSE(collector->hasAlias("plugin.alias"));
}

}  // namespace
