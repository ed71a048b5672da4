// Spectrum analyser: window scaling, derived settings, the five averaging modes on a step,
// what restarts the analysis and what a restart leaves, the second curve, curves nobody hears,
// the publishing rate, the set-up made by the builder while it defers, a transform the library
// refuses, the folds against whole-frame passes (also at the programs' sizes across setting
// changes), frames read across the ring's end, and the work area that analysers of one size
// share, on one thread and on two.
#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CFFTPlan.h"
#include "Audio/Processes/CModSpectrumModule.h"
#include "FFT/FFTTypes.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CModSpectrumModule;

namespace {

// Stores of one size and window type read one window, which outlives each of them but the last;
// another type or size gets its own.
TEST(FFTWindow, StoresOfOneSizeAndTypeShareTheirWindow)
{
    using Store = CModSpectrumModule::CStore;
    Store* a = Store::make(Store::key(10, 1));
    Store* b = Store::make(Store::key(10, 1));
    Store* other = Store::make(Store::key(10, 2));
    Store* larger = Store::make(Store::key(11, 1));
    ASSERT_TRUE(a && b && other && larger);
    EXPECT_EQ(a->window, b->window);
    EXPECT_NE(a->window, other->window);
    EXPECT_NE(a->window, larger->window);
    std::vector<double> want(1024);
    qel::makeFFTWindow(1, want.data(), 1024);
    Store::destroy(a);
    EXPECT_EQ(std::memcmp(b->window, want.data(), sizeof(double) * want.size()), 0);
    Store* again = Store::make(Store::key(10, 1));
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->window, b->window);
    for (Store* s : {b, other, larger, again}) Store::destroy(s);
}

TEST(FFTWindow, ValuesSumToRootTwo)
{
    struct Row {
        int32_t type;
        int32_t n;
        double tolerance;  // relative: the cosine recurrence drifts a little over long windows
    } rows[] = {{0, 64, 1e-13}, {0, 65536, 1e-8}, {1, 64, 1e-13}, {1, 2048, 1e-10}, {2, 64, 1e-5},
                {2, 2048, 1e-5}, {3, 64, 2e-3},    {3, 2048, 2e-3}};
    for (const Row& r : rows) {
        std::vector<double> w(size_t(r.n));
        qel::makeFFTWindow(r.type, w.data(), r.n);
        double sum = 0;
        for (double v : w) sum += v;
        EXPECT_NEAR(sum / std::sqrt(2.0), 1.0, r.tolerance) << r.type << "/" << r.n;
    }
    double dome[4];
    qel::makeFFTWindow(3, dome, 4);
    const double s = 1.854082169738002 / 4;
    EXPECT_NEAR(dome[0], s * std::sqrt(std::sin(M_PI / 4)), 1e-15);
    EXPECT_NEAR(dome[1], s, 1e-15);
    EXPECT_NEAR(dome[2], s * std::sqrt(std::sin(3 * M_PI / 4)), 1e-15);
    EXPECT_NEAR(dome[3], 0.0, 1e-7);
    double hann[8];
    qel::makeFFTWindow(0, hann, 8);
    EXPECT_EQ(hann[0], 0.0) << "Hann starts at 0, unlike Dome";
    EXPECT_NEAR(hann[4], 2.82842712474619 / 8, 1e-15);
}

class ModSpectrumModuleTest : public ModuleFixture {
protected:
    static int bin(const CModSpectrumModule* m, double frequency)
    {
        return int(std::lround(frequency * m->blockSize / m->sampleRate));
    }
};

TEST_F(ModSpectrumModuleTest, CentredUnitSineReadsRootHalfWithEveryWindow)
{
    for (int32_t type = 0; type < 4; ++type) {
        const std::string name = "spec" + std::to_string(type);
        auto* m = add<CModSpectrumModule>(name.c_str());
        set(m, CModSpectrumModule::kWindow, type);
        const double f = 64 * 48000.0 / 2048;  // bin 64
        run(m, {sine(96000, 1.0, f, 48000, 0.3)});
        auto records = spectra(name);
        ASSERT_FALSE(records.empty());
        const auto& last = *records.back();
        EXPECT_EQ(last.binCount(), 1025);
        EXPECT_EQ(last.window, type);
        EXPECT_NEAR(last.bins()[64], std::sqrt(0.5), type == 3 ? 1e-3 : 1e-5) << "window " << type;
        EXPECT_LT(last.bins()[40], 1e-3) << "window " << type;
    }
}

TEST_F(ModSpectrumModuleTest, DerivedSettings)
{
    auto* m = add<CModSpectrumModule>("spec", {}, 1, 44100);
    EXPECT_EQ(m->blockSize, 2048);
    EXPECT_EQ(m->hop, 1024);
    EXPECT_EQ(m->binCount, 1025);
    EXPECT_NEAR(m->alpha, 0.16324146445514942, 1e-15);
    EXPECT_NEAR(m->alpha2, 0.29983515319283693, 1e-15);
    EXPECT_EQ(m->framesPerPublish, 1);
    set(m, CModSpectrumModule::kOverlap, 0.95);
    EXPECT_EQ(m->hop, 102);
    EXPECT_EQ(m->framesPerPublish, 14);
    auto* big = add<CModSpectrumModule>("big", {}, 1, 48000);
    set(big, CModSpectrumModule::kBlockSize, 10);
    EXPECT_EQ(big->blockSize, 65536);
    EXPECT_EQ(big->binCount, 32769);
    EXPECT_EQ(big->framesPerPublish, 0) << "every frame is published";
    EXPECT_TRUE(big->isReady());
}

