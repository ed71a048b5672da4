// RMS and loudness statistics: window lengths, RMS and crest factor of known signals and,
// against a sample-by-sample reference, of changing ones; the gated integrated loudness of
// whole blocks only, a quiet passage, a programme longer than any block history, a reading
// taken between hops, the gating of many levels against the reference meter (libebur128, a test
// peer), and the loudness weighting at every rate against that meter's figures.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#ifdef QEL_HAVE_EBUR128
#include <ebur128.h>
#endif

#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CDenormNoise.h"
#include "Audio/Processes/CLoudnessProgramme.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "../AudioParamTestSupport.h"
#include "AnalysisModuleFixture.h"
#include "Fixtures/KWeightingSignals.h"

using namespace qeltest;
using qel::CModStatsRMSModule;

namespace {

class ModStatsRMSModuleTest : public ModuleFixture {
protected:
    void TearDown() override
    {
        // The modules belong to their own hosts, not to the one their group shares.
        for (CHarnessHost* host : groupHosts)
            for (qel::CAudioProcessTerminalBase::CSlot* slot : host->slots) slot->current = nullptr;
        ModuleFixture::TearDown();
    }
    CModStatsRMSModule* loudness(const char* name)
    {
        auto* m = add<CModStatsRMSModule>(name, {{"fps", "10"}});
        set(m, CModStatsRMSModule::kUseEbu128, 1.0);
        return m;
    }
    // Channels 0..n-1 of group 0 with loudness on, in one process as the plug-in hosts a group's
    // statistics: the lowest channel sums the group's loudness.
    std::vector<CModStatsRMSModule*> loudnessGroup(const std::string& name, int n)
    {
        std::vector<CModStatsRMSModule*> group;
        for (int c = 0; c < n; ++c)
            group.push_back(
                add<CModStatsRMSModule>((name + std::to_string(c)).c_str(), {{"fps", "10"}}, 1, 48000.0, 0, c));
        CHarnessHost* host = hostOf(group[0])->host;
        for (CModStatsRMSModule* m : group) {
            m->hostProcess = host;
            auto* slot = new qel::CAudioProcessTerminalBase::CSlot();
            slot->current = m;
            host->slots.append(slot);
        }
        groupHosts.push_back(host);
        for (CModStatsRMSModule* m : group) set(m, CModStatsRMSModule::kUseEbu128, 1.0);
        return group;
    }
    // The inputs' names and routing, as the plug-in's routing parameters give them to every
    // module in the same block.
    void route(const std::vector<CModStatsRMSModule*>& group, std::initializer_list<const char*> names,
               const std::vector<double>& routing)
    {
        qel::CAudioParamData table;
        const std::vector<double> items = stringValues(table, names);
        for (CModStatsRMSModule* m : group) {
            setList(m, CModStatsRMSModule::kChannelNames, items, qel::CAudioParamLayout::kString, &table);
            setList(m, CModStatsRMSModule::kInputRouting, routing, qel::CAudioParamLayout::kDouble, nullptr);
        }
    }
    void setList(qel::CAudioModule* m, int32_t index, const std::vector<double>& values, int32_t type,
                 const qel::CAudioParamData* table)
    {
        qel::CAudioParamStorage& s = hostOf(m)->host->stores[index];
        qel::CAudioParamLayout l = layoutOf(1, type);
        l.isSingleGroup = true;
        s.resetLayout(l);
        s.setGroupCount(1);
        s.applyChange(changeOf(0, 0, values, l, true, table));
        *m->changedFlags[index] = 1;
        m->isParamsChanged = true;
        m->update();
        m->isParamsChanged = false;
        for (uint8_t* f : m->changedFlags)
            if (f) *f = 0;
    }
    // The group's programme loudness in LUFS as its lowest channel last published it.
    double programme(const std::string& name)
    {
        const auto records = take<qel::CAudioVizDataLoudness>(name + "0");
        EXPECT_FALSE(records.empty());
        return records.empty() ? -999.0 : 20.0 * std::log10(records.back()->value1);
    }
    std::vector<CHarnessHost*> groupHosts;
};

TEST_F(ModStatsRMSModuleTest, LengthsFollowTheRate)
{
    auto* m = add<CModStatsRMSModule>("rms44", {{"fps", "10"}}, 1, 44100);
    set(m, CModStatsRMSModule::kUseEbu128, 1.0);
    EXPECT_EQ(m->blockSize, 17640);
    EXPECT_EQ(m->hopLength, 4410);
    EXPECT_EQ(m->crestDelay, 5513);
    EXPECT_EQ(m->windowLength, 2205);
    auto* n = loudness("rms48");
    EXPECT_EQ(n->blockSize, 19200);
    EXPECT_EQ(n->hopLength, 4800);
    // "peak-rms-time" 0 gives a window of one sample, not an empty one.
    set(n, CModStatsRMSModule::kPeakRmsTime, 0.0);
    EXPECT_EQ(n->windowLength, 1);
    run(n, {sine(9600, 1.0, 1000, 48000)});
    for (const auto& r : meters("rms48")) EXPECT_TRUE(std::isfinite(r->value2));
}

// Where 100 ms is no whole number of samples (1102.5 at 11.025 kHz, where the even period of
// the other statistics is 1104) the hops keep to it all the same, and a record of the loudness
// ends on each: its figures reach its own end, which is a whole number of tenths of a second
// after the reset, within half a sample, however long the statistics run.
TEST_F(ModStatsRMSModuleTest, HopsAndRecordsKeepToTheTenthsOfASecond)
{
    for (const double rate : {11025.0, 22050.0, 44100.0}) {
        SCOPED_TRACE(rate);
        const std::string name = "tenths" + std::to_string(int(rate));
        auto* m = add<CModStatsRMSModule>(name.c_str(), {{"fps", "10"}}, 1, rate);
        set(m, CModStatsRMSModule::kUseEbu128, 1.0);
        run(m, {sine(int(20.0 * rate), 0.5, 1000, rate)});
        const double reset = m->loudnessEpoch;
        const auto records = take<qel::CAudioVizDataLoudness>(name);
        ASSERT_EQ(records.size(), 200u);
        for (size_t j = 0; j < records.size(); ++j) {
            SCOPED_TRACE(j);
            const double end = reset + 0.1 * double(j + 1);
            ASSERT_NEAR(records[j]->programmeUntil, end, 0.501 / rate) << "the figures reach the tenth";
            ASSERT_NEAR(records[j]->time, end - 0.05, 0.501 / rate) << "the record is of the tenth that ends there";
        }
    }
}

TEST_F(ModStatsRMSModuleTest, RmsAndLargestCrestFactor)
{
    auto* m = add<CModStatsRMSModule>("rms", {{"fps", "10"}});
    run(m, {Signal(48000, 0.5)});
    auto steady = lastMeter("rms");
    EXPECT_NEAR(steady.value1, 0.5, 1e-12);
    EXPECT_NEAR(steady.value2, 1.0, 1e-12);

    // 2 s at 0.1, then full scale: the crest peaks when the 50-ms window is first full of it.
    set(m, CModStatsRMSModule::kReset, 1.0);
    Signal s(96000, 0.1);
    s.resize(96000 + 4800, 1.0);
    run(m, {s});
    auto burst = lastMeter("rms");
    EXPECT_NEAR(burst.value2, 1.0 / std::sqrt((96000 * 0.01 + 2400) / 98400.0), 1e-9);
    EXPECT_NEAR(burst.value1, std::sqrt((96000 * 0.01 + 4800) / 100800.0), 1e-9);

    // "gain" rescales the RMS from the next record on; the statistics go on.
    set(m, CModStatsRMSModule::kGain, 2.0);
    run(m, {Signal(4800, 0.0)});
    auto gained = lastMeter("rms");
    EXPECT_NEAR(gained.value1, 2.0 * std::sqrt((96000 * 0.01 + 4800) / 105600.0), 1e-9);
    EXPECT_NEAR(gained.value2, burst.value2, 1e-12);
}

// The largest crest factor sample by sample, as the module defines it: the short window's RMS
// over the RMS since the reset, from the start-up delay on.
double crestBySample(const Signal& x, int32_t window, int32_t delay)
{
    std::vector<double> w(size_t(window), 0.0);
    double total = 0.0, windowSum = 0.0, largest = 1.0;
    for (size_t i = 0; i < x.size(); ++i) {
        const double p = x[i] * x[i];
        total += p;
        windowSum += p - w[i % size_t(window)];
        w[i % size_t(window)] = p;
        if (int64_t(i) < delay) continue;
        const double crest = (std::sqrt(std::fabs(windowSum / window)) + 1e-15) / (std::sqrt(total / double(i + 1)) + 1e-15);
        largest = std::max(largest, crest);
    }
    return largest;
}

// Samples are summed a chunk at a time where no crest factor in the chunk can be a new largest
// one: signals whose window rises inside a chunk, or rises and falls at once, must still give
// the crest factor of the sample-by-sample definition.
TEST_F(ModStatsRMSModuleTest, CrestFactorOfChunksAgreesWithSampleBySample)
{
    std::mt19937 gen(11);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    Signal bursts(4 * 48000);
    for (size_t i = 0; i < bursts.size(); ++i) {
        // Noise whose level jumps every 1000 samples, a few times by 20 dB.
        const double level = (i / 1000) % 7 == 3 ? 0.9 : 0.09 + 0.05 * double((i / 1000) % 5);
        bursts[i] = level * (2.0 * u(gen) - 1.0);
    }
    Signal ramps(3 * 48000);
    for (size_t i = 0; i < ramps.size(); ++i) ramps[i] = 0.5 * std::sin(0.05 * double(i)) * double(i % 3000) / 3000.0;
    Signal clicks(2 * 48000, 0.0);
    for (size_t i = 6000; i < clicks.size(); i += 2389) clicks[i] = 1.0;
    // Pulses 40 samples less than the window apart: the window holds two of them for 24
    // samples, so its sum rises and falls back within one chunk.
    Signal pulses = noise(3 * 48000, 9, 0.05);
    for (size_t i = 0; i < pulses.size(); ++i)
        if (i % 2360 < 16) pulses[i] += 0.8;
    const struct {
        const char* name;
        Signal signal;
    } cases[] = {{"bursts", bursts},
                 {"ramps", ramps},
                 {"clicks", clicks},
                 {"pulses", pulses},
                 {"steady sine", sine(3 * 48000, 0.7, 1000.0, 48000)},
                 {"white noise", noise(3 * 48000, 5, 0.5)}};
    for (const auto& c : cases) {
        // With the loudness weighting the crest factor is that of the weighted samples.
        for (const bool weighted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (weighted ? ", weighted" : ""));
            const std::string name = std::string(c.name) + (weighted ? " weighted" : "");
            auto* m = add<CModStatsRMSModule>(name.c_str(), {{"fps", "10"}});
            Signal measured = c.signal;
            if (weighted) {
                set(m, CModStatsRMSModule::kUseEbu128, 1.0);
                qel::CKWeightingFilter model = m->weighting;
                model.clearStates();
                for (double& v : measured) v = model.run(v);
            }
            run(m, {c.signal});
            const double expected = crestBySample(measured, m->windowLength, m->crestDelay);
            EXPECT_NEAR(lastMeter(name).value2, expected, 1e-9 * expected);
            EXPECT_GT(expected, 1.0);
        }
    }
}

