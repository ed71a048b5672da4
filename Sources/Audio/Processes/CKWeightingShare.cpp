#include "Audio/Processes/CKWeightingShare.h"

#include <xmmintrin.h>

#include <cstring>

#include "Audio/Processes/CAnalysisKernels.h"
#include "FFT/FFTIntrinsics.h"

namespace qel {

namespace {

constexpr int32_t kBlock = CKWeightingFilter::kBlock;
using CGroup = CKWeightingShare::CGroup;

bool sameBits(const double* a, const double* b, int32_t n)
{
    return std::memcmp(a, b, sizeof(double) * size_t(n)) == 0;
}

// The recorded groups from slot[0] on that hold for samples x and `state`, their weighted
// samples to y and the state after the last to `state`: how many. Copies and comparisons only,
// the same in every build.
int32_t takeBaseline(const CGroup* slot, int32_t count, const double* x, double* y, double* state, double rate,
                     int32_t lanes, uint32_t mode)
{
    int32_t k = 0;
    for (; k < count; ++k) {
        const CGroup& g = slot[k];
        if (!(g.rate == rate && g.lanes == lanes && g.mode == mode && sameBits(g.before, state, 4) &&
              sameBits(g.x, x + k * kBlock, kBlock)))
            break;
        std::memcpy(y + k * kBlock, g.y, sizeof(g.y));
        std::memcpy(state, g.after, sizeof(g.after));
    }
    return k;
}

__attribute__((target("avx512f"))) int32_t takeAvx512(const CGroup* slot, int32_t count, const double* x, double* y,
                                                      double* state, double rate, int32_t lanes, uint32_t mode)
{
    __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(state));
    int32_t k = 0;
    for (; k < count; ++k) {
        const CGroup& g = slot[k];
        if (!(g.rate == rate && g.lanes == lanes && g.mode == mode)) break;
        const __m512i u = _mm512_loadu_si512(x + k * kBlock);
        const __mmask8 sameX = _mm512_cmpeq_epi64_mask(u, _mm512_load_si512(g.x));
        const __m256i before = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.before));
        const int sameState = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_cmpeq_epi64(s, before)));
        if (sameX != 0xff || sameState != 0xf) break;
        _mm512_storeu_si512(y + k * kBlock, _mm512_load_si512(g.y));
        s = _mm256_load_si256(reinterpret_cast<const __m256i*>(g.after));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(state), s);
    return k;
}

// Records groups slot[0..count): their samples (`samples`), or else the rest from the weighted
// y, the states before each (`trace`) and the state after the last (`last`).
void recordBaseline(CGroup* slot, int32_t count, const double* x, bool samples, const double* y, const double* trace,
                    const double* last, double rate, int32_t lanes, uint32_t mode)
{
    for (int32_t j = 0; j < count; ++j) {
        CGroup& g = slot[j];
        if (samples) {
            std::memcpy(g.x, x + j * kBlock, sizeof(g.x));
            continue;
        }
        std::memcpy(g.y, y + j * kBlock, sizeof(g.y));
        std::memcpy(g.before, trace + 4 * j, sizeof(g.before));
        std::memcpy(g.after, j + 1 < count ? trace + 4 * (j + 1) : last, sizeof(g.after));
        g.rate = rate;
        g.lanes = lanes;
        g.mode = mode;
    }
}

__attribute__((target("avx512f"))) void recordAvx512(CGroup* slot, int32_t count, const double* x, bool samples,
                                                     const double* y, const double* trace, const double* last,
                                                     double rate, int32_t lanes, uint32_t mode)
{
    for (int32_t j = 0; j < count; ++j) {
        CGroup& g = slot[j];
        if (samples) {
            _mm512_store_si512(g.x, _mm512_loadu_si512(x + j * kBlock));
            continue;
        }
        _mm512_store_si512(g.y, _mm512_loadu_si512(y + j * kBlock));
        const double* after = j + 1 < count ? trace + 4 * (j + 1) : last;
        _mm256_store_pd(g.before, _mm256_loadu_pd(trace + 4 * j));
        _mm256_store_pd(g.after, _mm256_loadu_pd(after));
        g.rate = rate;
        g.lanes = lanes;
        g.mode = mode;
    }
}

}  // namespace

void CKWeightingShare::weight(CKWeightingShare* share, int32_t channel, int32_t position, CKWeightingFilter& f,
                              const double* x, double* y, int32_t n)
{
    weightBy(CAnalysisKernels::lanes(), share, channel, position, f, x, y, n);
}

void CKWeightingShare::weightBy(int32_t lanes, CKWeightingShare* share, int32_t channel, int32_t position,
                                CKWeightingFilter& f, const double* x, double* y, int32_t n)
{
    // Blocks of eight from the start of the run, as runBlock takes them: recorded only where they
    // fall on the sub-block's blocks of eight.
    const int32_t first = position / kBlock;
    int32_t covered = 0;
    if (share && position >= 0 && position % kBlock == 0 && first < kGroups)
        covered = n / kBlock < kGroups - first ? n / kBlock : kGroups - first;
    int32_t i = 0;
    if (covered > 0) {
        CGroup* slot = share->groups[channel & (kSlots - 1)] + first;
        // The rounding and denormal modes are part of what the arithmetic gives.
        const uint32_t mode = _mm_getcsr();
        double state[4];
        f.readState(state);
        const int32_t k = lanes == 8 ? takeAvx512(slot, covered, x, y, state, f.designedRate, lanes, mode)
                                     : takeBaseline(slot, covered, x, y, state, f.designedRate, lanes, mode);
        f.writeState(state);
        i = k * kBlock;
        if (k < covered) {
            // The rest weighted here and recorded; the samples first, since y may be x.
            double trace[4 * kGroups], last[4];
            const auto record = lanes == 8 ? recordAvx512 : recordBaseline;
            record(slot + k, covered - k, x + i, true, nullptr, nullptr, nullptr, 0.0, 0, 0);
            f.runBlockBy(lanes, x + i, y + i, (covered - k) * kBlock, trace);
            f.readState(last);
            record(slot + k, covered - k, nullptr, false, y + i, trace, last, f.designedRate, lanes, mode);
            i = covered * kBlock;
        }
    }
    if (i < n) f.runBlockBy(lanes, x + i, y + i, n - i);
}

}  // namespace qel