// Disjoint frames (no overlap) of a sine on bin 64 whose amplitude steps from 1 to 0.5: each
// mode's curve at that bin, record by record.
TEST_F(ModSpectrumModuleTest, AveragingModesOnAStep)
{
    const double m1 = std::sqrt(0.5), m2 = std::sqrt(0.5) / 2;
    constexpr int kBefore = 60, kAfter = 6;
    Signal s = sine(2048 * kBefore, 1.0, 64 * 48000.0 / 2048, 48000);
    const Signal after = sine(2048 * kAfter, 0.5, 64 * 48000.0 / 2048, 48000);
    s.insert(s.end(), after.begin(), after.end());
    for (int32_t mode = 0; mode < 5; ++mode) {
        const std::string name = "mode" + std::to_string(mode);
        auto* m = add<CModSpectrumModule>(name.c_str());
        set(m, CModSpectrumModule::kOverlap, 0.0);
        set(m, CModSpectrumModule::kType, mode);
        ASSERT_EQ(m->framesPerPublish, 0);
        const double start = m->streamTime();
        run(m, {s});
        auto records = spectra(name);
        ASSERT_EQ(records.size(), size_t(kBefore + kAfter)) << mode;
        const double a = m->alpha, a2 = m->alpha2;
        for (int j = 1; j <= kAfter; ++j) {
            const auto& r = *records[size_t(kBefore + j - 1)];
            const double v = r.bins()[64];
            double expected = 0;
            switch (mode) {
            case 0: expected = m2 + (m1 * (1 - std::pow(1 - a, kBefore)) - m2) * std::pow(1 - a, j); break;
            case 1: expected = m1; break;
            case 2: expected = (kBefore * m1 + j * m2) / (kBefore + j); break;
            case 3: expected = m2 + (m1 - m2) * std::pow(1 - a, j); break;
            default: break;
            }
            if (mode == 4) {
                if (j == 1) {
                    EXPECT_NEAR(v, std::sqrt(a2) * (1 - a2) * (m1 - m2), 1e-6) << "deviation after the step";
                }
            } else {
                EXPECT_NEAR(v, expected, 1e-7) << "mode " << mode << " frame " << j;
            }
            EXPECT_EQ(r.averagingMode, mode);
            const double end = 2048.0 * (kBefore + j) / 48000;
            EXPECT_NEAR(r.time, start + end - 1024.0 / 48000, 1e-9) << "the centre of the frame";
            const bool sinceReset = mode == 1 || mode == 2;
            EXPECT_NEAR(r.averagingTime, sinceReset ? end : 0.3, 1e-9) << mode;
        }
        if (mode == 4) {
            EXPECT_LT(records[size_t(kBefore - 1)]->bins()[64], 1e-6) << "a steady magnitude deviates by nothing";
        }
    }
}

// What restarts the analysis (ring, curves and counts cleared) and what only retunes it.
TEST_F(ModSpectrumModuleTest, RestartTriggers)
{
    struct Row {
        int32_t param;
        double value;
        bool secondOn;
        bool restarts;
    } rows[] = {
        {CModSpectrumModule::kReset, 1.0, false, true},      {CModSpectrumModule::kBlockSize, 6.0, false, true},
        {CModSpectrumModule::kWindow, 2.0, false, true},     {CModSpectrumModule::kType, 2.0, false, true},
        {CModSpectrumModule::kSecEnable, 1.0, false, true},  {CModSpectrumModule::kSecType, 4.0, false, false},
        {CModSpectrumModule::kSecType, 4.0, true, true},     {CModSpectrumModule::kAvgTime, 1.0, false, false},
        {CModSpectrumModule::kOverlap, 0.75, false, false},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string name = "spec" + std::to_string(n++);
        auto* m = add<CModSpectrumModule>(name.c_str());
        set(m, CModSpectrumModule::kType, 1.0);  // Max: never forgets until a restart
        if (r.secondOn) set(m, CModSpectrumModule::kSecEnable, 1.0);
        run(m, {sine(24000, 1.0, 1500, 48000)});
        const double alpha = m->alpha;
        const int32_t hop = m->hop;
        set(m, r.param, r.value);
        double held = 0;
        for (int32_t k = 0; k < m->binCount; ++k) held = std::fmax(held, m->store->acc[k]);
        if (r.restarts) {
            EXPECT_EQ(held, 0.0) << name;
            EXPECT_EQ(m->hopCountdown, m->hop) << name;
        } else {
            EXPECT_NEAR(held, std::sqrt(0.5), 0.01) << name;
        }
        if (r.param == CModSpectrumModule::kAvgTime) {
            EXPECT_LT(m->alpha, alpha);
        }
        if (r.param == CModSpectrumModule::kOverlap) {
            EXPECT_EQ(m->hop, hop / 2);
        }
    }
}

TEST_F(ModSpectrumModuleTest, SecondCurveHasItsOwnModeAndName)
{
    auto* m = add<CModSpectrumModule>("spec");
    set(m, CModSpectrumModule::kSecType, 3.0);
    run(m, {sine(9600, 1.0, 1500, 48000)});
    EXPECT_TRUE(take<qel::CAudioVizDataSpectrum>("spec-sec").empty()) << "off by default";
    set(m, CModSpectrumModule::kSecEnable, 1.0);
    run(m, {sine(9600, 1.0, 1500, 48000)});
    VizReply r = reply(a);
    size_t main = 0, second = 0;
    for (const VizGroup& g : r.groups) {
        for (const RecordPtr& record : g.records) {
            auto* s = dynamic_cast<qel::CAudioVizDataSpectrum*>(record.get());
            ASSERT_NE(s, nullptr);
            if (g.name == "plugin.spec-sec") {
                ++second;
                EXPECT_EQ(s->averagingMode, 3);
            } else {
                ++main;
                EXPECT_EQ(s->averagingMode, 0);
            }
        }
    }
    EXPECT_EQ(main, 9u);
    EXPECT_EQ(second, main);
    set(m, CModSpectrumModule::kSecEnable, 0.0);
    run(m, {sine(9600, 1.0, 1500, 48000)});
    EXPECT_TRUE(take<qel::CAudioVizDataSpectrum>("spec-sec").empty());
}