// "loudness-gain" (a loudness type's target, in the product) sets the loudness figures against
// it and leaves the RMS as it is; "gain" scales both.
TEST_F(ModStatsRMSModuleTest, LoudnessGainSetsTheLoudnessAloneAndGainEveryFigure)
{
    const Signal s = sine(48000, 0.1, 1000, 48000);
    auto* rms = add<CModStatsRMSModule>("rms", {{"fps", "10"}});
    auto* plain = loudness("plain");
    auto* target = loudness("target");
    for (CModStatsRMSModule* m : {rms, target}) set(m, CModStatsRMSModule::kLoudnessGain, 10.0);
    run({rms, plain, target}, {s});
    // The last record of each name, from one reply.
    const VizReply r = reply(a);
    auto last = [&r](const char* name) -> const qel::CAudioVizDataMeter* {
        const qel::CAudioVizData* found = nullptr;
        for (const VizGroup& g : r.groups)
            if (g.name == std::string("plugin.") + name && !g.records.empty()) found = g.records.back().get();
        return dynamic_cast<const qel::CAudioVizDataMeter*>(found);
    };
    ASSERT_NE(last("rms"), nullptr);
    EXPECT_NEAR(last("rms")->value1, 0.1 / std::sqrt(2.0), 1e-12) << "the RMS in dBFS";
    const auto* own = dynamic_cast<const qel::CAudioVizDataLoudness*>(last("plain"));
    const auto* shifted = dynamic_cast<const qel::CAudioVizDataLoudness*>(last("target"));
    ASSERT_TRUE(own && shifted);
    EXPECT_GT(own->value1, 0.0);
    EXPECT_NEAR(shifted->value1, 10.0 * own->value1, 1e-12);
    EXPECT_NEAR(shifted->channelIntegrated, 10.0 * own->channelIntegrated, 1e-12);
    EXPECT_NEAR(shifted->maxMomentary, 10.0 * own->maxMomentary, 1e-12);
    EXPECT_NEAR(shifted->channelMaxShortTerm, 10.0 * own->channelMaxShortTerm, 1e-12);
    EXPECT_EQ(shifted->value2, own->value2) << "the crest factor is a ratio";
    set(rms, CModStatsRMSModule::kGain, 2.0);
    run(rms, {s});
    EXPECT_NEAR(lastMeter("rms").value1, 0.2 / std::sqrt(2.0), 1e-12);
}

