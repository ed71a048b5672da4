#include "Other/CLanczosResampler.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "ImageTestSupport.h"
#include "Other/CImageLayer.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr double kPi = 3.14159265358979323846;

// Three-lobe Lanczos in double precision, straight from its definition: every destination
// pixel's source position, the window widened by the scale when shrinking, edge pixels
// repeated, weights normalised, no rounding until the end.
double lanczos(double t, double cutoff)
{
    const double x = kPi * cutoff * t;
    if (std::fabs(x) < 1e-12) return 1.0;
    if (std::fabs(t) >= 3.0 / cutoff) return 0.0;
    return std::sin(x) / x * std::sin(x / 3) / (x / 3);
}

std::vector<double> filterAxis(const std::vector<double>& in, int n, int stride, int count, int m, double first,
                               double step)
{
    // `in` holds `count` interleaved lines of n samples, `stride` apart along the axis.
    const double cutoff = step > 1 ? 1 / step : 1;
    const int half = int(std::ceil(3.0 / cutoff));
    std::vector<double> out(size_t(m) * count);
    for (int line = 0; line < count; ++line)
        for (int j = 0; j < m; ++j) {
            const double p = first + j * step;
            double sum = 0, norm = 0;
            for (int i = int(std::floor(p)) - half + 1; i <= int(std::floor(p)) + half; ++i) {
                const double w = lanczos(i - p, cutoff);
                const int s = std::clamp(i, 0, n - 1);
                sum += w * in[size_t(s) * stride + line];
                norm += w;
            }
            out[size_t(j) * count + line] = sum / norm;
        }
    return out;
}

// Unrounded reference of the whole resampling (centre-of-first-pixel convention).
std::vector<double> reference(const Bytes& src, int w, int h, int channels, int dw, int dh, double step, double cx,
                              double cy)
{
    std::vector<double> in(src.begin(), src.end());
    // Vertical: lines are (x, channel) pairs, samples one row apart.
    const std::vector<double> vertical = filterAxis(in, h, w * channels, w * channels, dh, cy, step);
    // Horizontal: per destination row, lines are channels, samples one pixel apart.
    std::vector<double> out(size_t(dw) * dh * channels);
    for (int y = 0; y < dh; ++y) {
        std::vector<double> row(vertical.begin() + y * w * channels, vertical.begin() + (y + 1) * w * channels);
        const std::vector<double> filtered = filterAxis(row, w, channels, channels, dw, cx, step);
        std::copy(filtered.begin(), filtered.end(), out.begin() + size_t(y) * dw * channels);
    }
    return out;
}

// The resampler against the reference, within one step of the last bit, at the scales the
// editor runs at; the kernels have the widths the scale demands.
TEST(CLanczosResamplerTest, MatchesTheDoublePrecisionReference)
{
    std::mt19937 random(3);
    struct Case {
        double windowScale;
        int taps;
    };
    const Case cases[] = {{1.0, 12}, {1.25, 10}, {1.5, 8}, {2.5, 6}};
    bool overshoots = false;
    for (int channels : {1, 2, 3, 4}) {
        const int w = 37, h = 23;
        Bytes src(size_t(w) * h * channels);
        for (auto& b : src) b = uint8_t(random());
        // A hard black and white edge, where the lobes ring beyond 0 and 255.
        for (int y = 0; y < h; ++y)
            for (int x = 10; x < 20; ++x)
                for (int c = 0; c < channels; ++c) src[(size_t(y) * w + x) * channels + c] = x < 15 ? 0 : 255;
        for (const Case& c : cases) {
            // A layer of scale 2 with a fractional placement at the window scale.
            CImageLayer layer;
            layer.scale = 2.0, layer.inverseScale = 0.5, layer.width = w, layer.height = h;
            layer.offsetX = 3, layer.offsetY = -5, layer.alignFlags = 2 | 4;
            const CScaledLayerGeometry g = layer.getScaledGeometry(c.windowScale);
            Bytes dst(size_t(g.width) * g.height * channels + 7, 0xCD);
            CLanczosResampler resampler;
            resampler.resample(src.data(), w, h, 0, dst.data(), -g.step, -g.step, g.shiftX, g.shiftY, g.width, g.height,
                               0, channels);
            EXPECT_EQ(resampler.verticalKernel().taps(), c.taps) << c.windowScale;
            const std::vector<double> want =
                reference(src, w, h, channels, g.width, g.height, g.step, g.shiftX, g.shiftY);
            int worst = 0;
            for (size_t i = 0; i < want.size(); ++i) {
                overshoots = overshoots || want[i] < -0.5 || want[i] > 255.5;
                const int expected = int(std::floor(std::clamp(want[i], 0.0, 255.0) + 0.5));
                worst = std::max(worst, std::abs(int(dst[i]) - expected));
            }
            EXPECT_LE(worst, 1) << channels << " channels at scale " << c.windowScale;
            for (size_t i = want.size(); i < dst.size(); ++i) ASSERT_EQ(dst[i], 0xCD) << "written past the destination";
        }
    }
    EXPECT_TRUE(overshoots) << "the edge must ring, or clamping is not tested";
}