// One record per floor(R / (rate x H)) frames: a faster rate is followed from the next frame
// (an editor shown again after asking for the slowest rate gets its data at once), a slower one
// from the next record.
TEST_F(ModSpectrumModuleTest, PublishingFollowsTheFrameRate)
{
    auto* m = add<CModSpectrumModule>("spec", {}, 1, 44100);
    set(m, CModSpectrumModule::kOverlap, 0.95);
    set(m, CModSpectrumModule::kReset, 1.0);  // the hop running since the start ends first otherwise
    ASSERT_EQ(m->framesPerPublish, 14);
    run(m, {Signal(102 * 14 * 10, 0.0)});
    EXPECT_EQ(spectra("spec").size(), 10u);
    {
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->vizRate = 60;
    }
    run(m, {Signal(102 * 14 * 10, 0.0)});
    EXPECT_EQ(m->framesPerPublish, 7);
    EXPECT_EQ(spectra("spec").size(), 20u);
    {
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->vizRate = 1;
    }
    run(m, {Signal(102 * 7 * 3, 0.0)});  // the 7 frames under way, then 432 per record
    EXPECT_EQ(spectra("spec").size(), 1u);
    EXPECT_EQ(m->framesPerPublish, 432);
    {
        qel::CSpinLock::CGuard guard(a.env->lock);
        a.env->vizRate = 30;
    }
    run(m, {Signal(102 * 14 * 2, 0.0)});  // 14 of the 432 frames already count
    EXPECT_EQ(spectra("spec").size(), 2u);
    EXPECT_EQ(m->framesPerPublish, 14);
}

// While the builder defers, the plan and arrays come from its thread; until then the module
// measures nothing and publishes nothing. A module destroyed with its set-up queued gives it up.
TEST_F(ModSpectrumModuleTest, SetUpComesFromTheBuilderWhileItDefers)
{
    qel::CAudioProcessBuilder builder;
    builder.setDeferred(true);
    context.builder = &builder;
    auto* m = add<CModSpectrumModule>("spec");
    EXPECT_FALSE(m->isReady());
    EXPECT_TRUE(m->isSetupPending());
    run(m, {sine(9600, 1.0, 1500, 48000)});
    EXPECT_TRUE(spectra("spec").empty());
    std::thread([&builder] { builder.runPending(); }).join();
    run(m, {sine(9600, 1.0, 1500, 48000)});
    EXPECT_TRUE(m->isReady());
    EXPECT_EQ(spectra("spec").size(), 9u);

    set(m, CModSpectrumModule::kBlockSize, 7.0);
    EXPECT_FALSE(m->isReady()) << "the new size waits for its plan";
    run(m, {sine(9600, 1.0, 1500, 48000)});
    EXPECT_TRUE(spectra("spec").empty());
    std::thread([&builder] { builder.runPending(); }).join();  // makes the new, nothing to retire yet
    run(m, {Signal(8192, 0.0)});
    EXPECT_EQ(m->blockSize, 8192);
    EXPECT_TRUE(m->isReady());
    EXPECT_EQ(spectra("spec").size(), 2u) << "a frame every 4096 samples from the restart";

    auto* pending = add<CModSpectrumModule>("pending");
    EXPECT_TRUE(pending->isSetupPending());
    Hosted* h = hostOf(pending);
    hosted.erase(std::find(hosted.begin(), hosted.end(), h));
    destroy(h);
    builder.runPending();
    for (Hosted* other : hosted) destroy(other);
    hosted.clear();
    builder.runPending();  // the retired store of the old size
    context.builder = nullptr;
}

// After a restart, whether its set-up is made in place, comes from the builder's thread or is
// the one the module already holds, nothing of before is left: from then on the module
// publishes exactly what a module started with the new settings publishes for the same input.
TEST_F(ModSpectrumModuleTest, RestartPublishesWhatAFreshStartPublishes)
{
    struct Row {
        int32_t param;
        double value;
        double between;  // set first when >= 0: a change taken back before the builder runs
        int32_t mode;    // of both curves before the change
        bool deferred;
        bool waits;  // for a set-up from the builder, publishing nothing meanwhile
    } rows[] = {
        {CModSpectrumModule::kWindow, 2.0, -1.0, 1, false, false},
        {CModSpectrumModule::kWindow, 3.0, -1.0, 1, true, true},
        {CModSpectrumModule::kWindow, 0.0, 3.0, 4, true, false},
        {CModSpectrumModule::kBlockSize, 7.0, -1.0, 1, true, true},
        {CModSpectrumModule::kReset, 1.0, -1.0, 4, false, false},
        {CModSpectrumModule::kReset, 1.0, -1.0, 1, true, false},
        {CModSpectrumModule::kType, 4.0, -1.0, 1, true, false},
    };
    const Signal before = noise(12000, 3, 0.9);
    Signal after = sine(24576, 0.25, 3000, 48000);
    const Signal quiet = noise(int(after.size()), 4, 0.05);
    for (size_t i = 0; i < after.size(); ++i) after[i] += quiet[i];
    // Every spectrum record of one reply, by name.
    auto byName = [this] {
        std::map<std::string, std::vector<std::unique_ptr<qel::CAudioVizDataSpectrum>>> out;
        VizReply r = reply(a);
        for (VizGroup& g : r.groups)
            for (RecordPtr& record : g.records)
                if (auto* typed = dynamic_cast<qel::CAudioVizDataSpectrum*>(record.get())) {
                    record.release();
                    out[g.name].emplace_back(typed);
                }
        return out;
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string fresh = "fresh" + std::to_string(n), changed = "changed" + std::to_string(n);
        ++n;
        qel::CAudioProcessBuilder builder;
        context.builder = &builder;
        auto settle = [&](CModSpectrumModule* m, int32_t mode) {
            set(m, CModSpectrumModule::kOverlap, 0.75);
            set(m, CModSpectrumModule::kSecEnable, 1.0);
            set(m, CModSpectrumModule::kSecType, 4.0);
            set(m, CModSpectrumModule::kType, mode);
        };
        auto* f = add<CModSpectrumModule>(fresh.c_str());
        settle(f, r.param == CModSpectrumModule::kType ? int32_t(r.value) : r.mode);
        if (r.param != CModSpectrumModule::kReset) set(f, r.param, r.value);
        auto* m = add<CModSpectrumModule>(changed.c_str());
        settle(m, r.mode);
        ASSERT_TRUE(f->isReady() && m->isReady()) << changed;
        run(m, {before});
        byName();

        builder.setDeferred(r.deferred);
        if (r.between >= 0.0) set(m, r.param, r.between);
        set(m, r.param, r.value);
        if (r.waits) {
            EXPECT_FALSE(m->isReady()) << changed;
            run(m, {noise(2048, 5, 0.9)});
            EXPECT_TRUE(byName()["plugin." + changed].empty()) << changed;
        }
        if (r.deferred) std::thread([&builder] { builder.runPending(); }).join();
        run({m, f}, {after});
        EXPECT_TRUE(m->isReady()) << changed;
        auto records = byName();
        for (const char* suffix : {"", "-sec"}) {
            const auto& got = records["plugin." + changed + suffix];
            const auto& want = records["plugin." + fresh + suffix];
            ASSERT_GE(want.size(), 10u) << fresh << suffix;
            ASSERT_EQ(got.size(), want.size()) << changed << suffix;
            for (size_t k = 0; k < want.size(); ++k) {
                const qel::CAudioVizDataSpectrum &g = *got[k], &w = *want[k];
                ASSERT_EQ(g.binCount(), w.binCount()) << changed << suffix;
                EXPECT_EQ(std::vector<double>(g.bins(), g.bins() + g.binCount()),
                          std::vector<double>(w.bins(), w.bins() + w.binCount()))
                    << changed << suffix << " record " << k;
                EXPECT_EQ(g.window, w.window);
                EXPECT_EQ(g.blockSize, w.blockSize);
                EXPECT_EQ(g.averagingMode, w.averagingMode);
                EXPECT_NEAR(g.averagingTime, w.averagingTime, 1e-9);
                EXPECT_NEAR(g.time - got[0]->time, w.time - want[0]->time, 1e-9);
            }
        }
        for (Hosted* h : hosted) destroy(h);
        hosted.clear();
        builder.runPending();
        context.builder = nullptr;
    }
}