// A crest factor is a ratio to the level: a channel with no signal has none (0), weighted or
// not, whether its samples are zero or the anti-denormal noise every silent input carries
// (about -253 dBFS, whose own short-term ups and downs would read as a crest of a few tenths
// of a dB). A signal far below any audible one still has its crest factor.
TEST_F(ModStatsRMSModuleTest, NoSignalHasNoCrestFactor)
{
    Signal denorm(48000);
    qel::CDenormNoise generator;
    generator.seedFrom(7);
    generator.fill(denorm.data(), int32_t(denorm.size()));
    Signal faint = sine(48000, 1e-6, 1000, 48000);
    for (size_t i = 24000; i < faint.size(); ++i) faint[i] *= 2.0;
    const struct {
        const char* name;
        Signal signal;
        bool hasCrest;
    } cases[] = {{"zero", Signal(48000, 0.0), false}, {"denorm", denorm, false}, {"faint", faint, true}};
    for (const auto& c : cases)
        for (const bool weighted : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (weighted ? ", weighted" : ""));
            const std::string name = std::string(c.name) + (weighted ? "-weighted" : "");
            auto* m = add<CModStatsRMSModule>(name.c_str(), {{"fps", "10"}});
            if (weighted) set(m, CModStatsRMSModule::kUseEbu128, 1.0);
            run(m, {c.signal});
            for (const auto& r : meters(name)) {
                if (c.hasCrest)
                    EXPECT_GE(r->value2, 1.0);
                else
                    EXPECT_EQ(r->value2, 0.0);
            }
        }
}

