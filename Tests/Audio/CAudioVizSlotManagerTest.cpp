// The export slot table on its own (ownership, packets, readers, expiry, display names and
// their record), then two or three instances in one process exchanging records through it.
#include <gtest/gtest.h>

#include "VizCollectorFixture.h"

using namespace qeltest;
using qel::CAudioVizSlotManager;

namespace {

// Runs the table without any collector: two instance numbers are registered, and the tests call
// the publishing and reading steps themselves, passing times and reader counts by hand.
class VizSlotTableTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The count is static and shared by the tests of the process, while they compare it with
        // absolute numbers, so it has to start from zero.
        CCountedMeter::s_live = 0;
        // Registration returns the table and writes the new instance's number into its argument.
        // The second call's result is not kept, because both instances share one table.
        table = CAudioVizSlotManager::registerInstance(&first);
        CAudioVizSlotManager::registerInstance(&second);
    }
    // The table belongs to the process, not to the fixture object. Names or owners left in it
    // would break tests that start from an empty table, such as the one expecting a name count of
    // 0.
    void TearDown() override { CAudioVizSlotManager::releaseProcess(); }

    // Plays one reader's visit to queue "m": it gathers the records this instance has not read yet
    // and returns their values in the order delivered. The values are copied out before
    // releaseRecords, since that call may drop the last reference and destroy the records.
    static std::vector<double> read(CAudioVizSlotManager* t, int32_t slot, int32_t instance)
    {
        qel::CPtrArray records;
        // Receives the packets that this read took out of the queue; they are given back
        // separately from the records, which the array still holds.
        CAudioVizSlotManager::CPacket* unlinked = nullptr;
        t->collectUnread(slot, "m", instance, records, &unlinked);
        t->releasePackets(slot, unlinked);
        std::vector<double> values;
        for (void* r : records) values.push_back(static_cast<qel::CAudioVizDataMeter*>(r)->value1);
        t->releaseRecords(slot, records);
        return values;
    }
    // Returns the name list in its serialized form: a count, then a slot index and a string for
    // each listed slot.
    static Bytes names(CAudioVizSlotManager* t)
    {
        VectorOutput out;
        EXPECT_EQ(takeMessage(t->writeSlotNames(out)), "");
        return out.bytes;
    }

    CAudioVizSlotManager* table = nullptr;
    int32_t first = 0, second = 0;
};

TEST_F(VizSlotTableTest, InstancesAreNumberedAndSlotsOwnedFirstComeFirstServed)
{
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(CAudioVizSlotManager::current(), table);
    ASSERT_NE(table->acquireSlot(5, first), nullptr);
    EXPECT_EQ(table->acquireSlot(5, second), nullptr);
    table->releaseSlot(5, second);
    EXPECT_EQ(table->ownerOf(5), first) << "only the owner releases";
    // The table has slots 0 to 47, so -1 and 48 are the nearest indexes outside it on either side.
    // Each entry point has to turn them down by itself.
    for (int32_t bad : {-1, 48, INT32_MIN}) {
        EXPECT_EQ(table->acquireSlot(bad, first), nullptr) << bad;
        EXPECT_FALSE(table->addListener(bad, "m")) << bad;
        EXPECT_FALSE(table->removeListener(bad, "m")) << bad;
        table->releaseSlot(bad, first);
        EXPECT_TRUE(read(table, bad, first).empty());
    }
    table->releaseSlot(5, first);
    // An owner of -1 means that the slot is free.
    EXPECT_EQ(table->ownerOf(5), -1);
}