TEST(CLanczosResamplerTest, UniformEmptyAndDegenerateInputs)
{
    CLanczosResampler resampler;
    // Weights sum to one and edges repeat: a uniform source stays uniform everywhere.
    for (double step : {2.0, 1.6, 4.0 / 3, 0.8, 0.37}) {
        const Bytes src(15 * 11 * 2, 77);
        Bytes dst(9 * 13 * 2, 0);
        resampler.resample(src.data(), 15, 11, 0, dst.data(), -step, -step, -1.3, 2.2, 9, 13, 0, 2);
        for (uint8_t b : dst) ASSERT_EQ(b, 77) << step;
    }
    // Different scales per axis, positive scales with edge offsets, and a fitted scale of 0.
    const Bytes src(20 * 10, 200);
    Bytes dst(5 * 40, 0);
    resampler.resample(src.data(), 20, 10, 0, dst.data(), 4.0, 0.25, 0.0, 0.0, 5, 40, 0, 1);
    for (uint8_t b : dst) ASSERT_EQ(b, 200);
    resampler.resample(src.data(), 20, 10, 0, dst.data(), 0, 0, 0.0, 0.0, 5, 40, 0, 1);
    for (uint8_t b : dst) ASSERT_EQ(b, 200);

    // An empty source gives zero bytes, only inside the destination rows.
    Bytes rows(3 * 8, 0xEE);
    resampler.resample(src.data(), 0, 10, 0, rows.data(), 1, 1, 0, 0, 3, 3, 8, 1);
    EXPECT_EQ(rows, cat({Bytes(3, 0), Bytes(5, 0xEE), Bytes(3, 0), Bytes(5, 0xEE), Bytes(3, 0), Bytes(5, 0xEE)}));
    // An empty destination writes nothing.
    Bytes untouched(16, 0xEE);
    resampler.resample(src.data(), 20, 10, 0, untouched.data(), 1, 1, 0, 0, 0, 4, 0, 1);
    resampler.resample(src.data(), 20, 10, 0, untouched.data(), 1, 1, 0, 0, 4, -1, 0, 1);
    EXPECT_EQ(untouched, Bytes(16, 0xEE));
    // Scales and offsets no image needs zero the destination instead of sizing huge tables.
    Bytes wild(16, 0xEE);
    resampler.resample(src.data(), 20, 10, 0, wild.data(), std::nan(""), 1, 0, 0, 4, 4, 0, 1);
    EXPECT_EQ(wild, Bytes(16, 0));
    wild.assign(16, 0xEE);
    resampler.resample(src.data(), 20, 10, 0, wild.data(), 1, 1, 1e30, 0, 4, 4, 0, 1);
    EXPECT_EQ(wild, Bytes(16, 0));
}

