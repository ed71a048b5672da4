// The analysis modules' vector loops: the baseline build against plain loops of their
// definitions, and the AVX and AVX-512F builds (where the processor runs them) bit for bit
// against the baseline, for every length up to a few vectors (tails included), with NaN, infinity and
// values above full scale among the data.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "Audio/Processes/CAnalysisKernels.h"

using qel::CAnalysisKernels;

namespace {

using Table = CAnalysisKernels::CTable;

std::vector<double> data(size_t n, unsigned seed, bool specials)
{
    std::mt19937 gen(seed);
    std::uniform_real_distribution<double> d(-1.6, 1.6);
    std::vector<double> v(n);
    for (double& x : v) x = d(gen);
    if (specials && n > 40) {
        v[7] = std::numeric_limits<double>::quiet_NaN();
        v[23] = -std::numeric_limits<double>::infinity();
        v[38] = std::numeric_limits<double>::quiet_NaN();
    }
    return v;
}

// Quiet from the 20th sample to the 40th: 1/20 of the level.
std::vector<double> stretches(std::vector<double> v)
{
    for (size_t i = 20; i < v.size() && i < 40; ++i) v[i] *= 0.05;
    return v;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// The pair scan's groups worked, largest and over count, from a running largest and count.
void truePeaks(const Table& t, const double* e, const double* o, int32_t n, const double* c, double gain,
               double peak, int32_t overs, std::vector<double>& out)
{
    out.push_back(t.truePeakPairs(e, o, n, c, gain, peak, overs));
    out.push_back(peak);
    out.push_back(overs);
}

// Every result of `t` for lengths 0..n, flattened, on data with or without NaN and infinity.
std::vector<double> results(const Table& t, bool specials)
{
    std::vector<double> out;
    // Loud and quiet stretches: bounded scans pass over some groups' midpoints.
    std::vector<double> a = data(80, 1, specials), b = data(80, 2, false);
    for (size_t i = 24; i < 48; ++i) a[i] *= 0.05, b[i] *= 0.05;
    const double c[4] = {0.610738300692657, -0.14463982571471834, 0.041136036923117736, -0.007474010585691193};
    for (int32_t n = 0; n <= 48; ++n) {
        double lanes[CAnalysisKernels::kProductLanes];
        out.push_back(t.productLanes(a.data(), b.data(), n, 0.75, lanes));
        out.insert(out.end(), lanes, lanes + CAnalysisKernels::kProductLanes);
        for (bool withCross : {false, true}) {
            double pairLanes[3 * CAnalysisKernels::kProductLanes] = {};
            out.push_back(t.pairProductLanes(a.data(), b.data(), n, 0.75, withCross, pairLanes));
            out.insert(out.end(), pairLanes, pairLanes + 3 * CAnalysisKernels::kProductLanes);
        }
        double largest = 0.25;
        int32_t count = 3;
        t.scanMagnitudes(a.data(), n, largest, count);
        out.push_back(largest);
        out.push_back(count);
        for (double gain : {0.0, 1.61}) truePeaks(t, a.data() + 2, b.data() + 2, n, c, gain, 0.25, 3, out);
        // Every averaging mode (5 stands for any other), curves with NaN and infinity among
        // them when the magnitudes have them, with and without the published copy.
        for (int32_t mode = 0; mode <= 5; ++mode)
            for (bool publish : {false, true}) {
                std::vector<double> curve(b.begin(), b.begin() + n), mean(a.begin() + 20, a.begin() + 20 + n);
                for (double& x : curve) x = std::fabs(x);
                if (specials && n > 9) curve[9] = std::numeric_limits<double>::quiet_NaN();
                std::vector<double> published(size_t(n) + 1, -7.0);
                t.foldSpectrum(mode, curve.data(), mean.data(), a.data(), n, 0.16, 0.3, 0.25,
                               publish ? published.data() : nullptr);
                out.insert(out.end(), curve.begin(), curve.end());
                out.insert(out.end(), mean.begin(), mean.end());
                out.insert(out.end(), published.begin(), published.end());
            }
        // A copy of every length, the tails included, leaving what follows alone.
        std::vector<double> copied(size_t(n) + 9, -7.0);
        t.copy(a.data() + 1, copied.data(), n);
        out.insert(out.end(), copied.begin(), copied.end());
        // Three chunks at most, a tail among them, against a loose and a tight limit.
        const std::vector<double> longer = data(160, 7, specials);
        for (const auto& [chunk, limit] : {std::pair(CAnalysisKernels::kCrestChunk, 1e6), std::pair(CAnalysisKernels::kCrestChunk, 40.0), std::pair(8, 40.0)}) {
            for (bool close : {false, true}) {
                std::vector<double> w = data(160, 6, false);
                for (double& v : w) v *= v;
                double windowSum = 30.0, total = 40.0, samples = 50.0;
                out.push_back(t.crestWindowChunks(longer.data(), w.data(), 3 * n, chunk, limit, windowSum, total, samples,
                                                  close));
                out.push_back(windowSum);
                out.push_back(total);
                out.push_back(samples);
                out.push_back(close);
                out.insert(out.end(), w.begin(), w.end());
            }
        }
    }
    // Window by window from nothing, every midpoint worked out: each window's largest and overs
    // are its own values', so a wrong value in any lane of any step shows in some window; and
    // windows that end a few pairs past a whole vector, whose last pairs are read with some
    // already scanned.
    const std::vector<double> e = data(400, 11, specials), o = data(400, 12, false);
    for (int32_t start = 2; start + 32 + 10 <= 400; ++start)
        for (int32_t n : {8, 16, 32, 9, 13, 15, 27}) {
            double peak = 0.0;
            int32_t overs = 0;
            t.truePeakPairs(e.data() + start, o.data() + start, n, c, 0.0, peak, overs);
            out.push_back(peak);
            out.push_back(overs);
        }
    // Runs of hundreds of pairs, loud stretches between quiet ones longer than the spell of
    // steps that count every over after one, so that it starts and ends many times in a run; in
    // the quiet stretches full scale itself (no over) beside the nearest values above it, and
    // lengths a few pairs past whole vectors.
    std::vector<double> le = data(1300, 13, specials), lo = data(1300, 14, false);
    for (size_t i = 0; i < le.size(); ++i)
        if (i / 150 % 2 == 1) le[i] *= 0.05, lo[i] *= 0.05;
    const double above = std::nextafter(1.0, 2.0);
    for (const auto& [at, v] : {std::pair(160, 1.0), std::pair(170, -1.0), std::pair(475, above), std::pair(760, -above)}) {
        le[size_t(at)] = v;
        lo[size_t(at + 13)] = -v;
    }
    for (int32_t n : {1000, 1187, 517, 301})
        for (double gain : {0.0, 1.61}) truePeaks(t, le.data() + 4, lo.data() + 4, n, c, gain, 0.0, 0, out);
    return out;
}

TEST(AnalysisKernels, BaselineDoesWhatItsDefinitionsSay)
{
    const Table& t = CAnalysisKernels::baseline();
    const std::vector<double> a = data(80, 3, false), b = data(80, 4, false);
    const double c[4] = {0.6, -0.14, 0.04, -0.007};
    for (int32_t n = 0; n <= 48; ++n) {
        double lanes[CAnalysisKernels::kProductLanes];
        const int32_t taken = t.productLanes(a.data(), b.data(), n, 0.75, lanes);
        ASSERT_EQ(taken, n / 16 * 16);
        for (int32_t j = 0; j < CAnalysisKernels::kProductLanes; ++j) {
            double expected = 0.0;
            for (int32_t i = j; i < taken; i += CAnalysisKernels::kProductLanes) expected = expected * 0.75 + a[size_t(i)] * b[size_t(i)];
            ASSERT_NEAR(lanes[j], expected, 1e-15) << n << " lane " << j;
        }
        // The three sums of one pass each with productLanes' bits; the third left alone unasked.
        for (bool withCross : {false, true}) {
            double pairLanes[3 * CAnalysisKernels::kProductLanes];
            std::fill(std::begin(pairLanes), std::end(pairLanes), -7.0);
            ASSERT_EQ(t.pairProductLanes(a.data(), b.data(), n, 0.75, withCross, pairLanes), taken);
            const std::pair<const double*, const double*> operands[3] = {{a.data(), a.data()}, {b.data(), b.data()}, {a.data(), b.data()}};
            for (int32_t s = 0; s < 3; ++s) {
                double single[CAnalysisKernels::kProductLanes];
                t.productLanes(operands[s].first, operands[s].second, n, 0.75, single);
                for (int32_t j = 0; j < CAnalysisKernels::kProductLanes; ++j) {
                    const double got = pairLanes[s * CAnalysisKernels::kProductLanes + j];
                    ASSERT_TRUE(s < 2 || withCross ? sameBits(got, single[j]) : got == -7.0) << n << " sum " << s << " lane " << j;
                }
            }
        }
        double largest = 0.25, expectedLargest = 0.25;
        int32_t count = 3, expectedCount = 3;
        t.scanMagnitudes(a.data(), n, largest, count);
        for (int32_t i = 0; i < n; ++i) {
            expectedLargest = std::fmax(expectedLargest, std::fabs(a[size_t(i)]));
            expectedCount += std::fabs(a[size_t(i)]) > 1.0;
        }
        ASSERT_EQ(largest, expectedLargest) << n;
        ASSERT_EQ(count, expectedCount) << n;
        // The 2x stream even[0], odd[0], even[1], ... and a midpoint after each sample, as
        // one scan; in quiet and loud stretches, with NaN and infinity among the samples; and
        // quieter, with crests between samples (1.39 times them) after even or odd samples that
        // set the peak below full scale (0.6) or are the only overs (0.9).
        for (int32_t variant = 0; variant < 5; ++variant) {
            const bool loud = variant == 0;
            std::vector<double> e = stretches(data(n + 20, 5, loud)), o = stretches(data(n + 20, 6, false));
            if (!loud) {
                const double crest = variant <= 2 ? 0.6 : 0.9, afterOdd = variant % 2 ? -1.0 : 1.0;
                for (double& v : e) v *= 0.3;
                for (double& v : o) v *= 0.3;
                for (size_t j = 10; j < 18; ++j) {
                    e[j] = j % 2 ? -crest : crest;
                    o[j] = afterOdd * e[j];
                }
            }
            std::vector<double> stream;
            for (size_t j = 0; j < e.size(); ++j) stream.insert(stream.end(), {e[j], o[j]});
            std::vector<double> oversampled;
            for (int32_t j = 0; j < n; ++j) {
                for (size_t at = size_t(2 * j + 4); at < size_t(2 * j + 6); ++at) {
                    const double* x = stream.data() + at;
                    oversampled.push_back(*x);
                    oversampled.push_back(c[0] * (x[0] + x[1]) + c[1] * (x[-1] + x[2]) + c[2] * (x[-2] + x[3]) +
                                          c[3] * (x[-3] + x[4]));
                }
            }
            double expectedPeak = 0.25;
            int32_t expectedOvers = 3;
            t.scanMagnitudes(oversampled.data(), int32_t(oversampled.size()), expectedPeak, expectedOvers);
            const int32_t groups = (n + CAnalysisKernels::kPairGroup - 1) / CAnalysisKernels::kPairGroup;
            // Every midpoint, and only those that may matter (the bound's gain: twice the sum of
            // the coefficients' magnitudes and a little).
            for (double gain : {0.0, 1.61}) {
                double peak = 0.25;
                int32_t overs = 3;
                const int32_t worked = t.truePeakPairs(e.data() + 2, o.data() + 2, n, c, gain, peak, overs);
                ASSERT_EQ(peak, expectedPeak) << n << " " << gain << " variant " << variant;
                ASSERT_EQ(overs, expectedOvers) << n << " " << gain << " variant " << variant;
                if (gain == 0.0) {
                    ASSERT_EQ(worked, groups) << n;
                } else if (n > 24) {
                    ASSERT_LT(worked, groups) << n << " the quiet groups are passed over";
                }
            }
        }
    }
}

// The short window's chunks against its sample-by-sample definition: a chunk is taken only
// where no sample in it has |window sum| x count above the limit x total, with the sums and the
// window as a plain loop leaves them; nothing from the first chunk refused on. Whether the lanes
// are followed at once or only where the chunk's totals do not settle it changes nothing taken.
TEST(AnalysisKernels, CrestWindowChunksTakeNoChunkInWhichASampleCouldWin)
{
    const Table& t = CAnalysisKernels::baseline();
    constexpr int32_t kChunk = CAnalysisKernels::kCrestChunk;
    std::mt19937 gen(8);
    std::uniform_real_distribution<double> u(0.0, 0.3);
    const int32_t n = 5 * kChunk + 13;
    std::vector<double> x(static_cast<size_t>(n)), old(static_cast<size_t>(n));
    for (int32_t i = 0; i < n; ++i) {
        x[size_t(i)] = u(gen) - 0.15;
        old[size_t(i)] = u(gen) * u(gen);
    }
    // A rise that falls back within its chunk and its lane (a pulse in, loud squares leaving
    // the window after it), then a window falling below zero, the largest |sum| at its most
    // negative.
    x[size_t(kChunk + 20)] = 2.0;
    for (int32_t i = kChunk + 24; i < kChunk + 56; i += 4) old[size_t(i)] = 0.6;
    for (int32_t i = 3 * kChunk; i < 3 * kChunk + 40; ++i) old[size_t(i)] = 0.9;
    const double windowSum0 = 12.0, total0 = 50.0, count0 = 800.0;
    for (int32_t chunk : {kChunk, 8}) {
        SCOPED_TRACE(chunk);
        // Each chunk's largest |window sum| x count / total, sample by sample.
        std::vector<double> ratios;
        double w = windowSum0, total = total0, count = count0;
        for (int32_t start = 0; start < n; start += chunk) {
            double largest = 0.0;
            for (int32_t i = start; i < std::min(n, start + chunk); ++i) {
                const double p = x[size_t(i)] * x[size_t(i)];
                w += p - old[size_t(i)];
                total += p;
                count += 1.0;
                largest = std::max(largest, std::fabs(w) * count / total);
            }
            ratios.push_back(largest);
        }
        const double pulse = ratios[size_t((kChunk + 20) / chunk)], negative = ratios[size_t((3 * kChunk + 39) / chunk)];
        if (chunk == kChunk) {
            ASSERT_GT(pulse, 1.2 * std::max(ratios[0], ratios[2])) << "the pulse's chunk stands out";
            ASSERT_GT(negative, 1.2 * pulse) << "the negative window stands out";
        }
        double loosest = 0.0;
        for (double r : ratios) loosest = std::max(loosest, r);
        // No limit lets a chunk in whose samples reach it; a loose one lets every chunk in.
        for (const auto& [limit, startsClose] : {std::pair(2.0 * loosest, false), std::pair(2.0 * loosest, true),
                                                  std::pair(0.99 * pulse, false), std::pair(0.99 * pulse, true),
                                                  std::pair(0.99 * negative, false), std::pair(0.99 * negative, true),
                                                  std::pair(0.5 * ratios[0], false)}) {
            SCOPED_TRACE(testing::Message() << limit << (startsClose ? " close" : ""));
            std::vector<double> window = old;
            double windowSum = windowSum0, sum = total0, samples = count0;
            bool close = startsClose;
            const int32_t taken =
                t.crestWindowChunks(x.data(), window.data(), n, chunk, limit, windowSum, sum, samples, close);
            // A refused chunk came close; far below the limit no chunk does, and a close start stays.
            if (taken < n) {
                EXPECT_TRUE(close);
            }
            if (limit > 1.5 * loosest) {
                EXPECT_EQ(close, startsClose);
            }
            ASSERT_TRUE(taken == n || taken % chunk == 0) << taken;
            if (limit > loosest) {
                EXPECT_EQ(taken, n);
            }
            for (int32_t k = 0; k * chunk < taken; ++k) EXPECT_LE(ratios[size_t(k)], limit) << "chunk " << k;
            double expectedSum = windowSum0, expectedTotal = total0;
            for (int32_t i = 0; i < n; ++i) {
                const double p = x[size_t(i)] * x[size_t(i)];
                if (i < taken) {
                    expectedSum += p - old[size_t(i)];
                    expectedTotal += p;
                }
                ASSERT_EQ(window[size_t(i)], i < taken ? p : old[size_t(i)]) << i;
            }
            EXPECT_NEAR(windowSum, expectedSum, 1e-12);
            EXPECT_NEAR(sum, expectedTotal, 1e-12);
            EXPECT_EQ(samples, count0 + taken);
        }
        // A NaN or an infinity in a chunk refuses it.
        for (double special : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity()}) {
            std::vector<double> y = x, window = old;
            y[size_t(2 * kChunk + 5)] = special;
            double windowSum = windowSum0, sum = total0, samples = count0;
            bool close = false;
            EXPECT_EQ(t.crestWindowChunks(y.data(), window.data(), n, chunk, 1e30, windowSum, sum, samples, close),
                      (2 * kChunk + 5) / chunk * chunk);
        }
    }
}

void expectTheBaselinesBits(const Table& wide)
{
    for (bool specials : {false, true}) {
        const std::vector<double> expected = results(CAnalysisKernels::baseline(), specials);
        const std::vector<double> got = results(wide, specials);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(sameBits(got[i], expected[i])) << i << ": " << got[i] << " " << expected[i];
    }
}

TEST(AnalysisKernels, AvxBuildGivesTheBaselinesBits)
{
    const Table* avx = CAnalysisKernels::avx();
    if (!avx) GTEST_SKIP() << "this processor does not run AVX code";
    if (!CAnalysisKernels::avx512()) {
        EXPECT_EQ(&CAnalysisKernels::kernels(), avx) << "chosen at load";
    }
    expectTheBaselinesBits(*avx);
}

TEST(AnalysisKernels, Avx512BuildGivesTheBaselinesBits)
{
    const Table* avx512 = CAnalysisKernels::avx512();
    if (!avx512) GTEST_SKIP() << "this processor or system does not run AVX-512F code";
    EXPECT_EQ(&CAnalysisKernels::kernels(), avx512) << "chosen at load";
    expectTheBaselinesBits(*avx512);
}

}  // namespace