// Curves nobody listens to publish nothing but go on folding: a listener who comes later reads
// bit for bit what a module listened to all along publishes. "Max" forgets nothing, so a frame
// left out of either curve would show.
TEST_F(ModSpectrumModuleTest, UnheardCurvesFoldOnUnpublished)
{
    auto* heard = add<CModSpectrumModule>("heard");
    auto* unheard = add<CModSpectrumModule>("unheard");
    for (CModSpectrumModule* m : {heard, unheard}) {
        set(m, CModSpectrumModule::kType, double(CModSpectrumModule::kModeMax));
        set(m, CModSpectrumModule::kSecType, double(CModSpectrumModule::kModeRtMax));
        set(m, CModSpectrumModule::kSecEnable, 1.0);
    }
    auto* main = a.viz->getVizEntry(qel::CString("plugin.unheard"));
    auto* second = a.viz->getVizEntry(qel::CString("plugin.unheard-sec"));
    a.viz->removeOwnListener(main);
    a.viz->removeOwnListener(second);
    block(a);
    EXPECT_FALSE(a.viz->isHeard(main, unheard->group));
    run({heard, unheard}, {noise(9600, 7, 0.9)});
    EXPECT_TRUE(spectra("unheard").empty());
    EXPECT_TRUE(spectra("unheard-sec").empty());
    a.viz->addOwnListener(main);
    a.viz->addOwnListener(second);
    block(a);
    EXPECT_TRUE(a.viz->isHeard(main, unheard->group));
    EXPECT_FALSE(a.viz->isHeard(main, qel::CAudioVizCollector::kGroupCount)) << "a group out of range is refused";
    run({heard, unheard}, {noise(4096, 8, 0.1)});
    VizReply r = reply(a);
    std::map<std::string, std::vector<double>> last;
    for (const VizGroup& g : r.groups)
        for (const RecordPtr& record : g.records)
            if (auto* s = dynamic_cast<qel::CAudioVizDataSpectrum*>(record.get()))
                last[g.name].assign(s->bins(), s->bins() + s->binCount());
    ASSERT_EQ(last.size(), 4u);
    EXPECT_EQ(last["plugin.unheard"], last["plugin.heard"]);
    EXPECT_EQ(last["plugin.unheard-sec"], last["plugin.heard-sec"]);
}

// A transform the library refuses (here: a spec made by another variant) leaves the curves
// as they were and publishes nothing for that frame.
TEST_F(ModSpectrumModuleTest, RefusedTransformChangesNothing)
{
    auto* m = add<CModSpectrumModule>("spec");
    run(m, {sine(4096, 1.0, 1500, 48000)});
    spectra("spec");
    ASSERT_TRUE(m->isReady());
    qel::FFTSpec* spec = m->store->plan->spec;
    const int32_t variant = spec->variant;
    spec->variant = variant == qel::fftVariantTagAVX ? qel::fftVariantTagGeneric : qel::fftVariantTagAVX;
    std::vector<double> before(m->store->acc, m->store->acc + m->binCount);
    run(m, {sine(4096, 1.0, 1500, 48000)});
    spec->variant = variant;
    EXPECT_TRUE(spectra("spec").empty());
    EXPECT_EQ(std::vector<double>(m->store->acc, m->store->acc + m->binCount), before);
}