// Each packet is read once by each expected reader and leaves its queue after the last read;
// its record is destroyed when the last reference goes.
TEST_F(VizSlotTableTest, PacketsLeaveAfterEveryExpectedReader)
{
    CAudioVizSlotManager::CSlot* slot = table->acquireSlot(7, first);
    ASSERT_NE(slot, nullptr);
    // The 2 is the number of reads the packet waits for, and the last argument is its publishing
    // time. The test never releases the meters, so the final live count of 0 also shows that
    // publishing takes over their reference.
    table->publish(slot, "m", meter(1), 2, 0.0);
    table->publish(slot, "m", meter(2), 2, 0.1);
    // Readers 10 and 11 are arbitrary numbers, not registered instances: the table only has to
    // tell readers apart.
    EXPECT_EQ(read(table, 7, 10), (std::vector<double>{2, 1})) << "newest first";
    EXPECT_TRUE(read(table, 7, 10).empty()) << "each packet once per reader";
    table->publish(slot, "m", meter(3), 2, 0.2);
    EXPECT_EQ(read(table, 7, 10), (std::vector<double>{3}));
    // Reader 10 has seen all three packets, but each still waits for its second read. Reader 11
    // then supplies that read for all three in one call, which empties the queue.
    EXPECT_EQ(table->queueLength(7, "m"), 3);
    EXPECT_EQ(read(table, 7, 11), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(table->queueLength(7, "m"), 0);
    EXPECT_EQ(CCountedMeter::s_live, 0);
    table->releaseSlot(7, first);
}

TEST_F(VizSlotTableTest, PacketsExpireThreeQuartersOfASecondAfterPublishing)
{
    CAudioVizSlotManager::CSlot* slot = table->acquireSlot(0, first);
    ASSERT_NE(slot, nullptr);
    table->publish(slot, "m", meter(1), 1, 10.0);
    table->publish(slot, "m", meter(2), 1, 10.5);
    // At 10.75 the first packet is exactly 0.75 s old and stays, so the limit itself is still
    // within its life. At 10.7501 it goes, while the second, 0.2501 s old, remains. 10.0, 10.5 and
    // 10.75 are exact in binary, so rounding cannot blur the boundary.
    table->expire(slot, 10.75);
    EXPECT_EQ(table->queueLength(0, "m"), 2);
    table->expire(slot, 10.7501);
    EXPECT_EQ(table->queueLength(0, "m"), 1);
    EXPECT_EQ(CCountedMeter::s_live, 1);
    // Three ways to empty a slot follow: dropping one named queue, clearing all its data, and
    // releasing it. Each must destroy the records without any reader having come.
    table->dropQueue(slot, "m");
    EXPECT_EQ(CCountedMeter::s_live, 0);
    table->publish(slot, "m", meter(3), 1, 11.0);
    table->clearData(slot);
    EXPECT_EQ(CCountedMeter::s_live, 0);
    table->publish(slot, "m", meter(4), 1, 11.0);
    table->releaseSlot(0, first);
    EXPECT_EQ(CCountedMeter::s_live, 0) << "releasing empties the slot";
}

TEST_F(VizSlotTableTest, DisplayNamesAndTheirRecord)
{
    EXPECT_EQ(names(table), i32(0));
    using Map = CAudioVizSlotManager::CNameMap;
    // Builds an instance's complete name map. setSlotNames replaces everything the instance listed
    // before, so a slot left out of the map loses that instance's name.
    auto mapOf = [](std::initializer_list<std::pair<int32_t, const char*>> items) {
        Map m;
        for (const auto& [slot, text] : items) m.findOrInsert(slot)->value = text;
        return m;
    };
    int32_t v = table->version();
    table->setSlotNames(mapOf({{3, "a3"}, {10, "a10"}}), first);
    // Two names arrived in one call, yet the version moves by one: it counts changes of the list,
    // not of single names.
    EXPECT_EQ(table->version(), v + 1);
    table->setSlotNames(mapOf({{3, "b3"}}), second);
    // namesOf shows the names of every instance on the slot, each behind its instance number. The
    // serialized list carries only the first of them, here "a3".
    EXPECT_EQ(text(table->namesOf(3)), std::to_string(first) + ":a3|" + std::to_string(second) + ":b3");
    EXPECT_EQ(table->version(), v + 1) << "a second name changes no slot's display name";
    EXPECT_EQ(names(table), cat({i32(2), i32(3), strField(std::string("a3")), i32(10), strField(std::string("a10"))}));

    table->setSlotNames(mapOf({{3, "b3 renamed"}}), second);
    // "b3" was hidden behind "a3", so renaming it changes nothing that is displayed and the
    // version stands still.
    EXPECT_EQ(table->version(), v + 1);
    table->setSlotNames(Map(), first);
    EXPECT_EQ(table->version(), v + 2) << "first names removed";
    // With the first instance's names gone, slot 3 falls back to the second's current name, and
    // slot 10, which nobody else named, leaves the list.
    EXPECT_EQ(names(table), cat({i32(1), i32(3), strField(std::string("b3 renamed"))}));
    table->setSlotNames(Map(), second);
    EXPECT_EQ(table->version(), v + 3);

    Map all;
    Bytes expected = i32(48);
    for (int32_t s = 0; s < 48; ++s) {
        const std::string name = "s" + std::to_string(s);
        all.findOrInsert(s)->value = name.c_str();
        expected = cat({expected, i32(s), strField(name)});
    }
    // Key 48 is one past the last slot. The expected bytes still start with a count of 48, so the
    // entry must be skipped in the count as well as in the body.
    all.findOrInsert(48)->value = "out of the table";
    table->setSlotNames(all, first);
    EXPECT_EQ(names(table), expected);

    // An owner that releases its slot takes its name from the list.
    ASSERT_NE(table->acquireSlot(4, first), nullptr);
    // Read again because listing all the names has moved the version since the last check.
    v = table->version();
    table->releaseSlot(4, first);
    EXPECT_EQ(table->version(), v + 1);
    EXPECT_EQ(text(table->namesOf(4)), "");
}

// ---- Instances exchanging through the table --------------------------------------------------

class VizExportTest : public VizCollectorFixture {
protected:
    void SetUp() override
    {
        VizCollectorFixture::SetUp();
        addViz(a, true);
        b = addInstance("plugin2", true);
        ASSERT_NE(a.viz, nullptr);
        ASSERT_NE(b.viz, nullptr);
        table = a.viz->slotManager();
        ASSERT_NE(table, nullptr);
        EXPECT_EQ(b.viz->slotManager(), table);
        // The numbers must follow the order of creation: later tests expect A's name before B's in
        // namesOf.
        EXPECT_EQ(b.viz->instanceNumber(), a.viz->instanceNumber() + 1);
        entryA = a.viz->getVizEntry("plugin.modMeter");
    }

    // Group g of the instance's export slot parameter (slot index + 1; 0 = none).
    void chooseSlot(Instance& inst, int32_t group, double value)
    {
        inst.params->getParam("plugin.export-slot")->setDouble(group, nullptr, nullptr, value);
    }
    // Asks the instance's collector for the name record and decodes it into "slot=name" items
    // joined by "|", so that a test can compare the whole list as one string.
    static std::string slotNames(Instance& inst)
    {
        VectorOutput out;
        EXPECT_EQ(takeMessage(inst.viz->writeExportSlotNames(out)), "");
        qel::CMemoryReader r(out.bytes.data(), int32_t(out.bytes.size()));
        int32_t n = 0;
        EXPECT_EQ(takeMessage(qel::CAudioStreamIO::readInt32(r, n)), "");
        std::string all;
        for (int32_t i = 0; i < n; ++i) {
            int32_t slot = 0;
            qel::CString name;
            EXPECT_EQ(takeMessage(qel::CAudioStreamIO::readInt32(r, slot)), "");
            EXPECT_EQ(takeMessage(r.readString(name)), "");
            all += (all.empty() ? "" : "|") + std::to_string(slot) + "=" + text(name);
        }
        return all;
    }

    Instance b;
    CAudioVizSlotManager* table = nullptr;
    qel::CAudioVizCollector::CVizEntry* entryA = nullptr;
};

TEST_F(VizExportTest, TwoInstancesExchangeRecordsThroughASlot)
{
    chooseSlot(a, 0, 6);  // group 0 exports to slot index 5
    // The parameter alone does not claim the slot; the instance acquires it while processing a
    // block.
    block(a);
    ASSERT_TRUE(a.viz->isExporting(0));
    EXPECT_EQ(a.viz->assignedSlot(0), 5);
    // Nobody listens yet, neither an own client nor a remote reader, so the meter stays switched
    // off although its group is exporting.
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 0.0);

    EXPECT_TRUE(b.viz->addSlotListener(5, "plugin.modMeter"));
    reply(b);  // the listener takes effect in B's next reply...
    block(a);  // ...and in A's next block
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 1.0);

    auto* record = meter(1.5);
    // A nonzero time is set so that the 0.0 found in B's reply shows that the time is reset on the
    // way through the slot.
    record->time = 4.0;
    a.viz->postVizData(entryA, record);
    a.viz->postVizData(entryA, meter(9, 1));  // group 1 has no remote reader
    // Only the record of group 0 is alive. The one for group 1 found no taker and was destroyed
    // while it was being posted.
    EXPECT_EQ(CCountedMeter::s_live, 1);
    EXPECT_EQ(reply(a).recordCount(), 0u) << "no own client: nothing for A's interface";

    VizReply r = reply(b);
    ASSERT_EQ(r.groups.size(), 1u);
    EXPECT_EQ(r.groups[0].name, "plugin.modMeter");
    ASSERT_EQ(r.groups[0].records.size(), 1u);
    EXPECT_EQ(r.groups[0].records[0]->sourceSlot, 5);
    EXPECT_EQ(r.groups[0].records[0]->time, 0.0);
    EXPECT_EQ(CCountedMeter::s_live, 0) << "the one expected reader has read it";
    EXPECT_EQ(reply(b).recordCount(), 0u);

    // An own client as well: A's interface gets the record, B a copy.
    a.viz->addOwnListener(entryA);
    block(a);
    a.viz->postVizData(entryA, meter(2.5));
    VizReply own = reply(a);
    ASSERT_EQ(own.values("plugin.modMeter"), std::vector<double>{2.5});
    // -1 marks a record of the instance itself, whereas B's copy carries slot 5. The two must be
    // separate objects, since one field holds both values.
    EXPECT_EQ(own.groups[0].records[0]->sourceSlot, -1);
    VizReply imported = reply(b);
    ASSERT_EQ(imported.values("plugin.modMeter"), std::vector<double>{2.5});
    EXPECT_EQ(imported.groups[0].records[0]->sourceSlot, 5);

    // B stops listening: A's next block drops the slot's queue; the own client keeps it on.
    a.viz->postVizData(entryA, meter(3.5));
    EXPECT_EQ(table->queueLength(5, "plugin.modMeter"), 1);
    EXPECT_TRUE(b.viz->removeSlotListener(5, "plugin.modMeter"));
    block(a);
    EXPECT_EQ(table->queueLength(5, "plugin.modMeter"), 0);
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 1.0);
    a.viz->removeOwnListener(entryA);
    block(a);
    // The meter goes off only when the last consumer of either kind has left, and again not before
    // the next block.
    EXPECT_EQ(enableValue(a, "plugin.modMeter"), 0.0);
    reply(a);
    reply(b);
    EXPECT_EQ(CCountedMeter::s_live, 0);
}

