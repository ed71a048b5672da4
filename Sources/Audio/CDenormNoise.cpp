#include "Audio/CDenormNoise.h"

#include "Core/CSpinLock.h"

namespace qel {

namespace {

CSpinLock s_counterLock;
uint64_t s_counter = 0;

template <class Source>
void generate(CDenormNoise& n, double* out, int32_t count, Source source)
{
    for (int32_t i = 0; i < count; i += 4) {
        const uint64_t word = n.step();
        const int32_t end = count - i < 4 ? count - i : 4;
        for (int32_t k = 0; k < end; ++k) out[i + k] = source(i + k) + CDenormNoise::sampleOf(word, k);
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
    generate(*this, out, count, [](int32_t) { return 0.0; });
}

void CDenormNoise::addToDoubles(const double* in, double* out, int32_t count)
{
    generate(*this, out, count, [in](int32_t i) { return in[i]; });
}

void CDenormNoise::addToFloats(const float* in, double* out, int32_t count)
{
    generate(*this, out, count, [in](int32_t i) { return double(in[i]); });
}

}  // namespace qel
