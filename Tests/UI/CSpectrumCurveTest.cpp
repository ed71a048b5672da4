// The spectrum curve builder against closed forms: channel combination, the log-frequency
// resampling of linear bins, the slope and level offsets, fractional-octave smoothing of flat
// and power-law spectra, the offset modes and the inputs that give no curve. The rows are set
// so that y = -(level + slope entry) in dB: top 0, bottom 100, levels -100 .. 0.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Audio/CAudioVizDataSpectrum.h"
#include "UI/CSpectrumCurve.h"

using namespace qel;

namespace {

using CurveMagnitude = std::function<double(double frequency)>;

// One flagged channel per call: block/2 + 1 bins of `magnitude` at their frequencies.
void curveChannel(CSpectrumCurve& c, double rate, int32_t block, const CurveMagnitude& magnitude, int32_t mode = 0,
                bool flagged = true)
{
    CAudioVizDataSpectrum r;
    const int32_t n = block / 2 + 1;
    ASSERT_TRUE(r.setBinCount(n));
    for (int32_t k = 0; k < n; ++k) r.bins()[k] = magnitude(k * rate / block);
    r.sampleRate = rate;
    r.blockSize = block;
    r.averagingMode = mode;
    const int32_t slot = c.channelRecordCount();
    c.setChannelRecordCount(slot + 1);
    c.channelFlags.resize(slot + 1);
    ASSERT_TRUE(c.storeChannel(slot, r));
    c.channelFlags[slot] = flagged ? 1 : 0;
}

void curveFrame(CSpectrumCurve& c, double f0, double f1, int32_t points)
{
    c.leftFrequency = f0;
    c.rightFrequency = f1;
    c.wantedPoints = points;
    c.top = 0.0;
    c.bottom = 100.0;
    c.levelBottom = -100.0;
    c.levelTop = 0.0;
    c.firstX = 10.0;
}

double curveFrequency(const CSpectrumCurve& c, int32_t i)
{
    return c.leftFrequency * std::pow(c.rightFrequency / c.leftFrequency, double(i) / (c.wantedPoints - 1));
}

double curveDb(double v) { return 20.0 * std::log10(v); }

}  // namespace

TEST(SpectrumCurve, CombinesTheFlaggedChannelsOfTheFirstOnesRateAndSize)
{
    const struct {
        const char* what;
        int32_t mode;
        bool otherFlagged;
        double otherRate;
        int32_t otherBlock;
        double linear;
    } kCases[] = {
        {"averaged", 0, true, 48000, 64, 2.0},
        {"peak modes keep the larger value", 1, true, 48000, 64, 3.0},
        {"RT Max is a peak mode", 3, true, 48000, 64, 3.0},
        {"another rate is left out", 0, true, 44100, 64, 1.0},
        {"another size is left out", 0, true, 48000, 128, 1.0},
        {"an unflagged slot is left out", 0, false, 48000, 64, 1.0},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.what);
        CSpectrumCurve c;
        curveChannel(c, 48000, 64, [](double) { return 1.0; }, k.mode);
        curveChannel(c, k.otherRate, k.otherBlock, [](double) { return 3.0; }, k.mode, k.otherFlagged);
        c.combineChannels();
        ASSERT_EQ(c.binCount(), 33);
        EXPECT_EQ(c.sampleRate(), 48000.0);
        EXPECT_DOUBLE_EQ(c.linearLevels()[5], k.linear);
        EXPECT_NEAR(c.combined()->bins()[5], curveDb(k.linear), 1e-9);
    }

    CSpectrumCurve silent;
    curveChannel(silent, 48000, 64, [](double) { return 0.0; });
    silent.combineChannels();
    EXPECT_NEAR(silent.combined()->bins()[3], -300.0, 1e-9) << "a silent bin reads -300 dB";
}

