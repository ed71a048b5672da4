// Helpers of the FFT tests: buffers at chosen alignments with guard bytes, long-double
// reference DFT bins, and a spec built the way the plug-in builds one. Test thread only.
#pragma once

#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <gtest/gtest.h>
#include <map>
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

// Selects a variant for one test and puts the previous one back when the test ends: every
// other test goes through the dispatch with the variant the program started with (slots 0
// and 1 both hold the generic code, so 0 comes back as 1).
class VariantSelection {
public:
    explicit VariantSelection(int32_t code) : before(fftVariantIndex()) { status = selectFFTVariant(code); }
    ~VariantSelection()
    {
        selectFFTVariant(before == 5 ? fftProcessorCodeAVX512 : before == 4 ? 70 : before == 3 ? 35 : before == 2 ? 33 : 0);
    }
    VariantSelection(const VariantSelection&) = delete;
    VariantSelection& operator=(const VariantSelection&) = delete;

    int32_t status;

private:
    int32_t before;
};

// A spec of one order and flag, with its init buffer poisoned and dropped after fftInit.
struct BuiltSpec {
    int32_t specBytes = 0, initBytes = 0, workBytes = 0;
    std::unique_ptr<GuardedBuffer> memory;
    FFTSpec* spec = nullptr;
    int32_t status = 0;
    bool guardsIntact = false;

    // Through the dispatch unless a variant's own size query and init are given.
    BuiltSpec(int32_t order, int32_t flag, std::size_t specOffset = 8, FFTGetSizeFn getSize = fftGetSize,
              FFTInitFn init = fftInit, int32_t hint = 1)
    {
        status = getSize(order, flag, hint, &specBytes, &initBytes, &workBytes);
        if (status != 0) return;
        memory = std::make_unique<GuardedBuffer>(std::size_t(specBytes), specOffset);
        GuardedBuffer initBuffer(std::size_t(initBytes), 1);
        status = init(&spec, order, flag, hint, memory->bytes(), initBytes ? initBuffer.bytes() : nullptr);
        guardsIntact = memory->guardIntact() && initBuffer.guardIntact();
        if (initBytes) std::memset(initBuffer.bytes(), 0xFF, std::size_t(initBytes));
    }
};

// Every variant's init checks the record pointer, then the order, then the memory; a refused flag
// leaves the header cleared (identifier 0, order and hint stored) and hands out nothing; up to
// order 10 the built-in sine table serves, so no init buffer is needed (order 10 takes
// orderTenBytes of spec memory).
inline void expectInitCheckOrder(FFTInitFn init, std::size_t orderTenBytes = 17280)
{
    GuardedBuffer memory(4608, 0);
    FFTSpec* spec = nullptr;
    EXPECT_EQ(init(nullptr, 29, 3, 0, nullptr, nullptr), fftStatusNullPointer);
    EXPECT_EQ(init(&spec, 29, 3, 0, nullptr, nullptr), fftStatusBadOrder);
    EXPECT_EQ(init(&spec, -1, 8, 0, memory.bytes(), nullptr), fftStatusBadOrder);
    EXPECT_EQ(init(&spec, 5, 3, 0, nullptr, nullptr), fftStatusNullPointer);
    EXPECT_EQ(init(&spec, 8, 3, 5, memory.bytes(), nullptr), fftStatusBadFlag);
    EXPECT_EQ(spec, nullptr) << "a refused flag must not hand out the record";
    const auto* refused = reinterpret_cast<const FFTSpec*>(memory.bytes());
    EXPECT_EQ(refused->id, 0);
    EXPECT_EQ(refused->order, 8);
    EXPECT_EQ(refused->hint, 5);
    GuardedBuffer ten(orderTenBytes, 0);
    EXPECT_EQ(init(&spec, 10, 8, 0, ten.bytes(), nullptr), fftStatusOk);
    EXPECT_TRUE(ten.guardIntact());
}