TEST_F(ModStatsRMSModuleTest, LoudnessCountsWholeBlocksOnly)
{
    auto* m = loudness("rms");
    run(m, {sine(48000 * 4, 1.0, 1000, 48000)});
    std::vector<double> values;
    for (const auto& r : meters("rms")) values.push_back(r->value1);
    ASSERT_EQ(values.size(), 40u);
    // The window is first full at 400 ms: nothing before, and that one block is a value.
    EXPECT_EQ(values[2], 0.0);
    // Blocks over a partly filled window would count the time before the reset as silence
    // (0.25, 0.5 and 0.75 of the power): only whole blocks count, so the sine reads its
    // level at once.
    EXPECT_NEAR(values[3], std::sqrt(0.5), 0.001) << "one block gives an integrated value";
    EXPECT_NEAR(values[4], std::sqrt(0.5), 0.001);
    EXPECT_NEAR(values[39], std::sqrt(0.5), 0.001);

    auto* silent = loudness("silence");
    run(silent, {Signal(48000 * 2, 0.0)});
    for (const auto& r : meters("silence")) EXPECT_EQ(r->value1, 0.0) << "all below the absolute gate";
}

// Amplitude `first` for `seconds1`, then `second` for `seconds2`, one continuous 1 kHz sine.
Signal steppedSine(double rate, double first, double seconds1, double second, double seconds2)
{
    const int n1 = int(seconds1 * rate), n = n1 + int(seconds2 * rate);
    Signal s(static_cast<size_t>(n));
    for (int i = 0; i < n; ++i) s[size_t(i)] = (i < n1 ? first : second) * std::sin(2.0 * M_PI * 1000.0 * i / rate);
    return s;
}