// A stored spectrum brings its own rate: a NaN or an infinity there, or in the view's range,
// gives no curve rather than positions no index can be made of.
TEST(SpectrumCurve, UnusableInputsGiveNoPoints)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    const struct {
        const char* what;
        double rate, f0, f1;
        int32_t points, block;
        bool flagged;
    } kCases[] = {
        {"one column", 48000, 100, 1000, 1, 64, true},      {"no left frequency", 48000, 0, 1000, 50, 64, true},
        {"an empty range", 48000, 1000, 1000, 50, 64, true}, {"left of Nyquist", 48000, 30000, 40000, 50, 64, true},
        {"one bin", 48000, 100, 1000, 50, 0, true},          {"no flagged channel", 48000, 100, 1000, 50, 64, false},
        {"a NaN rate", nan, 100, 1000, 50, 64, true},         {"an infinite rate", inf, 100, 1000, 50, 64, true},
        {"a NaN right edge", 48000, 100, nan, 50, 64, true},  {"an infinite right edge", 48000, 100, inf, 50, 64, true},
        {"a NaN left edge", 48000, nan, 1000, 50, 64, true},
    };
    for (const auto& k : kCases) {
        for (const int32_t smoothing : {0, 3}) {
            SCOPED_TRACE(std::string(k.what) + (smoothing ? ", smoothed" : ""));
            CSpectrumCurve c;
            curveChannel(c, k.rate, k.block, [](double) { return 1.0; }, 0, k.flagged);
            curveFrame(c, k.f0, k.f1, k.points);
            c.smoothing = smoothing;
            c.setPointCount(3);
            c.buildCurve();
            EXPECT_EQ(c.pointCount(), 0);
        }
    }
}

// Levels no analysis gives (near the largest double, NaN, infinite) keep every point a number:
// sums over smoothing windows overflowed and gave points that were none.
TEST(SpectrumCurve, LevelsBeyondAnyAnalysisKeepThePointsNumbers)
{
    const double nan = std::nan(""), inf = HUGE_VAL;
    for (const int32_t smoothing : {0, 3, 11}) {
        for (const double wild : {1e307, -1e307, nan, inf}) {
            SCOPED_TRACE(std::to_string(smoothing) + " " + std::to_string(wild));
            CSpectrumCurve c;
            curveChannel(c, 48000, 2048, [wild](double f) { return int(f) % 3 == 0 ? wild : 1e-3; });
            curveChannel(c, 48000, 2048, [wild](double f) { return int(f) % 2 == 0 ? wild : 1e-2; });
            curveFrame(c, 20, 20000, 400);
            c.smoothing = smoothing;
            c.buildCurve();
            ASSERT_EQ(c.pointCount(), 400);
            for (int32_t i = 0; i < c.pointCount(); ++i) ASSERT_TRUE(std::isfinite(c.points()[i].y)) << "point " << i;
        }
    }
}

TEST(SpectrumCurve, ResamplesLinearBinsOntoTheLogFrequencyColumns)
{
    // 6 dB per octave through -20 dB at 1 kHz; align on, so every level is raised by 3.01 dB.
    auto level = [](double f) { return -20.0 + 6.0 * std::log2(f / 1000.0); };
    CSpectrumCurve c;
    curveChannel(c, 48000, 65536, [&](double f) { return std::pow(10.0, level(f > 1.0 ? f : 1.0) / 20.0); });
    c.align0dB = true;
    curveFrame(c, 50, 20000, 1000);
    c.buildCurve();
    ASSERT_EQ(c.pointCount(), 1000);
    const double ratio = std::pow(400.0, 1.0 / 999.0);
    for (int32_t i = 0; i < c.pointCount(); ++i) {
        const double f = curveFrequency(c, i);
        SCOPED_TRACE(f);
        EXPECT_EQ(c.points()[i].x, 10.0 + i);
        // Columns narrower than a bin interpolate; wider ones take the peak of the bins of
        // their cell, at most half a column above and a bin below the column's frequency.
        const double got = -c.points()[i].y - 3.01;
        EXPECT_GE(got, level(f - 48000.0 / 65536.0) - 0.01);
        EXPECT_LE(got, level(f) + 6.0 * std::log2(std::sqrt(ratio)) + 0.02);
    }

    // Beyond the Nyquist frequency the curve stops.
    curveFrame(c, 50, 40000, 1000);
    c.buildCurve();
    ASSERT_GT(c.pointCount(), 900);
    ASSERT_LT(c.pointCount(), 1000);
    EXPECT_LT(curveFrequency(c, c.pointCount() - 1), 24000.0);
    EXPECT_GE(curveFrequency(c, c.pointCount()), 24000.0 * 0.999);
}

