// Peak and true peak: the upsampler's impulse response and delay, its phases against the
// direct convolution, the oversampled peak of a quarter-rate sine, counting overs, gains, how
// often the scan tries its bounds, a start while the signal plays, and a module whose upsampler
// has no plans.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "Audio/Processes/CFFTPlan.h"
#include "Audio/Processes/CModStatsPeakModule.h"
#include "FFT/AVX512/FFTAVX512.h"
#include "FFT/FFTDispatch.h"
#include "../../FFT/FFTTestSupport.h"
#include "AnalysisModuleFixture.h"
#include "PoolWarmUp.h"
#include "RealtimeProbe.h"

using namespace qeltest;
using qel::CModStatsPeakModule;

namespace {

// Upsamples x into y (twice its length) in uneven pieces, the first `piece` long and each next
// one piece % mod + add; false when the upsampler refuses one.
bool upsampleInPieces(qel::CFFTFirInterpolator& up, const Signal& x, Signal& y, size_t piece, size_t mod, size_t add)
{
    y.assign(2 * x.size(), 0.0);
    double* cursor = y.data();
    for (size_t pos = 0; pos < x.size(); pos += piece, piece = piece % mod + add) {
        const size_t n = std::min(piece, x.size() - pos);
        if (!up.process(x.data() + pos, cursor, int32_t(n))) return false;
        cursor += 2 * n;
    }
    return true;
}

TEST(FFTFirInterpolator, ImpulseComesOutCentredAfter428Samples)
{
    qel::CFFTFirInterpolator up;
    ASSERT_TRUE(up.init(84, 0.5, 3.0));
    EXPECT_EQ(up.taps, 169);
    EXPECT_EQ(up.blockLength, 512);
    EXPECT_EQ(up.historyLength, 84);
    EXPECT_EQ(up.hop, 344);
    EXPECT_EQ(up.hopPlusDelay, 428);
    // Fed in uneven pieces, so partial and whole blocks both join.
    for (int t : {0, 100, 171, 172, 500}) {
        up.reset();
        Signal in(1200, 0.0), out;
        in[size_t(t)] = 1.0;
        ASSERT_TRUE(upsampleInPieces(up, in, out, 1, 97, 13));
        const int c = 2 * t + 428;
        EXPECT_NEAR(out[size_t(c)], 1.0, 1e-12) << t;
        for (int d : {-1, 1}) EXPECT_NEAR(out[size_t(c + d)], 0.63651, 5e-6) << t;
        for (int d : {-3, 3}) EXPECT_NEAR(out[size_t(c + d)], -0.211878, 5e-6) << t;
        for (int d = -170; d <= 170; d += 2) {
            if (d != 0) {
                EXPECT_NEAR(out[size_t(c + d)], 0.0, 1e-12) << t << " " << d;
            }
        }
    }
    // Beyond what a plan can serve: unusable, and says so instead of running.
    qel::CFFTFirInterpolator huge;
    EXPECT_FALSE(huge.init(double(1 << 27), 0.5, 3.0));
    double x = 1.0, y[2];
    EXPECT_FALSE(huge.process(&x, y, 1));
}

// The transforms, one per output phase (or the input itself for a phase that is a plain
// delay), give the windowed sinc's direct convolution with the zero-stuffed input: for half
// lengths odd and even, the half band (by the two-term route where the order has it) and
// another cut-off, fed in uneven pieces.
TEST(FFTFirInterpolator, PhasesGiveTheDirectConvolution)
{
    const Signal x = noise(3000, 11, 1.0);
    // The generic variant, AVX and AVX-512F, where the processor runs them.
    for (const int32_t code : {0, 70, qel::fftProcessorCodeAVX512}) {
        if (code == qel::fftProcessorCodeAVX512 && !qel::fftAVX512Available()) continue;
        const qel::ffttest::VariantSelection selection(code);
        if (selection.status != 0) continue;
        for (double half : {84.0, 21.0, 20.0, 7.0}) {
            for (double cutoff : {0.5, 0.4}) {
                qel::CFFTFirInterpolator up;
                ASSERT_TRUE(up.init(half, cutoff, 3.0));
                EXPECT_EQ(up.isEvenDelay, cutoff == 0.5) << "the half band's even phase is the input";
                // Its one phase takes the two-term route where the library has one for the order.
                EXPECT_EQ(up.filterTable != nullptr, up.isEvenDelay && qel::fftFilterTableSize(up.bits) > 0) << half;
                const int k = up.half;
                const qel::CFFTFirInterpolator::CDesign d{cutoff * M_PI, k, 3.0, qel::CFFTFirInterpolator::besselI0(3.0), 1.0};
                Signal h(size_t(2 * k + 1));
                qel::CFFTFirInterpolator::fillWindowedSinc(d, h.data(), qel::CFFTFirInterpolator::kaiserWindowValue);
                Signal y;
                ASSERT_TRUE(upsampleInPieces(up, x, y, 5, 89, 17));
                // Output t is the sum over n of 2 h[K + n] s[t - D - n], s the input with a zero
                // after every sample, D the delay.
                for (long t = up.hopPlusDelay + 2 * k; t < long(y.size()); ++t) {
                    double expected = 0.0;
                    for (long n = -k; n <= k; ++n) {
                        const long s = t - up.hopPlusDelay - n;
                        if (s >= 0 && s % 2 == 0) expected += 2.0 * h[size_t(k + n)] * x[size_t(s / 2)];
                    }
                    ASSERT_NEAR(y[size_t(t)], expected, 1e-12) << code << " " << half << " " << cutoff << " at " << t;
                }
            }
        }
    }
}

// Each block transformed where it lies, its history the end of the block before it and, past
// the last block room holds, copied back to the start: bit for bit the stream of every block
// transformed apart from the others (history and new samples side by side), on every variant
// the processor runs, fed in uneven pieces across several laps of the blocks' room.
TEST(FFTFirInterpolator, BlocksTransformedInPlaceGiveEachBlocksOwnBits)
{
    const Signal x = noise(172 * 37 + 55, 5, 1.0);
    for (const int32_t code : {0, 33, 35, 70, qel::fftProcessorCodeAVX512}) {
        if (code == qel::fftProcessorCodeAVX512 && !qel::fftAVX512Available()) continue;
        const qel::ffttest::VariantSelection selection(code);
        if (selection.status != 0) continue;
        qel::CFFTFirInterpolator up;
        ASSERT_TRUE(up.init(84, 0.5, 3.0));
        ASSERT_TRUE(up.hasPairs());
        const int32_t size = up.blockLength / 2, fresh = up.hop / 2, history = up.historyLength;
        Signal y;
        ASSERT_TRUE(upsampleInPieces(up, x, y, 3, 211, 29));
        for (int32_t t = 0; t < up.hop; ++t) ASSERT_EQ(y[size_t(t)], 0.0) << code << " at " << t;
        Signal block(static_cast<size_t>(size)), odd(static_cast<size_t>(size));
        const double* kernel = up.kernelSpectrum + 2 * size;
        for (int32_t b = 0; (b + 2) * up.hop <= int32_t(y.size()); ++b) {
            for (int32_t i = 0; i < size; ++i) {
                const int32_t at = b * fresh - history + i;
                block[size_t(i)] = at >= 0 ? x[size_t(at)] : 0.0;
            }
            ASSERT_EQ(up.filterTable ? up.inputPlan->forwardFilterInverse(block.data(), up.filterTable, odd.data())
                                     : up.inputPlan->forwardProductInverse(block.data(), kernel, kernel + size, odd.data()),
                      0);
            // Block b's output comes out while block b + 1 fills.
            for (int32_t i = 0; i < up.hop; ++i) {
                const int32_t j = history + ((i - up.delay) >> 1);
                const double want = ((i - up.delay) & 1) ? odd[size_t(j)] : block[size_t(j)];
                ASSERT_EQ(y[size_t((b + 1) * up.hop + i)], want) << code << " block " << b << " at " << i;
            }
        }
    }
}

// The 4x stream is the 2x stream with a half-band midpoint after every sample, across the
// wrap of the module's ring (whose first samples are read again past its end): after every
// block the module's peak and overs are those of that stream so far, although it works out
// only the midpoints that may matter.
TEST(ModStatsPeakModule, OversampledStreamIsTheHalfBandOfTheUpsampled)
{
    std::unique_ptr<CModStatsPeakModule> m(new CModStatsPeakModule());
    ASSERT_TRUE(m->canTruePeak());
    m->resetStats();
    // The stream from its first sample, as the upsampler below takes it: after silence.
    m->startPairs = 0;
    qel::CFFTFirInterpolator up;
    ASSERT_TRUE(up.init(84, 0.5, 3.0));
    // Noise in quiet, loud (overs) and very quiet stretches over a sine near the Nyquist
    // frequency, whose crests fall between the 2x samples: there the midpoints set the peak.
    Signal x = noise(32 * 300, 21, 0.9);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = x[i] * ((i / 700) % 3 == 1 ? 1.3 : (i / 700) % 3 == 2 ? 0.05 : 0.1) + 0.4 * std::sin(0.9 * M_PI * double(i));
    // Rising crests between two samples whose 2x sample falls on the last pair of an upsampler
    // block: a block's first midpoints read the one before's last pairs.
    for (size_t b = 1; 172 * b < x.size(); ++b) x[172 * b - 44] = x[172 * b - 43] = 1.5 + 0.01 * double(b);
    Signal u(2 * x.size());
    double* cursor = u.data();
    ASSERT_TRUE(up.process(x.data(), cursor, int32_t(x.size())));
    auto at = [&u](long t) { return t >= 0 ? u[size_t(t)] : 0.0; };
    const double* c = m->coefficients;
    double peak = 0.0;
    int32_t overs = 0;
    auto take = [&](double v) {
        peak = std::max(peak, std::fabs(v));
        overs += std::fabs(v) > 1.0;
    };
    // Blocks short and long, so that the upsampler's blocks run ahead of the scan by all
    // amounts the ring allows.
    const size_t lengths[] = {32, 256, 511, 3, 1024, 97};
    for (size_t pos = 0, block = 0; pos < x.size(); ++block) {
        const size_t length = std::min(lengths[block % std::size(lengths)], x.size() - pos);
        m->scanPeaks(x.data() + pos, int32_t(length));
        // The 4x stream runs 4 samples of the 2x stream behind it.
        for (long j = 0; j < long(2 * length); ++j) {
            const long t = long(2 * pos) + j - 4;
            take(at(t));
            take(c[0] * (at(t) + at(t + 1)) + c[1] * (at(t - 1) + at(t + 2)) + c[2] * (at(t - 2) + at(t + 3)) +
                 c[3] * (at(t - 3) + at(t + 4)));
        }
        pos += length;
        ASSERT_NEAR(m->peak, peak, 1e-12) << block;
        ASSERT_EQ(m->overs, overs) << block;
    }
    EXPECT_GT(overs, 0);
}

// How often the bounds are tried follows the signal: on a steady loud one each try that finds
// it loud waits twice as long for the next, up to the longest wait, and the first try in a
// quiet stretch goes back to the shortest. Neither changes a value: a module that takes every
// midpoint all along reads the same peak and overs, bit for bit, after every block.
TEST(ModStatsPeakModule, LoudSignalTriesTheBoundsEverLessOftenAndQuietOneAtOnce)
{
    std::unique_ptr<CModStatsPeakModule> m(new CModStatsPeakModule()), dense(new CModStatsPeakModule());
    ASSERT_TRUE(m->canTruePeak() && dense->canTruePeak());
    m->resetStats();
    dense->resetStats();
    const Signal loud = noise(4 * 48000, 31, 1.2), quiet = noise(2 * 48000, 32, 0.05);
    auto feed = [&](const Signal& x) {
        for (size_t pos = 0; pos < x.size(); pos += 512) {
            const int32_t n = int32_t(std::min<size_t>(512, x.size() - pos));
            m->scanPeaks(x.data() + pos, n);
            dense->denseRuns = 1 << 30;
            dense->scanPeaks(x.data() + pos, n);
            ASSERT_EQ(m->peak, dense->peak) << pos;
            ASSERT_EQ(m->overs, dense->overs) << pos;
        }
    };
    feed(loud);
    EXPECT_EQ(m->denseStreak, CModStatsPeakModule::kMostDenseRuns);
    EXPECT_GT(m->overs, 0);
    feed(quiet);
    EXPECT_EQ(m->denseStreak, CModStatsPeakModule::kDenseRuns);
    EXPECT_EQ(m->denseRuns, 0) << "quiet runs are bounded";
    feed(loud);
    EXPECT_EQ(m->denseStreak, CModStatsPeakModule::kMostDenseRuns);
}

class ModStatsPeakModuleTest : public ModuleFixture {};

TEST_F(ModStatsPeakModuleTest, QuarterRateSineAtPhaseQuarterPi)
{
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    // Faded in: an abrupt start would overshoot in the reconstruction by itself.
    Signal s = sine(48000, 1.0, 12000, 48000, M_PI / 4);
    for (size_t i = 0; i < 480; ++i) s[i] *= 0.5 - 0.5 * std::cos(M_PI * double(i) / 480.0);
    set(m, CModStatsPeakModule::kTruePeak, 0.0);
    run(m, {s});
    EXPECT_NEAR(lastMeter("peak").value2, std::sqrt(0.5), 1e-9) << "the samples";
    set(m, CModStatsPeakModule::kTruePeak, 1.0);
    run(m, {s});
    const auto r = lastMeter("peak");
    EXPECT_NEAR(r.value2, 1.00219, 5e-5) << "the oversampled waveform";
    EXPECT_GT(r.value1, 0.0) << "its crests above full scale are overs";
}

TEST_F(ModStatsPeakModuleTest, OversCountSamplesAboveFullScale)
{
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    set(m, CModStatsPeakModule::kTruePeak, 0.0);
    Signal s(4800, 0.25);
    for (int i : {10, 500, 501, 3000}) s[size_t(i)] = -1.5;
    s[4000] = 1.0;  // full scale is not over
    run(m, {s});
    auto r = lastMeter("peak");
    EXPECT_EQ(r.value1, 4.0);
    EXPECT_EQ(r.value2, 1.5);

    // A square wave of amplitude 1: no sample is over, its reconstruction overshoots.
    Signal square(48000);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 24) % 2 ? -1.0 : 1.0;
    set(m, CModStatsPeakModule::kReset, 1.0);
    run(m, {square});
    r = lastMeter("peak");
    EXPECT_EQ(r.value1, 0.0);
    EXPECT_EQ(r.value2, 1.0);
    set(m, CModStatsPeakModule::kTruePeak, 1.0);
    run(m, {square});
    r = lastMeter("peak");
    EXPECT_GT(r.value2, 1.05);
    EXPECT_GT(r.value1, 1000.0);
}