// 200 s loud, then 200 s 10 dB quieter: both passages pass the relative gate, so the value is
// the power mean of all 4000 blocks; a history of the last 300 s would read 1.4 dB low.
TEST_F(ModStatsRMSModuleTest, IntegratedLoudnessCoversTheWholeProgramme)
{
    constexpr double kRate = 8000.0;
    auto* steady = add<CModStatsRMSModule>("steady", {{"fps", "10"}}, 1, kRate);
    set(steady, CModStatsRMSModule::kUseEbu128, 1.0);
    run(steady, {steppedSine(kRate, 1.0, 10.0, 1.0, 0.0)}, 4096);
    const double loudDb = 20.0 * std::log10(lastMeter("steady").value1);

    auto* m = add<CModStatsRMSModule>("long", {{"fps", "10"}}, 1, kRate);
    set(m, CModStatsRMSModule::kUseEbu128, 1.0);
    run(m, {steppedSine(kRate, 1.0, 200.0, std::sqrt(0.1), 200.0)}, 4096);
    EXPECT_NEAR(20.0 * std::log10(lastMeter("long").value1), loudDb + 10.0 * std::log10(0.55), 0.01);
}

// The last reading holds every block measured until it was taken, not only those of the
// last evaluation: 1 s at full scale, then 0.3 s 6 dB down.
TEST_F(ModStatsRMSModuleTest, ReadingHoldsEveryBlockUntilThen)
{
    auto* m = loudness("tail");
    run(m, {steppedSine(48000.0, 1.0, 1.0, 0.5, 0.3)});
    // Blocks at 0.4 to 1.0 s whole, then three that are 1/4, 1/2 and 3/4 quieter passage.
    const double power = (7.0 + (0.75 + 0.25 * 0.25) + (0.5 + 0.5 * 0.25) + (0.25 + 0.75 * 0.25)) / 10.0;
    EXPECT_NEAR(lastMeter("tail").value1, std::sqrt(0.5 * power), 0.001);
}

// A passage 20 dB quieter stays below the relative gate: the integrated value is that of the
// loud passage alone; without the gate it would fall to about 0.5.
TEST_F(ModStatsRMSModuleTest, QuietPassageIsGatedOut)
{
    auto* loudOnly = loudness("loud");
    const Signal loud = sine(48000 * 6, 1.0, 1000, 48000);
    run(loudOnly, {loud});
    const double reference = lastMeter("loud").value1;
    EXPECT_NEAR(reference, std::sqrt(0.5), 0.015);

    auto* m = loudness("mixed");
    Signal s = loud;
    const Signal quiet = sine(48000 * 6, 0.1, 1000, 48000);
    s.insert(s.end(), quiet.begin(), quiet.end());
    run(m, {s});
    // The three blocks that straddle the change still count, slightly diluted.
    EXPECT_NEAR(lastMeter("mixed").value1, reference, 0.015);
}

