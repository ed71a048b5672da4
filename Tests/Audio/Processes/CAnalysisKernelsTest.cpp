// The analysis modules' vector loops: the baseline build against plain loops of their
// definitions, and the AVX build (where the processor runs it) bit for bit against the
// baseline, for every length up to a few vectors (tails included), with NaN, infinity and
// values above full scale among the data.
#include <gtest/gtest.h>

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

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// Every result of `t` for lengths 0..n, flattened, on data with or without NaN and infinity.
std::vector<double> results(const Table& t, bool specials)
{
    std::vector<double> out;
    const std::vector<double> a = data(80, 1, specials), b = data(80, 2, false);
    const double c[4] = {0.610738300692657, -0.14463982571471834, 0.041136036923117736, -0.007474010585691193};
    for (int32_t n = 0; n <= 48; ++n) {
        double lanes[CAnalysisKernels::kProductLanes];
        out.push_back(t.productLanes(a.data(), b.data(), n, 0.75, lanes));
        out.insert(out.end(), lanes, lanes + CAnalysisKernels::kProductLanes);
        double largest = 0.25;
        int32_t count = 3;
        t.scanMagnitudes(a.data(), n, largest, count);
        out.push_back(largest);
        out.push_back(count);
        std::vector<double> mids(size_t(n) + 1, -7.0);
        t.halfBandMids(mids.data(), a.data() + 3, n, c);
        out.insert(out.end(), mids.begin(), mids.end());
        const int32_t groups = (80 - 16 - n) / 8 + 1;
        std::vector<double> bounds(size_t(groups) + 1, -7.0);
        double scanned = 0.25;
        int32_t counted = 3;
        t.largestOfGroups(a.data() + n, groups, bounds.data(), 8 * groups - n % 8, scanned, counted);
        out.insert(out.end(), bounds.begin(), bounds.end());
        out.push_back(scanned);
        out.push_back(counted);
        double peak = 0.25;
        int32_t overs = 3;
        t.halfBandPeaks(a.data() + 3, n, c, peak, overs);
        out.push_back(peak);
        out.push_back(overs);
        const int32_t even = n / 2 * 2;
        std::vector<double> product(a.begin(), a.begin() + even), stream(size_t(2 * n) + 1, -7.0);
        t.spectrumProduct(product.data(), b.data(), b.data() + 32, product.data(), even);
        t.interleavePhases(a.data(), b.data(), 0.75, stream.data(), n);
        out.insert(out.end(), product.begin(), product.end());
        out.insert(out.end(), stream.begin(), stream.end());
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
    }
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
        double largest = 0.25, expectedLargest = 0.25;
        int32_t count = 3, expectedCount = 3;
        t.scanMagnitudes(a.data(), n, largest, count);
        for (int32_t i = 0; i < n; ++i) {
            expectedLargest = std::fmax(expectedLargest, std::fabs(a[size_t(i)]));
            expectedCount += std::fabs(a[size_t(i)]) > 1.0;
        }
        ASSERT_EQ(largest, expectedLargest) << n;
        ASSERT_EQ(count, expectedCount) << n;
        std::vector<double> mids(static_cast<size_t>(n));
        t.halfBandMids(mids.data(), a.data() + 3, n, c);
        for (int32_t j = 0; j < n; ++j) {
            const double* x = a.data() + 3 + j;
            ASSERT_EQ(mids[size_t(j)], c[0] * (x[0] + x[1]) + c[1] * (x[-1] + x[2]) + c[2] * (x[-2] + x[3]) +
                                           c[3] * (x[-3] + x[4]))
                << n << " " << j;
        }
        // Every group of 8 whose 16 samples lie in the data, and nothing past the last; the
        // samples from the fourth on scanned as scanMagnitudes scans them, a part of the last
        // group's 8 included.
        const int32_t groups = (80 - 16 - n) / 8 + 1;
        std::vector<double> bounds(size_t(groups) + 1, -7.0);
        const int32_t scanLength = 8 * groups - n % 8;
        double scanned = 0.25, expectedScanned = 0.25;
        int32_t counted = 3, expectedCounted = 3;
        t.largestOfGroups(a.data() + n, groups, bounds.data(), scanLength, scanned, counted);
        t.scanMagnitudes(a.data() + n + 3, scanLength, expectedScanned, expectedCounted);
        ASSERT_EQ(scanned, expectedScanned) << n;
        ASSERT_EQ(counted, expectedCounted) << n;
        for (int32_t q = 0; q < groups; ++q) {
            double expected = 0.0;
            for (int32_t i = n + 8 * q; i < n + 8 * q + 16; ++i) expected = std::fmax(expected, std::fabs(a[size_t(i)]));
            ASSERT_EQ(bounds[size_t(q)], expected) << n << " group " << q;
        }
        ASSERT_EQ(bounds[size_t(groups)], -7.0) << n;
        // The samples and their midpoints as one scan, with NaN and infinity among them.
        const std::vector<double> s = data(80, 5, true);
        std::vector<double> both(s.begin() + 3, s.begin() + 3 + n);
        both.resize(size_t(2 * n));
        t.halfBandMids(both.data() + n, s.data() + 3, n, c);
        double peak = 0.25, expectedPeak = 0.25;
        int32_t overs = 3, expectedOvers = 3;
        t.scanMagnitudes(both.data(), 2 * n, expectedPeak, expectedOvers);
        t.halfBandPeaks(s.data() + 3, n, c, peak, overs);
        ASSERT_EQ(peak, expectedPeak) << n;
        ASSERT_EQ(overs, expectedOvers) << n;
        // In place, as the upsampler multiplies its spectrum.
        const int32_t even = n / 2 * 2;
        std::vector<double> product(a.begin(), a.begin() + even), stream(size_t(2 * n) + 1, -7.0);
        t.spectrumProduct(product.data(), b.data(), b.data() + 32, product.data(), even);
        t.interleavePhases(a.data(), b.data(), 0.75, stream.data(), n);
        for (int32_t i = 0; i < even; ++i)
            ASSERT_EQ(product[size_t(i)], a[size_t(i)] * b[size_t(i)] + a[size_t(i ^ 1)] * b[size_t(32 + i)]) << n << " " << i;
        for (int32_t k = 0; k < n; ++k) {
            ASSERT_EQ(stream[size_t(2 * k)], 0.75 * a[size_t(k)]) << n << " " << k;
            ASSERT_EQ(stream[size_t(2 * k + 1)], b[size_t(k)]) << n << " " << k;
        }
        ASSERT_EQ(stream[size_t(2 * n)], -7.0) << n;
    }
}

TEST(AnalysisKernels, AvxBuildGivesTheBaselinesBits)
{
    const Table* avx = CAnalysisKernels::avx();
    if (!avx) GTEST_SKIP() << "this processor does not run AVX code";
    EXPECT_EQ(&CAnalysisKernels::kernels(), avx) << "chosen at load";
    for (bool specials : {false, true}) {
        const std::vector<double> expected = results(CAnalysisKernels::baseline(), specials);
        const std::vector<double> got = results(*avx, specials);
        ASSERT_EQ(got.size(), expected.size());
        for (size_t i = 0; i < got.size(); ++i) ASSERT_TRUE(sameBits(got[i], expected[i])) << i << ": " << got[i] << " " << expected[i];
    }
}

}  // namespace
