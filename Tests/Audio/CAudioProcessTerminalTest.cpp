// Terminal processes hosting fake modules: per channel and whole, module reuse across
// reconfigurations, raised-cosine crossfaded swaps (deferred while one runs, immediate when
// the layout changes), publishing to several links, analysis modules without outputs, and
// the second-port lookup.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "Audio/CAudioProcessPort.h"
#include "ModuleTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Each test loads definition text, builds one definition as the root process and pushes blocks of
// constant input through it, then checks both the samples that come out and the state of the slots
// and modules behind them. Loading comes before building, and a second graph in the same test is
// built only after destroyGraph. A parameter set between blocks shows its effect in the next
// block. Most scenarios end by checking that the shared buffer pool has nothing outstanding, so a
// buffer kept by a module, a fade or a link fails the test.
class TerminalTest : public ModuleGraphFixture {
protected:
    // The attributes are pasted unchanged into the opening tag, so callers escape their own
    // quotes. With smooth false neither allocation carries is-smooth-update.
    std::string terminalDef(const char* name, const std::string& attrs, bool smooth = true)
    {
        const char* s = smooth ? "is-smooth-update=\"true\"" : "";
        return std::string("<test:terminal name=\"") + name + "\" bypass-state-id=\"-1\" " + attrs + ">" +
               param("gain", "2") + param("mode", "0") +
               "<audio:param-alloc name=\"a0\" param-name=\"gain\" index=\"0\" " + s + "/>" +
               "<audio:param-alloc name=\"a1\" param-name=\"mode\" index=\"1\" " + s + "/></test:terminal>";
    }
    // The cast runs on every call, so the result follows whatever root is now; it is null when
    // root is not a terminal.
    CAudioProcessTerminalBase* terminal() { return dynamic_cast<CAudioProcessTerminalBase*>(root); }
    // Returns the module in service, so after a swap the same slot gives another pointer; tests
    // that follow the old module save it first. Null when the slot holds another module class, as
    // the analyser does.
    TestModule* module(int slot) { return dynamic_cast<TestModule*>(terminal()->slots[slot]->current); }
};