// The curves fold each frame's bins: bit for bit what the whole frame's magnitudes folded bin by
// bin give, in every mode of either curve, in the records (heard) and in the curves alone
// (unheard), with one curve heard and the other not, at sizes made in one piece and in chunks.
TEST_F(ModSpectrumModuleTest, FramesFoldAsWholeFramesOfMagnitudes)
{
    struct Pair {
        int32_t main, second;
    } const pairs[] = {{0, 3}, {1, 4}, {2, 0}, {3, 2}, {4, 1}};
    int n = 0;
    for (const int32_t sizeValue : {0, 2, 5, 10}) {
        const int32_t order = sizeValue + CModSpectrumModule::kMinOrder, size = 1 << order, bins = size / 2 + 1;
        const int frames = size >= 16384 ? 3 : size <= 64 ? 60 : 12;
        const Signal s = noise(size * frames, 11 + unsigned(order), 0.8);
        std::vector<double> window(static_cast<size_t>(size), 0.0);
        qel::makeFFTWindow(1, window.data(), size);
        qel::CFFTPlan* plan = qel::acquireFFTPlan(order);
        ASSERT_NE(plan, nullptr);
        for (const Pair& p : pairs) {
            // Which of the main and second curves each module's listener hears.
            struct Listened {
                std::string name;
                bool heard[2];
            } const listened[] = {{"whole" + std::to_string(n), {true, true}},
                                  {"quiet" + std::to_string(n), {false, false}},
                                  {"main" + std::to_string(n), {true, false}},
                                  {"second" + std::to_string(n), {false, true}}};
            ++n;
            std::vector<CModSpectrumModule*> modules;
            for (const Listened& l : listened) {
                auto* m = add<CModSpectrumModule>(l.name.c_str());
                set(m, CModSpectrumModule::kBlockSize, sizeValue);
                set(m, CModSpectrumModule::kWindow, 1.0);
                set(m, CModSpectrumModule::kOverlap, 0.0);
                set(m, CModSpectrumModule::kType, p.main);
                set(m, CModSpectrumModule::kSecType, p.second);
                set(m, CModSpectrumModule::kSecEnable, 1.0);
                ASSERT_TRUE(m->isReady());
                modules.push_back(m);
            }
            for (const Listened& l : listened)
                for (int c = 0; c < 2; ++c)
                    if (!l.heard[c])
                        a.viz->removeOwnListener(
                            a.viz->getVizEntry(qel::CString(("plugin." + l.name + (c ? "-sec" : "")).c_str())));
            block(a);
            const double start = modules[0]->streamTime();
            run(std::vector<qel::CAudioModule*>(modules.begin(), modules.end()), {s});

            // The whole-frame passes: magnitudes of the frame, then each curve over every bin.
            const double alpha = modules[0]->alpha, alpha2 = modules[0]->alpha2;
            std::vector<double> curves[2], means[2], scratch(static_cast<size_t>(size)), magnitudes(static_cast<size_t>(bins));
            std::vector<std::vector<double>> published[2];
            int32_t counts[2] = {0, 0};
            for (int c = 0; c < 2; ++c) curves[c].assign(size_t(bins), 0.0), means[c].assign(size_t(bins), 0.0);
            for (int f = 0; f < frames; ++f) {
                ASSERT_EQ(plan->forwardMagnitudes(s.data() + size_t(f) * size_t(size), window.data(), scratch.data(),
                                                  magnitudes.data()),
                          0);
                for (int c = 0; c < 2; ++c) {
                    const int32_t mode = c == 0 ? p.main : p.second;
                    if (mode == CModSpectrumModule::kModeAvg) ++counts[c];
                    std::vector<double> out(static_cast<size_t>(bins));
                    qel::CAnalysisKernels::kernels().foldSpectrum(mode, curves[c].data(), means[c].data(), magnitudes.data(),
                                                                  bins, alpha, alpha2,
                                                                  mode == CModSpectrumModule::kModeAvg ? 1.0 / counts[c] : 1.0,
                                                                  out.data());
                    published[c].push_back(out);
                }
            }
            const std::string what = "size " + std::to_string(size) + " modes " + std::to_string(p.main) + "/" +
                                     std::to_string(p.second);
            VizReply r = reply(a);
            std::vector<std::array<int, 2>> records(std::size(listened));
            for (const VizGroup& g : r.groups)
                for (const RecordPtr& record : g.records) {
                    const auto* spectrum = dynamic_cast<const qel::CAudioVizDataSpectrum*>(record.get());
                    if (!spectrum) continue;
                    size_t who = std::size(listened);
                    int c = 0;
                    for (size_t i = 0; i < std::size(listened); ++i)
                        for (int k = 0; k < 2; ++k)
                            if (g.name == "plugin." + listened[i].name + (k ? "-sec" : "")) who = i, c = k;
                    ASSERT_LT(who, std::size(listened)) << what << ": " << g.name;
                    ASSERT_TRUE(listened[who].heard[c]) << what << ": " << g.name << " published unheard";
                    // The frame ends half a frame after the record's time.
                    const long f = std::lround((spectrum->time - start) * 48000.0 / size + 0.5) - 1;
                    ASSERT_TRUE(f >= 0 && f < frames) << what;
                    ASSERT_EQ(spectrum->binCount(), bins) << what;
                    EXPECT_EQ(std::vector<double>(spectrum->bins(), spectrum->bins() + bins), published[c][size_t(f)])
                        << what << " " << g.name << ": record of frame " << f;
                    ++records[who][c];
                }
            EXPECT_GT(records[0][0], 0) << what;
            for (size_t i = 0; i < std::size(listened); ++i)
                for (int c = 0; c < 2; ++c)
                    EXPECT_EQ(records[i][c], listened[i].heard[c] ? records[0][0] : 0) << what << " " << listened[i].name;
            for (size_t i = 0; i < modules.size(); ++i) {
                const CModSpectrumModule* m = modules[i];
                const std::string who = what + " " + listened[i].name;
                EXPECT_EQ(std::vector<double>(m->store->acc, m->store->acc + bins), curves[0]) << who;
                EXPECT_EQ(std::vector<double>(m->store->secAcc, m->store->secAcc + bins), curves[1]) << who;
                EXPECT_EQ(std::vector<double>(m->store->mean, m->store->mean + bins), means[0]) << who;
                EXPECT_EQ(std::vector<double>(m->store->secMean, m->store->secMean + bins), means[1]) << who;
                EXPECT_EQ(m->avgCount, counts[0]) << who;
                EXPECT_EQ(m->secAvgCount, counts[1]) << who;
            }
        }
        qel::releaseFFTPlan(plan);
    }
}

bool sameBits(const double* a, const std::vector<double>& b)
{
    return std::memcmp(a, b.data(), b.size() * sizeof(double)) == 0;
}

// The analyser as plainly as it can be put: the newest `size` samples (zeros after a restart),
// every hop a frame laid out in one piece, its magnitudes made whole, then folded into each curve
// over all bins; what each curve would publish is kept by the frame's end (its last sample + 1).
struct CPlainAnalyser {
    int32_t order = 0, size = 0, bins = 0, hop = 0, countdown = 0, ringPos = 0;
    int32_t modes[2] = {0, 0};
    int32_t counts[2] = {0, 0};
    bool second = false;
    double alpha = 0.0, alpha2 = 0.0;
    qel::CFFTPlan* plan = nullptr;
    std::vector<double> window, ring, frame, scratch, magnitudes, curves[2], means[2];
    std::map<long, std::vector<double>> published[2];