TEST_F(ModStatsPeakModuleTest, GainsRescaleAndResetClears)
{
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    set(m, CModStatsPeakModule::kTruePeak, 0.0);
    Signal s(4800, 0.5);
    s[7] = 2.0;
    run(m, {s});
    set(m, CModStatsPeakModule::kGain, 0.5);
    set(m, CModStatsPeakModule::kPeakGain, 0.25);
    run(m, {Signal(4800, 0.0)});
    auto r = lastMeter("peak");
    EXPECT_EQ(r.value2, 2.0 * 0.5 * 0.25) << "the peak stays, its report is scaled";
    EXPECT_EQ(r.value1, 1.0) << "overs are counted before any gain";
    set(m, CModStatsPeakModule::kReset, 1.0);
    run(m, {Signal(4800, 0.0)});
    r = lastMeter("peak");
    EXPECT_EQ(r.value1, 0.0);
    EXPECT_EQ(r.value2, 0.0);
}

// The user restarts the statistics while the signal goes on: the true peak of a steady sine
// stays its peak. Clearing the interpolators' history would make them ring on the signal as on
// an abrupt start and read 0.2 dB high.
TEST_F(ModStatsPeakModuleTest, ARestartDuringASteadySignalReadsItsTruePeak)
{
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    Signal s = sine(44100, 0.1, 1000, 44100, 0.0);
    for (size_t i = 0; i < 441; ++i) s[i] *= 0.5 - 0.5 * std::cos(M_PI * double(i) / 441.0);
    run(m, {s});
    EXPECT_NEAR(20.0 * std::log10(lastMeter("peak").value2), -20.0, 0.01);
    // Restarted at several phases of the period (blocks that are no whole number of periods),
    // each followed by more of the same continuous sine.
    long done = long(s.size());
    for (int restart = 1; restart <= 4; ++restart) {
        set(m, CModStatsPeakModule::kReset, restart % 2);
        const int n = 10000 + 37 * restart;
        run(m, {sine(n, 0.1, 1000, 44100, 2.0 * M_PI * 1000.0 * double(done) / 44100.0)});
        done += n;
        EXPECT_NEAR(20.0 * std::log10(lastMeter("peak").value2), -20.0, 0.01) << "restart " << restart;
    }
}

