/*
 * Exercises process wiring, the update pass, countdown timers and parameter binding on fake
 * processes that are put together by hand. The graph tests connect fakes and read links,
 * pass-throughs and change counters; where a block is needed, they run processGraph and then
 * releaseBlockBuffers, which hands the block's buffers back to the pool. The parameter tests add a
 * collector and a definition, so that a value change can be followed from its entry through a
 * watcher's mask into the update pass. Calls that can fail return an error object, with null for
 * success, and whoever receives it has to release it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioParamAllocDef.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamFilter.h"
#include "Audio/CAudioParamFilterDef.h"
#include "Audio/CAudioParamWatcher.h"
#include "GraphTestSupport.h"
#include "ParamEntryFixture.h"

using namespace qeltest;
using qel::CAudioProcessLink;
using qel::CAudioProcessPort;

namespace {

// Takes over the error: its text is copied into a std::string before the release, so the result
// stays usable afterwards. A null error gives an empty string, so a search for a message in it
// finds nothing and the expectation fails with a readable text.
std::string allText(qel::CError* e)
{
    std::string out = e ? qel::CError::getText(e).cstr() : "";
    qel::CError::release(e);
    return out;
}

// A port that does not exist counts as zero links, the same as an empty one. Tests that care about
// the difference call findPort themselves.
int32_t linkCount(CAudioProcessBase* p, int32_t portId)
{
    CAudioProcessPort* port = p->findPort(portId);
    return port ? port->links.count() : 0;
}

TEST_F(GraphFixture, ConnectingAProducerMakesALinkWithItsSelectorAndLayout)
{
    FakeProcess* p = add<FakeProcess>("p", nullptr);
    FakeSink* t = add<FakeSink>("t", nullptr);
    // Channels and rate are set before the connection is made, because the link is expected to
    // carry the producer's layout as soon as connectOutput returns; no block runs in between.
    ASSERT_EQ(p->addOutputChannel(0, 4, 12), nullptr);
    ASSERT_EQ(p->addOutputChannel(17, 5, 12), nullptr);
    p->outputRate = 48000.0;
    // The counter is compared with its value just before the call, so the test does not depend on
    // what the setup did to it.
    const int32_t before = t->changeCounter;
    ASSERT_EQ(p->connectOutput(t, 2, 1), nullptr);
    ASSERT_EQ(linkCount(t, 2), 1);
    CAudioProcessLink* link = t->findPort(2)->links[0];
    EXPECT_EQ(p->outputLinks[0], link);
    EXPECT_EQ(p->outputLinkCount, 1);
    EXPECT_EQ(p->lastOutputLinkIndex, 0);
    EXPECT_EQ(link->groupSelector, 1);
    EXPECT_EQ(link->channelCount, 2);
    EXPECT_EQ(link->rate, 48000.0);
    EXPECT_EQ(link->channels[1].group, 1);
    EXPECT_EQ(t->changeCounter, before + 1);
    EXPECT_EQ(t->linkList.count(), 2);  // the link and the terminator

    // A container without output children forwards its port 0, whatever the selector.
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    ASSERT_EQ(c->connectOutput(t, 0, 3), nullptr);
    ASSERT_EQ(c->mainPort->passThroughs.count(), 1);
    EXPECT_EQ(c->mainPort->passThroughs[0].link->groupSelector, 0);
    // The forwards table mirrors the links of the pass-throughs in a flat list, and a null entry
    // ends it.
    EXPECT_EQ(c->forwards[0].link, c->mainPort->passThroughs[0].link);
    EXPECT_EQ(c->forwards[1].link, nullptr);
}

TEST_F(GraphFixture, OutputChildrenTakeOverTheContainersConnectionsAndHandThemBack)
{
    // The connection is recorded once in the container's outputTargets, but who holds the link
    // depends on its output children. With no child it is a pass-through of port 0, otherwise
    // there is one link per child. The link count on the sink therefore runs 1 with no child, 1
    // with k1, 2 with k1 and k2, 1 with k2 alone, and 1 again through the restored pass-through.
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    FakeProcess* k1 = add<FakeProcess>("c.k1", nullptr);
    FakeProcess* k2 = add<FakeProcess>("c.k2", nullptr);
    FakeSink* t = add<FakeSink>("t", nullptr);
    ASSERT_EQ(c->connectOutput(t, 0, 1), nullptr);
    EXPECT_EQ(linkCount(t, 0), 1);
    ASSERT_EQ(c->addOutputChild(k1), nullptr);
    EXPECT_EQ(c->mainPort->passThroughs.count(), 0);
    ASSERT_EQ(linkCount(t, 0), 1);
    EXPECT_EQ(k1->outputLinks[0], t->mainPort->links[0]);
    EXPECT_EQ(k1->outputLinks[0]->groupSelector, 1);  // a child's link keeps the selector
    ASSERT_EQ(c->addOutputChild(k2), nullptr);
    EXPECT_EQ(linkCount(t, 0), 2);
    c->removeOutputChild(k1);
    // The child also forgets the target it got from the container, not just the link. Otherwise
    // the target would stay in its list with no link behind it.
    EXPECT_EQ(k1->outputTargets.count(), 0);
    EXPECT_EQ(linkCount(t, 0), 1);
    c->removeOutputChild(k2);
    EXPECT_EQ(c->mainPort->passThroughs.count(), 1);
    EXPECT_EQ(linkCount(t, 0), 1);
    // The count alone could not tell a leftover child link from the container's own, so the link's
    // identity is compared.
    EXPECT_EQ(t->mainPort->links[0], c->mainPort->passThroughs[0].link);
    c->removeOutputChild(k2);  // no longer a child: nothing happens
    // The recorded target survives all the changes of children; it is what the pass-through is
    // made from again once the last child is gone.
    EXPECT_EQ(c->outputTargets.count(), 1);
}

TEST_F(GraphFixture, DisconnectingShiftsOutputLinksAndUndoesOnlyWhatExists)
{
    FakeProcess* p = add<FakeProcess>("p", nullptr);
    FakeSink* t[3] = {add<FakeSink>("t0", nullptr), add<FakeSink>("t1", nullptr), add<FakeSink>("t2", nullptr)};
    for (FakeSink* s : t) ASSERT_EQ(p->connectOutput(s, 0, 0), nullptr);
    // The pointer is kept because removing the middle link moves the third one from index 2 to
    // index 1. The freed last slot must become null, and lastOutputLinkIndex must drop from 2 to 1
    // with it.
    CAudioProcessLink* third = p->outputLinks[2];
    const int32_t before = t[1]->changeCounter;
    p->disconnectOutput(t[1], 0, 0);
    EXPECT_EQ(p->outputLinks[1], third);
    EXPECT_EQ(p->outputLinks[2], nullptr);
    EXPECT_EQ(p->outputLinkCount, 2);
    EXPECT_EQ(p->lastOutputLinkIndex, 1);
    EXPECT_EQ(linkCount(t[1], 0), 0);
    EXPECT_EQ(t[1]->changeCounter, before + 1);
    // With its one link gone, the sink's list starts with the null terminator.
    EXPECT_EQ(t[1]->linkList[0], nullptr);

    p->disconnectOutput(t[1], 0, 0);  // not connected any more
    p->disconnectOutput(t[0], 0, 7);  // another selector
    p->removePassThrough(5, t[0], 0);  // no such port
    // None of the three calls above matches a connection, so the two links that are left must
    // still be there.
    EXPECT_EQ(p->outputLinkCount, 2);
    EXPECT_EQ(linkCount(t[0], 0), 1);
    // Looking for a pass-through on a missing port must not create that port.
    EXPECT_EQ(p->findPort(5), nullptr);
}

TEST_F(GraphFixture, APortWithoutLinksAndPassThroughsGoesAtTheNextRebuild)
{
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    FakeSink* t = add<FakeSink>("t", nullptr);
    // Port 1 of the container comes into being with this call; nothing else in the test asks for
    // it.
    c->addPassThrough(1, t, 1);
    ASSERT_NE(c->findPort(1), nullptr);
    // This block rebuilds the graph while the pass-through exists, so a port that has no incoming
    // links but still forwards something is shown to survive a rebuild.
    c->processGraph();
    c->releaseBlockBuffers();
    ASSERT_NE(c->findPort(1), nullptr);  // its pass-through keeps it
    const int32_t before = c->changeCounter;
    // Removal happens in two steps. The sink's link goes at once and the container is marked as
    // changed by one count, while the port itself stays until the next processGraph rebuilds.
    c->removePassThrough(1, t, 1);
    EXPECT_EQ(c->changeCounter, before + 1);
    EXPECT_EQ(linkCount(t, 1), 0);
    c->processGraph();
    EXPECT_EQ(c->findPort(1), nullptr);
    EXPECT_EQ(c->forwards[0].link, nullptr);
    c->releaseBlockBuffers();
}

// The fixed tables are checked: the 18th output connection and the 33rd output channel are
// refused with an error and nothing is written.
TEST_F(GraphFixture, FixedTablesRefuseWhatTheyCannotHold)
{
    FakeProcess* p = add<FakeProcess>("p", nullptr);
    std::vector<FakeSink*> targets;
    for (int i = 0; i < 18; ++i) targets.push_back(add<FakeSink>("t", nullptr));
    for (int i = 0; i < 17; ++i) ASSERT_EQ(p->connectOutput(targets[size_t(i)], 0, 0), nullptr) << i;
    const std::string refused = allText(p->connectOutput(targets[17], 0, 0));
    EXPECT_NE(refused.find("A process can feed at most 17 inputs"), std::string::npos) << refused;
    EXPECT_NE(refused.find("// p"), std::string::npos) << refused;
    // The refused connection leaves neither half behind: the sink has no link and the producer has
    // not recorded the target.
    EXPECT_EQ(linkCount(targets[17], 0), 0);
    EXPECT_EQ(p->outputTargets.count(), 17);
    // A container records any number of targets; its children hold the links.
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    for (int i = 0; i < 18; ++i) ASSERT_EQ(c->connectOutput(targets[size_t(i)], 1, 0), nullptr);

    // Codes 0 to 31 fill the table. The next call uses code 3, which is within range, so the
    // number of channels is what makes it fail.
    for (int32_t i = 0; i < 32; ++i) ASSERT_EQ(p->addOutputChannel(i, 0, 0), nullptr);
    EXPECT_NE(allText(p->addOutputChannel(3, 0, 0)).find("at most 32 output channels"), std::string::npos);
    EXPECT_EQ(p->outputChannelCount, 32);
    // The table is emptied first so that the channel limit cannot be the reason for the next two
    // refusals; codes 32 and -1 then fail on their range alone.
    p->clearOutputChannels();
    EXPECT_NE(allText(p->addOutputChannel(32, 0, 0)).find("Channel code 32 is outside 0 to 31"), std::string::npos);
    EXPECT_NE(allText(p->addOutputChannel(-1, 0, 0)).find("outside 0 to 31"), std::string::npos);
    EXPECT_EQ(p->outputChannelCount, 0);
}

TEST_F(GraphFixture, UnlinkAllRemovesEveryConnectionOfTheProcess)
{
    FakeContainer* c = add<FakeContainer>("c", nullptr);
    FakeProcess* k = add<FakeProcess>("c.k", nullptr);
    FakeSink* t = add<FakeSink>("t", nullptr);
    FakeSink* u = add<FakeSink>("u", nullptr);
    // The container gets every kind of connection here: pass-throughs to its child k and to u, an
    // output target t, and k as output child. The child then gets a connection of its own to port
    // 0 of u, which the container knows nothing about.
    c->addPassThrough(0, k, 0);
    c->addPassThrough(2, u, 1);
    ASSERT_EQ(c->connectOutput(t, 0, 0), nullptr);
    ASSERT_EQ(c->addOutputChild(k), nullptr);
    ASSERT_EQ(k->connectOutput(u, 0, 0), nullptr);
    c->unlinkAll();
    EXPECT_EQ(c->outputTargets.count(), 0);
    EXPECT_EQ(c->outputChildren.count(), 0);
    EXPECT_EQ(c->forwards[0].link, nullptr);
    EXPECT_EQ(linkCount(k, 0), 0);
    EXPECT_EQ(linkCount(u, 1), 0);
    // The container's output went through its child; the child's own connection stays.
    EXPECT_EQ(linkCount(t, 0), 0);
    EXPECT_EQ(linkCount(u, 0), 1);
    // The child's own connection goes when the child itself is unlinked.
    k->unlinkAll();
    EXPECT_EQ(linkCount(u, 0), 0);
}

// While a timer is pending every block runs the update pass; the timer fires in the first
// pass that finds its time passed, and then the passes stop.
TEST_F(GraphFixture, CountdownTimersKeepTheUpdatePassRunningUntilTheyFire)
{
    FakeSink* p = add<FakeSink>("p", nullptr);
    // At 1000 Hz one sample lasts 1 ms, so a block of four samples takes 4 ms off each timer.
    qel::CAudioProcessLink* link = input(p, 1, 1000.0);
    uint8_t fired = 0;
    uint8_t dropped = 0;
    std::vector<int> firedAt;
    auto block = [&] {
        feed(link, {std::vector<double>(4, 0.0)}, 0, 4);  // 4 ms at 1 kHz
        p->processGraph();
        p->releaseBlockBuffers();
    };
    block();  // the first block rebuilds and runs the pass once
    EXPECT_EQ(p->updates, 1);
    p->addTimer(0.010, &fired);
    p->addTimer(0.001, &dropped);
    // This drops both timers set so far, the one for fired included, which is why that one is set
    // again with its full 10 ms. The dropped timer would have run out in the first pass, so its
    // flag staying 0 shows that it is really gone.
    p->dropTimers();
    p->addTimer(0.010, &fired);
    // Six blocks are two more than the timer needs. The first four each run a pass, taking updates
    // from 1 to 5, and the last two must not add any.
    for (int b = 0; b < 6; ++b) {
        block();
        // The flag is not reset, so later blocks add further entries; the first entry is the one
        // that tells when the timer fired.
        if (fired) firedAt.push_back(p->updates);
    }
    // 10 ms left, then 6, 2 and -2: it fires in the fourth pass after it was set.
    ASSERT_FALSE(firedAt.empty());
    EXPECT_EQ(firedAt.front(), 5);
    EXPECT_EQ(p->updates, 5);
    EXPECT_EQ(dropped, 0);
    EXPECT_FALSE(p->hasPendingTimers());
    EXPECT_EQ(pool->outstanding, 0);
}

// A timer without a flag only keeps the update pass running while it counts down: it runs out
// without writing anywhere, and leaves the flagged timer behind it in the list alone.
TEST_F(GraphFixture, ACountdownTimerWithoutAFlagOnlyCountsDown)
{
    FakeSink* p = add<FakeSink>("p", nullptr);
    qel::CAudioProcessLink* link = input(p, 1, 1000.0);
    uint8_t fired = 0;
    int firedAt = 0;
    auto block = [&] {
        feed(link, {std::vector<double>(4, 0.0)}, 0, 4);  // 4 ms at 1 kHz
        p->processGraph();
        p->releaseBlockBuffers();
        // Keeps just the first pass in which the flag was seen, as the flag stays set afterwards.
        if (fired && !firedAt) firedAt = p->updates;
    };
    block();
    ASSERT_EQ(p->updates, 1);
    p->addTimer(0.010, nullptr);  // first in the list, runs out last
    p->addTimer(0.002, &fired);
    // The timer without a flag sets the number of passes: one from the rebuild and four while it
    // counts down make 5. The remaining blocks of the eight run none.
    for (int b = 0; b < 8; ++b) block();
    // The flagged one: 2 ms, then -2, fires in the second pass; the other: 10, 6, 2, -2, out
    // in the fourth, and no pass after it.
    EXPECT_EQ(firedAt, 3);
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(p->updates, 5);
    EXPECT_FALSE(p->hasPendingTimers());

    // It left the list whole: a new timer joins it and fires.
    p->addTimer(0.0, &fired);
    // The flag still holds 1 from the earlier timer, so it is cleared here or the check after the
    // block would prove nothing. With a delay of 0 the timer fires in the very next pass, the
    // sixth.
    fired = 0;
    block();
    EXPECT_EQ(fired, 1);
    EXPECT_EQ(p->updates, 6);
    EXPECT_FALSE(p->hasPendingTimers());
    EXPECT_EQ(pool->outstanding, 0);
}

// Parameter bindings of a process, with the instance's collector.
class ProcessParamTest : public ParamEntryFixture {
protected:
    // The base set-up runs first because collector and env are put into the context right after
    // it. The definition is built by hand, and the test holds it until TearDown releases it.
    void SetUp() override
    {
        ParamEntryFixture::SetUp();
        context.collector = collector;
        context.env = env;
        context.poolSet = &poolSet;
        context.pool = poolSet.getPool(0);
        def = new FakeDef();
        def->initAsRoot(nullptr);
    }
    // The order matters: a process takes its watchers out of the collector's entries when it is
    // destroyed, so it goes before the base fixture is torn down, and the definition it was
    // configured with goes last. If a test has already deleted the process and set the pointer to
    // null, the delete does nothing.
    void TearDown() override
    {
        delete process;
        ParamEntryFixture::TearDown();
        def->release();
    }
    // Notes every watched mask in each update pass.
    class MaskRecorder : public FakeSink {
    public:
        // The masks are cleared once the pass is over, so their values have to be copied while it
        // runs. The base call keeps the fake's own pass handling in place.
        void update() override
        {
            FakeSink::update();
            std::vector<int32_t> now;
            for (int32_t* m : watched) now.push_back(*m);
            seen.push_back(now);
        }
        // These point at variables of the test, which must live for as long as passes are run.
        std::vector<int32_t*> watched;
        // One entry per update pass, with the masks in the order of watched.
        std::vector<std::vector<int32_t>> seen;
    };
    // The name is stored in the fixture because configure receives its address, and a local string
    // would be gone when this returns. TearDown deletes the process held in the member, so a test
    // makes one at a time.
    MaskRecorder* makeProcess(const char* name, int32_t group = 0, int32_t element = 0)
    {
        processName = name;
        process = new MaskRecorder();
        process->configure(&processName, def, &context, group, element, context.pool);
        return process;
    }
    // The flags text is searched for all-groups and all-elements, and may hold either, both or
    // neither. The definition is put into allocDefs under the index it read from its attributes,
    // since that index is what bindParam is given.
    qel::CAudioParamAllocDef* allocate(const char* child, int32_t index, const char* param, const char* flags = "")
    {
        const std::string f = flags;
        // A named string keeps the digits alive for as long as attrs may point at them.
        const std::string indexText = std::to_string(index);
        AttrList attrs = {{"param-name", param}, {"index", indexText.c_str()}};
        if (f.find("all-groups") != std::string::npos) attrs.push_back({"use-all-groups", "true"});
        if (f.find("all-elements") != std::string::npos) attrs.push_back({"use-all-elements", "true"});
        auto* a = build<qel::CAudioParamAllocDef>(def, "audio:param-alloc", child, attrs);
        def->allocDefs[a->index] = a;
        return a;
    }
    // The storable flag decides what a binding gets: the values of a collector entry if it is set,
    // the declaration's own default values if not.
    void declare(const char* name, const char* defValues, bool storable)
    {
        build<qel::CAudioParamDef>(def, "audio:param", name,
                                   {{"element-size", "1"}, {"def-values", defValues},
                                    {"converter", "shared::audio.paramcvt.real"}, {"min-values", "-100"},
                                    {"max-values", "100"}, {"is-storable", storable ? "true" : "false"}});
    }

    qel::CBlockBufferPoolSet poolSet;
    qel::CAudioProcessContext context;
    FakeDef* def = nullptr;
    qel::CString processName;
    MaskRecorder* process = nullptr;
};

TEST_F(ProcessParamTest, BindingsFindStoredDeclaredAndAliasedParameters)
{
    // The four allocations stand for the four outcomes: index 0 is declared and stored, index 1 is
    // declared but not stored, index 2 has no declaration at all, and index 3 goes through an
    // alias and covers all groups.
    declare("gain", "0.5", true);
    declare("mode", "3", false);
    allocate("a0", 0, "gain");
    allocate("a1", 1, "mode");
    allocate("a2", 2, "nothing");
    allocate("a3", 3, "band", "all-groups");
    collector->addAlias("m.band", "m.other.band");
    MaskRecorder* p = makeProcess("m", 2, 1);

    const qel::CAudioParamStorage* values[5] = {};
    // The value 11 is a marker that shows whether bindParam wrote to a mask. Index 9 is not
    // allocated, so the last mask and its value pointer must come back unchanged.
    int32_t masks[5] = {11, 11, 11, 11, 11};
    for (int32_t i = 0; i < 4; ++i) p->bindParam(i, &values[i], &masks[i]);
    const qel::CAudioParamStorage* untouched = values[4];
    p->bindParam(9, &values[4], &masks[4]);  // not allocated
    EXPECT_EQ(values[4], untouched);
    EXPECT_EQ(masks[4], 11);

    // A stored declaration gets its collector entry; the alias is followed.
    qel::CAudioParamEntry* gain = collector->getParam("m.gain");
    EXPECT_EQ(values[0], &gain->audioValues());
    qel::CAudioParamEntry* band = collector->getParam("m.other.band");
    EXPECT_EQ(values[3], &band->audioValues());
    ASSERT_NE(band->firstWatcher(), nullptr);
    // The allocation for all groups gives a watcher with group -1, while the plain one takes over
    // group 2 and element 1 of the process.
    EXPECT_EQ(band->firstWatcher()->group, -1);
    EXPECT_EQ(gain->firstWatcher()->group, 2);
    EXPECT_EQ(gain->firstWatcher()->element, 1);
    // A declaration that is not stored hands out its default values; nothing at all, none.
    auto* mode = dynamic_cast<qel::CAudioParamDef*>(def->findChild("mode"));
    ASSERT_NE(mode, nullptr);
    EXPECT_EQ(values[1], &mode->info().defaultValues);
    EXPECT_EQ(values[2], CAudioProcessBase::emptyValues());
    EXPECT_FALSE(values[2]->hasLayout);
    // Indexes 1 and 2 ended up without a collector entry to watch, so the process keeps their
    // masks in a list of its own. That is how these two can also be told about a rebuild.
    ASSERT_EQ(p->unboundMasks.count(), 2);
    EXPECT_EQ(p->unboundMasks[0], &masks[1]);

    // The first update pass after a rebuild tells every binding that everything changed.
    qel::CAudioProcessLink* link = p->addPortLink(0, 0);
    setLinkLayout(link, 1, 48000.0);
    // Starting from zero makes sure that the values seen in the pass come from the rebuild. A mask
    // of -1 has all its bits set.
    masks[0] = masks[1] = masks[2] = masks[3] = 0;
    p->watched = {&masks[0], &masks[1], &masks[2], &masks[3]};
    p->processGraph();
    p->releaseBlockBuffers();
    EXPECT_EQ(p->configUpdates, 1);
    ASSERT_EQ(p->seen.size(), 1u);
    EXPECT_EQ(p->seen[0], std::vector<int32_t>({-1, -1, -1, -1}));
    for (int32_t i = 0; i < 4; ++i) EXPECT_EQ(masks[i], 0) << "cleared after the pass, " << i;
}

TEST_F(ProcessParamTest, AValueChangeReachesTheUpdatePassThroughItsWatcher)
{
    declare("gain", "0.5", true);
    allocate("a0", 0, "gain");
    MaskRecorder* p = makeProcess("m", 1, 0);
    qel::CAudioParamEntry* gain = collector->getParam("m.gain");
    // The entry is given its declaration by hand, because these tests configure the process
    // directly and do not go through createProcess.
    gain->setInfo(&dynamic_cast<qel::CAudioParamDef*>(def->findChild("gain"))->info(), nullptr,
                  qel::CAudioParamChangeContext{nullptr, nullptr, true});

    const qel::CAudioParamStorage* values = nullptr;
    int32_t mask = 0;
    p->bindParam(0, &values, &mask);
    p->watched = {&mask};
    ASSERT_EQ(values, &gain->audioValues());

    qel::CAudioProcessLink* link = p->addPortLink(0, 0);
    setLinkLayout(link, 1, 48000.0);
    // Each block needs a freshly acquired buffer, because releaseBlockBuffers gives the link's
    // buffer back. The pool's outstanding count is checked to be 0 at the end.
    auto block = [&] {
        link->channels[0].buffer = CBlockBufferPool::acquire(context.pool, 8);
        link->blockLength = 1;
        p->processGraph();
        p->releaseBlockBuffers();
    };
    block();
    // The first block includes the rebuild and its pass, so later passes are counted from here.
    const int afterRebuild = p->updates;
    block();
    EXPECT_EQ(p->updates, afterRebuild);  // nothing changed: no pass

    // Index 1 is changed, which sets bit 1 of the mask: 1 << 1 = 2. The next pass must see exactly
    // this value, and afterwards the mask and the dirty flag are back at 0.
    gain->setDouble(1, nullptr, nullptr, 7.0);
    processBlock();  // the shell's hand-over at the start of a block
    EXPECT_EQ(p->isParamsDirty, 1);
    EXPECT_EQ(mask, 1 << 1);
    block();
    EXPECT_EQ(p->updates, afterRebuild + 1);
    EXPECT_EQ(p->seen.back(), std::vector<int32_t>({1 << 1}));
    EXPECT_EQ(mask, 0);
    EXPECT_EQ(p->isParamsDirty, 0);
    EXPECT_EQ(values->value(1, 0), 7.0);
    EXPECT_EQ(context.pool->outstanding, 0);

    // Destroying the process takes its watcher away.
    delete p;
    // Cleared so that TearDown does not delete the process a second time.
    process = nullptr;
    EXPECT_EQ(gain->firstWatcher(), nullptr);
}

TEST_F(ProcessParamTest, FiltersResolveTheirNamesAgainstTheProcess)
{
    MaskRecorder* p = makeProcess("plugin.modMain.router");
    qel::CObject* built = nullptr;
    ASSERT_EQ(tryBuild(def, "audio:param-filter-bypass-ms", "f",
                       {{"src", "^io.ms-mode,/abs.src"}, {"dst", "bypass"}}, &built),
              nullptr);
    auto* filterDef = dynamic_cast<qel::CAudioParamFilterDef*>(built);
    ASSERT_NE(filterDef, nullptr);
    // Names resolve against the process name with the suffix added, plugin.modMain.router.group.
    // The ^ of the first source takes the group part off again, the slash makes the second source
    // absolute, and the plain destination is appended to the whole base.
    ASSERT_EQ(p->addParamFilter(filterDef, ".group", def), nullptr);
    ASSERT_EQ(p->filters.count(), 1);
    qel::CAudioParamFilter* f = p->filters[0];
    ASSERT_EQ(f->sourceCount(), 2);
    EXPECT_STREQ(f->source(0)->name().cstr(), "plugin.modMain.router.io.ms-mode");
    EXPECT_STREQ(f->source(1)->name().cstr(), "abs.src");
    EXPECT_STREQ(f->destination(0)->name().cstr(), "plugin.modMain.router.group.bypass");
    EXPECT_TRUE(f->isBound());

    ASSERT_EQ(tryBuild(def, "audio:param-filter-bypass-ms", "g",
                       {{"src", "a,b,c,d,e,f,g,h,i,j"}, {"dst", "x"}}, &built),
              nullptr);
    // The definition with ten sources loads without error; it is adding the filter to a process
    // that is refused. The message must name the count, the source file and the process.
    const std::string failed = allText(p->addParamFilter(dynamic_cast<qel::CAudioParamFilterDef*>(built), "", def));
    EXPECT_NE(failed.find("Too many source parameters 10"), std::string::npos) << failed;
    EXPECT_NE(failed.find("Sources/Audio/CAudioProcessBase("), std::string::npos) << failed;
    EXPECT_NE(failed.find("// plugin.modMain.router"), std::string::npos) << failed;
    // The refused filter is not added to the list, so the first one is still alone in it.
    EXPECT_EQ(p->filters.count(), 1);
}

TEST(ProcessDefinitionNames, RelativeNamesResolveAgainstTheProcess)
{
    // Each leading ^ takes one part off the end of the base, a leading slash drops the base
    // altogether, and other names are appended with a single dot, even if they start with one. The
    // edge rows: ^^x on a.b removes b and then a, leaving an empty base and so .x, while ^ alone
    // and the empty name add no trailing dot.
    const char* process = "plugin.modMain.modInRouter";
    struct Row {
        const char* relative;
        const char* base;
        const char* full;
    } rows[] = {
        {"routing", process, "plugin.modMain.modInRouter.routing"},
        {"^io-params.in-routing", process, "plugin.modMain.io-params.in-routing"},
        {"/plugin.modMain.meter-peaktime", process, "plugin.modMain.meter-peaktime"},
        {"^", process, "plugin.modMain"},
        {".x", process, "plugin.modMain.modInRouter.x"},
        {"^^x", "a.b", ".x"},
        {"", process, process},
    };
    for (const Row& r : rows) {
        const qel::CString got = qel::CAudioProcessDefBaseInit::resolveParamName(r.relative, r.base);
        EXPECT_STREQ(got.cstr(), r.full) << r.relative;
    }
}

}  // namespace