    ~CPlainAnalyser() { qel::releaseFFTPlan(plan); }
    // Settings read after the module's update: what a restart clears, and the derived values.
    void follow(const CModSpectrumModule& m, bool restarted)
    {
        alpha = m.alpha;
        alpha2 = m.alpha2;
        hop = m.hop;
        if (!restarted) return;
        if (order != m.fftOrder) {
            qel::releaseFFTPlan(plan);
            plan = qel::acquireFFTPlan(m.fftOrder);
            order = m.fftOrder;
        }
        size = m.blockSize;
        bins = size / 2 + 1;
        window.assign(size_t(size), 0.0);
        qel::makeFFTWindow(m.windowType, window.data(), size);
        ring.assign(size_t(size), 0.0);
        frame.assign(size_t(size), 0.0);
        scratch.assign(size_t(size), 0.0);
        magnitudes.assign(size_t(bins), 0.0);
        modes[0] = m.mode;
        modes[1] = m.secMode;
        second = m.secEnabled;
        for (int c = 0; c < 2; ++c) curves[c].assign(size_t(bins), 0.0), means[c].assign(size_t(bins), 0.0), counts[c] = 0;
        ringPos = 0;
        countdown = hop;
    }
    void feed(const Signal& s, long from, long to)
    {
        for (long i = from; i < to; ++i) {
            ring[size_t(ringPos)] = s[size_t(i)];
            ringPos = ringPos + 1 == size ? 0 : ringPos + 1;
            if (--countdown != 0) continue;
            countdown = hop;
            for (int32_t k = 0; k < size; ++k) frame[size_t(k)] = ring[size_t((ringPos + k) % size)];
            ASSERT_EQ(plan->forwardMagnitudes(frame.data(), window.data(), scratch.data(), magnitudes.data()), 0);
            for (int c = 0; c < (second ? 2 : 1); ++c) {
                if (modes[c] == CModSpectrumModule::kModeAvg) ++counts[c];
                std::vector<double> out(static_cast<size_t>(bins));
                qel::CAnalysisKernels::kernels().foldSpectrum(
                    modes[c], curves[c].data(), means[c].data(), magnitudes.data(), bins, alpha, alpha2,
                    modes[c] == CModSpectrumModule::kModeAvg ? 1.0 / counts[c] : 1.0, out.data());
                published[c][i + 1] = out;
            }
        }
    }
};

// The factory programs' sizes (2,048 to 16,384 points) with their windows and overlaps, each
// averaging mode on either curve, the second curve heard, unheard or off, and one setting changed
// in the middle of the run (those that restart and those that do not): every record and both
// curves at the end are bit for bit what the plain analyser makes of the same samples.
TEST_F(ModSpectrumModuleTest, ProgramSizesFoldAsPlainFramesAcrossSettingChanges)
{
    using M = CModSpectrumModule;
    struct Case {
        int32_t sizeValue, window;
        double overlap;
        int32_t main, second;
        bool secondOn, secondHeard;
        int32_t changed;
        double to;
    } const cases[] = {
        {5, 0, 0.5, M::kModeRtAvg, M::kModeRtMax, false, true, M::kSecEnable, 1.0},
        {6, 0, 0.75, M::kModeRtAvg, M::kModeRtMax, true, false, M::kAvgTime, 0.2},
        {7, 1, 0.75, M::kModeRtAvg, M::kModeRtMax, true, true, M::kOverlap, 0.5},
        {8, 1, 0.75, M::kModeRtAvg, M::kModeRtMax, false, false, M::kBlockSize, 6.0},
        {6, 2, 0.75, M::kModeMax, M::kModeRtAvg, true, true, M::kWindow, 3.0},
        {5, 3, 0.75, M::kModeAvg, M::kModeRtSigma, true, true, M::kSecType, 1.0},
        {7, 0, 0.5, M::kModeRtSigma, M::kModeAvg, true, false, M::kType, 3.0},
        {8, 1, 0.75, M::kModeRtMax, M::kModeMax, true, true, M::kSecEnable, 0.0},
    };
    int n = 0;
    for (const Case& k : cases) {
        const std::string name = "program" + std::to_string(n++);
        const std::string what = name + " size value " + std::to_string(k.sizeValue) + " changing " +
                                 std::to_string(k.changed);
        auto* m = add<M>(name.c_str());
        if (!k.secondHeard)
            a.viz->removeOwnListener(a.viz->getVizEntry(qel::CString(("plugin." + name + "-sec").c_str())));
        block(a);
        // The last setting restarts, so the run starts from a cleared ring at a whole hop.
        set(m, M::kOverlap, k.overlap);
        set(m, M::kAvgTime, 0.5);
        set(m, M::kBlockSize, k.sizeValue);
        set(m, M::kWindow, k.window);
        set(m, M::kType, k.main);
        set(m, M::kSecType, k.second);
        set(m, M::kSecEnable, k.secondOn ? 1.0 : 0.0);
        ASSERT_TRUE(m->isReady()) << what;
        CPlainAnalyser plain;
        plain.follow(*m, true);
        ASSERT_EQ(m->hopCountdown, plain.countdown) << what;

        // Four frames' length before the change and after, in sub-blocks that cut the hops.
        const long half = 4L * m->blockSize;
        const Signal s = noise(int(2 * half), 23 + unsigned(n), 0.6);
        const double start = m->streamTime();
        const Signal first(s.begin(), s.begin() + half), rest(s.begin() + half, s.end());
        run(m, {first}, 700);
        plain.feed(s, 0, half);
        const bool restarts = k.changed != M::kAvgTime && k.changed != M::kOverlap &&
                              (k.changed != M::kSecType || k.secondOn);
        const int32_t sizeBefore = m->blockSize;
        set(m, k.changed, k.to);
        ASSERT_TRUE(m->isReady()) << what;
        plain.follow(*m, restarts);
        ASSERT_EQ(m->hopCountdown, plain.countdown) << what;
        run(m, {rest}, 700);
        plain.feed(s, half, 2 * half);

        int matched[2] = {0, 0}, afterChange = 0;
        VizReply r = reply(a);
        for (const VizGroup& g : r.groups)
            for (const RecordPtr& record : g.records) {
                const auto* spectrum = dynamic_cast<const qel::CAudioVizDataSpectrum*>(record.get());
                if (!spectrum) continue;
                const int c = g.name == "plugin." + name ? 0 : g.name == "plugin." + name + "-sec" ? 1 : -1;
                if (c < 0) continue;
                ASSERT_TRUE(c == 0 || k.secondHeard) << what << ": unheard second curve published";
                // A record's time is its frame's middle.
                const long end = std::lround((spectrum->time - start) * 48000.0 + spectrum->blockSize / 2.0);
                const auto found = plain.published[c].find(end);
                ASSERT_NE(found, plain.published[c].end()) << what << ": no frame ends at " << end;
                ASSERT_EQ(spectrum->binCount(), int32_t(found->second.size())) << what;
                EXPECT_TRUE(sameBits(spectrum->bins(), found->second)) << what << " curve " << c << " frame end " << end;
                ++matched[c];
                afterChange += end > half;
            }
        EXPECT_GT(matched[0], 0) << what;
        EXPECT_GT(afterChange, 0) << what;
        if (k.secondHeard && (k.secondOn || (k.changed == M::kSecEnable && k.to > 0.5))) {
            EXPECT_GT(matched[1], 0) << what;
        }
        EXPECT_TRUE(sameBits(m->store->acc, plain.curves[0])) << what;
        if (plain.second) {
            EXPECT_TRUE(sameBits(m->store->secAcc, plain.curves[1])) << what;
        }
        if (k.changed == M::kBlockSize) {
            EXPECT_NE(m->blockSize, sizeBefore) << what;
        }
    }
}

