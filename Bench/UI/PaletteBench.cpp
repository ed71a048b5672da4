// The palette's start-up work for the shipped scheme: building every colour from its settings,
// which a start without a usable cache pays, against reading the shipped record cache.
#include <benchmark/benchmark.h>

#include <vector>

#include "Core/CByteBuffer.h"
#include "Core/CInputStream.h"
#include "Core/CResourceReader.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"

using namespace qel;

namespace {

// The table registration and the unpacking happen on the first call only; later calls return the
// same buffer. Both benchmarks make that call ahead of their timed loops, so neither time includes
// the unpacking.
const CByteBuffer& shippedCache()
{
    static const CByteBuffer bytes = [] {
        CResourceReader::registerTable(embeddedResourceTable);
        CByteBuffer out;
        CResourceReader reader;
        // An error from open skips the read. It is released here rather than reported, so a caller
        // learns of trouble only through what readCacheData makes of the buffer.
        CError* e = reader.open("AppDataLocal_ui-palette-cache");
        if (!e) e = reader.readCompressedData(out, qelFourCC("adat"));
        CError::release(e);
        return out;
    }();
    return bytes;
}

// A plain copy of the arguments for one colour, so that the timed loop walks a flat vector and not
// the palette's own records.
struct Settings {
    int32_t count;
    bool hoverable;
    int32_t tone, tone2, tone3;
    double brightness, contrast, opacity, hoverBrightness;
};

void BM_BuildEveryShippedColour(benchmark::State& state)
{
    CDynamicPalette palette;
    if (CError* e = palette.readCacheData(shippedCache())) {
        CError::release(e);
        state.SkipWithError("the shipped cache does not read");
        return;
    }
    std::vector<Settings> all;
    for (const auto& node : palette.colorData()) {
        const CDynamicColorData* d = node.value;
        all.push_back({d->count(), d->hoverColor() != nullptr, d->tone, d->tone2, d->tone3, d->brightness,
                       d->contrast, d->opacity, d->hoverBrightness});
    }
    for (auto _ : state) {
        for (const Settings& s : all) {
            // A new record for each colour keeps results of an earlier update out of the
            // measurement; its construction and destruction are part of the time.
            CDynamicColorData record(s.count, s.hoverable);
            benchmark::DoNotOptimize(
                record.update(s.tone, s.tone2, s.tone3, s.brightness, s.contrast, s.opacity, s.hoverBrightness));
        }
    }
    state.counters["colours"] = double(all.size());
}
BENCHMARK(BM_BuildEveryShippedColour)->Unit(benchmark::kMillisecond);

void BM_ReadShippedCache(benchmark::State& state)
{
    const CByteBuffer& bytes = shippedCache();
    for (auto _ : state) {
        // Built inside the loop so that each read starts from an empty palette; creating and
        // destroying the palette is timed too.
        CDynamicPalette palette;
        if (CError* e = palette.readCacheData(bytes)) {
            CError::release(e);
            state.SkipWithError("the shipped cache does not read");
            return;
        }
        benchmark::DoNotOptimize(palette.colorData().count());
    }
    // The rate counts unpacked bytes, since the buffer holds the data after decompression.
    state.SetBytesProcessed(int64_t(state.iterations()) * bytes.length());
}
BENCHMARK(BM_ReadShippedCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