// A module that starts while the signal is under way (made after the host's first blocks, a
// group made by a routing, true peak switched on) knows nothing of what came before: taking
// it for silence, the upsampler would ring on the signal's first sample as on a step and read
// a dB high. A steady sine reads its amplitude from its first record, wherever its
// first sample falls; a signal that does start from silence keeps the true peak of its start.
TEST_F(ModStatsPeakModuleTest, AStartDuringTheSignalReadsItsTruePeakFromTheFirstRecord)
{
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    int k = 0;
    for (double phase : {0.5 * M_PI, 0.3, 2.0, 1.1 * M_PI}) {
        SCOPED_TRACE(phase);
        const std::string name = "peak" + std::to_string(k++);
        auto* m = add<CModStatsPeakModule>(name.c_str(), {{"fps", "10"}}, 1, 44100.0);
        run(m, {sine(4410, amplitude, 997, 44100, phase)});
        const auto r = lastMeter(name);
        EXPECT_NEAR(20.0 * std::log10(r.value2), -6.0, 0.01);
        EXPECT_EQ(r.value1, 0.0) << "no overs";
    }
    // A full-scale step from silence: its reconstruction overshoots, true peak above the samples.
    auto* m = add<CModStatsPeakModule>("from-silence", {{"fps", "10"}});
    Signal step(9600, 0.0);
    for (size_t i = 4800; i < step.size(); ++i) step[i] = 1.0;
    run(m, {step});
    EXPECT_GT(lastMeter("from-silence").value2, 1.05);
}