TEST_F(VizExportTest, ReadersCountedPerInstanceAndPacketsExpireWithStreamTime)
{
    Instance c = addInstance("plugin3", true);
    chooseSlot(a, 2, 1);  // group 2 exports to slot 0
    block(a);
    b.viz->addSlotListener(0, "plugin.modMeter");
    c.viz->addSlotListener(0, "plugin.modMeter");
    reply(b);
    reply(c);
    // A's block has to come after both replies: it picks up the listeners those replies
    // registered, and so the number of readers each packet will wait for.
    block(a);

    setStreamTime(a, 20.0);
    // The second argument of meter is the record's group, here 2, the one that exports to slot 0.
    a.viz->postVizData(entryA, meter(1, 2));
    EXPECT_EQ(reply(b).values("plugin.modMeter"), std::vector<double>{1});
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 1) << "C has not read it yet";
    EXPECT_EQ(reply(c).values("plugin.modMeter"), std::vector<double>{1});
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 0);

    // Unread by C, the next one stays until 0.75 s of A's stream time have passed.
    a.viz->postVizData(entryA, meter(2, 2));
    reply(b);
    // The record was posted at stream time 20.0, so it is exactly 0.75 s old here and stays; at
    // 20.76 it is over the limit. Expiry runs in the exporting instance's block, so moving the
    // time is not enough.
    setStreamTime(a, 20.75);
    block(a);
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 1);
    setStreamTime(a, 20.76);
    block(a);
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 0);
    EXPECT_EQ(CCountedMeter::s_live, 0);
}

