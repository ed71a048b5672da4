/*
 * Drives one parameter collector from both of its sides. Edits on entries are queued on the test
 * thread, and processBlock, or an explicit take, apply and free, carries them into the values that
 * audioValues() shows. Whether the collector is active decides if queued edits stay separate or
 * fold together. Further tests cover the watchers that a change marks, alias chains, and host
 * notifications, which wait until no lock and no batch is open and are then delivered by the
 * thread that closes the last one.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamWatcher.h"
#include "ParamEntryFixture.h"
#include "RealtimeProbe.h"
#include "Core/CMemPool.h"

using namespace qeltest;
using qel::CAudioParamChange;
using qel::CAudioParamLayout;

namespace {

class ParamCollectorTest : public ParamEntryFixture {};

TEST_F(ParamCollectorTest, EntriesAreFoundByExactName)
{
    qel::CAudioParamEntry* a = collector->getParam("plugin.x");
    EXPECT_EQ(collector->getParam("plugin.x"), a);
    EXPECT_NE(collector->getParam("plugin.X"), a);
    EXPECT_EQ(a->collector(), collector);
    EXPECT_EQ(utf8Of(a->name()), "plugin.x");
    // Looking up an unknown name creates its entry, so the count is 2: one for plugin.x, one for
    // plugin.X, and none for the repeated lookup.
    EXPECT_EQ(collector->entryCount(), 2);
}

TEST_F(ParamCollectorTest, InitRequiresEnvironment)
{
    qel::CObject* other = nullptr;
    // The env reference points at an object that does not exist, so building the second collector
    // has to end in an error.
    qel::CError* e = tryBuild(plugin, "audio:param-collector", "c2", {{"env", "^nothing"}}, &other);
    ASSERT_NE(e, nullptr);
    EXPECT_NE(errorText(e).find("refers to a non-existent object"), std::string::npos) << errorText(e);
}

TEST_F(ParamCollectorTest, QueueReachesAudioSideOnceInOrder)
{
    qel::CAudioParamEntry* e = param("plugin.q", "0");
    setActive(true);
    for (int i = 1; i <= 100; ++i) e->setDouble(0, nullptr, nullptr, i);
    // The items are applied in queue order, so the edits 1 to 100 leave the last one, 100, as the
    // audio value.
    std::vector<std::string> applied = processBlock();
    EXPECT_EQ(applied.size(), 100u) << "while active every change is its own item";
    EXPECT_EQ(dump(e->audioValues()), "100");
    EXPECT_TRUE(processBlock().empty()) << "a taken queue is gone";

    // While inactive the same edits fold into one item that carries the last value.
    setActive(false);
    // These values run from 201 to 300, which no earlier edit used, so reading 300 below proves
    // that the folded item kept the final edit.
    for (int i = 1; i <= 100; ++i) e->setDouble(0, nullptr, nullptr, 200 + i);
    EXPECT_EQ(processBlock(), std::vector<std::string>{"plugin.q:0/0+1"});
    EXPECT_EQ(dump(e->audioValues()), "300");
}

TEST_F(ParamCollectorTest, HandOverAppendsOrFolds)
{
    qel::CAudioParamEntry* e = param("plugin.h", "0");
    std::vector<double> v1 = {1}, v2 = {2};
    // Both modes run on the same entry, so the second pass starts from the 5 that the first one
    // left behind.
    for (bool active : {true, false}) {
        setActive(active);
        qel::CAudioParamChangeList list;
        // The list in the last argument receives the change instead of the collector's own queue,
        // which is why the next processBlock finds nothing.
        e->setValue(changeOf(0, 0, v1, layoutOf(1), true), nullptr, {nullptr, &list, false});
        e->setValue(changeOf(0, 0, v2, layoutOf(1), true), nullptr, {nullptr, &list, false});
        EXPECT_TRUE(processBlock().empty()) << "a private list is not queued";
        // The order matters: 5 is queued first, so the older values 1 and 2 from the list arrive
        // behind it. Active, that makes 1 + 2 = 3 items; inactive, the list folds to one and the
        // total is 1 + 1 = 2.
        e->setDouble(0, nullptr, nullptr, 5);  // a newer write, queued before the list arrives
        collector->handOverChanges(list);
        EXPECT_TRUE(list.isEmpty());
        // While inactive the list's two changes fold into one, but never into the newer write.
        EXPECT_EQ(processBlock().size(), active ? 3u : 2u);
        // The first block may leave the audio side on the list's older 2. The deferred work and
        // one more block must bring it back to 5, the value the main side holds.
        collector->runDeferredWork();
        processBlock();
        EXPECT_EQ(dump(e->audioValues()), "5") << "the last writer on the main side wins";
        EXPECT_EQ(dump(e->audioValues()), dump(e->values()));
    }
}

// A queued change that grows a group past the pool's size classes brings its block, and its
// items move: applied and freed on a real-time thread, nothing reaches the system allocator.
TEST_F(ParamCollectorTest, QueuedChangesBringTheirRoomAndGiveUpTheirItems)
{
    qel::CAudioParamEntry* numbers = param("plugin.grow", "0");
    qel::CAudioParamEntry* names = param("plugin.names", "a", 1, CAudioParamLayout::kString);
    setActive(true);
    // 700 doubles take 5600 bytes, so the one-element group cannot hold them and the change has to
    // carry a larger block.
    const std::vector<double> many(700, 3.0);
    numbers->setValue(changeOf(0, 0, many, layoutOf(1), true), nullptr, {});
    qel::CAudioParamData table;
    // A string value travels as a number: the element is the string's index in the table, stored
    // as a double, and the table is passed along with the change.
    const std::vector<double> text = {double(table.addString(qel::CString(std::string(6000, 'x').c_str())))};
    names->setValue(changeOf(0, 0, text, layoutOf(1, CAudioParamLayout::kString), true, &table), nullptr, {});

    // The queue is taken by hand rather than through processBlock, so that applying and freeing it
    // can run on a thread of their own.
    qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
    ASSERT_NE(list, nullptr);
    // The address is noted now because the list is freed on the other thread. Afterwards the group
    // must sit at this same address, which shows that the block was adopted and not copied.
    void* const room = list->first()->room;
    ASSERT_NE(room, nullptr);
    EXPECT_GE(qel::CMemPool::capacityOf(room), many.size() * sizeof(double));
    qeltest::CRealtimeCounts counts;
    std::thread audio([&] {
        qel::CMemPool::markRealtimeThread();
        qeltest::CRealtimeProbe::start();
        collector->applyQueuedChanges(list);
        // Freeing belongs inside the measured stretch, since giving back the items must not reach
        // the system allocator either.
        qel::CAudioParamCollector::freeChangeList(list);
        counts = qeltest::CRealtimeProbe::stop();
    });
    // counts is a plain struct written by the audio thread; joining first is what makes it valid
    // to read here.
    audio.join();
    qel::CMemPool::keepReserves();  // the large blocks the audio thread let go of
    EXPECT_EQ(numbers->audioValues().groupData(0), room);
    EXPECT_EQ(numbers->audioValues().elementCount(0), 700);
    EXPECT_EQ(names->audioValues().getString(0, 0).length(), 6000);
    // The skip comes after the value checks, so a sanitizer build still tests the moved contents
    // and leaves out just the allocator counts.
    if (!qeltest::CRealtimeProbe::available()) GTEST_SKIP() << "the sanitizer owns the allocator here";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.frees, 0);
}

TEST_F(ParamCollectorTest, WatchersMatchGroupsAndElements)
{
    // Semicolons separate groups and commas separate elements: group 0 has six elements, groups 1
    // to 3 have one each.
    qel::CAudioParamEntry* e = param("plugin.wm", "0,0,0,0,0,0;0;0;0");
    struct Row {
        // -1 stands for no restriction: as a group it matches a change to whichever group, as an
        // element the whole group.
        int32_t watchGroup, watchElement;
        int32_t group, offset, count;
        bool replacing;
        bool dirty;
        // Bit n stands for group n, so a change to group 3 gives 8 and one to group 2 gives 4. A
        // change of the whole parameter sets all bits, which reads as -1.
        int32_t mask;
    } rows[] = {
        {0, 5, CAudioParamChange::kWholeParameter, 0, 1, true, true, -1},
        {3, -1, 3, 0, 1, true, true, 8},
        {2, -1, 3, 0, 1, true, false, 0},
        {-1, -1, 2, 0, 1, true, true, 4},
        {0, 5, 0, 2, 2, true, true, 1},    // replacing cuts the group: element 5 is affected
        {0, 5, 0, 2, 2, false, false, 0},  // not replacing: elements 2 and 3 only
        {0, 1, 0, 0, 2, false, true, 1},
    };
    for (const Row& r : rows) {
        uint8_t dirty = 0;
        int32_t mask = 0;
        const qel::CAudioParamStorage* store = nullptr;
        qel::CAudioParamWatcher* w = e->addWatcher(&store, &dirty, &mask, r.watchGroup, r.watchElement);
        // Bits written at registration are dropped so that the mask shows the change alone. dirty
        // is not cleared, so the rows that expect false also require that adding a watcher leaves
        // it at 0.
        mask = 0;
        std::vector<double> v(size_t(r.count), 1.0);
        CAudioParamChange c = changeOf(r.group, r.offset, v, layoutOf(1), r.replacing);
        collector->queueChange(e, c, true);
        EXPECT_EQ(dirty != 0, r.dirty) << r.watchGroup << "/" << r.watchElement << " by " << r.group;
        EXPECT_EQ(mask, r.mask) << r.watchGroup << "/" << r.watchElement << " by " << r.group;
        // The watcher holds the addresses of this iteration's locals, so it has to go before they
        // do.
        e->removeWatcher(w);
    }
}

TEST_F(ParamCollectorTest, WatcherPoolGrowsByChunks)
{
    qel::CAudioParamEntry* e = param("plugin.pool", "0");
    std::vector<qel::CAudioParamWatcher*> ws;
    uint8_t dirty;
    int32_t mask;
    // 257 is one more than 256, which pushes the capacity up to 512 records.
    for (int i = 0; i < 257; ++i) ws.push_back(e->addWatcher(nullptr, &dirty, &mask, -1, -1));
    EXPECT_EQ(collector->watcherCapacity(), 512);
    for (auto* w : ws) e->removeWatcher(w);
    EXPECT_EQ(e->firstWatcher(), nullptr);
    // These 300 watchers are registered together and still fit into 512, so the capacity may only
    // stay put if the 257 released records are used again.
    for (int i = 0; i < 300; ++i) ws[size_t(i % 257)] = e->addWatcher(nullptr, &dirty, &mask, -1, -1);
    EXPECT_EQ(collector->watcherCapacity(), 512) << "released records are reused";
}

TEST_F(ParamCollectorTest, AliasesChainCountAndGo)
{
    collector->addAlias("plugin.a", "plugin.b");
    collector->addAlias("plugin.b", "plugin.c");
    // The lookup follows the chain to its end: a leads to b, b leads to c, and c is nobody's
    // alias.
    EXPECT_EQ(collector->getAliasedParam("plugin.a"), collector->getParam("plugin.c"));
    EXPECT_TRUE(collector->hasAlias("plugin.a"));
    EXPECT_FALSE(collector->hasAlias("plugin.c"));
    collector->addAlias("plugin.a", "plugin.d");  // second use, new target
    EXPECT_EQ(collector->getAliasedParam("plugin.a"), collector->getParam("plugin.d"));
    // plugin.a was added twice, so the first removal lowers its uses from 2 to 1 and the alias
    // stays; the second one ends it.
    collector->removeAlias("plugin.a");
    EXPECT_TRUE(collector->hasAlias("plugin.a"));
    collector->removeAlias("plugin.a");
    EXPECT_FALSE(collector->hasAlias("plugin.a"));
    // A cycle ends instead of spinning.
    collector->addAlias("plugin.x", "plugin.y");
    collector->addAlias("plugin.y", "plugin.x");
    // Which entry a cycle resolves to is left open; the lookup has to return, and with an entry.
    EXPECT_NE(collector->getAliasedParam("plugin.x"), nullptr);
}

// ---- Host notifications ---------------------------------------------------------------------

TEST_F(ParamCollectorTest, NotificationWaitsForLastLockOnAnyThread)
{
    qel::CAudioParamEntry* x = param("plugin.nx", "0");
    qel::CAudioParamEntry* y = param("plugin.ny", "0");
    CRecordingBridge bridge;
    // Steps the two threads through a fixed order: 1 means the holder has its lock on x, 2 means
    // this thread has queued its notification and dropped its lock on y, 3 means the holder has
    // unlocked.
    std::atomic<int> stage{0};
    std::thread::id holderId;
    std::thread holder([&] {
        holderId = std::this_thread::get_id();
        qel::CAudioParamLock lock(x, nullptr);
        stage = 1;
        while (stage != 2) std::this_thread::yield();
        EXPECT_TRUE(bridge.take().empty()) << "not while this lock is held";
        lock.unlock();
        stage = 3;
    });
    while (stage != 1) std::this_thread::yield();
    {
        // The lock is on y while the other thread holds x, so the test fails if locks are counted
        // per entry instead of across the collector.
        qel::CAudioParamLock lock(y, nullptr);
        collector->queueHostNotification(&bridge, 4, 0.25);
    }
    // calls can be read directly here because the holder does nothing but spin until stage becomes
    // 2.
    EXPECT_TRUE(bridge.calls.empty()) << "another thread still holds a lock";
    stage = 2;
    // The join has to come before holderId and the recorded calls are compared, as the holder
    // thread writes both.
    holder.join();
    std::vector<CRecordingBridge::Call> calls = bridge.take();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].index, 4);
    EXPECT_EQ(calls[0].value, 0.25);
    EXPECT_EQ(calls[0].thread, holderId) << "delivered by the thread that closed the last lock";
    EXPECT_EQ(collector->lockCount(), 0);
}

TEST_F(ParamCollectorTest, BatchHoldsNotificationsUntilClosedAndUnlocked)
{
    qel::CAudioParamEntry* x = param("plugin.bx", "0");
    CRecordingBridge bridge;
    // From here two things hold notifications back, the batch and the locks. The test closes the
    // lock first and then, in the second block, the batch first, so each is seen to be enough
    // alone.
    collector->beginBatch();
    {
        qel::CAudioParamLock lock(x, nullptr);
        collector->queueHostNotification(&bridge, 1, 1.0);
    }
    EXPECT_TRUE(bridge.take().empty());
    {
        qel::CAudioParamLock lock(x, nullptr);
        collector->endUpdate(1);
        EXPECT_TRUE(bridge.take().empty()) << "the batch closed while a lock was held";
    }
    EXPECT_EQ(bridge.take().size(), 1u);
    EXPECT_EQ(collector->batchCount(), 0);
    EXPECT_EQ(collector->lockCount(), 0);
}

// A bridge that answers the first notification with a change that notifies again.
class CEchoBridge : public CRecordingBridge {
public:
    void onExtParamChanged(int32_t index, double value) override
    {
        // Recording comes before the answer, so call 1 stands ahead of call 2 even if the second
        // delivery were nested in the first.
        CRecordingBridge::onExtParamChanged(index, value);
        // Answering index 1 alone ends the exchange; a reply to index 2 would notify again without
        // end.
        if (index == 1) {
            qel::CAudioParamLock lock(entry, nullptr);
            collector->queueHostNotification(this, 2, value);
        }
    }
    // Both pointers must be set before the first notification arrives, because the callback uses
    // them without a check.
    qel::CAudioParamCollector* collector = nullptr;
    qel::CAudioParamEntry* entry = nullptr;
};

TEST_F(ParamCollectorTest, NotificationsQueuedDuringDeliveryGoOutInTheSameEnd)
{
    CEchoBridge bridge;
    bridge.collector = collector;
    bridge.entry = param("plugin.echo", "0");
    {
        qel::CAudioParamLock lock(bridge.entry, nullptr);
        collector->queueHostNotification(&bridge, 1, 0.5);
    }
    // Nothing else runs between the closing of the lock and this line, so both calls must have
    // gone out while that one lock was closing.
    std::vector<CRecordingBridge::Call> calls = bridge.take();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].index, 2);
    EXPECT_EQ(collector->lockCount(), 0);
}

}  // namespace
