// Hands arbitrary stored spectra to a spectrum view's display curve, as a state, a preset or a
// spectrum file brings them: the stored spectrum is loaded (it must either refuse or give
// finite numbers), then built into a curve under the view settings the first bytes choose;
// in the raw mode the record's numbers (rate, block size, levels) are taken as they come, NaN
// and infinities included, as a record of the curve's own would hold them. A curve has finite
// points, one per pixel column at most, in column order.
// Input: a settings byte (bits 0-3 smoothing, bits 4-5 offset mode, bit 6 0 dB alignment,
// bit 7 raw record), a width byte, a range byte, a slope byte, then the stored spectrum's bytes
// (raw mode: the rate, the block size as a double, then the levels as doubles).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CString.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"

using namespace qel;

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "broken: %s\n", what);
    std::abort();
}

double doubleAt(const uint8_t* p)
{
    double v;
    std::memcpy(&v, p, 8);
    return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 4 || size > (1u << 20)) return 0;
    const uint8_t settings = data[0], width = data[1], range = data[2], slopeByte = data[3];
    const uint8_t* rest = data + 4;
    const size_t n = size - 4;

    static CSpectrumCurve* const curve = [] {
        auto* c = new CSpectrumCurve;
        c->setChannelRecordCount(1);
        c->channelFlags.resize(1);
        return c;
    }();
    CAudioVizDataSpectrum* record = curve->channelRecord(0);
    if (settings & 0x80) {
        if (n < 16) return 0;
        const int64_t bins = int64_t((n - 16) / 8);
        if (bins > CAudioVizDataSpectrum::kMaxBins || !record->setBinCount(int32_t(bins))) return 0;
        record->sampleRate = doubleAt(rest);
        const double block = doubleAt(rest + 8);
        record->blockSize = std::isfinite(block) && std::fabs(block) < 1e9 ? int32_t(block) : 0;
        for (int64_t i = 0; i < bins; ++i) {
            record->bins()[i] = doubleAt(rest + 16 + 8 * i);
        }
    } else {
        CByteBuffer block;
        block.assignBytes(rest, int32_t(n));
        CSpectrumData stored;
        if (CError* e = stored.loadFromBuffer(block)) {
            CError::release(e);
            return 0;
        }
        if (!(stored.sampleRate > 0.0) || !std::isfinite(stored.sampleRate) || !std::isfinite(stored.averagingTime))
            broken("a stored spectrum loaded with a rate or time that is no number");
        CString group, channels;
        if (!stored.toVizData(*record, group, channels)) return 0;
        for (int32_t i = 0; i < record->binCount(); ++i)
            if (!std::isfinite(record->bins()[i])) broken("a stored spectrum gave a level that is no number");
    }
    curve->channelFlags[0] = 1;

    // The view's settings within what its controls give: 20 Hz .. 24 kHz (or a narrower
    // window of it), up to 4096 columns, a slope of -6 .. +6 dB per octave.
    curve->smoothing = settings & 0x0F;
    curve->offsetMode = (settings >> 4) & 3;
    curve->align0dB = (settings & 0x40) != 0;
    curve->wantedPoints = 16 * int32_t(width) + 1;
    curve->leftFrequency = 20.0 * std::pow(2.0, (range & 0x0F) * 0.5);
    curve->rightFrequency = 24000.0 / std::pow(2.0, (range >> 4) * 0.5);
    curve->slope = (int32_t(slopeByte) - 128) / 21.0;
    curve->levelBottom = -120.0;
    curve->levelTop = 6.0;
    curve->top = 0.0;
    curve->bottom = 400.0;
    curve->firstX = 10.0;
    curve->buildCurve();

    const int32_t count = curve->pointCount();
    if (count > curve->wantedPoints) broken("more points than pixel columns");
    const CPolyPoint* p = curve->points();
    for (int32_t i = 0; i < count; ++i) {
        if (p[i].x != curve->firstX + i) broken("points out of column order");
        if (!std::isfinite(p[i].y)) broken("a curve point that is no number");
    }
    return 0;
}
