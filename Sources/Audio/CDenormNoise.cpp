#include "Audio/CDenormNoise.h"

#include <emmintrin.h>

#include "Core/CSpinLock.h"

namespace qel {

namespace {

CSpinLock s_counterLock;
uint64_t s_counter = 0;

// Four samples of one word added to in01 and in23, into out[0..4): the 16-bit fields widened
// to doubles two at a time, each the exact value sampleOf gives.
inline void addWord(uint64_t word, __m128d in01, __m128d in23, double* out)
{
    const __m128i fields = _mm_unpacklo_epi16(_mm_cvtsi64_si128(int64_t(word)), _mm_setzero_si128());
    const __m128d scale = _mm_set1_pd(0x1p-57), amplitude = _mm_set1_pd(CDenormNoise::kAmplitude);
    const __m128d low = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(fields), scale), amplitude);
    const __m128d high = _mm_sub_pd(_mm_mul_pd(_mm_cvtepi32_pd(_mm_srli_si128(fields, 8)), scale), amplitude);
    _mm_storeu_pd(out, _mm_add_pd(in01, low));
    _mm_storeu_pd(out + 2, _mm_add_pd(in23, high));
}

// `load(i, lo, hi)` gives samples i..i + 3 as two pairs, `at(i)` one of them.
template <class Load, class At>
void generate(CDenormNoise& n, double* out, int32_t count, Load load, At at)
{
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d lo, hi;
        load(i, lo, hi);
        addWord(n.step(), lo, hi, out + i);
    }
    if (i < count) {
        const uint64_t word = n.step();
        for (int32_t k = 0; i + k < count; ++k) out[i + k] = at(i + k) + CDenormNoise::sampleOf(word, k);
    }
}

}  // namespace

void CDenormNoise::seed()
{
    uint64_t value;
    {
        CSpinLock::CGuard guard(s_counterLock);
        value = ++s_counter;
    }
    seedFrom(value);
}

void CDenormNoise::seedFrom(uint64_t value)
{
    x = value;
    a = 0;
    b = 0;
    for (int i = 0; i < 5; ++i) step();
}

uint64_t CDenormNoise::step()
{
    x *= 2 * a + 1;
    const uint64_t r = (x << 32) | (x >> 32);
    b += r + 0xAAAAAAAAAAAAAAAAull;
    a += x + 0x5555555555555555ull;
    x ^= b;
    return r ^ a;
}

void CDenormNoise::fill(double* out, int32_t count)
{
    generate(
        *this, out, count, [](int32_t, __m128d& lo, __m128d& hi) { lo = hi = _mm_setzero_pd(); },
        [](int32_t) { return 0.0; });
}

void CDenormNoise::addToDoubles(const double* in, double* out, int32_t count)
{
    generate(
        *this, out, count,
        [in](int32_t i, __m128d& lo, __m128d& hi) {
            lo = _mm_loadu_pd(in + i);
            hi = _mm_loadu_pd(in + i + 2);
        },
        [in](int32_t i) { return in[i]; });
}

void CDenormNoise::addToFloats(const float* in, double* out, int32_t count)
{
    generate(
        *this, out, count,
        [in](int32_t i, __m128d& lo, __m128d& hi) {
            const __m128 f = _mm_loadu_ps(in + i);
            lo = _mm_cvtps_pd(f);
            hi = _mm_cvtps_pd(_mm_movehl_ps(f, f));
        },
        [in](int32_t i) { return double(in[i]); });
}

}  // namespace qel
