// The audio plug-in's side of the protocol end to end: channel counts and the sample rate from
// the wrapper's data provider (or the defaults without one), visualisation listening and data,
// export slot names, the activation broadcasts, edit gestures and the channel-label import.
#include <gtest/gtest.h>

#include "Core/CProcessState.h"
#include "ParamInterfaceFixture.h"

using namespace qel;
using namespace qeltest;

namespace {

class AudioInterfaceBase : public ParamInterfaceFixture {
protected:
    // Sequence number and rate of an "update-sample-rate" message.
    static std::pair<int32_t, double> sampleRateOf(const CByteBuffer& message)
    {
        // Fields are read in wire order. The command name is read just to move past it to the
        // number and the rate.
        CMemoryReader r(message.data(), message.length());
        CString name;
        int32_t number = -1;
        double rate = 0.0;
        EXPECT_EQ(errorText(r.readString(name)), "");
        EXPECT_EQ(errorText(CAudioStreamIO::readInt32(r, number)), "");
        EXPECT_EQ(errorText(CAudioStreamIO::readDouble(r, rate)), "");
        return {number, rate};
    }
    // The caller gets a new record, which these tests pass to postVizData and do not delete
    // themselves.
    static CAudioVizDataMeter* meterRecord(double value, int32_t group = 0, double time = 0.0)
    {
        auto* m = new CAudioVizDataMeter();
        m->value1 = value;
        m->group = group;
        m->time = time;
        return m;
    }
};

TEST_F(AudioInterfaceBase, CountsAndRateComeFromTheProviderOrTheDefaults)
{
    buildInstance();
    Editor a = addEditor("ui");
    EXPECT_EQ(a.client->internalChannelCount(), 2) << "the client's own defaults until the answers arrive";
    // The poll delivers the answers. With no provider set they say one channel, one group and no
    // sidechain, which replaces the client's own starting values.
    a.poll();
    EXPECT_EQ(a.client->internalChannelCount(), 1);
    EXPECT_EQ(a.client->groupCount(), 1);
    EXPECT_EQ(a.client->inputChannelCount(), 1);
    EXPECT_EQ(a.client->outputChannelCount(), 1);
    EXPECT_EQ(a.client->sidechainChannelCount(), 0);
    EXPECT_EQ(a.client->sampleRate(), 44100.0);

    base->setDataProvider(&provider);
    // The client is made to ask again after the provider is set, since the values it holds came
    // from the earlier answers.
    a.client->requestInternalChannelCount();
    a.client->requestGroupCount();
    a.client->requestIOChannelCounts();
    a.poll();
    EXPECT_EQ(a.client->internalChannelCount(), 6);
    EXPECT_EQ(a.client->groupCount(), 3);
    EXPECT_EQ(a.client->inputChannelCount(), 4);
    EXPECT_EQ(a.client->outputChannelCount(), 2);
    EXPECT_EQ(a.client->sidechainChannelCount(), 1);

    // Two requests with a host rate change between them: numbered in queueing order.
    Editor b = addEditor("ui2");
    a.poll();
    // Empties the second editor's queue of its start-up replies, so that the count further down
    // sees the broadcast alone.
    takeQueued(b.id());
    a.client->requestSampleRate();
    provider.rate = 96000.0;
    // The id -1 addresses every editor, so the message lands in both queues.
    base->sendSampleRate(-1);
    a.client->requestSampleRate();
    // Expected order: the reply with 48000, the broadcast with 96000 and the reply with 96000. The
    // first keeps the old rate because a reply takes its value when the request is handled, not
    // when the queue is read.
    std::vector<CByteBuffer> queued = takeQueued(a.id());
    ASSERT_EQ(queued.size(), 3u);
    // Start-up traffic has already used up some numbers, so the checks are relative to the first
    // one: n, n + 1, n + 2.
    const auto first = sampleRateOf(queued[0]);
    EXPECT_EQ(first.second, 48000.0);
    EXPECT_EQ(sampleRateOf(queued[1]), std::make_pair(first.first + 1, 96000.0));
    EXPECT_EQ(sampleRateOf(queued[2]), std::make_pair(first.first + 2, 96000.0));
    std::vector<CByteBuffer> other = takeQueued(b.id());
    ASSERT_EQ(other.size(), 1u) << "the broadcast reaches every editor, the replies only the asker";
    // Both editors see the same number on the broadcast, which lets each client judge its order
    // against its own replies.
    EXPECT_EQ(sampleRateOf(other[0]).first, first.first + 1);
}

TEST_F(AudioInterfaceBase, VisualisationRecordsReachTheExchangeAtTheNextPoll)
{
    buildInstance();
    Editor a = addEditor("ui", nullptr, true);
    a.poll();
    CVizRecorder meterView;
    a.exchange->addListener(&meterView, "plugin.modMeter", -1, -1, -1);
    // Looked up after addListener, because listening is what creates the entry in this test.
    CAudioVizCollector::CVizEntry* entry = viz->getVizEntry("plugin.modMeter");
    ASSERT_NE(entry, nullptr);
    // Listener changes take effect on the audio side during a block, so the count is read after
    // one has run. Removal further down follows the same rule.
    hostBlock(1.0);
    EXPECT_EQ(entry->listenerCount, 1) << "listen-viz made the entry and announced the listener";

    viz->postVizData(entry, meterRecord(-6.0, 0, 0.5));
    // The tick makes the exchange ask for data. The answer is queued for the editor and reaches
    // the listener with the following poll, so a posted record needs both steps, in this order.
    a.exchange->tick(CProcessState::ticksNow());
    EXPECT_TRUE(meterView.events.empty()) << "the reply waits in the queue";
    a.poll();
    EXPECT_EQ(meterView.take(), std::vector<std::string>{"plugin.modMeter -6 g0 c0 s-1"});

    // A name no module has registered yet: the listener waits for it.
    CVizRecorder laterView;
    a.exchange->addListener(&laterView, "plugin.modLater", -1, -1, -1);
    hostBlock(2.0);
    viz->postVizData(viz->getVizEntry("plugin.modLater", true), meterRecord(3.0, 0, 1.5));
    a.exchange->tick(CProcessState::ticksNow());
    a.poll();
    EXPECT_EQ(laterView.take(), std::vector<std::string>{"plugin.modLater 3 g0 c0 s-1"});

    a.exchange->removeListener(&meterView, "plugin.modMeter");
    hostBlock(3.0);
    EXPECT_EQ(entry->listenerCount, 0);
    // The listener for plugin.modLater is still registered. The entry read just above stays valid
    // although its own last listener has gone.
    EXPECT_EQ(base->vizListenerCount(), 1);
}

TEST_F(AudioInterfaceBase, ExportSlotListenersAndNamesGoThroughTheSlotTable)
{
    // Has to be set before buildInstance, which creates the collector with or without its slot
    // table.
    withExportSlots = true;
    buildInstance();
    Editor a = addEditor("ui", nullptr, true);
    Editor b = addEditor("ui2");
    a.poll();
    b.poll();
    CAudioVizSlotManager* table = viz->slotManager();
    ASSERT_NE(table, nullptr);
    // Gives the net change still waiting for a name in a slot. A name without a node reads as 0,
    // the same as one whose additions and removals cancel out.
    auto pending = [&](int32_t slot, const char* name) {
        auto* node = table->slot(slot)->pendingListenerDeltas.find(name);
        return node ? node->value : 0;
    };

    // Two listens for the same slot and name add up to 2, and each has its own id.
    const int32_t first = a.client->listenViz(3, "plugin.modSpec");
    a.client->listenViz(3, "plugin.modSpec");
    a.client->listenViz(48, "plugin.modSpec");
    EXPECT_EQ(pending(3, "plugin.modSpec"), 2);
    EXPECT_EQ(base->vizListenerCount(), 2) << "a slot outside the table is not kept";
    a.client->unlistenViz(first);
    // The id is already gone, so a second removal does nothing: the count drops from 2 to 1 and
    // not to 0.
    a.client->unlistenViz(first);
    EXPECT_EQ(pending(3, "plugin.modSpec"), 1);

    // A name change of the table goes to every editor, asked or not.
    CAudioVizSlotManager::CNameMap names;
    names.findOrInsert(3)->value = "Bus";
    table->setSlotNames(names, 999);
    // Just the first editor asks for data, so its queue holds the name broadcast and then the
    // reply, while the other holds the broadcast alone.
    a.client->requestVizData(30.0);
    std::vector<CByteBuffer> toA = takeQueued(a.id());
    std::vector<CByteBuffer> toB = takeQueued(b.id());
    ASSERT_EQ(toA.size(), 2u);
    EXPECT_EQ(commandOf(toA[0]), "export-slot-names");
    EXPECT_EQ(commandOf(toA[1]), "viz-data");
    ASSERT_EQ(toB.size(), 1u);
    // After the command name come the number of names and then pairs of slot and name, here one
    // pair for slot 3.
    EXPECT_EQ(bytesOf(toB[0]), cat({wireStr("export-slot-names"), i32(1), i32(3), wireStr("Bus")}));
    // The broadcast was taken from the queue as raw bytes and never reached the exchange, so the
    // names are asked for again before they are read there.
    a.client->requestExportSlotNames();
    a.poll();
    EXPECT_EQ(str(a.exchange->getExportSlotName(3)), "Bus");

    // Closing the editor takes its listeners back; releasing the instance takes back every
    // record still held (here one no editor made).
    EXPECT_TRUE(runOnBase(cat({wireStr("listen-viz"), i32(5), wireStr("plugin.modX"), i32(0x7777)})));
    EXPECT_EQ(pending(5, "plugin.modX"), 1);
    // The editor's remaining listener on slot 3 is taken back with it. The one on slot 5 was sent
    // by hand under an id of no editor, so it stays until the instance goes.
    a.ui->release();
    b.ui->release();
    EXPECT_EQ(pending(3, "plugin.modSpec"), 0);
    EXPECT_EQ(pending(5, "plugin.modX"), 1);
    // The slot table is read again after this release, so it must outlive the instance.
    plugin->release();
    plugin = nullptr;
    EXPECT_EQ(pending(5, "plugin.modX"), 0);
}

TEST_F(AudioInterfaceBase, ActivationBroadcastsGesturesAndTheLabelImport)
{
    buildInstance();
    Editor a = addEditor("ui", nullptr, true);
    Editor b = addEditor("ui2", nullptr, true);
    a.poll();
    b.poll();
    CVizRecorder view;
    a.exchange->addListener(&view, "plugin.modMeter", -1, -1, -1);

    // Stops every editor with -1. The start that follows names the second editor, so the first
    // stays inactive.
    base->sendStopViz(-1);
    a.poll();
    b.poll();
    EXPECT_FALSE(a.exchange->isVizActive());
    EXPECT_FALSE(b.exchange->isVizActive());
    base->sendStartViz(b.id());
    a.poll();
    b.poll();
    EXPECT_FALSE(a.exchange->isVizActive());
    EXPECT_TRUE(b.exchange->isVizActive());
    base->sendClearClient();
    a.poll();
    // One event covers both the stop and the clear, although the listener was there for both.
    EXPECT_EQ(view.take(), std::vector<std::string>{"inactive"});

    // Without a provider the import does nothing; extra bytes after the name are ignored.
    EXPECT_TRUE(runOnBase(wireStr("import-channel-labels")));
    base->setDataProvider(&provider);
    EXPECT_TRUE(runOnBase(cat({wireStr("import-channel-labels"), i32(5)})));
    a.client->runEvent("import-channel-labels");
    // Counts the direct call and the one sent through the client. The call made before the
    // provider was set adds nothing.
    EXPECT_EQ(provider.imports, 2);

    // A host-visible parameter edited at group 0, element 2 inside an undo record.
    CParamRecorder r;
    const int32_t id = a.client->listenParam("plugin.modMain.io-params.ms-pairs", &r);
    const int32_t u = a.client->createUndoData("Pairs", false, -1);
    std::vector<double> v{1};
    a.client->changeParam(id, changeOf(0, 2, v, layoutOf(1)), u);
    a.client->changeParam(id, changeOf(0, 2, v, layoutOf(1)), u);
    a.client->submitUndoData(u, "");
    // Two edits of the same element within one undo record make one gesture, with a single begin
    // and a single end. The numbers are group and element.
    EXPECT_EQ(provider.takeGestures(), (std::vector<std::string>{"begin plugin.modMain.io-params.ms-pairs 0/2",
                                                                 "end plugin.modMain.io-params.ms-pairs 0/2"}));
}

}  // namespace