// The start's samples-only scan, from a module's first block and again after true peak is
// switched on while the signal plays, allocates nothing and waits on nothing.
TEST_F(ModStatsPeakModuleTest, AStartScansWithoutAllocating)
{
    const std::vector<Signal> s = {sine(9600, 0.5, 997, 48000, 1.0)};
    // The collector's queue for the name grows with the first records: a module before.
    run(add<CModStatsPeakModule>("peak", {{"fps", "10"}}), s, 256);
    meters("peak");
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    const std::vector<qel::CAudioModule*> modules = {m};
    prewarmPool();
    CRealtimeCounts counts;
    auto counted = [&] {
        CRealtimeProbe::start();
        run(modules, s, 256);
        const CRealtimeCounts c = CRealtimeProbe::stop();
        counts.allocations += c.allocations;
        counts.blockingLocks += c.blockingLocks;
        counts.fileOps += c.fileOps;
        EXPECT_NEAR(20.0 * std::log10(lastMeter("peak").value2), 20.0 * std::log10(0.5), 0.01);
    };
    counted();
    // The switch's stores are written between blocks, uncounted.
    set(m, CModStatsPeakModule::kTruePeak, 0.0);
    set(m, CModStatsPeakModule::kTruePeak, 1.0);
    counted();
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "no counting under sanitizers; the path ran";
    EXPECT_EQ(counts.allocations, 0);
    EXPECT_EQ(counts.blockingLocks, 0);
    EXPECT_EQ(counts.fileOps, 0);
}