TEST_F(VizExportTest, SecondInstanceWaitsForAnOwnedSlot)
{
    chooseSlot(a, 0, 6);
    chooseSlot(b, 0, 6);
    // The order of the blocks decides the owner: A runs first and gets slot 5, and B's attempt
    // then fails.
    block(a);
    block(b);
    EXPECT_TRUE(a.viz->isExporting(0));
    EXPECT_FALSE(b.viz->isExporting(0));
    const std::string na = std::to_string(a.viz->instanceNumber()), nb = std::to_string(b.viz->instanceNumber());
    // Names are listed for every instance that chose the slot, owner or not. The 6 is the
    // parameter value, one above the slot index, and the gap before "(Main)" is the still empty
    // instance or track name.
    EXPECT_EQ(text(table->namesOf(5)), na + ":6:  (Main)`opt1=0`opt2=0|" + nb + ":6:  (Main)`opt1=0`opt2=0");

    // B's records are not published while it waits, even with a reader on the slot.
    Instance c = addInstance("plugin3", true);
    c.viz->addSlotListener(5, "plugin.modMeter");
    reply(c);
    block(a);
    block(b);
    b.viz->postVizData(b.viz->getVizEntry("plugin.modMeter"), meter(1));
    EXPECT_EQ(CCountedMeter::s_live, 0);

    chooseSlot(a, 0, 0);
    block(a);
    EXPECT_FALSE(a.viz->isExporting(0));
    EXPECT_EQ(text(table->namesOf(5)), nb + ":6:  (Main)`opt1=0`opt2=0");
    block(b);
    EXPECT_TRUE(b.viz->isExporting(0)) << "the table's version change lets B try again";
    block(b);
    b.viz->postVizData(b.viz->getVizEntry("plugin.modMeter"), meter(2));
    // C subscribed while A owned the slot and never subscribes again, yet it receives B's records.
    EXPECT_EQ(reply(c).values("plugin.modMeter"), std::vector<double>{2}) << "listeners stay with the slot";
}

