#include "Audio/Processes/CModMSCoder.h"

#include <immintrin.h>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessPort.h"
#include "Audio/CBlockBufferPool.h"
#include "Audio/Processes/CModBufferHandOver.h"
#include "Core/CError.h"
#include "FFT/AVX/FFTAVX.h"

namespace qel {

namespace {

// Asked once, before any audio thread runs: the question costs a processor identification.
const bool s_codesAvx = fftAVXAvailable();

// Four samples to an instruction, the same operations in the same order as the loops below;
// returns how many samples it did.
__attribute__((target("avx"))) int32_t msEncodeAvx(const double* a, const double* b, double* out1, double* out2,
                                                   int32_t n)
{
    const __m256d half = _mm256_set1_pd(-0.5);
    int32_t s = 0;
    for (; s + 4 <= n; s += 4) {
        const __m256d x = _mm256_loadu_pd(a + s), y = _mm256_loadu_pd(b + s);
        const __m256d d = _mm256_mul_pd(_mm256_sub_pd(y, x), half);
        _mm256_storeu_pd(out1 + s, _mm256_add_pd(y, d));
        _mm256_storeu_pd(out2 + s, d);
    }
    return s;
}

__attribute__((target("avx"))) int32_t msDecodeAvx(const double* a, const double* b, double* out1, double* out2,
                                                   int32_t n)
{
    int32_t s = 0;
    for (; s + 4 <= n; s += 4) {
        const __m256d x = _mm256_loadu_pd(a + s), y = _mm256_loadu_pd(b + s);
        _mm256_storeu_pd(out1 + s, _mm256_add_pd(y, x));
        _mm256_storeu_pd(out2 + s, _mm256_sub_pd(x, y));
    }
    return s;
}

}  // namespace

void CModMSCoder::msEncode(const double* a, const double* b, double* out1, double* out2, int32_t n)
{
    for (int32_t s = s_codesAvx ? msEncodeAvx(a, b, out1, out2, n) : 0; s < n; ++s) {
        const double d = (b[s] - a[s]) * -0.5;
        out1[s] = b[s] + d;
        out2[s] = d;
    }
}

void CModMSCoder::msDecode(const double* a, const double* b, double* out1, double* out2, int32_t n)
{
    for (int32_t s = s_codesAvx ? msDecodeAvx(a, b, out1, out2, n) : 0; s < n; ++s) {
        out1[s] = b[s] + a[s];
        out2[s] = a[s] - b[s];
    }
}

void CModMSCoder::bindParams()
{
    bindParam(0, &pairsParam, &pairsChanged);
    bindParam(1, &modeParam, &modeChanged);
    bindParam(2, &bypassParam, &bypassChanged);
}

void CModMSCoder::update()
{
    // The pairs name positions of the channel list, so a new layout rebuilds them too.
    const bool layout = isConfigChanged || pairsChanged || bypassChanged;
    if (layout) rebuildPairs();
    if (modeChanged) {
        double mode = 0.0;
        CAudioModule::readValue(modeParam, 0, 0, &mode);
        coder = CAudioParamData::roundIndex(mode) != 0 ? msDecode : msEncode;
    }
    if (layout || modeChanged) describeOutputs();
}

void CModMSCoder::describeOutputs()
{
    clearOutputChannels();
    const uint32_t making = coder == msDecode ? 0x4D5344u : 0x4D5345u;
    for (int32_t i = 0; i < mainPort->channelCount; ++i) {
        const CAudioChannel& s = mainPort->slots[i];
        uint32_t origin = s.origin;
        for (const CPair& p : pairs) {
            if (p.first != i && p.second != i) continue;
            // Both members and which of the two outputs this is.
            const CAudioChannel& a = mainPort->slots[p.first];
            const CAudioChannel& b = mainPort->slots[p.second];
            origin = CAudioChannelRecord::foldOrigin(making, p.second == i ? 1u : 0u);
            for (const CAudioChannel* m : {&a, &b}) origin = CAudioChannelRecord::foldSource(origin, m->index, m->origin);
        }
        CError::release(addOutputChannel(s.index, s.tag, s.latency, origin));
    }
    outputRate = rate;
    CError::release(pushOutputChannels());
}

void CModMSCoder::rebuildPairs()
{
    pairs.clear();
    passCount = 0;
    const int32_t n = mainPort->channelCount < kMaxChannels ? mainPort->channelCount : kMaxChannels;
    double bypass = 0.0;
    const bool bypassed = CAudioModule::readValue(bypassParam, groupIndex, elementIndex, &bypass) && bypass >= 0.5;
    bool used[kMaxChannels] = {};
    for (int32_t i = 0; i < n && !bypassed; ++i) {
        const int32_t c = mainPort->channelPointers[i]->index;
        double value = 0.0;
        if (!CAudioModule::readValue(pairsParam, groupIndex, c, &value)) continue;
        const int32_t k = CAudioParamData::roundIndex(value);
        if (k < 1) continue;
        CPair* pair = nullptr;
        for (CPair& p : pairs)
            if (p.number == k - 1) pair = &p;
        if (!pair) {
            pairs.append(CPair{k - 1, i, -1, {c, -1}});
        } else if (pair->second < 0) {
            pair->second = i;
            pair->channels[1] = c;
            used[i] = used[pair->first] = true;
        }
    }
    for (int32_t p = pairs.count() - 1; p >= 0; --p)
        if (pairs[p].second < 0) pairs.removeAt(p);
    for (int32_t i = 0; i < n; ++i)
        if (!used[i]) passList[passCount++] = i;
}

void CModMSCoder::process()
{
    processGraph();
    for (int32_t k = 0; k < passCount; ++k) {
        const CAudioChannel* channel = mainPort->channelPointers[passList[k]];
        CModBufferHandOver::share(this, channel->index, channel->buffer);
    }
    const int32_t bytes = blockLength * int32_t(sizeof(double));
    for (const CPair& p : pairs) {
        const double* a = mainPort->channelPointers[p.first]->buffer;
        const double* b = mainPort->channelPointers[p.second]->buffer;
        if (!a || !b) continue;
        double* out1 = CBlockBufferPool::acquire(pool, bytes);
        double* out2 = CBlockBufferPool::acquire(pool, bytes);
        if (out1 && out2) coder(a, b, out1, out2, blockLength);
        CModBufferHandOver::pass(this, p.channels[0], out1 && out2 ? out1 : nullptr);
        CModBufferHandOver::pass(this, p.channels[1], out1 && out2 ? out2 : nullptr);
        if (!(out1 && out2)) {
            CBlockBufferPool::release(out1);
            CBlockBufferPool::release(out2);
        }
    }
    releaseBlockBuffers();
}

}  // namespace qel
