// The loudness weighting shared between the modules of a channel against each weighting on its
// own, bit for bit: first two filters, by every build, over a table of cases where sharing must
// and must not happen (the same samples in other stretches, a filter cleared alone, other
// samples, another rate, silence, runs past what is recorded or off its blocks of eight, in
// place, another floating-point mode), then the level meter in loudness mode and the loudness statistics of a
// stereo stream, every figure they publish from, with and without the share.
#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <functional>
#include <iterator>
#include <vector>

#include "Audio/Processes/CAnalysisKernels.h"
#include "Audio/Processes/CKWeightingShare.h"
#include "Audio/Processes/CModMeterModule.h"
#include "Audio/Processes/CModStatsRMSModule.h"
#include "AnalysisModuleFixture.h"

using namespace qeltest;
using qel::CKWeightingFilter;
using qel::CKWeightingShare;

namespace {

uint64_t bits(double v) { return std::bit_cast<uint64_t>(v); }

// One filter through the share and its twin on its own, given the same stretches.
struct CUser {
    CKWeightingFilter shared = {};
    CKWeightingFilter alone = {};
    void design(double rate)
    {
        shared.design(rate);
        shared.clearStates();
        alone = shared;
    }
};

struct CShareCase {
    const char* name;
    double rateB;
    int32_t subBlock;
    // Stretch lengths of each user, carried across sub-blocks as the modules' countdowns are.
    int32_t stretchA, stretchB;
    // B's samples: A's, another signal, or silence for both.
    enum { kSame, kOther, kSilence } input;
    int32_t clearBAtBlock;
    bool bInPlace;
    bool bFlushesDenormals;
    double scale;
};

TEST(KWeightingShare, GivesEachFilterItsOwnBits)
{
    constexpr int32_t kBlocks = 24;
    const CShareCase cases[] = {
        {"same samples and stretches", 48000.0, 512, 256, 256, CShareCase::kSame, -1, false, false, 1.0},
        {"the meter's stretches and the steps'", 48000.0, 512, 256, 441, CShareCase::kSame, -1, false, false, 1.0},
        {"B cleared alone", 48000.0, 512, 256, 512, CShareCase::kSame, 9, false, false, 1.0},
        {"other samples", 48000.0, 512, 256, 256, CShareCase::kOther, -1, false, false, 1.0},
        {"another rate", 44100.0, 512, 256, 256, CShareCase::kSame, -1, false, false, 1.0},
        {"silence", 48000.0, 512, 256, 480, CShareCase::kSilence, -1, false, false, 1.0},
        {"sub-blocks past the record, stretches off its eights", 48000.0, 1500, 700, 333, CShareCase::kSame, -1, false,
         false, 1.0},
        {"B in place", 48000.0, 512, 256, 256, CShareCase::kSame, -1, true, false, 1.0},
        // Products below the smallest normal double: flushing them gives other bits.
        {"B flushes denormals", 48000.0, 512, 256, 256, CShareCase::kSame, -1, false, true, 3e-308},
    };
    const Signal a = noise(kBlocks * 1500, 4, 0.9), other = noise(kBlocks * 1500, 5, 0.9);
    std::vector<int32_t> builds = {1};
    if (qel::CAnalysisKernels::avx()) builds.push_back(4);
    if (qel::CAnalysisKernels::avx512()) builds.push_back(8);
    for (size_t run = 0; run < builds.size() * std::size(cases); ++run) {
        const int32_t lanes = builds[run / std::size(cases)];
        const CShareCase& c = cases[run % std::size(cases)];
        SCOPED_TRACE(c.name);
        SCOPED_TRACE(lanes);
        auto share = std::make_unique<CKWeightingShare>();
        CUser users[2];
        users[0].design(48000.0);
        users[1].design(c.rateB);
        const int32_t stretch[2] = {c.stretchA, c.stretchB};
        int32_t countdown[2] = {stretch[0], stretch[1]};
        Signal buffer(size_t(c.subBlock)), sharedOut(size_t(c.subBlock)), aloneOut(size_t(c.subBlock));
        for (int32_t b = 0; b < kBlocks; ++b) {
            if (b == c.clearBAtBlock) {
                users[1].shared.clearStates();
                users[1].alone.clearStates();
            }
            for (int32_t u = 0; u < 2; ++u) {
                const Signal& from = u == 1 && c.input == CShareCase::kOther ? other : a;
                for (int32_t i = 0; i < c.subBlock; ++i)
                    buffer[size_t(i)] =
                        c.input == CShareCase::kSilence ? 0.0 : c.scale * from[size_t(b * c.subBlock + i)];
                const unsigned mode = _mm_getcsr();
                if (u == 1 && c.bFlushesDenormals) _mm_setcsr(mode | 0x8040);
                for (int32_t at = 0; at < c.subBlock;) {
                    const int32_t n = std::min(c.subBlock - at, countdown[u]);
                    double* y = sharedOut.data() + at;
                    if (u == 1 && c.bInPlace) std::memcpy(y, buffer.data() + at, sizeof(double) * size_t(n));
                    const double* x = u == 1 && c.bInPlace ? y : buffer.data() + at;
                    CKWeightingShare::weightBy(lanes, share.get(), 0, at, users[u].shared, x, y, n);
                    users[u].alone.runBlockBy(lanes, buffer.data() + at, aloneOut.data() + at, n);
                    countdown[u] -= n;
                    if (countdown[u] == 0) countdown[u] = stretch[u];
                    at += n;
                }
                _mm_setcsr(mode);
                for (int32_t i = 0; i < c.subBlock; ++i)
                    ASSERT_EQ(bits(sharedOut[size_t(i)]), bits(aloneOut[size_t(i)]))
                        << "user " << u << " block " << b << " sample " << i;
                double s[4], t[4];
                users[u].shared.readState(s);
                users[u].alone.readState(t);
                for (int32_t k = 0; k < 4; ++k) ASSERT_EQ(bits(s[k]), bits(t[k])) << "user " << u << " block " << b;
            }
        }
    }
}

// Two copies of a channel pair's loudness modules, one through the share and one without.
class KWeightingShareModulesTest : public ModuleFixture {
public:
    void setParam(qel::CAudioModule* m, int32_t index, double value) { set(m, index, value); }

protected:
    // The context of the copies without a share: a member, since the modules read their
    // context until the fixture destroys them, after the test's body.
    qel::CAudioProcessContext alone;
    struct CChannel {
        qel::CModMeterModule* meter;
        qel::CModStatsRMSModule* stats;
    };
    CChannel addChannel(int channel, double meterRate, double statsRate, qel::CAudioProcessContext* own)
    {
        auto* meter = add<qel::CModMeterModule>("modMeterLoud", {}, 1, meterRate, 0, channel);
        auto* stats = add<qel::CModStatsRMSModule>("modStatsRMSLoud", {{"fps", "10"}}, 1, statsRate, 0, channel);
        set(meter, qel::CModMeterModule::kUseEbu128, 1.0);
        set(meter, qel::CModMeterModule::kRmsTime, 0.4);
        set(stats, qel::CModStatsRMSModule::kUseEbu128, 1.0);
        for (qel::CAudioModule* m : {static_cast<qel::CAudioModule*>(meter), static_cast<qel::CAudioModule*>(stats)}) {
            m->context = own;
            hostOf(m)->host->context = own;
        }
        return {meter, stats};
    }
    static void expectSameFilter(const CKWeightingFilter& a, const CKWeightingFilter& b, const char* what)
    {
        double s[4], t[4];
        a.readState(s);
        b.readState(t);
        for (int32_t k = 0; k < 4; ++k) EXPECT_EQ(bits(s[k]), bits(t[k])) << what;
    }
    // Every figure a record is made from, bit for bit.
    static void expectSame(const CChannel& a, const CChannel& b)
    {
        expectSameFilter(a.meter->weighting, b.meter->weighting, "meter's filter");
        expectSameFilter(a.stats->weighting, b.stats->weighting, "statistics' filter");
        for (auto [x, y] : {std::pair{a.meter->level, b.meter->level}, {a.meter->heldPeak, b.meter->heldPeak},
                            {a.meter->stepPeak, b.meter->stepPeak}, {a.meter->resyncSum, b.meter->resyncSum}})
            EXPECT_EQ(bits(x), bits(y)) << "meter";
        const auto& f = a.stats->own;
        const auto& g = b.stats->own;
        for (auto [x, y] : {std::pair{a.stats->maxCrest, b.stats->maxCrest}, {a.stats->windowSum, b.stats->windowSum},
                            {a.stats->sumSquares, b.stats->sumSquares}, {a.stats->stepSum, b.stats->stepSum},
                            {a.stats->longTerm, b.stats->longTerm}, {f.integrated, g.integrated},
                            {f.maxMomentary, g.maxMomentary}, {f.maxShortTerm, g.maxShortTerm},
                            {f.momentarySum, g.momentarySum}, {f.gate.sum, g.gate.sum},
                            {a.stats->pooled.integrated, b.stats->pooled.integrated}})
            EXPECT_EQ(bits(x), bits(y)) << "statistics";
    }
};

TEST_F(KWeightingShareModulesTest, LoudnessFiguresKeepTheirBits)
{
    struct CCase {
        const char* name;
        double meterRate, statsRate;
        std::vector<int32_t> subBlocks;  // in turn
        bool statsReadOther;             // the statistics read the other channel's samples
        bool silence;
        // Something done to one module of each copy before sub-block `at`.
        int32_t at;
        std::function<void(KWeightingShareModulesTest&, const CChannel&)> event;
    };
    const CCase cases[] = {
        {"as the plug-in runs them", 48000.0, 48000.0, {512}, false, false, -1, nullptr},
        {"sub-blocks off the eights and longer than recorded", 44100.0, 44100.0, {441, 1024, 7, 300}, false, false, -1,
         nullptr},
        {"the statistics reset alone", 48000.0, 48000.0, {512}, false, false, 60,
         [](KWeightingShareModulesTest& t, const CChannel& c) {
             t.setParam(c.stats, qel::CModStatsRMSModule::kReset, 1.0);
         }},
        {"the meter's host reset alone", 48000.0, 48000.0, {512}, false, false, 45,
         [](KWeightingShareModulesTest&, const CChannel& c) { c.meter->prepare(); }},
        {"the meter's rate changed alone", 48000.0, 48000.0, {512}, false, false, 30,
         [](KWeightingShareModulesTest& t, const CChannel& c) {
             c.meter->sampleRate = 44100.0;
             t.setParam(c.meter, qel::CModMeterModule::kRmsTime, 0.3);
         }},
        {"other samples", 48000.0, 48000.0, {512}, true, false, -1, nullptr},
        {"another rate", 48000.0, 44100.0, {512}, false, false, -1, nullptr},
        {"silence", 48000.0, 48000.0, {512, 480}, false, true, -1, nullptr},
    };
    const Signal left = noise(48000 * 3, 8, 0.8);
    Signal right = sine(48000 * 3, 0.5, 997.0, 48000.0);
    for (size_t i = 0; i < right.size(); ++i) right[i] += 0.1 * left[i];
    for (const CCase& c : cases) {
        SCOPED_TRACE(c.name);
        for (Hosted* h : hosted) destroy(h);
        hosted.clear();
        alone = context;
        alone.kWeightingShare = nullptr;
        std::vector<CChannel> shared, own;
        for (int ch = 0; ch < 2; ++ch) {
            shared.push_back(addChannel(ch, c.meterRate, c.statsRate, &context));
            own.push_back(addChannel(ch, c.meterRate, c.statsRate, &alone));
        }
        std::vector<qel::CAudioModule*> modules;
        for (const auto* set : {&shared, &own})
            for (const CChannel& ch : *set) {
                modules.push_back(ch.meter);
                modules.push_back(ch.stats);
                if (c.statsReadOther) hostOf(ch.stats)->firstSignal = 1 - ch.stats->channel;
            }
        const Signal quiet(left.size());
        const std::vector<Signal> signals =
            c.silence ? std::vector<Signal>{quiet, quiet} : std::vector<Signal>{left, right};
        size_t offset = 0;
        for (int32_t k = 0; offset < left.size(); ++k) {
            const size_t length = size_t(c.subBlocks[size_t(k) % c.subBlocks.size()]);
            const int32_t n = int32_t(std::min(length, left.size() - offset));
            if (k == c.at)
                for (const auto* set : {&shared, &own}) c.event(*this, (*set)[0]);
            runBlock(modules, signals, offset, n);
            offset += size_t(n);
            for (size_t ch = 0; ch < 2; ++ch) {
                SCOPED_TRACE(ch);
                expectSame(shared[ch], own[ch]);
            }
            if (HasFailure()) return;
        }
        // The programme was long enough for the gates and was measured.
        if (!c.silence) {
            EXPECT_GT(shared[0].stats->own.gate.blocks(), 10);
        }
    }
}

}  // namespace
