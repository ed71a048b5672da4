#include "Audio/CDenormNoise.h"

#include <emmintrin.h>

#include <cmath>

#include "Core/CSpinLock.h"

namespace qel {

namespace {

CSpinLock s_counterLock;
uint64_t s_counter = 0;

// Four samples of one word added to in01 and in23, into out[0..4): each 16-bit field k goes
// into mantissa bits 16..31 below the exponent of 2^-21, which reads as 2^-21 + k 2^-57, and
// 2^-21 + 2^-42 taken off leaves k 2^-57 - 2^-42 exactly, the value sampleOf gives.
inline void addWord(uint64_t word, __m128d in01, __m128d in23, double* out)
{
    const __m128i shifted = _mm_unpacklo_epi16(_mm_setzero_si128(), _mm_cvtsi64_si128(int64_t(word)));
    const __m128i exponent = _mm_set1_epi32(0x3EA00000);
    const __m128d offset = _mm_set1_pd(0x1p-21 + CDenormNoise::kAmplitude);
    const __m128d low = _mm_sub_pd(_mm_castsi128_pd(_mm_unpacklo_epi32(shifted, exponent)), offset);
    const __m128d high = _mm_sub_pd(_mm_castsi128_pd(_mm_unpackhi_epi32(shifted, exponent)), offset);
    _mm_storeu_pd(out, _mm_add_pd(in01, low));
    _mm_storeu_pd(out + 2, _mm_add_pd(in23, high));
}

// The state in registers for a run of steps (the samples' stores may alias the state as the
// compiler sees it, which would send every step's state through memory), with a and b held as
// the sums the next step adds its product to: between one product and the next there are then
// only its rotation, one addition and one exclusive or. The sums wrap, so no bit changes.
struct CSteps {
    static constexpr uint64_t kA = 0x5555555555555555ull, kB = 0xAAAAAAAAAAAAAAAAull;
    uint64_t x, a, aNext, bNext;
    explicit CSteps(const CDenormNoise& n) : x(n.x), a(n.a), aNext(n.a + kA), bNext(n.b + kB) {}
    void store(CDenormNoise& n) const
    {
        n.x = x;
        n.a = a;
        n.b = bNext - kB;
    }
    uint64_t step()
    {
        x *= 2 * a + 1;
        const uint64_t r = (x << 32) | (x >> 32);
        const uint64_t b = bNext + r;
        a = aNext + x;
        x ^= b;
        aNext = a + kA;
        bNext = b + kB;
        return r ^ a;
    }
};

// `load(i, lo, hi)` gives samples i..i + 3 as two pairs, `at(i)` one of them.
template <class Load, class At>
void generate(CDenormNoise& n, double* out, int32_t count, Load load, At at)
{
    CSteps s(n);
    int32_t i = 0;
    for (; i + 4 <= count; i += 4) {
        __m128d lo, hi;
        load(i, lo, hi);
        addWord(s.step(), lo, hi, out + i);
    }
    if (i < count) {
        const uint64_t word = s.step();
        for (int32_t k = 0; i + k < count; ++k) out[i + k] = at(i + k) + CDenormNoise::sampleOf(word, k);
    }
    s.store(n);
}

// A host's input is often far from the nearest caches (written long before, or by another
// core), and the steps' chain leaves the loads time to wait on it: its lines are asked for this
// many bytes ahead, past the pages the processor's own prefetch does not cross.
constexpr int32_t kLoadLead = 1024;

inline void load4(const double* in, __m128d& lo, __m128d& hi)
{
    __builtin_prefetch(reinterpret_cast<const char*>(in) + kLoadLead);
    lo = _mm_loadu_pd(in);
    hi = _mm_loadu_pd(in + 2);
}

inline void load4(const float* in, __m128d& lo, __m128d& hi)
{
    __builtin_prefetch(reinterpret_cast<const char*>(in) + kLoadLead);
    const __m128 f = _mm_loadu_ps(in);
    lo = _mm_cvtps_pd(f);
    hi = _mm_cvtps_pd(_mm_movehl_ps(f, f));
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
    CSteps s(*this);
    const uint64_t word = s.step();
    s.store(*this);
    return word;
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
        *this, out, count, [in](int32_t i, __m128d& lo, __m128d& hi) { load4(in + i, lo, hi); },
        [in](int32_t i) { return in[i]; });
}

bool CDenormNoise::addToFloats(const float* in, double* out, int32_t count)
{
    // A float is an infinity or a NaN where its exponent bits are all set.
    const __m128i exponent = _mm_set1_epi32(0x7F800000);
    __m128i special = _mm_setzero_si128();
    generate(
        *this, out, count,
        [in, exponent, &special](int32_t i, __m128d& lo, __m128d& hi) {
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
            special = _mm_or_si128(special, _mm_cmpeq_epi32(_mm_and_si128(bits, exponent), exponent));
            load4(in + i, lo, hi);
        },
        [in](int32_t i) { return double(in[i]); });
    bool finite = _mm_movemask_epi8(special) == 0;
    for (int32_t i = count & ~3; i < count; ++i) finite = finite && std::isfinite(in[i]);
    return finite;
}

}  // namespace qel
