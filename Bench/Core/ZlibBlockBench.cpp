// Compressed data blocks (zlib level 5) on ~1 MB of image-like pixels: writing, reading,
// and the round trip, in MB/s of uncompressed data.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemoryReader.h"
#include "Core/CWriteSeqBuffer.h"

using namespace qel;

namespace {

// A 512 x 512 RGBA picture: gradients with a little noise, flat panels and a hard edge,
// as skin textures are.
CByteBuffer imageLike()
{
    const int w = 512, h = 512;
    CByteBuffer px;
    px.resize(w * h * 4);
    // The fixed seed makes every call return the same bytes, so the three benchmarks work on
    // identical input and runs can be compared.
    std::mt19937 rng(1);
    uint8_t* p = px.data();
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x, p += 4) {
            // Cells of 64 x 64 pixels form diagonal bands: cell (1, 2) sums to 3 and is flat, cell
            // (1, 1) sums to 2 and is not.
            const bool flat = (x / 64 + y / 64) % 3 == 0;
            const int noise = flat ? 0 : int(rng() % 5) - 2;
            // Noise runs from -2 to 2 and can leave the byte range, so the mask wraps it: x = 0
            // with noise -2 stores 254, which adds isolated jumps to the gradient.
            p[0] = uint8_t(flat ? 40 : (x / 2 + noise) & 0xFF);
            p[1] = uint8_t(flat ? 44 : (y / 2 + noise) & 0xFF);
            p[2] = uint8_t(flat ? 52 : ((x + y) / 4 + noise) & 0xFF);
            p[3] = uint8_t(x < w / 2 ? 255 : 128);
        }
    }
    return px;
}

const uint32_t kId = 0x74616461;  // "adat"

// Takes over the error and releases it; null means success. SkipWithError does not leave the
// caller, which carries on with its next statement.
void check(CError* e, benchmark::State& state)
{
    if (e) {
        CError::release(e);
        state.SkipWithError("compressed block failed");
    }
}

void BM_ZlibBlockWrite(benchmark::State& state)
{
    const CByteBuffer data = imageLike();
    int64_t packed = 0;
    for (auto _ : state) {
        CWriteSeqBuffer out;
        check(out.writeCompressedData(data, kId), state);
        packed = out.getSize();
        benchmark::DoNotOptimize(packed);
    }
    state.SetBytesProcessed(state.iterations() * data.length());
    // Packed size over raw size, so 0.25 means a quarter of the input. Every pass packs the same
    // data, so the last size stands for all.
    state.counters["ratio"] = double(packed) / data.length();
}

void BM_ZlibBlockRead(benchmark::State& state)
{
    const CByteBuffer data = imageLike();
    CWriteSeqBuffer out;
    // Packed once outside the loop, so that only reading is timed.
    check(out.writeCompressedData(data, kId), state);
    CByteBuffer block;
    check(out.moveTo(block), state);
    for (auto _ : state) {
        CMemoryReader in(block.data(), block.length());
        CByteBuffer back;
        check(in.readCompressedData(back, kId), state);
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(state.iterations() * data.length());
}

void BM_ZlibBlockRoundTrip(benchmark::State& state)
{
    const CByteBuffer data = imageLike();
    for (auto _ : state) {
        // The writer, block, reader and result are new in every pass, so their set-up counts here,
        // as does moveTo, which the other two benchmarks leave untimed.
        CWriteSeqBuffer out;
        check(out.writeCompressedData(data, kId), state);
        CByteBuffer block;
        check(out.moveTo(block), state);
        CMemoryReader in(block.data(), block.length());
        CByteBuffer back;
        check(in.readCompressedData(back, kId), state);
        benchmark::DoNotOptimize(back.data());
    }
    // The data passes through twice but is counted once.
    state.SetBytesProcessed(state.iterations() * data.length());
}

}  // namespace

BENCHMARK(BM_ZlibBlockWrite)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBlockRead)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ZlibBlockRoundTrip)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