// The init buffer of order 11 is missing: the call fails, the record pointer is not handed out,
// and the header (also one that was ready before) no longer claims to be ready, so the
// transforms (where they run) refuse it and write nothing.
inline void expectFailedInitNeverReady(FFTGetSizeFn getSize, FFTInitFn init, FFTTransformFn forward,
                                       FFTTransformFn inverse, bool transformsRun)
{
    const BuiltSpec ready(11, 8, 8, getSize, init);
    ASSERT_EQ(ready.status, fftStatusOk);
    ASSERT_EQ(ready.spec->id, fftSpecReadyId);
    FFTSpec* again = nullptr;
    EXPECT_EQ(init(&again, 11, 8, 0, ready.memory->bytes(), nullptr), fftStatusNullPointer);
    EXPECT_EQ(again, nullptr);
    EXPECT_NE(ready.spec->id, fftSpecReadyId) << "the header still claims to be ready";
    if (!transformsRun) return;
    std::vector<double> x(2048, 1.0), y(2048, 0.0);
    EXPECT_EQ(forward(x.data(), y.data(), ready.spec, nullptr), fftStatusBadSpec);
    EXPECT_EQ(inverse(x.data(), y.data(), ready.spec, nullptr), fftStatusBadSpec);
    for (double v : y) ASSERT_EQ(v, 0.0);
}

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

// The three sizes of every order, with every valid flag and a hint that changes nothing.
struct SizeRow {
    int32_t order, spec, init, work;
};

template <std::size_t Rows>
void expectSizes(FFTGetSizeFn getSize, const SizeRow (&table)[Rows])
{
    for (const SizeRow& row : table)
        for (int32_t flag : {1, 2, 4, 8}) {
            int32_t spec = -1, init = -1, work = -1;
            ASSERT_EQ(getSize(row.order, flag, 7, &spec, &init, &work), fftStatusOk);
            EXPECT_EQ(spec, row.spec) << "order " << row.order;
            EXPECT_EQ(init, row.init) << "order " << row.order;
            EXPECT_EQ(work, row.work) << "order " << row.order;
        }
}

// Every variant's size query: the order (0 .. 30) before the pointers, the pointers before
// the flag, the flag before the limit of 28; nothing written on failure.
inline void expectSizeQueryCheckOrder(FFTGetSizeFn getSize)
{
    struct Case {
        int32_t order, flag;
        bool nullResult;
        int32_t status;
    };
    const Case cases[] = {
        {31, 3, true, fftStatusBadOrder},  {-1, 8, true, fftStatusBadOrder},  {5, 8, true, fftStatusNullPointer},
        {5, 3, true, fftStatusNullPointer}, {29, 3, false, fftStatusBadFlag}, {30, 0, false, fftStatusBadFlag},
        {29, 8, false, fftStatusBadOrder}, {5, 16, false, fftStatusBadFlag},
    };
    for (const Case& c : cases) {
        int32_t spec = -7, init = -7, work = -7;
        EXPECT_EQ(getSize(c.order, c.flag, 0, c.nullResult ? nullptr : &spec, c.nullResult ? nullptr : &init, &work),
                  c.status)
            << c.order << "/" << c.flag;
        EXPECT_EQ(spec, -7);
        EXPECT_EQ(init, -7);
        EXPECT_EQ(work, -7);
    }
    int32_t a = 0;
    EXPECT_EQ(getSize(4, 8, 0, &a, &a, nullptr), fftStatusNullPointer);
    EXPECT_EQ(getSize(4, 8, 0, &a, nullptr, &a), fftStatusNullPointer);
}

// Random signal of one order with reference bins: every bin up to order 11, a sample of
// bins beyond (direct summation stays cheap).
struct Reference {
    std::vector<double> x;
    std::vector<std::size_t> bins;
    std::vector<LComplex> values;
    long double energy = 0;  // sum of x^2
};

inline const Reference& referenceFor(int32_t order)
{
    static std::map<int32_t, Reference> cache;
    auto it = cache.find(order);
    if (it != cache.end()) return it->second;
    Reference& ref = cache[order];
    const std::size_t n = std::size_t(1) << order;
    ref.x = randomSignal(n, 1000 + uint64_t(order));
    for (double v : ref.x) ref.energy += (long double)v * v;
    if (order <= 11) {
        for (std::size_t k = 0; k <= n / 2; ++k) ref.bins.push_back(k);
    } else {
        std::mt19937_64 rng(77 + uint64_t(order));
        ref.bins = {0, 1, 2, 3, n / 4, n / 2 - 1, n / 2};
        for (int i = 0; i < 24; ++i) ref.bins.push_back(std::size_t(rng() % (n / 2 + 1)));
    }
    const auto w = referenceTwiddles(n);
    for (std::size_t k : ref.bins) ref.values.push_back(referenceBin(ref.x, w, k));
    return ref;
}

// The rounding a transform of 2^order points may show against the long-double reference.
inline double orderTolerance(int32_t order) { return 4e-16 * (order + 2) * std::sqrt(std::ldexp(1.0, order)) * 4; }