// An upsampler without plans (the pool could not supply them): with true peak on the module
// publishes nothing rather than running the transforms without a plan.
TEST_F(ModStatsPeakModuleTest, WithoutPlansTruePeakPublishesNothing)
{
    auto* m = add<CModStatsPeakModule>("peak", {{"fps", "10"}});
    EXPECT_FALSE(m->upsampler.init(double(1 << 27), 0.5, 3.0));
    ASSERT_FALSE(m->canTruePeak());
    run(m, {Signal(9600, 1.5)});
    EXPECT_TRUE(meters("peak").empty());
    set(m, CModStatsPeakModule::kTruePeak, 0.0);
    run(m, {Signal(4800, 1.5)});
    EXPECT_EQ(lastMeter("peak").value2, 1.5) << "the sample peak needs no plan";
}

TEST(FFTPlan, PlansAreKeptPerOrderAndReused)
{
    qel::CFFTPlan::releaseAll();
    qel::CFFTPlan* a = qel::acquireFFTPlan(9);
    ASSERT_NE(a, nullptr);
    EXPECT_EQ(a->size, 512);
    EXPECT_EQ(a->scale, 1.0 / 512);
    qel::CFFTPlan* b = qel::acquireFFTPlan(9);
    EXPECT_NE(a, b);
    qel::releaseFFTPlan(a);
    qel::releaseFFTPlan(b);
    qel::releaseFFTPlan(nullptr);
    EXPECT_EQ(qel::CFFTPlan::pooledCount(9), 2);
    EXPECT_EQ(qel::acquireFFTPlan(9), b) << "the last returned comes first";
    qel::releaseFFTPlan(b);
    EXPECT_EQ(qel::acquireFFTPlan(-1), nullptr);
    EXPECT_EQ(qel::acquireFFTPlan(29), nullptr);
    // A plan that round-trips: unscaled forward then inverse gives N times the input.
    qel::CFFTPlan* p = qel::acquireFFTPlan(6);
    ASSERT_NE(p, nullptr);
    double x[64], y[64];
    for (int i = 0; i < 64; ++i) x[i] = std::sin(i * 0.3) + 0.25 * i;
    EXPECT_EQ(p->forward(x, y), 0);
    EXPECT_EQ(p->inverse(y, y), 0);
    for (int i = 0; i < 64; ++i) EXPECT_NEAR(y[i] * p->scale, x[i], 1e-12);
    qel::releaseFFTPlan(p);
    qel::CFFTPlan::releaseAll();
    EXPECT_EQ(qel::CFFTPlan::pooledCount(9), 0);
}