TEST(CLanczosResamplerTest, KernelRowsAtTheEdgesOfThePhase)
{
    CLanczosKernel kernel;
    EXPECT_TRUE(kernel.setup(2, 3.0, 1.0));
    EXPECT_FALSE(kernel.setup(2, 3.0, 1.0)) << "same parameters: nothing rebuilt";
    EXPECT_EQ(kernel.taps(), 6);
    EXPECT_EQ(kernel.rowStride(), 12);
    // Phase 0 and 1 put the whole weight on the tap at distance 0, without dividing by it.
    const float* zero = kernel.getRow(0.0);
    const float* one = kernel.getRow(1.0);
    for (int k = 0; k < 6; ++k) {
        EXPECT_NEAR(zero[2 * k], k == 2 ? 1.0 : 0.0, 1e-6) << k;
        EXPECT_NEAR(one[2 * k], k == 3 ? 1.0 : 0.0, 1e-6) << k;
        EXPECT_EQ(zero[2 * k], zero[2 * k + 1]) << "weights repeated per channel";
    }
    EXPECT_EQ(kernel.getRow(0.0004), zero) << "phases quantised to 1/1000";
    EXPECT_TRUE(kernel.setup(1, 3.0, 2.0));
    EXPECT_EQ(kernel.taps(), 12);
    EXPECT_DOUBLE_EQ(kernel.support(), 6.0);
    EXPECT_DOUBLE_EQ(kernel.cutoff(), 0.5);
    for (double phase : {0.0, 0.25, 0.5, 0.999, 1.0}) {
        const float* row = kernel.getRow(phase);
        double sum = 0;
        for (int k = 0; k < 12; ++k) sum += row[k];
        EXPECT_NEAR(sum, 1.0, 1e-6) << phase;
    }
}

TEST(CLanczosResamplerTest, ScaledGeometry)
{
    struct Case {
        const char* name;
        double layerScale, scale;
        int width, offsetX, offsetY, alignFlags;
        CScaledLayerGeometry expected;
    };
    const Case cases[] = {
        {"own scale", 2.0, 2.0, 8, 12, -3, 2, {8, 4, 12, -3, 0.0, 0.0, 1.0}},
        {"1.25 from 2", 2.0, 1.25, 8, 12, 0, 0, {6, 3, 7, 0, -0.5, 0.3, 1.6}},
        {"snapped to the right", 2.0, 1.25, 8, 12, 0, 2, {6, 3, 7, 0, 0.3, 0.3, 1.6}},
        {"centred", 2.0, 1.25, 8, 12, 0, 1, {6, 3, 7, 0, -0.1, 0.3, 1.6}},
        {"negative offset at half size", 2.0, 1.0, 8, -3, -3, 0, {5, 3, -2, -2, -0.5, -0.5, 2.0}},
        {"snapped to the bottom", 2.0, 1.0, 8, 0, 0, 8, {4, 2, 0, 0, 0.5, 0.5, 2.0}},
        {"enlarged", 1.0, 2.5, 4, 1, 1, 0, {11, 11, 2, 2, -0.5, -0.5, 0.4}},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        layer.scale = c.layerScale, layer.inverseScale = 1 / c.layerScale;
        layer.width = c.width, layer.height = 4, layer.offsetX = c.offsetX, layer.offsetY = c.offsetY;
        layer.alignFlags = c.alignFlags;
        const CScaledLayerGeometry g = layer.getScaledGeometry(c.scale);
        EXPECT_EQ(g.width, c.expected.width) << c.name;
        EXPECT_EQ(g.height, c.expected.height) << c.name;
        EXPECT_EQ(g.offsetX, c.expected.offsetX) << c.name;
        EXPECT_EQ(g.offsetY, c.expected.offsetY) << c.name;
        EXPECT_NEAR(g.shiftX, c.expected.shiftX, 1e-9) << c.name;
        EXPECT_NEAR(g.shiftY, c.expected.shiftY, 1e-9) << c.name;
        EXPECT_NEAR(g.step, c.expected.step, 1e-12) << c.name;
    }
}

}  // namespace