// One variant's transforms of one order against the reference and the generic variant; one
// forward and one inverse from aligned, separate buffers set the expected bits, and in place,
// sources and destinations 8 or 16 bytes off, and no work buffer must reproduce them exactly.
inline void checkOrderInEveryPlacement(int32_t order, FFTGetSizeFn getSize, FFTInitFn init, FFTTransformFn forward,
                                       FFTTransformFn inverse)
{
    const std::size_t n = std::size_t(1) << order;
    const Reference& ref = referenceFor(order);
    const BuiltSpec variant(order, 8, 8, getSize, init);
    ASSERT_EQ(variant.status, fftStatusOk);
    ASSERT_TRUE(variant.guardsIntact);
    GuardedBuffer work(std::size_t(std::max(variant.workBytes, 1)), 24);

    GuardedBuffer src(n * sizeof(double), 0), dst(n * sizeof(double), 0);
    std::copy(ref.x.begin(), ref.x.end(), src.doubles());
    ASSERT_EQ(forward(src.doubles(), dst.doubles(), variant.spec, work.bytes()), 0);
    EXPECT_TRUE(std::equal(ref.x.begin(), ref.x.end(), src.doubles())) << "source was modified";
    const std::vector<double> spectrum(dst.doubles(), dst.doubles() + n);
    double worst = 0;
    for (std::size_t i = 0; i < ref.bins.size(); ++i) {
        const std::complex<double> want(double(ref.values[i].real()), double(ref.values[i].imag()));
        worst = std::max(worst, std::abs(packedBin(spectrum.data(), n, ref.bins[i]) - want));
    }
    EXPECT_LE(worst, orderTolerance(order)) << "forward bins differ from the reference";

    const BuiltSpec generic(order, 8, 8, fftGetSizeGeneric, fftInitGeneric);
    std::vector<double> genericSpectrum(n);
    ASSERT_EQ(fftForwardRealToPackedGeneric(ref.x.data(), genericSpectrum.data(), generic.spec, nullptr), 0);
    worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(genericSpectrum[i] - spectrum[i]));
    EXPECT_LE(worst, orderTolerance(order)) << "the variants disagree";

    GuardedBuffer back(n * sizeof(double), 0);
    ASSERT_EQ(inverse(spectrum.data(), back.doubles(), variant.spec, work.bytes()), 0);
    const std::vector<double> signal(back.doubles(), back.doubles() + n);
    worst = 0;
    for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(signal[i] - double(n) * ref.x[i]));
    EXPECT_LE(worst, orderTolerance(order) * double(n)) << "inverse of the forward result is not N x";

    struct Placement {
        const char* what;
        std::size_t srcOffset, dstOffset;
        bool inPlace, nullWork;
    };
    const Placement placements[] = {
        {"in place", 0, 0, true, false},         {"in place, 8 bytes off", 8, 0, true, false},
        {"source 8 bytes off", 8, 0, false, false}, {"destination 8 bytes off", 0, 8, false, false},
        {"destination 16 bytes off", 0, 16, false, false}, {"no work buffer", 0, 0, false, true},
    };
    for (const bool backwards : {false, true}) {
        const std::vector<double>& input = backwards ? spectrum : ref.x;
        const std::vector<double>& want = backwards ? signal : spectrum;
        const FFTTransformFn run = backwards ? inverse : forward;
        for (const Placement& p : placements) {
            GuardedBuffer from(n * sizeof(double), p.srcOffset), to(n * sizeof(double), p.dstOffset);
            std::copy(input.begin(), input.end(), from.doubles());
            double* out = p.inPlace ? from.doubles() : to.doubles();
            ASSERT_EQ(run(from.doubles(), out, variant.spec, p.nullWork ? nullptr : work.bytes()), 0);
            EXPECT_TRUE(std::equal(want.begin(), want.end(), out))
                << (backwards ? "inverse, " : "forward, ") << p.what << ": not the same bits";
            EXPECT_TRUE(from.guardIntact() && to.guardIntact()) << p.what;
        }
    }
    EXPECT_TRUE(work.guardIntact()) << "transform wrote past the queried work size";
}