TEST_F(VizExportTest, SlotNamesFollowTheParameters)
{
    auto setText = [](Instance& inst, const char* param, int32_t group, const char* value) {
        inst.params->getParam(param)->setString(group, 0, value, nullptr, nullptr, qel::CAudioParamChangeContext{});
    };
    EXPECT_EQ(slotNames(a), "");
    chooseSlot(a, 0, 3);
    // No block has run since the choice: names follow the parameter directly, while claiming the
    // slot waits for a block.
    EXPECT_EQ(slotNames(a), "2=3:  (Main)`opt1=0`opt2=0");
    setText(a, "plugin.modMain.host-track-name", 0, "Bass `DI`");
    // Backquotes separate the parts of a display name, so those in the track name are replaced by
    // apostrophes.
    EXPECT_EQ(slotNames(a), "2=3: Bass 'DI' (Main)`opt1=0`opt2=0") << "track name, backquotes turned";
    setText(a, "plugin.modMain.instance-name", 0, "Kick `A`");
    EXPECT_EQ(slotNames(a), "2=3: Kick `A` (Main)`opt1=0`opt2=0") << "instance name kept as it is";
    a.params->getParam("plugin.opt1")->setDouble(1, nullptr, nullptr, -2.5);
    chooseSlot(a, 1, 3);
    // Groups 0 and 1 now both choose slot 2, but an instance lists one name for a slot, so group 1
    // replaces "Main". Option values are read for that group: its opt1 of -2.5 is shown as -3.
    EXPECT_EQ(slotNames(a), "2=3: Kick `A` (Side)`opt1=-3`opt2=0") << "the later group of one slot";
    chooseSlot(a, 4, 48);
    chooseSlot(a, 5, 49);  // outside the table: none
    // The value 48 is the highest that names a slot, index 47. Group 4 has no name of its own and
    // appears as "G5", its index plus one.
    EXPECT_EQ(slotNames(a), "2=3: Kick `A` (Side)`opt1=-3`opt2=0|47=48: Kick `A` (G5)`opt1=0`opt2=0");
    EXPECT_EQ(slotNames(b), slotNames(a)) << "one table for the process";

    // A released instance no longer lists the slots it chose.
    chooseSlot(b, 0, 48);
    EXPECT_EQ(text(table->namesOf(47)), std::to_string(a.viz->instanceNumber()) + ":48: Kick `A` (G5)`opt1=0`opt2=0|" +
                                            std::to_string(b.viz->instanceNumber()) + ":48:  (Main)`opt1=0`opt2=0");
    b.plugin->release();
    EXPECT_EQ(text(table->namesOf(47)), std::to_string(a.viz->instanceNumber()) + ":48: Kick `A` (G5)`opt1=0`opt2=0");
}

