// The image pipeline's costs: drawing a tile-sized layer in each format, opaque and
// translucent, and a panel texture of alpha-shaded pixels; encoding raw pixels into a
// run-length block; a scaled copy of a texture layer (cut, resampled, encoded); packing a
// font's glyphs into pages; loading a set in place.
//   taskset -c 3 bench_ImageBench --benchmark_repetitions=5
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReaderStatic.h"
#include "Other/CColor.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageLayer.h"
#include "Other/CImageTexture.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

namespace {

using namespace qel;

constexpr int kTileWidth = 240;
constexpr int kTileHeight = 144;

// Source pixels (blue, green, red, alpha) of a button-like picture: a rounded shape with an
// anti-aliased rim, a gradient face, transparent corners.
std::vector<uint8_t> picture(int w, int h)
{
    std::vector<uint8_t> px(size_t(w) * h * 4);
    const double r = h * 0.3;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double dx = std::max(0.0, std::max(r - x, x - (w - 1 - r))),
                         dy = std::max(0.0, std::max(r - y, y - (h - 1 - r)));
            const double d = std::sqrt(dx * dx + dy * dy) - r;
            const double a = std::clamp(0.5 - d, 0.0, 1.0);
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(60 + y * 150 / h);
            p[1] = uint8_t(90 + x * 100 / w);
            p[2] = 200;
            p[3] = uint8_t(a * 255 + 0.5);
        }
    return px;
}

// A tile-sized layer of `px` (blue, green, red, alpha) in `format`, tinted and drawn into a
// tile at `opacity` once an iteration.
void drawLayer(benchmark::State& state, const std::vector<uint8_t>& px, int format, double opacity)
{
    CImageLayer layer;
    CError::release(
        layer.setBitmap(0, px.data(), kTileWidth, kTileHeight, 32, 0, -1, 0, 0, 0, 0, 0, format, false, 0, -1));
    CColor tint;
    CColor::buildRamp(tint, 230, 180, 90);
    CPreparedImage record;
    CLinearBitmap::prepareImage(record, layer, tint, false, opacity, 1.0);
    CLinearBitmap bitmap;
    CError::release(bitmap.resize(kTileWidth, kTileHeight, true));
    for (auto _ : state) {
        bitmap.drawImage(record, 0, 0, bitmap.bounds());
        benchmark::DoNotOptimize(bitmap.pixels());
    }
    state.counters["Mpx/s"] = benchmark::Counter(double(kTileWidth) * kTileHeight * double(state.iterations()) / 1e6,
                                                 benchmark::Counter::kIsRate);
}

void DrawImage(benchmark::State& state)
{
    drawLayer(state, picture(kTileWidth, kTileHeight), int(state.range(0)), state.range(1) ? 0.7 : 1.0);
}
BENCHMARK(DrawImage)->ArgNames({"format", "translucent"})->ArgsProduct({{1, 2, 4}, {0, 1}});

// A panel texture as the editor tiles it over its panels: shade and alpha in every pixel (a
// grain of faint alphas), drawn opaque, so every run is an alpha-shaded one.
void DrawTexture(benchmark::State& state)
{
    std::vector<uint8_t> px(size_t(kTileWidth) * kTileHeight * 4);
    uint32_t seed = 12345;
    for (size_t i = 0; i < px.size(); i += 4) {
        seed = seed * 1664525u + 1013904223u;
        const uint8_t v = uint8_t(seed >> 24);
        px[i] = px[i + 1] = px[i + 2] = v;
        px[i + 3] = uint8_t(8 + (seed >> 16) % 40);
    }
    drawLayer(state, px, 2, 1.0);
}
BENCHMARK(DrawTexture);

void EncodeRunLength(benchmark::State& state)
{
    const std::vector<uint8_t> px = picture(512, 512);
    for (auto _ : state) {
        CImageLayer layer;
        CError::release(
            layer.setBitmap(0, px.data(), 512, 512, 32, 0, -2, 0, 0, 0, 0, 0, int32_t(state.range(0)), false, 0, -1));
        benchmark::DoNotOptimize(layer.runData());
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(512.0 * 512 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(EncodeRunLength)->ArgName("format")->Arg(2)->Arg(4);

// A 512 × 512 texture layer of scale 2 made into its copy for a window scale.
void ScaledCopy(benchmark::State& state)
{
    const double scale = double(state.range(0)) / 100;
    CImageSet set;
    const std::vector<uint8_t> px = picture(512, 512);
    CImageLayer* source = set.createImage(0)->addLayer();
    CError::release(source->setBitmap(0, px.data(), 512, 512, 32, 0, -2, 0, 0, 0, 0, 0, 2, true, 0, -1));
    CByteBuffer bytes;
    CError::release(set.saveToBuffer(bytes));  // packs the page
    for (auto _ : state) {
        CImageLayer layer(&set);
        static_cast<CImageLayerData&>(layer) = *source;
        benchmark::DoNotOptimize(layer.getScaled(scale));
    }
    state.counters["Mpx/s"] =
        benchmark::Counter(512.0 * 512 * double(state.iterations()) / 1e6, benchmark::Counter::kIsRate);
}
BENCHMARK(ScaledCopy)->ArgName("scale%")->Arg(200)->Arg(125)->Arg(100)->Arg(250)->Unit(benchmark::kMillisecond);

// 190 glyphs of 6 to 16 × 14 to 18 pixels, packed as the resource generator saves a font.
void PackFont(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        CFont font;
        for (int c = 32; c < 222; ++c) {
            const int w = 6 + c % 11, h = 14 + c % 5;
            const std::vector<uint8_t> px = picture(w, h);
            CError::release(font.createImage(c)->addLayer()->setBitmap(0, px.data(), w, h, 32, w, 2.0, 0, 0, 0, 0, 0, 1,
                                                                       true, 0, -1));
        }
        CByteBuffer bytes;
        state.ResumeTiming();
        CError::release(font.saveToBuffer(bytes));
        benchmark::DoNotOptimize(bytes.data());
    }
}
BENCHMARK(PackFont)->Unit(benchmark::kMillisecond);

// A set of about the largest shipped size, loaded from memory as embedded resources are.
void LoadSetInPlace(benchmark::State& state)
{
    CImageSet set;
    const std::vector<uint8_t> px = picture(300, 200);
    for (int n = 0; n < 24; ++n)
        CError::release(set.createImage(n)->addLayer()->setBitmap(0, px.data(), 300, 200, 32, 0, 2.0, 0, 0, 0, 0, 0, 4,
                                                                  true, 0, -1));
    CByteBuffer bytes;
    CError::release(set.saveToBuffer(bytes));
    for (auto _ : state) {
        CImageSet loaded;
        CMemoryReaderStatic in(bytes.data(), bytes.length());
        CError::release(loaded.load(in));
        benchmark::DoNotOptimize(loaded.imageCount());
    }
    state.counters["MB"] = double(bytes.length()) / 1e6;
}
BENCHMARK(LoadSetInPlace)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