// Flags 1, 2 and 4 scale the one direction or both; a forward then inverse returns the signal.
inline void checkScalingFlags(int32_t order, FFTGetSizeFn getSize, FFTInitFn init, FFTTransformFn forward,
                              FFTTransformFn inverse)
{
    const std::size_t n = std::size_t(1) << order;
    const std::vector<double> x = randomSignal(n, 1000 + uint64_t(order));
    const BuiltSpec plain(order, 8, 8, getSize, init);
    std::vector<double> unscaled(n);
    ASSERT_EQ(forward(x.data(), unscaled.data(), plain.spec, nullptr), 0);
    for (const int32_t flag : {1, 2, 4}) {
        const BuiltSpec built(order, flag, 8, getSize, init);
        ASSERT_EQ(built.status, fftStatusOk);
        const double fs = flag == 1 ? 1.0 / double(n) : flag == 4 ? 1.0 / std::sqrt(double(n)) : 1.0;
        std::vector<double> y(n);
        ASSERT_EQ(forward(x.data(), y.data(), built.spec, nullptr), 0);
        double worst = 0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - unscaled[i] * fs));
        EXPECT_LE(worst, orderTolerance(order) * fs) << "flag " << flag;
        ASSERT_EQ(inverse(y.data(), y.data(), built.spec, nullptr), 0);
        worst = 0;
        for (std::size_t i = 0; i < n; ++i) worst = std::max(worst, std::abs(y[i] - x[i]));
        EXPECT_LE(worst, orderTolerance(order)) << "flag " << flag << ": round trip";
    }
}

// Orders 21 and up need hundreds of MiB to GiBs: 21 and 22 always run, the rest only with
// QEL_FFT_BIG_ORDERS=1. The signal is an impulse plus tones, so every bin is known.
inline void checkBigOrder(int32_t order, FFTGetSizeFn getSize, FFTInitFn init, FFTTransformFn forward,
                          FFTTransformFn inverse)
{
    const char* gate = std::getenv("QEL_FFT_BIG_ORDERS");
    if (order > 22 && !(gate && std::string(gate) == "1"))
        GTEST_SKIP() << "order " << order << " runs only with QEL_FFT_BIG_ORDERS=1";

    const std::size_t n = std::size_t(1) << order;
    const std::size_t impulseAt = 12345;
    const double impulse = 0.75;
    struct Tone {
        std::size_t bin;
        double amplitude, phase;
    };
    const Tone tones[] = {{3, 0.5, 0.3}, {n / 4 + 17, 0.25, -1.1}, {n / 2 - 5, 0.125, 2.0}};
    std::vector<double> x(n);
    const double twoPi = 6.283185307179586476925286766559;
    for (std::size_t i = 0; i < n; ++i) {
        double v = 0;
        for (const Tone& t : tones) {
            const std::size_t phase = (t.bin * i) & (n - 1);  // exact angle index
            v += t.amplitude * std::cos(twoPi * double(phase) / double(n) + t.phase);
        }
        x[i] = v;
    }
    x[impulseAt] += impulse;

    const BuiltSpec built(order, 8, 8, getSize, init);
    ASSERT_EQ(built.status, fftStatusOk);
    ASSERT_TRUE(built.guardsIntact);
    std::vector<uint8_t> work(std::size_t(built.workBytes));
    std::vector<double> spectrum(n);
    ASSERT_EQ(forward(x.data(), spectrum.data(), built.spec, work.data()), 0);

    auto expected = [&](std::size_t k) {
        const long double a = -twoPi * (long double)((k * impulseAt) & (n - 1)) / (long double)n;
        std::complex<double> bin(double(impulse * std::cos(a)), double(impulse * std::sin(a)));
        for (const Tone& t : tones)
            if (k == t.bin) bin += std::polar(t.amplitude * double(n) / 2, t.phase);
        return bin;
    };
    std::vector<std::size_t> bins = {0, 1, 2, 3, n / 4 + 17, n / 2 - 5, n / 2};
    std::mt19937_64 rng{uint64_t(order)};
    for (int i = 0; i < 64; ++i) bins.push_back(std::size_t(rng() % (n / 2)));
    // Rounding grows with the largest values on the way, here the tone bins of size N/4.
    const double tolerance = 2e-16 * double(order) * (8 * std::sqrt(double(n)) + double(n));
    double worstBin = 0;
    std::size_t worstAt = 0;
    for (std::size_t k : bins) {
        const double error = std::abs(packedBin(spectrum.data(), n, k) - expected(k));
        if (error > worstBin) {
            worstBin = error;
            worstAt = k;
        }
    }
    EXPECT_LE(worstBin, tolerance) << "bin " << worstAt;

    // In place back to N x, through the library's own work buffer.
    ASSERT_EQ(inverse(spectrum.data(), spectrum.data(), built.spec, nullptr), 0);
    double worst = 0;
    for (std::size_t i = 0; i < n; ++i)
        worst = std::max(worst, std::abs(spectrum[i] - double(n) * x[i]));
    EXPECT_LE(worst, 1e-15 * double(order) * double(n));
}

}  // namespace qel::ffttest
