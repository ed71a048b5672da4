// The five analysis modules (the level meter plain, as loudness and as difference) on a
// stereo stream, on a simulated audio thread, while the user interface reads their records
// and the builder's thread makes the spectrum's set-ups: restarts, host resets and changes of
// the spectrum's size and window and of the rate the interface asks for happen in the counted
// part, and the loudness statistics' channel is relabelled, which weighs it anew; a third
// spectrum of 4,096 points with both curves on is listened to by nobody.
// Outside the sanitizer builds the real-time probe counts, on the audio thread only, every
// system allocation, blocking wait and file operation after warm-up.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <map>
#include <thread>

#include "Audio/Processes/CModMeterCorrModule.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "Audio/Processes/CModStatsPeakModule.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "Core/CMemPool.h"
#include "Core/CWriteSeqBuffer.h"
#include "AnalysisModuleFixture.h"
#include "PoolWarmUp.h"
#include "RealtimeProbe.h"

using namespace qeltest;
using namespace qel;

namespace {

// A value store holding one number, for switching a module's parameter from the audio thread
// without touching a store (which may allocate) there.
struct CValue {
    explicit CValue(double v)
    {
        CAudioParamLayout l = layoutOf(1);
        l.isSingleGroup = l.isSingleElement = true;
        store.resetLayout(l);
        store.setGroupCount(1);
        const std::vector<double> values = {v};
        store.applyChange(changeOf(0, 0, values, l, true));
    }
    CAudioParamStorage store;
};

// A store of one value per element: the routing's input names (strings) or channels.
struct CList {
    CList(std::initializer_list<const char*> texts)
    {
        CAudioParamData table;
        init(stringValues(table, texts), CAudioParamLayout::kString, &table);
    }
    explicit CList(const std::vector<double>& values) { init(values, CAudioParamLayout::kDouble, nullptr); }
    void init(const std::vector<double>& values, int32_t type, const CAudioParamData* table)
    {
        CAudioParamLayout l = layoutOf(1, type);
        l.isSingleGroup = true;
        store.resetLayout(l);
        store.setGroupCount(1);
        store.applyChange(changeOf(0, 0, values, l, true, table));
    }
    CAudioParamStorage store;
};

// Points a module's parameter slot at another store and runs the update a change brings.
template <class M, class V>
void change(M* m, int32_t index, const V& v)
{
    m->params[index].values = &v.store;
    m->params[index].changed = 1;
    m->update();
    m->params[index].changed = 0;
}

class AnalysisModulesRealtimeStressTest : public ModuleFixture {};

TEST_F(AnalysisModulesRealtimeStressTest, FiveModulesOnStereoNeverBlockOrAllocateStress)
{
    CAudioProcessBuilder builder;
    builder.setDeferred(true);
    context.builder = &builder;
    a.env->setActive(true);

    auto* spectrumL = add<CModSpectrumModule>("modSpectrum", {}, 1, 48000, 0, 0);
    auto* spectrumR = add<CModSpectrumModule>("modSpectrum", {}, 1, 48000, 0, 1);
    auto* meterL = add<CModMeterModule>("modMeterOut", {}, 1, 48000, 0, 0);
    auto* meterR = add<CModMeterModule>("modMeterLoud", {{"fps", "10"}}, 1, 48000, 0, 1);
    auto* peakL = add<CModStatsPeakModule>("modStatsPeak", {{"fps", "10"}}, 1, 48000, 0, 0);
    auto* peakR = add<CModStatsPeakModule>("modStatsPeak", {{"fps", "10"}}, 1, 48000, 0, 1);
    auto* rmsL = add<CModStatsRMSModule>("modStatsRMS", {{"fps", "10"}}, 1, 48000, 0, 0);
    auto* rmsR = add<CModStatsRMSModule>("modStatsRMSLoud", {{"fps", "10"}}, 1, 48000, 0, 1);
    auto* corr = add<CModMeterCorrModule>("modMeterCorr", {{"is-terminal-whole", "true"}}, 2, 48000, 0, -1);
    auto* diff = add<CModMeterModule>("modMeterRLDiff", {{"fps", "6"}, {"is-diff", "true"}, {"is-terminal-whole", "true"}},
                                      2, 48000, 0, -1);
    // Frames of both curves with nobody listening: folded, no record made.
    auto* unheard = add<CModSpectrumModule>("modSpectrumUnheard", {}, 1, 48000, 0, 1);
    set(spectrumR, CModSpectrumModule::kSecEnable, 1.0);
    set(unheard, CModSpectrumModule::kSecEnable, 1.0);
    set(unheard, CModSpectrumModule::kBlockSize, 6.0);
    for (const char* name : {"plugin.modSpectrumUnheard", "plugin.modSpectrumUnheard-sec"})
        a.viz->removeOwnListener(a.viz->getVizEntry(CString(name)));
    block(a);
    // The output meter at the product's averaging and release times: its chunks that only
    // release and those that may attack both run.
    set(meterL, CModMeterModule::kRmsTime, 0.1);
    set(meterL, CModMeterModule::kRelease, 0.5);
    set(meterR, CModMeterModule::kUseEbu128, 1.0);
    set(meterR, CModMeterModule::kRmsTime, 0.4);
    set(rmsR, CModStatsRMSModule::kUseEbu128, 1.0);
    const std::vector<CAudioModule*> modules = {spectrumL, spectrumR, meterL, meterR, peakL,
                                                peakR,     rmsL,      rmsR,   corr,   diff, unheard};
    // Two sizes of spectrum, both set up once before counting; the counted part swaps them.
    // Frames up to 8,192 points fold after the transform, larger ones as it hands on the bins.
    const CValue size2048(5.0), size16384(8.0), zero(0.0), one(1.0), two(2.0);
    // The output meter's ballistics in turn: average, quasi-peak, VU.
    const CValue* ballistics[] = {&zero, &one, &two};
    // The loudness statistics' channel relabelled between a surround (1.41) and a front speaker:
    // its weight changes, and the statistics start again.
    const CList surround{"Ls", "Rs"}, front{"L", "R"}, routing(std::vector<double>{1, 2});
    change(rmsR, CModStatsRMSModule::kInputRouting, routing);

    const Signal left = noise(48000, 1, 0.8);
    Signal right = sine(48000, 0.7, 441, 48000);
    for (size_t i = 0; i < right.size(); ++i) right[i] += 0.2 * left[i];
    const std::vector<Signal> stereo = {left, right};

    const bool counting = CRealtimeProbe::available();
    const int kBlocks = counting ? 6000 : 1500;
    const int kWarmUp = kBlocks / 4;
    std::atomic<bool> done{false};
    std::atomic<int> progress{0}, uiRounds{0};
    std::atomic<bool> uiGone{false};
    CRealtimeCounts counts;
    std::thread builderThread([&] {
        while (!done) {
            builder.runPending();
            std::this_thread::sleep_for(std::chrono::microseconds(300));
        }
    });
    std::thread audio([&] {
        prewarmPool();
        size_t offset = 0;
        for (int b = 0; b < kBlocks; ++b) {
            if (b == kWarmUp) CRealtimeProbe::start();
            // Before and after the warm-up alike: size changes, restarts and host resets.
            const int phase = b % 400;
            if (phase == 0) change(spectrumL, CModSpectrumModule::kBlockSize, (b / 400) % 2 ? size16384 : size2048);
            if (phase == 100) {
                const CValue& toggle = (b / 400) % 2 ? one : zero;
                change(spectrumR, CModSpectrumModule::kReset, toggle);
                change(peakL, CModStatsPeakModule::kReset, toggle);
                change(rmsR, CModStatsRMSModule::kReset, toggle);
                change(meterL, CModMeterModule::kUseBias, toggle);
                change(meterL, CModMeterModule::kBallistics, *ballistics[(b / 400) % 3]);
                change(diff, CModMeterModule::kUseBias, toggle);
            }
            if (phase == 150) change(rmsR, CModStatsRMSModule::kChannelNames, (b / 400) % 2 ? front : surround);
            if (phase == 200)
                for (CAudioModule* m : modules) m->prepare();
            if (phase == 300) change(spectrumR, CModSpectrumModule::kWindow, (b / 400) % 2 ? one : zero);
            // The editor hidden (the slowest rate) and shown again: a faster rate cuts the
            // periods under way short.
            if (phase == 250 || phase == 350) {
                CSpinLock::CGuard guard(a.env->lock);
                a.env->vizRate = phase == 250 ? 1.0 : 60.0;
            }
            if (offset + 512 > left.size()) offset = 0;
            runBlock(modules, stereo, offset, 512);
            offset += 512;
            progress = b + 1;
            // The stream runs far faster than real time: every few blocks it waits (spinning,
            // as nothing here may block) for the interface to read, so that no more records
            // are in flight per read than a display keeps up with at the real rate.
            if (b % 4 == 3) {
                const int seen = uiRounds;
                while (uiRounds == seen && !uiGone) std::this_thread::yield();
            }
        }
        counts = CRealtimeProbe::stop();
        done = true;
    });

    // The user interface: every reply read whole, records counted by name.
    std::map<std::string, int> received;
    int readsAfterWarmUp = 0;
    auto readReply = [&] {
        CWriteSeqBuffer buffer;
        EXPECT_EQ(takeMessage(a.viz->writeVizData(buffer, 30.0)), "");
        Bytes bytes(size_t(buffer.getSize()));
        buffer.copyTo(bytes.data());
        VizReply r = VizCollectorFixture::readReply(bytes);
        for (const VizGroup& g : r.groups) received[g.name] += int(g.records.size());
    };
    while (!done) {
        readReply();
        if (progress > kWarmUp) ++readsAfterWarmUp;
        ++uiRounds;
        std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    uiGone = true;
    audio.join();
    builderThread.join();
    readReply();
    builder.runPending();

    EXPECT_GT(readsAfterWarmUp, 20);
    for (const char* name : {"modSpectrum", "modSpectrum-sec", "modMeterOut", "modMeterLoud", "modStatsPeak",
                             "modStatsRMS", "modStatsRMSLoud", "modMeterCorr", "modMeterRLDiff"})
        EXPECT_GT(received["plugin." + std::string(name)], 20) << name;
    EXPECT_TRUE(spectrumL->isReady());
    EXPECT_TRUE(spectrumR->isReady());
    EXPECT_TRUE(unheard->isReady());
    EXPECT_EQ(received["plugin.modSpectrumUnheard"] + received["plugin.modSpectrumUnheard-sec"], 0);
    // The loudness histogram took blocks and was read for records in the counted part.
    EXPECT_GT(rmsR->own.gate.blocks(), 1);
    EXPECT_EQ(rmsR->loudnessWeight(), (kBlocks - 1 - 150) / 400 % 2 ? 1.0 : 1.41) << "the last label taken";
    EXPECT_GT(rmsR->longTerm, 0.0);
    if (counting) {
        EXPECT_EQ(counts.allocations, 0) << "system allocations on the audio thread after warm-up";
        EXPECT_EQ(counts.blockingLocks, 0) << "blocking waits on the audio thread";
        EXPECT_EQ(counts.fileOps, 0) << "file operations on the audio thread";
    }
    for (Hosted* h : hosted) destroy(h);
    hosted.clear();
    builder.runPending();
    context.builder = nullptr;
    a.viz->clearQueues();
}

}  // namespace
