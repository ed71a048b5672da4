// The magnitudes entry (fftForwardMagnitudes, the AVX variant's own and the packed transform's
// route that the other variants take): for every order, scaled or not, windowed or not, in
// place or apart, the same bits as the packed transform of the windowed frame followed by
// sqrt(re^2 + im^2) per bin; nothing written past bin N/2; the argument checks. The entry with a
// sink hands every bin on once, already written, and nothing when it refuses.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/AVX512/FFTAVX512.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace qel::ffttest {
namespace {

using MagnitudesFn = int32_t (*)(const double* src, const double* window, double* scratch, double* magnitudes,
                                 const FFTSpec* spec, uint8_t* work);

int32_t genericMagnitudes(const double* src, const double* window, double* scratch, double* magnitudes,
                          const FFTSpec* spec, uint8_t* work)
{
    return fftForwardMagnitudesVia(fftForwardRealToPackedGeneric, src, window, scratch, magnitudes, spec, work);
}

bool avxRuns() { return fftAVXAvailable(); }
bool avx512Runs() { return fftAVX512Available(); }
bool alwaysRuns() { return true; }

struct Variant {
    const char* name;
    FFTGetSizeFn getSize;
    FFTInitFn init;
    FFTTransformFn forward;
    MagnitudesFn magnitudes;
    bool (*runs)();
};
const Variant variants[] = {
    {"generic", fftGetSizeGeneric, fftInitGeneric, fftForwardRealToPackedGeneric, genericMagnitudes, alwaysRuns},
    {"AVX", fftGetSizeAVX, fftInitAVX, fftForwardRealToPackedAVX, fftForwardMagnitudesAVX, avxRuns},
    {"AVX-512F", fftGetSizeAVX512, fftInitAVX512, fftForwardRealToPackedAVX512, fftForwardMagnitudesAVX512, avx512Runs},
    {"dispatch", fftGetSize, fftInit, fftForwardRealToPacked, fftForwardMagnitudes, alwaysRuns},
};

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkOrder(const Variant& v, int32_t order, int32_t flag)
{
    const std::size_t n = std::size_t(1) << order, bins = n / 2 + 1;
    const BuiltSpec built(order, flag, 8, v.getSize, v.init);
    ASSERT_EQ(built.status, fftStatusOk);
    std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
    const std::vector<double> x = randomSignal(n, 500 + uint64_t(order)), window = randomSignal(n, 900 + uint64_t(order));
    for (const bool windowed : {false, true}) {
        std::vector<double> frame(x), packed(n), want(bins);
        if (windowed)
            for (std::size_t i = 0; i < n; ++i) frame[i] = window[i] * x[i];
        ASSERT_EQ(v.forward(frame.data(), packed.data(), built.spec, work.data()), 0);
        for (std::size_t k = 0; k < bins; ++k) {
            const std::complex<double> bin = packedBin(packed.data(), n, k);
            want[k] = k == 0 || k == n / 2 ? std::fabs(bin.real()) : std::sqrt(bin.real() * bin.real() + bin.imag() * bin.imag());
        }
        for (const bool inPlace : {false, true}) {
            for (const bool ownWork : {true, false}) {
                if (inPlace && !ownWork) continue;
                const std::string what = std::string(v.name) + " order " + std::to_string(order) + " flag " +
                                         std::to_string(flag) + (windowed ? " windowed" : "") + (inPlace ? " in place" : "") +
                                         (ownWork ? "" : " without work buffer");
                std::vector<double> src(x), scratch(n, -3.0), magnitudes(bins + 1, -7.0);
                double* into = inPlace ? src.data() : scratch.data();
                ASSERT_EQ(v.magnitudes(src.data(), windowed ? window.data() : nullptr, into, magnitudes.data(), built.spec,
                                       ownWork ? work.data() : nullptr),
                          0)
                    << what;
                for (std::size_t k = 0; k < bins; ++k)
                    ASSERT_TRUE(sameBits(magnitudes[k], want[k])) << what << ": bin " << k << " " << magnitudes[k] << " != " << want[k];
                EXPECT_EQ(magnitudes[bins], -7.0) << what << ": written past bin N/2";
                if (!inPlace) {
                    EXPECT_EQ(src, x) << what << ": the source was modified";
                }
            }
        }
    }
}

TEST(FFTForwardMagnitudes, SameBitsAsThePackedTransformsMagnitudes)
{
    for (const Variant& v : variants) {
        if (!v.runs()) continue;
        // Every order the spectrum takes, and one split from the two-level tables; the scaled
        // route on the smaller ones.
        for (const int32_t order : {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17})
            for (const int32_t flag : {fftScaleNone, fftScaleForwardByN})
                if (flag == fftScaleNone || order <= 12) checkOrder(v, order, flag);
    }
}

TEST(FFTForwardMagnitudes, RefusesWhatTheTransformsRefuse)
{
    for (const Variant& v : variants) {
        if (!v.runs()) continue;
        const BuiltSpec built(11, fftScaleNone, 8, v.getSize, v.init);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<double> x(2048, 1.0), scratch(2048), magnitudes(1025, -7.0);
        EXPECT_EQ(v.magnitudes(x.data(), nullptr, scratch.data(), magnitudes.data(), nullptr, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.magnitudes(nullptr, nullptr, scratch.data(), magnitudes.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.magnitudes(x.data(), nullptr, nullptr, magnitudes.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.magnitudes(x.data(), nullptr, scratch.data(), nullptr, built.spec, nullptr), fftStatusNullPointer) << v.name;
        for (double m : magnitudes) ASSERT_EQ(m, -7.0) << v.name << ": written despite a refusal";
    }
    if (!fftAVXAvailable()) return;
    // A spec runs only on the variant that built it.
    const BuiltSpec generic(11, fftScaleNone, 8, fftGetSizeGeneric, fftInitGeneric);
    std::vector<double> x(2048, 1.0), scratch(2048), magnitudes(1025, -7.0);
    EXPECT_EQ(fftForwardMagnitudesAVX(x.data(), nullptr, scratch.data(), magnitudes.data(), generic.spec, nullptr), fftStatusBadSpec);
    for (double m : magnitudes) ASSERT_EQ(m, -7.0) << "written despite a refusal";
}

using MagnitudesToFn = int32_t (*)(const double* src, const double* window, double* scratch, double* magnitudes,
                                   const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work);

// What a sink saw: each bin's value when it was handed on, and how often it was. It writes over
// each bin it takes, as a caller folding its curve into the magnitudes' own array does.
struct Seen {
    double* magnitudes;
    std::vector<double> values;
    std::vector<int> times;
    static constexpr double kTaken = -3.0;
    static void take(void* context, int32_t begin, int32_t end)
    {
        auto& s = *static_cast<Seen*>(context);
        ASSERT_LE(0, begin);
        ASSERT_LE(begin, end);
        ASSERT_LE(size_t(end), s.values.size());
        for (int32_t k = begin; k < end; ++k) {
            s.values[size_t(k)] = s.magnitudes[k];
            s.magnitudes[k] = kTaken;
            ++s.times[size_t(k)];
        }
    }
};

// Every order through one entry: each bin handed on once, with its final value, and left alone
// after that; nothing when the entry refuses a spec of another variant.
void checkSink(const char* name, FFTGetSizeFn getSize, FFTInitFn init, MagnitudesFn magnitudesFn, MagnitudesToFn to)
{
    // The packed route's orders, the split's one-level and two-level ones.
    for (const int32_t order : {0, 3, 7, 8, 9, 11, 14, 16, 17, 18}) {
        const std::size_t n = std::size_t(1) << order, bins = n / 2 + 1;
        const BuiltSpec built(order, fftScaleNone, 8, getSize, init);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
        const std::vector<double> x = randomSignal(n, 40 + uint64_t(order)), window = randomSignal(n, 60 + uint64_t(order));
        std::vector<double> scratch(n), want(bins + 1, -7.0), magnitudes(bins + 1, -7.0);
        ASSERT_EQ(magnitudesFn(x.data(), window.data(), scratch.data(), want.data(), built.spec, work.data()), 0);
        Seen seen{magnitudes.data(), std::vector<double>(bins, -5.0), std::vector<int>(bins, 0)};
        const FFTMagnitudeSink sink{&Seen::take, &seen};
        const std::string what = std::string(name) + " order " + std::to_string(order);
        ASSERT_EQ(to(x.data(), window.data(), scratch.data(), magnitudes.data(), sink, built.spec, work.data()), 0) << what;
        for (std::size_t k = 0; k < bins; ++k) {
            ASSERT_EQ(seen.times[k], 1) << what << ": bin " << k << " handed on " << seen.times[k] << " times";
            ASSERT_TRUE(sameBits(seen.values[k], want[k])) << what << ": bin " << k << " handed on before it was written";
            ASSERT_EQ(magnitudes[k], Seen::kTaken) << what << ": bin " << k << " written after it was handed on";
        }
        EXPECT_EQ(magnitudes[bins], -7.0) << what << ": written past bin N/2";
    }
    const bool generic = getSize == fftGetSizeGeneric || (getSize == fftGetSize && fftVariantIndex() <= 1);
    const BuiltSpec other(11, fftScaleNone, 8, generic ? fftGetSizeAVX : fftGetSizeGeneric, generic ? fftInitAVX : fftInitGeneric);
    if (other.status != fftStatusOk) return;
    std::vector<double> x(2048, 1.0), scratch(2048), magnitudes(1025, -7.0);
    Seen seen{magnitudes.data(), std::vector<double>(1025), std::vector<int>(1025, 0)};
    EXPECT_NE(to(x.data(), nullptr, scratch.data(), magnitudes.data(), {&Seen::take, &seen}, other.spec, nullptr), fftStatusOk)
        << name;
    EXPECT_EQ(std::count(seen.times.begin(), seen.times.end(), 0), 1025) << name << ": handed on despite a refusal";
}

TEST(FFTForwardMagnitudesTo, HandsEveryBinOnOnceAsWritten)
{
    if (fftAVXAvailable()) checkSink("AVX", fftGetSizeAVX, fftInitAVX, fftForwardMagnitudesAVX, fftForwardMagnitudesToAVX);
    if (fftAVX512Available())
        checkSink("AVX-512F", fftGetSizeAVX512, fftInitAVX512, fftForwardMagnitudesAVX512, fftForwardMagnitudesToAVX512);
    // The entry point with each variant chosen: the others make the frame in one piece.
    for (const int32_t code : {0, 33, 35, 70, fftProcessorCodeAVX512}) {
        if (code == fftProcessorCodeAVX512 && !fftAVX512Available()) continue;
        const VariantSelection scope(code);
        if (scope.status != 0) continue;
        checkSink(("dispatch, variant " + std::to_string(fftVariantIndex())).c_str(), fftGetSize, fftInit,
                  fftForwardMagnitudes, fftForwardMagnitudesTo);
    }
}

// A frame that a ring holds from any place on gives the bits of the same frame laid out in one
// piece, handed on in the same ranges, through every variant the processor runs (the eight- and
// four-lane first passes read across the ring's end, or from the quarters where it falls between
// them, the packed route lays it out); a place
// outside the ring is refused with nothing written or handed on.
TEST(FFTForwardMagnitudesToFromRing, GivesTheLaidOutFramesBits)
{
    struct Ranges {
        std::vector<std::pair<int32_t, int32_t>> seen;
        static void take(void* context, int32_t begin, int32_t end) { static_cast<Ranges*>(context)->seen.push_back({begin, end}); }
    };
    for (const int32_t code : {0, 33, 35, 70, fftProcessorCodeAVX512}) {
        if ((code == 70 && !fftAVXAvailable()) || (code == fftProcessorCodeAVX512 && !fftAVX512Available())) continue;
        const VariantSelection scope(code);
        if (scope.status != 0) continue;
        for (const int32_t order : {3, 7, 8, 11, 12, 14, 17}) {
            const int32_t n = int32_t(1) << order, bins = n / 2 + 1;
            const BuiltSpec built(order, fftScaleNone);
            ASSERT_EQ(built.status, fftStatusOk);
            std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
            const std::vector<double> ring = randomSignal(std::size_t(n), 30 + uint64_t(order)),
                                      window = randomSignal(std::size_t(n), 31 + uint64_t(order));
            for (const int32_t first : {0, 1, 4, 7, 8, n / 4, n / 2 + 3, n / 2, 3 * (n / 4), n - 3}) {
                if (first >= n) continue;
                for (const double* w : {static_cast<const double*>(nullptr), window.data()}) {
                    const std::string what = "variant " + std::to_string(fftVariantIndex()) + " order " + std::to_string(order) +
                                             " from " + std::to_string(first) + (w ? " windowed" : "");
                    std::vector<double> frame(static_cast<std::size_t>(n)), scratch(static_cast<std::size_t>(n)),
                        want(std::size_t(bins) + 1, -7.0), got(std::size_t(bins) + 1, -7.0);
                    for (int32_t i = 0; i < n; ++i) frame[std::size_t(i)] = ring[std::size_t((first + i) % n)];
                    Ranges wantRanges, gotRanges;
                    ASSERT_EQ(fftForwardMagnitudesTo(frame.data(), w, scratch.data(), want.data(), {&Ranges::take, &wantRanges},
                                                     built.spec, work.data()),
                              0)
                        << what;
                    ASSERT_EQ(fftForwardMagnitudesToFromRing(ring.data(), first, w, scratch.data(), got.data(),
                                                             {&Ranges::take, &gotRanges}, built.spec, work.data()),
                              0)
                        << what;
                    for (int32_t k = 0; k <= bins; ++k)
                        ASSERT_TRUE(sameBits(got[std::size_t(k)], want[std::size_t(k)])) << what << ": bin " << k;
                    EXPECT_EQ(gotRanges.seen, wantRanges.seen) << what;
                }
            }
            for (const int32_t outside : {-1, n}) {
                std::vector<double> scratch(static_cast<std::size_t>(n)), magnitudes(std::size_t(bins), -7.0);
                Ranges ranges;
                EXPECT_EQ(fftForwardMagnitudesToFromRing(ring.data(), outside, nullptr, scratch.data(), magnitudes.data(),
                                                         {&Ranges::take, &ranges}, built.spec, work.data()),
                          fftStatusBadSize)
                    << "order " << order << " from " << outside;
                for (double m : magnitudes) ASSERT_EQ(m, -7.0) << "written despite a refusal";
                EXPECT_TRUE(ranges.seen.empty());
            }
        }
    }
}

}  // namespace
}  // namespace qel::ffttest