// Tables built by one library variant are refused by another: once the variant changes (the
// application choosing it after plans were made, a benchmark comparing variants), the pool
// must not hand out its old plans.
TEST(FFTPlan, PlansOfAnotherVariantAreNotHandedOut)
{
    qel::CFFTPlan::releaseAll();
    const int32_t chosen = qel::fftVariantIndex();
    qel::CFFTPlan* old = qel::acquireFFTPlan(8);
    ASSERT_NE(old, nullptr);
    qel::releaseFFTPlan(old);
    {
        // SSSE3 and SSE4.1 run on every processor these tests run on.
        qel::ffttest::VariantSelection other(chosen == 3 ? 33 : 35);
        ASSERT_EQ(other.status, 0);
        ASSERT_NE(qel::fftVariantIndex(), chosen);
        qel::CFFTPlan* p = qel::acquireFFTPlan(8);
        ASSERT_NE(p, nullptr);
        double x[256], y[256];
        for (int i = 0; i < 256; ++i) x[i] = std::cos(i * 0.1);
        EXPECT_EQ(p->forward(x, y), 0);
        EXPECT_EQ(qel::CFFTPlan::pooledCount(8), 0) << "the old plan is gone";
        qel::releaseFFTPlan(p);
    }
    qel::CFFTPlan::releaseAll();
}

// Plans of one order and variant read one copy of the tables, which lives as long as any of
// them: a plan still held keeps working after the others and the pool are gone, and a plan of
// another variant gets tables of its own meanwhile.
TEST(FFTPlan, PlansOfOneOrderShareTheirTablesWhileAnyHoldsThem)
{
    qel::CFFTPlan::releaseAll();
    qel::CFFTPlan* a = qel::acquireFFTPlan(10);
    qel::CFFTPlan* b = qel::acquireFFTPlan(10);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(a->spec, b->spec);
    EXPECT_NE(a->workMemory, b->workMemory);
    std::vector<double> x(1024), before(1024), after(1024);
    for (int i = 0; i < 1024; ++i) x[size_t(i)] = std::sin(i * 0.07) + 0.001 * i;
    ASSERT_EQ(b->forward(x.data(), before.data()), 0);
    qel::releaseFFTPlan(a);
    qel::CFFTPlan::releaseAll();
    ASSERT_EQ(b->forward(x.data(), after.data()), 0);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), sizeof(double) * before.size()), 0);
    {
        const int32_t chosen = qel::fftVariantIndex();
        qel::ffttest::VariantSelection other(chosen == 3 ? 33 : 35);
        ASSERT_EQ(other.status, 0);
        qel::CFFTPlan* c = qel::acquireFFTPlan(10);
        ASSERT_NE(c, nullptr);
        EXPECT_NE(c->spec, b->spec);
        EXPECT_EQ(c->forward(x.data(), after.data()), 0);
        qel::releaseFFTPlan(c);
        qel::CFFTPlan::releaseAll();
    }
    ASSERT_EQ(b->forward(x.data(), after.data()), 0);
    EXPECT_EQ(std::memcmp(before.data(), after.data(), sizeof(double) * before.size()), 0);
    qel::releaseFFTPlan(b);
    qel::CFFTPlan::releaseAll();
}

}  // namespace
