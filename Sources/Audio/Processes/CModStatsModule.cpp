#include "Audio/Processes/CModStatsModule.h"

#include <emmintrin.h>

#include <cmath>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessDefBase.h"
#include "Audio/CAudioVizData.h"
#include "Audio/Converters/CAudioParamConverter.h"

namespace qel {

int32_t CModStatsModule::periodFor(double rate, double recordsPerSecond)
{
    const double samples = rate / recordsPerSecond;
    int32_t p = samples < double(kMaxPeriod) ? CAudioParamConverter::roundToInt32(samples) : kMaxPeriod;
    if (p & 1) ++p;
    return p < kMinPeriod + 1 ? kMinPeriod : p;
}

double CModStatsModule::onePoleCoefficient(double seconds, double rate, double spread)
{
    const double c = std::cos(2.0 * M_PI / (spread * seconds * rate));
    return c - 1.0 + std::sqrt((2.0 - c) * (2.0 - c) - 1.0);
}

double CModStatsModule::onePoleOfProducts(double y, const double* a, const double* b, int32_t n, double c)
{
    // y a^n + c sum a^(n-1-i) a_i b_i with a = 1 - c: lane j holds the products of samples
    // 4k + j, so the sum is that of lane j times a^(3-j).
    const double d = 1.0 - c, d2 = d * d, d3 = d2 * d, d4 = d2 * d2;
    const __m128d decay = _mm_set1_pd(d4);
    __m128d lanes01 = _mm_setzero_pd(), lanes23 = _mm_setzero_pd();
    double fade = 1.0;
    int32_t i = 0;
    for (; i + 4 <= n; i += 4) {
        lanes01 = _mm_add_pd(_mm_mul_pd(lanes01, decay), _mm_mul_pd(_mm_loadu_pd(a + i), _mm_loadu_pd(b + i)));
        lanes23 = _mm_add_pd(_mm_mul_pd(lanes23, decay), _mm_mul_pd(_mm_loadu_pd(a + i + 2), _mm_loadu_pd(b + i + 2)));
        fade *= d4;
    }
    alignas(16) double l[4];
    _mm_store_pd(l, lanes01);
    _mm_store_pd(l + 2, lanes23);
    y = y * fade + c * (((l[0] * d3 + l[1] * d2) + l[2] * d) + l[3]);
    for (; i < n; ++i) y += (a[i] * b[i] - y) * c;
    return y;
}

bool CModStatsModule::restartDue(const CParamSlot* params, const CRestartParam* list, int32_t count,
                                 double* seen) const
{
    bool due = isConfigChanged;
    for (int32_t i = 0; i < count && !due; ++i) {
        const CRestartParam& p = list[i];
        due = params[p.index].changed && readParam(params[p.index].values, p.builtIn) != seen[p.index];
    }
    if (due)
        for (int32_t i = 0; i < count; ++i) seen[list[i].index] = readParam(params[list[i].index].values, list[i].builtIn);
    return due;
}

void CModStatsModule::init()
{
    const CString& text = hostProcess && hostProcess->def ? hostProcess->def->getAttrString("fps") : CString::empty();
    if (!text.isEmpty()) {
        bool ok = false;
        const double v = text.toDouble(&ok);
        // A rate of 0 or below would make the period endless.
        fps = ok && v > 0.0 && std::isfinite(v) ? v : kFallbackFps;
        fpsFixed = true;
    } else {
        fps = vizRate();
        fpsFixed = false;
    }
    vizEntry = context && context->vizCollector
                   ? context->vizCollector->getVizEntry(hostProcess->fullName(), CAudioProcessBuilder::isDeferred(context))
                   : nullptr;
    enabled = false;
}

void CModStatsModule::prepare()
{
    if (!enabled) return;
    period = periodFor(sampleRate, fps);
    countdown = period;
    time = streamTime();
    resetStats();
}

void CModStatsModule::process()
{
    runOffset = 0;
    int32_t n = blockLength;
    // Before the first full update there is no period to count down.
    if (n <= 0 || !enabled || period <= 0) return;
    CAudioVizCollector* collector = context ? context->vizCollector : nullptr;
    while (n > 0) {
        if (countdown > n) {
            runLength = n;
            countdown -= n;
            time += n / sampleRate;
            measure();
            return;
        }
        runLength = countdown;
        time += countdown / sampleRate;
        measure();
        if (CAudioVizData* record = makeVizData()) {
            record->channel = channel < 0 ? 0 : channel;
            record->group = group;
            record->position = position;
            record->time = time - 0.5 * period / sampleRate;
            if (collector)
                collector->postVizData(vizEntry, record);
            else
                delete record;
        }
        runOffset += runLength;
        n -= runLength;
        if (!fpsFixed) {
            fps = vizRate();
            period = periodFor(sampleRate, fps);
        }
        countdown = period;
    }
}

}  // namespace qel
