// Helpers of the FFT tests: buffers at chosen alignments with guard bytes, long-double
// reference DFT bins, and a spec built the way the plug-in builds one. Test thread only.
#pragma once

#include "FFT/FFTDispatch.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace qel::ffttest {

// Bytes at a chosen offset from a 64-byte boundary, followed by guard bytes.
class GuardedBuffer {
public:
    static constexpr std::size_t guardBytes = 64;
    static constexpr uint8_t guardValue = 0xA5;

    GuardedBuffer(std::size_t bytes, std::size_t offset)
        : storage(new uint8_t[bytes + offset + guardBytes + 64]), size(bytes)
    {
        auto base = reinterpret_cast<uintptr_t>(storage.get());
        data = reinterpret_cast<uint8_t*>(((base + 63) & ~uintptr_t(63)) + offset);
        std::memset(data, 0x5A, bytes);
        std::memset(data + bytes, guardValue, guardBytes);
    }

    bool guardIntact() const
    {
        for (std::size_t i = 0; i < guardBytes; ++i)
            if (data[size + i] != guardValue) return false;
        return true;
    }

    uint8_t* bytes() const { return data; }
    double* doubles() const { return reinterpret_cast<double*>(data); }

private:
    std::unique_ptr<uint8_t[]> storage;
    uint8_t* data;
    std::size_t size;
};

// A spec of one order and flag, with its init buffer poisoned and dropped after fftInit.
struct BuiltSpec {
    int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    std::unique_ptr<GuardedBuffer> memory;
    FFTSpec* spec = nullptr;
    int32_t status = 0;
    bool guardsIntact = false;

    BuiltSpec(int32_t order, int32_t flag, std::size_t specOffset = 8)
    {
        status = fftGetSize(order, flag, 1, &specBytes, &initBytes, &workBytes);
        if (status != 0) return;
        memory = std::make_unique<GuardedBuffer>(std::size_t(specBytes), specOffset);
        GuardedBuffer init(std::size_t(initBytes), 1);
        status = fftInit(&spec, order, flag, 1, memory->bytes(), initBytes ? init.bytes() : nullptr);
        guardsIntact = memory->guardIntact() && init.guardIntact();
        if (initBytes) std::memset(init.bytes(), 0xFF, std::size_t(initBytes));
    }
};

inline std::vector<double> randomSignal(std::size_t n, uint64_t seed)
{
    std::mt19937_64 rng(seed);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    std::vector<double> x(n);
    for (double& v : x) v = dist(rng);
    return x;
}

using LComplex = std::complex<long double>;

// e^(-i 2 pi j / n) for j below n, in long double (a quarter wave, the rest by symmetry).
inline std::vector<LComplex> referenceTwiddles(std::size_t n)
{
    std::vector<LComplex> w(n);
    const long double pi = 3.141592653589793238462643383279502884L;
    const std::size_t quarter = n / 4;
    for (std::size_t j = 0; j <= quarter && j < n; ++j) {
        const long double a = 2 * pi * (long double)j / (long double)n;
        w[j] = LComplex(std::cos(a), -std::sin(a));
    }
    if (n < 4) {
        for (std::size_t j = quarter + 1; j < n; ++j) {
            const long double a = 2 * pi * (long double)j / (long double)n;
            w[j] = LComplex(std::cos(a), -std::sin(a));
        }
        return w;
    }
    for (std::size_t j = quarter + 1; j < n; ++j) w[j] = w[j - quarter] * LComplex(0, -1);
    return w;
}

// X[k] = sum x[n] e^(-i 2 pi k n / N) by direct summation.
inline LComplex referenceBin(const std::vector<double>& x, const std::vector<LComplex>& w,
                             std::size_t k)
{
    const std::size_t n = x.size();
    LComplex sum = 0;
    std::size_t j = 0;
    for (std::size_t i = 0; i < n; ++i) {
        sum += (long double)x[i] * w[j];
        j += k;
        if (j >= n) j -= n;
    }
    return sum;
}

// Bin k (0 .. N/2) of a packed spectrum.
inline std::complex<double> packedBin(const double* packed, std::size_t n, std::size_t k)
{
    if (k == 0) return packed[0];
    if (n == 1) return packed[0];
    if (k == n / 2) return packed[1];
    return {packed[2 * k], packed[2 * k + 1]};
}

}  // namespace qel::ffttest