TEST(SpectrumCurve, TheSlopePivotsAt1kHzAndTheOffsetFollowsTheBlockSize)
{
    const struct {
        double slope;
        bool align;
        int32_t block;
        double offset;
    } kCases[] = {
        {4.5, false, 2048, 0.0},  {0.0, false, 4096, 10.0 * std::log10(2.0)},
        {0.0, true, 4096, 3.01},  {3.0, false, 1024, -10.0 * std::log10(2.0)},
        {-4.5, true, 1024, 3.01},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::to_string(k.slope) + " " + std::to_string(k.block));
        CSpectrumCurve c;
        curveChannel(c, 48000, k.block, [](double) { return 1.0; });
        c.slope = k.slope;
        c.align0dB = k.align;
        // Columns 10, 20 and 30 lie at 500 Hz, 1 kHz and 2 kHz.
        curveFrame(c, 250, 4000, 41);
        c.buildCurve();
        ASSERT_EQ(c.pointCount(), 41);
        EXPECT_NEAR(-c.points()[20].y, k.offset, 1e-6);
        EXPECT_NEAR(-c.points()[30].y, k.offset + k.slope, 1e-6);
        EXPECT_NEAR(-c.points()[10].y, k.offset - k.slope, 1e-6);
    }
}

TEST(SpectrumCurve, SmoothingKeepsFlatSpectraFlatAndPinkNoiseAtThreeDecibelsPerOctave)
{
    for (int32_t k = 1; k < CSpectrumCurve::kSmoothingCount; ++k) {
        SCOPED_TRACE(k);
        CSpectrumCurve flat;
        curveChannel(flat, 48000, 65536, [](double) { return 0.5; });
        flat.smoothing = k;
        curveFrame(flat, 20, 20000, 600);
        flat.buildCurve();
        ASSERT_EQ(flat.pointCount(), 600);
        for (int32_t i = 0; i < flat.pointCount(); ++i) ASSERT_NEAR(-flat.points()[i].y, curveDb(0.5) + 15.051, 0.02) << i;

        // Power falling as 1/f, seen through a slope of 3 dB/oct, is flat.
        CSpectrumCurve pink;
        curveChannel(pink, 48000, 65536, [](double f) { return 1.0 / std::sqrt(f > 1.0 ? f : 1.0); });
        pink.smoothing = k;
        pink.slope = 3.0;
        curveFrame(pink, 20, 20000, 600);
        pink.buildCurve();
        double lo = 1e9, hi = -1e9;
        for (int32_t i = 0; i < pink.pointCount(); ++i) {
            const double f = curveFrequency(pink, i);
            if (f < 100.0 || f > 10000.0) continue;
            lo = std::min(lo, -pink.points()[i].y);
            hi = std::max(hi, -pink.points()[i].y);
        }
        EXPECT_LT(hi - lo, 0.2);
    }
}

TEST(SpectrumCurve, SmoothingSpreadsAToneOverItsRaisedCosineWindow)
{
    // One bin of magnitude 1 at 999.76 Hz under 1/3-octave smoothing: the window centred on
    // it spans t = g (1 + H (1 - K) - K) bins and averages it down to 2 / t.
    const int32_t tone = 1365;
    CSpectrumCurve c;
    curveChannel(c, 48000, 65536, [&](double f) { return std::fabs(f - tone * 48000.0 / 65536.0) < 0.1 ? 1.0 : 0.0; });
    c.smoothing = 4;
    c.align0dB = true;
    curveFrame(c, 20, 20000, 200);
    c.levelBottom = -200.0;
    c.bottom = 200.0;
    c.buildCurve();
    const double k = std::sqrt(0.5), spread = 1.0 + 1.01 * (1.0 - k) - k;
    const double g = tone / (k + spread / 2.0);
    double peak = -1e9;
    for (int32_t i = 0; i < c.pointCount(); ++i) peak = std::max(peak, -c.points()[i].y - 3.01);
    EXPECT_NEAR(peak, curveDb(2.0 / (g * spread)), 0.15);
}