// Overlapping frames start anywhere in the ring, most of them at places that no vector of the
// transform's first pass keeps in one piece: the curve is bit for bit the fold of the frames laid
// out in one piece, at the sizes of the eight-lane first pass, of the four-lane one beyond 1,024
// points and of the packed route below 256, with sub-blocks that cut the hops anywhere.
TEST_F(ModSpectrumModuleTest, FramesReadAcrossTheRingsEnd)
{
    for (const int32_t sizeValue : {0, 5, 6}) {
        for (const double overlap : {0.95, 0.75}) {
            const int32_t order = sizeValue + CModSpectrumModule::kMinOrder, size = 1 << order, bins = size / 2 + 1;
            const std::string what = "size " + std::to_string(size) + " overlap " + std::to_string(overlap);
            auto* m = add<CModSpectrumModule>(("ring" + std::to_string(size) + "_" + std::to_string(int(overlap * 100))).c_str());
            set(m, CModSpectrumModule::kBlockSize, sizeValue);
            set(m, CModSpectrumModule::kWindow, 2.0);
            set(m, CModSpectrumModule::kOverlap, overlap);
            set(m, CModSpectrumModule::kType, CModSpectrumModule::kModeRtAvg);
            ASSERT_TRUE(m->isReady()) << what;
            const int32_t hop = m->hop, frames = 3 * size / hop + 5;
            const Signal s = noise(hop * frames, 17 + unsigned(order), 0.7);
            run(m, {s}, 333);

            std::vector<double> window(static_cast<size_t>(size)), frame(static_cast<size_t>(size)),
                scratch(static_cast<size_t>(size)), magnitudes(static_cast<size_t>(bins)), curve(size_t(bins), 0.0),
                mean(size_t(bins), 0.0);
            qel::makeFFTWindow(2, window.data(), size);
            qel::CFFTPlan* plan = qel::acquireFFTPlan(order);
            ASSERT_NE(plan, nullptr);
            for (int32_t f = 0; f < frames; ++f) {
                // Frame f ends with sample (f + 1) hop; before the first sample the ring holds zeros.
                const int32_t end = (f + 1) * hop;
                for (int32_t i = 0; i < size; ++i) frame[size_t(i)] = end - size + i >= 0 ? s[size_t(end - size + i)] : 0.0;
                ASSERT_EQ(plan->forwardMagnitudes(frame.data(), window.data(), scratch.data(), magnitudes.data()), 0);
                qel::CAnalysisKernels::kernels().foldSpectrum(0, curve.data(), mean.data(), magnitudes.data(), bins, m->alpha,
                                                              m->alpha2, 1.0, nullptr);
            }
            qel::releaseFFTPlan(plan);
            EXPECT_EQ(std::vector<double>(m->store->acc, m->store->acc + bins), curve) << what;
        }
    }
}