// A group's loudness weighs each channel by the speaker the routing gives it (the inputs' names
// and the channel each goes to): steady 1 kHz tones of amplitudes A, whose programme BS.1770 puts
// at 10·log10(sum of w·A²/2) LUFS with w 0 for the LFE, 1.41 for a surround, 1 else. Routed as
// they come, with the speakers moved to other channels, with a label changed (every channel
// restarts and weighs anew), and in stereo, which reads bit for bit what the unweighted group
// read.
TEST_F(ModStatsRMSModuleTest, AGroupsLoudnessWeighsEachChannelByItsSpeaker)
{
    const double amplitudes[] = {0.1, 0.2, 0.3, 0.9, 0.25, 0.15};
    std::vector<Signal> tones;
    for (double a : amplitudes) tones.push_back(sine(48000 * 3, a, 1000.0, 48000.0));
    const auto closedForm = [&](std::initializer_list<double> weights) {
        double power = 0.0;
        size_t c = 0;
        for (double w : weights) {
            power += w * amplitudes[c] * amplitudes[c] / 2.0;
            ++c;
        }
        return 10.0 * std::log10(power);
    };
    const struct {
        const char* name;
        std::initializer_list<const char*> names;
        std::vector<double> routing;
        std::initializer_list<double> weights;  // of channels 0..5
    } cases[] = {
        {"5.1 as it comes", {"L", "R", "C", "Lfe", "Ls", "Rs"}, {1, 2, 3, 4, 5, 6}, {1, 1, 1, 0, 1.41, 1.41}},
        // Inputs L R C LFE Ls Rs to channels 2 1 6 4 5 3: channel 2 is the right surround.
        {"5.1 routed elsewhere", {"L", "R", "C", "LFE", "ls", "RS"}, {2, 1, 6, 4, 5, 3}, {1, 1, 1.41, 0, 1.41, 1}},
        {"a side pair, a second LFE, a centre surround and its left neighbour",
         {"Sl", "Sr", "C", "Lfe2", "Lcs", "S"},
         {1, 2, 3, 4, 5, 6},
         {1.41, 1.41, 1, 0, 1.41, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("group") + std::to_string(&c - cases);
        std::vector<CModStatsRMSModule*> group = loudnessGroup(name, 6);
        route(group, c.names, c.routing);
        run({group.begin(), group.end()}, tones);
        EXPECT_NEAR(programme(name), closedForm(c.weights), 0.01);
    }

    // A label changed mid-programme: the group starts again, weighing the channel anew.
    std::vector<CModStatsRMSModule*> group = loudnessGroup("relabelled", 6);
    route(group, {"L", "R", "C", "Lfe", "Ls", "Rs"}, {1, 2, 3, 4, 5, 6});
    run({group.begin(), group.end()}, tones);
    route(group, {"L", "R", "Ls", "Lfe", "C", "Rs"}, {1, 2, 3, 4, 5, 6});
    run({group.begin(), group.end()}, tones);
    EXPECT_NEAR(programme("relabelled"), closedForm({1, 1, 1.41, 0, 1, 1.41}), 0.01);

    // Stereo weighs nothing: the figures are those of the group without names, bit for bit.
    const std::vector<Signal> pair = {noise(48000 * 3, 11, 0.5), sine(48000 * 3, 0.3, 440.0, 48000.0)};
    std::vector<CModStatsRMSModule*> named = loudnessGroup("stereo", 2);
    route(named, {"L", "R"}, {1, 2});
    std::vector<CModStatsRMSModule*> plain = loudnessGroup("unnamed", 2);
    run({named[0], named[1], plain[0], plain[1]}, {pair[0], pair[1]});
    EXPECT_GT(named[0]->pooled.integrated, 0.0);
    EXPECT_EQ(named[0]->pooled.integrated, plain[0]->pooled.integrated);
    EXPECT_EQ(named[0]->pooled.maxShortTerm, plain[0]->pooled.maxShortTerm);
}

// The instance's programme across channel groups: a stereo programme of two 1 kHz tones of
// amplitudes 0.2 and 0.1 (the weighting passes 1 kHz unchanged at 48 kHz) reads
// 10·log10(0.2²/2 + 0.1²/2) LUFS in both groups, whether the groups hold left and right apart or
// the mid and side coded from them (each counting the pair's two weights), also when one group
// turned to loudness blocks after the other (both restart together). With a third analysed
// channel whose group measures no loudness, the records say they hold no programme.
TEST_F(ModStatsRMSModuleTest, TheProgrammeSumsEveryGroupMidAndSideAsTheirLeftAndRight)
{
    auto whole = std::make_unique<qel::CLoudnessProgramme>();
    context.loudnessProgramme = whole.get();
    const int n = 48000 * 3;
    const Signal left = sine(n, 0.2, 1000.0, 48000.0), right = sine(n, 0.1, 1000.0, 48000.0, 0.7);
    Signal mid(static_cast<size_t>(n)), side(static_cast<size_t>(n));
    for (size_t i = 0; i < size_t(n); ++i) {
        mid[i] = 0.5 * (left[i] + right[i]);
        side[i] = 0.5 * (left[i] - right[i]);
    }
    const double expected = 10.0 * std::log10(0.2 * 0.2 / 2.0 + 0.1 * 0.1 / 2.0);
    // One module a group, on channels 0 and 1, as the input router counts them.
    const auto groups = [&](const std::string& name, int count) {
        std::vector<CModStatsRMSModule*> ms;
        for (int c = 0; c < count; ++c)
            ms.push_back(add<CModStatsRMSModule>((name + std::to_string(c)).c_str(), {{"fps", "10"}}, 1, 48000.0, c, c));
        for (CModStatsRMSModule* m : ms) {
            qel::CAudioParamStorage& counts = hostOf(m)->host->stores[CModStatsRMSModule::kChannelCounts];
            counts.resetLayout(layoutOf(1));
            counts.setGroupCount(count);
            const std::vector<double> one = {1.0};
            for (int g = 0; g < count; ++g) counts.applyChange(changeOf(g, 0, one, layoutOf(1), true));
        }
        return ms;
    };
    // The last loudness record of each module, from one reply.
    const auto lastOf = [&](const std::string& name, int count) {
        std::vector<std::unique_ptr<qel::CAudioVizDataLoudness>> out(static_cast<size_t>(count));
        VizReply r = reply(a);
        for (VizGroup& g : r.groups)
            for (int k = 0; k < count; ++k)
                if (g.name == "plugin." + name + std::to_string(k))
                    for (RecordPtr& record : g.records)
                        if (auto* typed = dynamic_cast<qel::CAudioVizDataLoudness*>(record.get())) {
                            record.release();
                            out[size_t(k)].reset(typed);
                        }
        return out;
    };
    struct Case {
        const char* name;
        std::vector<double> pairs;  // "ms-pairs"
        const Signal* signals[2];
    };
    const Case cases[] = {{"apart", {0, 0}, {&left, &right}}, {"coded", {1, 1}, {&mid, &side}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<CModStatsRMSModule*> ms = groups(c.name, 2);
        for (CModStatsRMSModule* m : ms) {
            set(m, CModStatsRMSModule::kUseEbu128, 1.0);
            qel::CAudioParamData table;
            setList(m, CModStatsRMSModule::kChannelNames, stringValues(table, {"L", "R"}), qel::CAudioParamLayout::kString,
                    &table);
            setList(m, CModStatsRMSModule::kInputRouting, {1, 2}, qel::CAudioParamLayout::kDouble, nullptr);
            setList(m, CModStatsRMSModule::kMidSidePairs, c.pairs, qel::CAudioParamLayout::kDouble, nullptr);
        }
        run({ms[0], ms[1]}, {*c.signals[0], *c.signals[1]});
        const auto records = lastOf(c.name, 2);
        for (int g = 0; g < 2; ++g) {
            ASSERT_TRUE(records[size_t(g)]);
            EXPECT_TRUE(records[size_t(g)]->coversProgramme);
            EXPECT_NEAR(20.0 * std::log10(records[size_t(g)]->value1), expected, 0.01) << "group " << g;
        }
    }

    // The side's group turns to loudness half a second after the mid's: both start again there.
    std::vector<CModStatsRMSModule*> late = groups("late", 2);
    set(late[0], CModStatsRMSModule::kUseEbu128, 1.0);
    for (CModStatsRMSModule* m : late) {
        setList(m, CModStatsRMSModule::kInputRouting, {1, 2}, qel::CAudioParamLayout::kDouble, nullptr);
        setList(m, CModStatsRMSModule::kMidSidePairs, {1, 1}, qel::CAudioParamLayout::kDouble, nullptr);
    }
    const Signal half(static_cast<size_t>(24000), 0.3);
    run({late[0], late[1]}, {half, half});
    set(late[1], CModStatsRMSModule::kUseEbu128, 1.0);
    run({late[0], late[1]}, {mid, side});
    const auto late0 = lastOf("late", 1);
    ASSERT_TRUE(late0[0]);
    EXPECT_NEAR(20.0 * std::log10(late0[0]->value1), expected, 0.01);

    // A third channel whose group measures no loudness: no programme.
    std::vector<CModStatsRMSModule*> three = groups("three", 3);
    for (int g = 0; g < 2; ++g) set(three[size_t(g)], CModStatsRMSModule::kUseEbu128, 1.0);
    run({three[0], three[1], three[2]}, {left, right, left});
    const auto threeRecords = lastOf("three", 2);
    for (int g = 0; g < 2; ++g) {
        ASSERT_TRUE(threeRecords[size_t(g)]);
        EXPECT_FALSE(threeRecords[size_t(g)]->coversProgramme);
    }
    context.loudnessProgramme = nullptr;
}

// The builder makes each channel's memory for loudness on its own thread and may finish one
// a block after another: the group still sums both channels. Two tones of amplitude 0.1 read
// 10·log10(2 · 0.1²/2) = -20.0 LUFS as one programme; one channel alone would read -23.0.
TEST_F(ModStatsRMSModuleTest, AChannelWhoseMemoryCameABlockLaterIsStillSummed)
{
    std::vector<CModStatsRMSModule*> group = loudnessGroup("late", 2);
    const std::vector<Signal> block = {sine(512, 0.1, 1000.0, 48000.0), sine(512, 0.1, 1000.0, 48000.0)};
    const std::vector<Signal> tones = {sine(48000 * 4, 0.1, 1000.0, 48000.0), sine(48000 * 4, 0.1, 1000.0, 48000.0)};
    run({group.begin(), group.end()}, block);
    // A longer window from here, for which the builder makes the memory: the first channel's is
    // made before the second channel asks, and the second's a block after the first started.
    qel::CAudioProcessBuilder builder;
    builder.setDeferred(true);
    context.builder = &builder;
    set(group[0], CModStatsRMSModule::kPeakRmsTime, 0.06);
    std::thread([&builder] { builder.runPending(); }).join();
    set(group[1], CModStatsRMSModule::kPeakRmsTime, 0.06);
    run({group.begin(), group.end()}, block);
    ASSERT_FALSE(group[0]->memory.isPending());
    ASSERT_TRUE(group[1]->memory.isPending());
    std::thread([&builder] { builder.runPending(); }).join();
    run({group.begin(), group.end()}, tones);
    EXPECT_NEAR(programme("late"), -20.0, 0.01);
    context.builder = nullptr;
}

// Two minutes of a 1 kHz tone whose level jumps every 0.73 s between 0 and -45 dB: the
// relative gate cuts through the levels, and decides each block as the reference meter does.
TEST_F(ModStatsRMSModuleTest, GatingOfManyLevelsAgreesWithTheReferenceMeter)
{
#ifndef QEL_HAVE_EBUR128
    GTEST_SKIP() << "libebur128 is not installed (Tools/install-deps.sh tests installs libebur128-dev)";
#else
    constexpr int kRate = 48000;
    std::mt19937 gen(58);
    std::uniform_real_distribution<double> levelDb(-45.0, 0.0);
    Signal s(size_t(kRate) * 120);
    double amplitude = 1.0;
    for (size_t i = 0; i < s.size(); ++i) {
        if (i % size_t(0.73 * kRate) == 0) amplitude = std::pow(10.0, levelDb(gen) / 20.0);
        s[i] = amplitude * std::sin(2.0 * M_PI * 1000.0 * double(i) / kRate);
    }
    auto* m = loudness("levels");
    run(m, {s});
    const double ours = 20.0 * std::log10(lastMeter("levels").value1);

    ebur128_state* reference = ebur128_init(1, kRate, EBUR128_MODE_I);
    ASSERT_NE(reference, nullptr);
    ebur128_add_frames_double(reference, s.data(), s.size());
    double theirs = 0.0;
    ebur128_loudness_global(reference, &theirs);
    ebur128_destroy(&reference);
    EXPECT_NEAR(ours, theirs, 0.01);
#endif
}

// The loudness weighting at every rate from 8 to 384 kHz: the integrated loudness of a 1 kHz sine
// and of pink noise against the reference meter's figures for the same samples (made once by
// libebur128 and kept in Fixtures/). Each within 0.01 LU of it, and all at the same distance from
// it: the reference reads a 1 kHz sine at 48 kHz 0.0067 LU above its RMS level, this meter at it.
TEST_F(ModStatsRMSModuleTest, WeightingAtEveryRateAgreesWithTheReferenceMeter)
{
    std::ifstream in(std::string(QEL_KWEIGHTING_FIXTURES) + "/kweighting-libebur128.txt");
    ASSERT_TRUE(in) << QEL_KWEIGHTING_FIXTURES;
    std::map<std::pair<double, std::string>, double> reference;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::istringstream fields(line);
        double rate = 0.0, lufs = 0.0;
        std::string name;
        ASSERT_TRUE(fields >> rate >> name >> lufs) << line;
        reference[{rate, name}] = lufs;
    }
    ASSERT_EQ(reference.size(), kweighting::rates().size() * kweighting::signalNames().size());
    const double calibration = (-20.0 - 10.0 * std::log10(2.0)) - reference.at({48000.0, "sine"});
    for (double rate : kweighting::rates()) {
        for (const std::string& name : kweighting::signalNames()) {
            SCOPED_TRACE(name + " at " + std::to_string(rate));
            const std::string module = "kw-" + name + "-" + std::to_string(int(rate));
            auto* m = add<CModStatsRMSModule>(module.c_str(), {{"fps", "10"}}, 1, rate);
            set(m, CModStatsRMSModule::kUseEbu128, 1.0);
            run(m, {kweighting::signal(name, rate)}, 4096);
            const double ours = 20.0 * std::log10(lastMeter(module).value1);
            const double theirs = reference.at({rate, name});
            EXPECT_NEAR(ours, theirs, 0.01);
            EXPECT_NEAR(ours - theirs, calibration, 0.002);
        }
    }
}

}  // namespace