TEST(SpectrumCurve, OffsetModesGainShiftAndAnEmptyLevelRangePlaceTheCurve)
{
    auto build = [](int32_t mode, double gain) {
        auto c = std::make_unique<CSpectrumCurve>();
        curveChannel(*c, 48000, 2048, [](double f) { return 0.01 * (1.0 + f / 10000.0); });
        c->offsetMode = mode;
        c->gainShift = gain;
        curveFrame(*c, 100, 10000, 200);
        c->buildCurve();
        return c;
    };
    auto plain = build(CSpectrumCurve::kOffsetOff, 0.0);
    auto raised = build(CSpectrumCurve::kOffsetOff, 6.0);
    auto normal = build(CSpectrumCurve::kOffsetNormalize, 0.0);
    auto centred = build(CSpectrumCurve::kOffsetCenter, 0.0);
    double lowest = 1e9, mean = 0.0;
    for (int32_t i = 0; i < 200; ++i) {
        EXPECT_NEAR(raised->points()[i].y, plain->points()[i].y - 6.0, 1e-9) << "6 dB up is 6 rows up";
        lowest = std::min(lowest, normal->points()[i].y);
        mean += centred->points()[i].y / 200.0;
    }
    EXPECT_NEAR(lowest, 0.0, 1e-9) << "the highest point on the top row";
    EXPECT_NEAR(mean, 50.0, 1e-9) << "the mean on the middle row";

    // Equal ends count as a range of 1 dB: a level 1 dB above them lands on the top row.
    CSpectrumCurve c;
    curveChannel(c, 48000, 2048, [](double) { return std::pow(10.0, -19.0 / 20.0); });
    curveFrame(c, 100, 10000, 20);
    c.levelBottom = c.levelTop = -20.0;
    c.buildCurve();
    ASSERT_EQ(c.pointCount(), 20);
    EXPECT_NEAR(c.points()[7].y, 0.0, 1e-9);
}

// The dB levels are kept between reads of one combination: new records must reach the next
// curve and the stored spectrum, with or without smoothing, as they reach a new builder.
TEST(SpectrumCurve, ANewCombinationReadsTheNewLevels)
{
    const CurveMagnitude before = [](double f) { return 0.1 + 0.05 * std::sin(f * 0.01); };
    const CurveMagnitude after = [](double f) { return 1.0 / std::sqrt(f > 1.0 ? f : 1.0); };
    for (const int32_t smoothing : {0, 3}) {
        SCOPED_TRACE(smoothing);
        CSpectrumCurve reused, fresh;
        for (CSpectrumCurve* c : {&reused, &fresh}) {
            c->smoothing = smoothing;
            curveFrame(*c, 20, 20000, 400);
        }
        curveChannel(reused, 48000, 4096, before);
        reused.buildCurve();
        ASSERT_NE(reused.combined(), nullptr);
        CAudioVizDataSpectrum next;
        ASSERT_TRUE(next.setBinCount(2049));
        for (int32_t k = 0; k < 2049; ++k) next.bins()[k] = after(k * 48000.0 / 4096);
        next.sampleRate = 48000;
        next.blockSize = 4096;
        ASSERT_TRUE(reused.storeChannel(0, next));
        reused.buildCurve();
        curveChannel(fresh, 48000, 4096, after);
        fresh.buildCurve();
        ASSERT_EQ(reused.pointCount(), fresh.pointCount());
        for (int32_t i = 0; i < fresh.pointCount(); ++i) ASSERT_EQ(reused.points()[i].y, fresh.points()[i].y) << i;
        for (int32_t k = 0; k < 2049; ++k) ASSERT_EQ(reused.combined()->bins()[k], fresh.combined()->bins()[k]) << k;
    }
}