// What the interface base follows to resend the names: the collector announces, with the
// null key, at the first request after the table's names changed.
TEST_F(VizExportTest, NameChangesAreAnnouncedAtTheNextRequest)
{
    struct CCounter : qel::CUpdateListener {
        // The listener is a local object and the collector outlives it, so it must detach before
        // it is destroyed.
        ~CCounter() override { listen(nullptr); }
        void onUpdate(const qel::CUpdateInfo* update) override
        {
            ++count;
            key = update->key;
        }
        int count = 0;
        // Starts at a value other than the expected one, so that the 0 checked below must have
        // come from an update.
        int64_t key = -1;
    } heard;
    heard.listen(b.viz, nullptr);
    reply(b);
    EXPECT_EQ(heard.count, 1) << "the first request has seen no version yet";
    reply(b);
    EXPECT_EQ(heard.count, 1);
    chooseSlot(a, 0, 4);
    EXPECT_EQ(heard.count, 1) << "announced by the request, not by the change";
    reply(b);
    EXPECT_EQ(heard.count, 2);
    EXPECT_EQ(heard.key, 0);
    // The option's value is part of the name listed for slot 3, so changing it changes the list as
    // choosing a slot does.
    a.params->getParam("plugin.opt2")->setDouble(0, nullptr, nullptr, 5);  // the listed name changes
    reply(b);
    EXPECT_EQ(heard.count, 3);
}

// A name change on another thread's parameter lock does not wait: the names follow at the
// next request.
TEST_F(VizExportTest, BusyNameParameterPostponesTheNames)
{
    // While this lock is held the group names cannot be read. chooseSlot must still return: the
    // lock is released only after it, so waiting there would hang the test.
    CLockHolder other(a.params->getParam("plugin.modMain.io-params.group-names"));
    chooseSlot(a, 0, 2);
    EXPECT_EQ(text(table->namesOf(1)), "");
    other.release();
    // Nothing sets the parameter again; the request for the names itself makes up for the
    // postponed update.
    EXPECT_EQ(slotNames(a), "1=2:  (Main)`opt1=0`opt2=0");
}

TEST_F(VizExportTest, ClearingDropsOwnAndPublishedRecords)
{
    chooseSlot(a, 0, 1);
    block(a);
    b.viz->addSlotListener(0, "plugin.modMeter");
    reply(b);
    a.viz->addOwnListener(entryA);
    block(a);
    a.viz->postVizData(entryA, meter(1));
    a.viz->postVizData(entryA, meter(2));
    // With an own client and a remote reader, each post fills two queues, so clearing has to reach
    // both A's own queue and the one in the shared table.
    EXPECT_EQ(a.viz->ownQueueLength(entryA), 2);
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 2);
    a.viz->clearQueues();
    EXPECT_EQ(a.viz->ownQueueLength(entryA), 0);
    EXPECT_EQ(table->queueLength(0, "plugin.modMeter"), 0);
    EXPECT_EQ(CCountedMeter::s_live, 0);
    EXPECT_EQ(reply(b).recordCount(), 0u);
}

}  // namespace
