// Block codec throughput on a texture-like page: a 592 x 592 RGBA image (1.4 MB) with a
// noisy gradient, flat panels and stripes. Bytes processed count uncompressed bytes.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <vector>

#include "Core/CBlockCodec.h"

using namespace qel;

namespace {

constexpr int kSide = 592;

// The generator starts from the same seed on every call, so the encoder, decoder and copy runs all
// work on identical bytes: 592 * 592 * 4 = 1401856.
std::vector<uint8_t> texturePage()
{
    std::mt19937 rng(1234);
    std::vector<uint8_t> v(size_t(kSide) * kSide * 4);
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            uint8_t* px = &v[(size_t(y) * kSide + size_t(x)) * 4];
            // 592 / 148 = 4, so the page is a 4 x 4 grid of cells. Cells whose column and row add
            // up to 0, 3 or 6 are flat, which is 6 of the 16.
            if ((x / 148 + y / 148) % 3 == 0) {
                px[0] = 32, px[1] = 36, px[2] = 44, px[3] = 255;  // flat panel
            } else if (y % 37 < 3) {
                // Outside the flat cells, the first 3 of every 37 rows alternate between 25 and
                // 220 in runs of 6 pixels.
                px[0] = px[1] = px[2] = uint8_t((x / 6) % 2 ? 220 : 25), px[3] = 255;  // stripes
            } else {
                // Ranges from -3 to 3. The generator advances only for gradient pixels, so
                // changing the panel or stripe tests also changes the noise in the pixels after
                // them.
                const int noise = int(rng() % 7) - 3;
                // No wrap in this channel: the top left cell is flat, so x + y is at least 148
                // here, and the values run from 29 - 3 = 26 to 236 + 3 = 239.
                px[0] = uint8_t((x + y) / 5 + noise);
                px[1] = uint8_t(x / 3 + noise / 2);
                px[2] = uint8_t(255 - y / 3);
                // Gradient pixels in the first 20 columns or rows are transparent but keep their
                // colour bytes, so the codec still has to carry the noise there.
                px[3] = uint8_t(x < 20 || y < 20 ? 0 : 255);
            }
        }
    }
    return v;
}

std::vector<uint8_t> compressed(const std::vector<uint8_t>& page)
{
    // The buffer starts at the codec's bound for this input size, because the packed size is known
    // only after compressing, and is then cut to the count the call returns.
    std::vector<uint8_t> out(size_t(CBlockCodec::outputBound(int32_t(page.size()))));
    out.resize(size_t(CBlockCodec::compressORBX(page.data(), int32_t(page.size()), out.data())));
    return out;
}

void BM_OrbxDecode(benchmark::State& state)
{
    const std::vector<uint8_t> page = texturePage();
    const std::vector<uint8_t> packed = compressed(page);
    std::vector<uint8_t> out(page.size());
    for (auto _ : state) {
        const int32_t r = CBlockCodec::decompressORBX(packed.data(), out.data(), int32_t(packed.size()),
                                                      int32_t(out.size()));
        // The decoder's return value is compared with the full page size, so a run that stops
        // short is reported as an error and not as a high throughput.
        if (r != int32_t(out.size())) state.SkipWithError("decode failed");
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    // The full comparison runs once, after timing. Each iteration overwrites the same buffer, so
    // it checks what the last decode left there.
    if (out != page) state.SkipWithError("decoded data differ");
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
    // Packed size over page size, so smaller is better: 0.25 would mean a quarter of the original
    // bytes.
    state.counters["ratio"] = double(packed.size()) / double(page.size());
}
BENCHMARK(BM_OrbxDecode)->Unit(benchmark::kMicrosecond);

void BM_OrbxEncode(benchmark::State& state)
{
    const std::vector<uint8_t> page = texturePage();
    // Allocated once and reused, so the encoder's figure contains no allocation of the output
    // buffer.
    std::vector<uint8_t> out(size_t(CBlockCodec::outputBound(int32_t(page.size()))));
    for (auto _ : state) {
        benchmark::DoNotOptimize(CBlockCodec::compressORBX(page.data(), int32_t(page.size()), out.data()));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_OrbxEncode)->Unit(benchmark::kMicrosecond);

// The floor any decoder is measured against.
void BM_MemcpyPage(benchmark::State& state)
{
    const std::vector<uint8_t> page = texturePage();
    std::vector<uint8_t> out(page.size());
    for (auto _ : state) {
        std::copy(page.begin(), page.end(), out.begin());
        // Nothing reads the copy afterwards. Exposing the pointer and then clobbering memory makes
        // the compiler treat the written bytes as used, so the copy stays in the loop.
        benchmark::DoNotOptimize(out.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(page.size()));
}
BENCHMARK(BM_MemcpyPage)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