// The channels of one size transform in one shared area, each while nobody else holds it: both
// curves are bit for bit the folds of their frames' magnitudes, whether the frames were made in
// the shared area (the stores' own magnitudes stay untouched) or, while another holder keeps it,
// each in its store's own.
TEST_F(ModSpectrumModuleTest, ChannelsShareTheirWorkAreaWhenItIsFree)
{
    for (const int32_t sizeValue : {0, 5, 8}) {
        const int32_t order = sizeValue + CModSpectrumModule::kMinOrder, size = 1 << order, bins = size / 2 + 1;
        const std::string what = "size " + std::to_string(size);
        CModSpectrumModule* m[2];
        for (int c = 0; c < 2; ++c) {
            m[c] = add<CModSpectrumModule>(("shared" + std::to_string(size) + "_" + std::to_string(c)).c_str(), {}, 1,
                                           48000.0, 0, c);
            // The overlap first: the restarts after it count the first hop anew.
            set(m[c], CModSpectrumModule::kOverlap, 0.75);
            set(m[c], CModSpectrumModule::kBlockSize, sizeValue);
            set(m[c], CModSpectrumModule::kWindow, 1.0);
            ASSERT_TRUE(m[c]->isReady()) << what;
            // Unheard: a heard curve's magnitudes are made in its record instead.
            for (const char* suffix : {"", "-sec"})
                a.viz->removeOwnListener(a.viz->getVizEntry(qel::CString(("plugin.shared" + std::to_string(size) + "_" +
                                                                           std::to_string(c) + suffix).c_str())));
        }
        block(a);
        ASSERT_NE(m[0]->store->shared, nullptr) << what;
        EXPECT_EQ(m[0]->store->shared, m[1]->store->shared) << what;
        const int32_t hop = m[0]->hop, frames = size / hop + 6;
        const std::vector<Signal> signals = {noise(hop * frames, 23 + unsigned(order), 0.7),
                                             noise(hop * frames, 41 + unsigned(order), 0.4)};

        std::vector<double> window(static_cast<size_t>(size)), frame(static_cast<size_t>(size)),
            scratch(static_cast<size_t>(size)), magnitudes(static_cast<size_t>(bins)), mean(size_t(bins), 0.0);
        std::vector<double> curves[2] = {std::vector<double>(size_t(bins), 0.0), std::vector<double>(size_t(bins), 0.0)};
        qel::makeFFTWindow(1, window.data(), size);
        qel::CFFTPlan* plan = qel::acquireFFTPlan(order);
        ASSERT_NE(plan, nullptr);
        // Frame f of a channel ends with sample (f + 1) hop of the signals run so far (the first
        // half, then both halves); the ring holds zeros before the first sample.
        const auto fold = [&](int32_t from, int32_t to, int32_t length) {
            for (int c = 0; c < 2; ++c)
                for (int32_t f = from; f < to; ++f) {
                    const int32_t end = (f + 1) * hop;
                    for (int32_t i = 0; i < size; ++i)
                        frame[size_t(i)] = end - size + i >= 0 && end - size + i < length ? signals[size_t(c)][size_t(end - size + i)] : 0.0;
                    ASSERT_EQ(plan->forwardMagnitudes(frame.data(), window.data(), scratch.data(), magnitudes.data()), 0);
                    qel::CAnalysisKernels::kernels().foldSpectrum(0, curves[c].data(), mean.data(), magnitudes.data(), bins,
                                                                  m[0]->alpha, m[0]->alpha2, 1.0, nullptr);
                }
        };
        const int32_t firstFrames = frames / 2;
        const auto half = [&](int part) {
            std::vector<Signal> cut;
            for (const Signal& s : signals)
                cut.emplace_back(s.begin() + (part ? firstFrames * hop : 0), part ? s.end() : s.begin() + firstFrames * hop);
            return cut;
        };
        run({m[0], m[1]}, half(0), 700);
        fold(0, firstFrames, hop * frames);
        for (int c = 0; c < 2; ++c) {
            EXPECT_EQ(std::vector<double>(m[c]->store->acc, m[c]->store->acc + bins), curves[c]) << what << " channel " << c;
            EXPECT_EQ(std::vector<double>(m[c]->store->magnitudes, m[c]->store->magnitudes + bins), std::vector<double>(size_t(bins), 0.0))
                << what << " channel " << c << ": its own magnitudes were written though the shared area was free";
        }
        // The second channel's last frame is the shared area's.
        EXPECT_EQ(std::vector<double>(m[1]->store->shared->work.magnitudes, m[1]->store->shared->work.magnitudes + bins), magnitudes) << what;

        // Another holder keeps the shared area: both channels work in their own.
        const CModSpectrumModule::CWork held = m[0]->store->takeWork();
        ASSERT_EQ(held.frame, m[0]->store->shared->work.frame) << what;
        const CModSpectrumModule::CWork own = m[1]->store->takeWork();
        EXPECT_EQ(own.frame, m[1]->store->frame) << what;
        m[1]->store->giveWork(own);
        run({m[0], m[1]}, half(1), 700);
        fold(firstFrames, frames, hop * frames);
        m[0]->store->giveWork(held);
        for (int c = 0; c < 2; ++c)
            EXPECT_EQ(std::vector<double>(m[c]->store->acc, m[c]->store->acc + bins), curves[c]) << what << " channel " << c << " on its own";
        EXPECT_EQ(std::vector<double>(m[1]->store->magnitudes, m[1]->store->magnitudes + bins), magnitudes) << what;
        const CModSpectrumModule::CWork again = m[1]->store->takeWork();
        EXPECT_EQ(again.frame, m[1]->store->shared->work.frame) << what << ": given back, it is free again";
        m[1]->store->giveWork(again);
        qel::releaseFFTPlan(plan);
    }
}

// Analysers of one size on two audio threads at once (two instances) take the shared area in turn
// or work in their own: each curve is bit for bit the one the same analyser folds alone.
TEST_F(ModSpectrumModuleTest, AnalysersOnTwoThreadsAtOnceFoldWhatEachFoldsAlone)
{
    const int32_t sizeValue = 7, size = 1 << (sizeValue + CModSpectrumModule::kMinOrder), bins = size / 2 + 1;
    CModSpectrumModule* m[4];  // two on their own threads, then the same two on this one
    for (int i = 0; i < 4; ++i) {
        const std::string name = "threads" + std::to_string(i);
        m[i] = add<CModSpectrumModule>(name.c_str(), {}, 1, 48000.0, 0, i % 2);
        set(m[i], CModSpectrumModule::kOverlap, 0.875);
        set(m[i], CModSpectrumModule::kBlockSize, sizeValue);
        set(m[i], CModSpectrumModule::kType, CModSpectrumModule::kModeRtMax);
        ASSERT_TRUE(m[i]->isReady());
        // Unheard: the records of one collector are posted from one thread.
        for (const char* suffix : {"", "-sec"})
            a.viz->removeOwnListener(a.viz->getVizEntry(qel::CString(("plugin." + name + suffix).c_str())));
    }
    block(a);
    ASSERT_EQ(m[0]->store->shared, m[1]->store->shared);
    const int32_t length = m[0]->hop * 400;
    const std::vector<Signal> signals = {noise(length, 61, 0.7), noise(length, 67, 0.3)};
    // Both start together, so that their frames meet.
    std::atomic<int> ready{0};
    const auto analyse = [&](CModSpectrumModule* module) {
        ready.fetch_add(1);
        while (ready.load() < 2) std::this_thread::yield();
        run(module, signals, 256);
    };
    std::thread other(analyse, m[1]);
    analyse(m[0]);
    other.join();
    run({m[2], m[3]}, signals, 256);
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(std::vector<double>(m[i]->store->acc, m[i]->store->acc + bins),
                  std::vector<double>(m[i + 2]->store->acc, m[i + 2]->store->acc + bins))
            << "channel " << i;
    EXPECT_FALSE(m[0]->store->shared->busy.load()) << "given back by both";
}

}  // namespace