TEST_F(TerminalTest, ModulesPerChannelAndWholeAndTheirReuse)
{
    ASSERT_EQ(loadGraph(terminalDef("per", "") + terminalDef("whole", "is-terminal-whole=\"true\" xfade-length=\"0.015\"")),
              "");
    ASSERT_EQ(build("graph.per", 2, 44100.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>({2.0, 2.0}));
    ASSERT_EQ(terminal()->slots.count(), 2);
    EXPECT_EQ(module(0)->channel, 0);
    EXPECT_EQ(module(1)->channel, 1);
    EXPECT_EQ(module(1)->inputCount, 1);
    EXPECT_EQ(module(1)->configUpdates, 1);
    EXPECT_EQ(module(1)->sawGainFlag, 1);
    // 0.0001 s at 44100 Hz is 4.41 samples, taken as 4.
    EXPECT_EQ(terminal()->crossfadeSamples, 4);  // no "xfade-length": 0.0001 s

    // Channel 1 goes and channel 3 comes in one reconfiguration: the module comes straight back.
    TestModule* second = module(1);
    setInputChannels({{0, 0}, {3, 5}}, 44100.0);
    EXPECT_EQ(block(1.0), std::vector<double>({2.0, 2.0}));
    EXPECT_EQ(module(1), second);
    EXPECT_EQ(second->channel, 3);
    EXPECT_EQ(second->group, 5);
    EXPECT_EQ(second->inits, 2);
    // Still the two modules from the build: the channel change initialised one of them again
    // (inits is 2) instead of making a third.
    EXPECT_EQ(moduleCounters().made, 2);
    destroyGraph();

    ASSERT_EQ(build("graph.whole", 3, 48000.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>({2.0, 2.0, 2.0}));
    ASSERT_EQ(terminal()->slots.count(), 1);
    // A whole terminal has one slot for all channels, so its module carries -1 in place of a
    // channel index.
    EXPECT_EQ(module(0)->channel, -1);
    EXPECT_EQ(module(0)->inputCount, 3);
    EXPECT_EQ(module(0)->outputCount, 3);
    // 0.015 s at 48000 Hz is exactly 720 samples.
    EXPECT_EQ(terminal()->crossfadeSamples, 720);
    EXPECT_EQ(pool->outstanding, 0);
}

// The parameter table of a terminal with more allocations than it holds inline lives on the
// heap, and the collector's watchers write into it from the thread that applies changes: they
// are detached before the process lets go of anything (its modules go first, in its own
// destructor), never after the table is freed.
TEST_F(TerminalTest, WatchersAreDetachedBeforeTheParameterTableGoes)
{
    // Three allocations, one more than terminalDef writes, so that the table no longer fits
    // inline.
    const std::string def = std::string("<test:terminal name=\"t\" bypass-state-id=\"-1\">") + param("gain", "2") +
                            param("mode", "0") + param("spare", "0") +
                            "<audio:param-alloc name=\"a0\" param-name=\"gain\" index=\"0\"/>"
                            "<audio:param-alloc name=\"a1\" param-name=\"mode\" index=\"1\"/>"
                            "<audio:param-alloc name=\"a2\" param-name=\"spare\" index=\"2\"/></test:terminal>";
    ASSERT_EQ(loadGraph(def), "");
    ASSERT_EQ(build("graph.t", 2, 44100.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>({2.0, 2.0}));
    ASSERT_EQ(terminal()->params.count(), 3);
    ASSERT_NE(terminal()->watchers, nullptr);
    // Reset after the build, so the counts below cover the teardown alone: two modules, one per
    // channel.
    moduleCounters().reset();
    destroyGraph();
    EXPECT_EQ(moduleCounters().destroyed, 2);
    EXPECT_EQ(moduleCounters().destroyedWhileWatched, 0);
}

TEST_F(TerminalTest, SmoothChangesSwapWithARaisedCosineCrossfade)
{
    ASSERT_EQ(loadGraph(terminalDef("t", "xfade-length=\"0.015\"")), "");
    ASSERT_EQ(build("graph.t", 1, 44100.0), "");
    EXPECT_EQ(blockSamples(1.0, 256), std::vector<double>(256, 2.0));
    // 0.015 s at 44100 Hz is 661.5 samples, rounded up to 662.
    ASSERT_EQ(terminal()->crossfadeSamples, 662);
    TestModule* first = module(0);

    setParam("plugin.modMain.gain", 4.0);
    std::vector<double> out;
    // Four blocks give 1024 samples; the fade ends inside the third, at its sample 150, so the end
    // of a fade within a block is covered too.
    for (int b = 0; b < 4; ++b) {
        const std::vector<double> samples = blockSamples(1.0, 256);
        out.insert(out.end(), samples.begin(), samples.end());
    }
    EXPECT_EQ(out[0], 2.0);  // the old module alone
    for (int s = 0; s < 1024; ++s) {
        // The two weights add up to 1 at every sample. At s = 331 the cosine is 0 and the mix is
        // 0.5 * 2 + 0.5 * 4 = 3.
        const double c = std::cos(M_PI * s / 662.0);
        const double expected = s < 662 ? 0.5 * (1 + c) * 2.0 + 0.5 * (1 - c) * 4.0 : 4.0;
        ASSERT_NEAR(out[size_t(s)], expected, 1e-9) << "sample " << s;
    }
    // The old module retires in the first update after the fade has passed in the audio.
    EXPECT_TRUE(terminal()->slots[0]->isCrossfading);
    EXPECT_EQ(blockSamples(1.0, 256), std::vector<double>(256, 4.0));
    EXPECT_FALSE(terminal()->slots[0]->isCrossfading);
    ASSERT_FALSE(terminal()->retiredModules.isEmpty());
    EXPECT_EQ(terminal()->retiredModules.last(), first);

    // The retired module serves the next swap; a change during it waits and is not lost.
    setParam("plugin.modMain.gain", 8.0);
    blockSamples(1.0, 256);
    EXPECT_EQ(module(0), first);
    EXPECT_EQ(first->inits, 2);
    EXPECT_TRUE(terminal()->slots[0]->isCrossfading);
    setParam("plugin.modMain.gain", 3.0);
    // 512 of the 662 fade samples have passed after this block, so the change to 3 finds the fade
    // still running.
    blockSamples(1.0, 256);
    EXPECT_TRUE(terminal()->slots[0]->isUpdateDeferred);
    std::vector<double> last;
    // 3072 samples are enough for the rest of the running fade and for the whole deferred one
    // after it.
    for (int b = 0; b < 12; ++b) last = blockSamples(1.0, 256);
    EXPECT_EQ(last, std::vector<double>(256, 3.0));
    EXPECT_EQ(moduleCounters().made, 2);  // the two modules take turns

    // A reset ends a running fade at once and prepares the module in service.
    setParam("plugin.modMain.gain", 5.0);
    // A block of 64 samples leaves most of the 662-sample fade to go when the reset comes.
    blockSamples(1.0, 64);
    ASSERT_TRUE(terminal()->slots[0]->isCrossfading);
    root->reset();
    EXPECT_FALSE(terminal()->slots[0]->isCrossfading);
    EXPECT_EQ(terminal()->slots[0]->previous, nullptr);
    EXPECT_EQ(module(0)->prepares, 1);
    EXPECT_EQ(blockSamples(1.0, 64), std::vector<double>(64, 5.0));
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(TerminalTest, ASwapToAnotherLayoutSwitchesAtOnce)
{
    ASSERT_EQ(loadGraph(terminalDef("t", "xfade-length=\"0.015\"")), "");
    ASSERT_EQ(build("graph.t", 1, 44100.0), "");
    blockSamples(1.0, 64);
    setParam("plugin.modMain.mode", 1.0);
    EXPECT_EQ(blockSamples(1.0, 64), std::vector<double>(64, 2.0));
    // The gain is 2 on both sides, so the samples would look the same with a fade; this flag is
    // what tells the two apart. A fade begun in that block would still be running after 64
    // samples.
    EXPECT_FALSE(terminal()->slots[0]->isCrossfading);
    ASSERT_EQ(terminal()->outputChannelCount, 1);
    EXPECT_EQ(terminal()->outputChannels[0].code, 8);
    EXPECT_EQ(sink->mainPort->slots[0].index, 8);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(TerminalTest, OutputsReachEveryLinkAndAnalysersPublishNothing)
{
    ASSERT_EQ(loadGraph(terminalDef("t", "", false) + R"(<test:analyser name="a" bypass-state-id="-1"/>)"), "");
    ASSERT_EQ(build("graph.t", 1, 48000.0), "");
    FakeSink extra[2];
    const CString names[2] = {"plugin.extra1", "plugin.extra2"};
    for (int i = 0; i < 2; ++i) {
        extra[i].configure(&names[i], nullptr, &context, 0, 0, pool);
        ASSERT_EQ(root->connectOutput(&extra[i], 0, 0), nullptr);
    }
    block(1.0);  // layouts reach the sinks
    // The steps of a block are run by hand here, so the links can be inspected after the process
    // has published and before the sinks release their buffers.
    feedInput(1.0, 8);
    root->process();
    double* first = root->outputLinks[0]->channels[0].buffer;
    ASSERT_NE(first, nullptr);
    for (int l = 0; l < 3; ++l) EXPECT_EQ(root->outputLinks[l]->channels[0].buffer, first);
    // One buffer serves all three links without copies, with one reference for each.
    EXPECT_EQ(CBlockBufferPool::refCount(first), 3);
    for (FakeSink& s : extra) {
        s.processGraph();
        s.releaseBlockBuffers();
    }
    sink->processGraph();
    sink->releaseBlockBuffers();
    // The extra sinks are locals of this test, so they are unlinked while the root still exists.
    for (FakeSink& s : extra) root->disconnectOutput(&s, 0, 0);
    destroyGraph();

    ASSERT_EQ(build("graph.a", 2, 48000.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>());
    EXPECT_EQ(terminal()->outputChannelCount, 0);
    EXPECT_EQ(sink->mainPort->channelCount, 0);
    auto* analyser = dynamic_cast<AnalysisModule*>(terminal()->slots[1]->current);
    ASSERT_NE(analyser, nullptr);
    EXPECT_EQ(analyser->blocks, 1);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(TerminalTest, SecondPortChannelsAreFoundByIndexAndTag)
{
    ASSERT_EQ(loadGraph(terminalDef("t", "", false)), "");
    ASSERT_EQ(build("graph.t", 1, 48000.0), "");
    CAudioProcessLink* side = root->addPortLink(1, 0);
    const std::vector<CAudioChannelRecord> records = {{0, 0, 0}, {1, 0, 0}, {2, 1, 0}};
    ASSERT_EQ(updateChannelConfig(side, records.data(), 3, 48000.0), nullptr);
    block(1.0);
    CAudioProcessPort* port = root->findPort(1);
    ASSERT_NE(port, nullptr);
    ASSERT_EQ(port->channelCount, 3);

    auto find = [&](std::vector<std::pair<int32_t, int32_t>> wanted) {
        std::vector<CAudioChannel> channels(wanted.size());
        std::vector<CAudioChannel*> pointers(wanted.size());
        std::vector<CAudioChannel**> addresses(wanted.size());
        for (size_t i = 0; i < wanted.size(); ++i) {
            channels[i].index = wanted[i].first;
            channels[i].tag = wanted[i].second;
            pointers[i] = &channels[i];
            addresses[i] = &pointers[i];
        }
        // Prefilled with a non-null marker, so a null result proves that the lookup wrote it.
        std::vector<CAudioChannel**> out(wanted.size(), reinterpret_cast<CAudioChannel**>(1));
        terminal()->findPortBuffers(out.data(), addresses.data(), int32_t(wanted.size()), 1);
        std::vector<int> positions;
        // Results point into the port's pointer array, so the difference is the channel's
        // position; -1 stands for not found.
        for (CAudioChannel** o : out) positions.push_back(o ? int(o - port->channelPointers) : -1);
        return positions;
    };
    EXPECT_EQ(find({{1, 0}}), std::vector<int>({1}));
    EXPECT_EQ(find({{7, 0}}), std::vector<int>({1}));  // same tag, last of them
    // Index 0 exists, but under tag 0; no channel has tag 3.
    EXPECT_EQ(find({{0, 3}}), std::vector<int>({-1}));
    // Index 2 exists under tag 1 only. Asking for it under tag 0 is expected to find nothing,
    // although index 7 above was served by a tag 0 channel.
    EXPECT_EQ(find({{2, 1}, {2, 0}}), std::vector<int>({2, -1}));
    std::vector<CAudioChannel**> none(1, nullptr);
    // This test adds no port 9, and the request list is null, so the lookup must finish without
    // reading the list.
    terminal()->findPortBuffers(none.data(), nullptr, 1, 9);
    EXPECT_EQ(none[0], nullptr);
}

}  // namespace