namespace {

// One analysis frame of a sine of `levelDb` dBFS peak at `hz`, as the analyser's bins give it:
// the window by its textbook definition (Hann, Blackman, the 4-term Nuttall squared, the
// square root of a half sine), scaled so its values sum to sqrt 2, and the magnitudes of bins
// 0 .. n/2 of a radix-2 DFT (n a power of two).
std::vector<double> sineFrame(int32_t window, int32_t n, double rate, double hz, double levelDb)
{
    const double pi = 3.14159265358979323846, amplitude = std::pow(10.0, levelDb / 20.0);
    const size_t count = static_cast<size_t>(n);
    std::vector<std::complex<double>> x(count);
    double sum = 0.0;
    for (size_t k = 0; k < count; ++k) {
        const double t = 2.0 * pi * double(k) / n;
        double w = 0.0;
        switch (window) {
        case 0: w = 0.5 - 0.5 * std::cos(t); break;
        case 1: w = 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t); break;
        case 2: {
            const double nuttall = 0.355768 - 0.487396 * std::cos(t) + 0.144232 * std::cos(2.0 * t) - 0.012604 * std::cos(3.0 * t);
            w = nuttall * nuttall;
            break;
        }
        default: w = std::sqrt(std::fabs(std::sin(pi * double(k + 1) / n))); break;
        }
        x[k] = w * amplitude * std::sin(2.0 * pi * hz * double(k) / rate + 0.3);
        sum += w;
    }
    // In place: bit-reversed order, then butterflies of growing span.
    for (size_t i = 1, j = 0; i < count; ++i) {
        size_t bit = count >> 1;
        for (; j & bit; bit >>= 1) j ^= bit;
        j |= bit;
        if (i < j) std::swap(x[i], x[j]);
    }
    for (size_t span = 2; span <= count; span <<= 1) {
        const std::complex<double> step = std::polar(1.0, -2.0 * pi / double(span));
        for (size_t start = 0; start < count; start += span) {
            std::complex<double> turn = 1.0;
            for (size_t k = 0; k < span / 2; ++k, turn *= step) {
                const std::complex<double> a = x[start + k], b = x[start + k + span / 2] * turn;
                x[start + k] = a + b;
                x[start + k + span / 2] = a - b;
            }
        }
    }
    std::vector<double> bins(count / 2 + 1);
    for (size_t b = 0; b < bins.size(); ++b) bins[b] = std::abs(x[b]) * std::sqrt(2.0) / sum;
    return bins;
}

}  // namespace

// A sine's drawn peak is its level: on a bin within 0.1 dB, between bins never above it and no
// lower than the window's scalloping loss there (its strongest bin, 3.01 dB up), at the
// display's width at 100 % and 200 %. Smoothing averages a tone with its surroundings, so
// there it must only never read above its level. Between bins the columns interpolated the
// levels in dB with tangents that reached for a neighbour's floor hundreds of dB down, and drew
// an on-bin sine up to 3 dB above its level.
TEST(SpectrumCurve, ASinesDrawnPeakIsItsLevel)
{
    const double rate = 48000.0, level = -18.0;
    const char* const kWindows[] = {"Hann", "Blackman", "Hi-Res", "Dome"};
    for (const int32_t block : {2048, 16384}) {
        for (int32_t window = 0; window < 4; ++window) {
            // Bins near 100 Hz, 1 kHz and 10 kHz, on the bin and a quarter and a half off it.
            for (const double near : {100.0, 1000.0, 10000.0}) {
                for (const double off : {0.0, 0.25, 0.5}) {
                    const double hz = (std::round(near * block / rate) + off) * rate / block;
                    const std::vector<double> bins = sineFrame(window, block, rate, hz, level);
                    double strongest = 0.0;
                    for (double b : bins) strongest = std::max(strongest, b);
                    const double scalloped = curveDb(strongest) + 10.0 * std::log10(2.0);
                    for (int32_t smoothing = 0; smoothing < CSpectrumCurve::kSmoothingCount; ++smoothing) {
                        for (const int32_t width : {700, 1400}) {
                            SCOPED_TRACE(std::string(kWindows[window]) + ", " + std::to_string(block) + " points, " +
                                         std::to_string(hz) + " Hz, smoothing " + std::to_string(smoothing) + ", " +
                                         std::to_string(width) + " columns");
                            CSpectrumCurve c;
                            curveChannel(c, rate, block, [&](double f) { return bins[size_t(std::lround(f * block / rate))]; });
                            c.align0dB = true;
                            c.smoothing = smoothing;
                            curveFrame(c, 20, 20000, width);
                            c.buildCurve();
                            ASSERT_EQ(c.pointCount(), width);
                            double drawn = -1e9;
                            for (int32_t i = 0; i < c.pointCount(); ++i) drawn = std::max(drawn, -c.points()[i].y);
                            ASSERT_LE(drawn, level + 0.1) << "the sine's level is " << level << " dB";
                            if (smoothing) continue;
                            ASSERT_GE(drawn, std::min(scalloped, level) - 0.1) << "its strongest bin reads " << scalloped << " dB";
                            if (off == 0.0) {
                                ASSERT_NEAR(drawn, level, 0.1) << "on a bin";
                            }
                        }
                    }
                }
            }
        }
    }
}
