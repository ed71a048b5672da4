// The inverse of a spectrum times a kernel (fftInverseFromPackedProduct, the AVX variant's own
// and the packed inverse's route that the other variants take): for every order the
// analysers use, scaled or not, in place or apart, the same bits as the product followed by
// the packed inverse; the argument checks. The same of the forward transform, the product and
// the inverse in one call (fftForwardProductInverse), and of its two-term route
// (fftForwardFilterInverse) within rounding, where the chosen variant has it.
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
#include <vector>

namespace qel::ffttest {
namespace {

using InverseProductFn = int32_t (*)(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                     const FFTSpec* spec, uint8_t* work);
using ForwardProductInverseFn = InverseProductFn;

int32_t genericInverseProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                              const FFTSpec* spec, uint8_t* work)
{
    return fftInverseFromPackedProductVia(fftInverseFromPackedGeneric, src, kernelRe, kernelIm, dst, spec, work);
}

int32_t genericForwardProductInverse(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                     const FFTSpec* spec, uint8_t* work)
{
    return fftForwardProductInverseVia(fftForwardRealToPackedGeneric, fftInverseFromPackedGeneric, src, kernelRe, kernelIm,
                                       dst, spec, work);
}

bool productAvxRuns() { return fftAVXAvailable(); }
bool productAvx512Runs() { return fftAVX512Available(); }
bool productAlwaysRuns() { return true; }

struct ProductVariant {
    const char* name;
    FFTGetSizeFn getSize;
    FFTInitFn init;
    FFTTransformFn inverse;
    InverseProductFn inverseProduct;
    bool (*runs)();
    FFTTransformFn forward;
    ForwardProductInverseFn forwardProductInverse;
};
const ProductVariant productVariants[] = {
    {"generic", fftGetSizeGeneric, fftInitGeneric, fftInverseFromPackedGeneric, genericInverseProduct, productAlwaysRuns,
     fftForwardRealToPackedGeneric, genericForwardProductInverse},
    {"AVX", fftGetSizeAVX, fftInitAVX, fftInverseFromPackedAVX, fftInverseFromPackedProductAVX, productAvxRuns,
     fftForwardRealToPackedAVX, fftForwardProductInverseAVX},
    {"AVX-512F", fftGetSizeAVX512, fftInitAVX512, fftInverseFromPackedAVX512, fftInverseFromPackedProductAVX512,
     productAvx512Runs, fftForwardRealToPackedAVX512, fftForwardProductInverseAVX512},
    {"dispatch", fftGetSize, fftInit, fftInverseFromPacked, fftInverseFromPackedProduct, productAlwaysRuns,
     fftForwardRealToPacked, fftForwardProductInverse},
};

bool identical(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct Seeds {
    uint64_t signal, re, im;
};

// `call` of variant v, apart and in place, against `reference`(x, re, im, want, spec, work)'s
// bits, on a signal and a kernel whose DC and Nyquist imaginary parts are zero, as the layout
// has them.
template <class Reference>
void checkAgainst(const ProductVariant& v, InverseProductFn call, int32_t order, int32_t flag, Seeds seeds,
                  Reference reference)
{
    const std::size_t n = std::size_t(1) << order;
    const BuiltSpec built(order, flag, 8, v.getSize, v.init);
    ASSERT_EQ(built.status, fftStatusOk);
    std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
    const std::vector<double> x = randomSignal(n, seeds.signal + uint64_t(order)),
                              re = randomSignal(n, seeds.re + uint64_t(order));
    std::vector<double> im = randomSignal(n, seeds.im + uint64_t(order));
    im[0] = 0.0;
    if (n > 1) im[1] = 0.0;
    std::vector<double> want(n);
    reference(x, re, im, want, built.spec, work.data());
    for (const bool inPlace : {false, true}) {
        const std::string what = std::string(v.name) + " order " + std::to_string(order) + " flag " + std::to_string(flag) +
                                 (inPlace ? " in place" : "");
        std::vector<double> src(x), out(n + 1, -7.0);
        double* into = inPlace ? src.data() : out.data();
        ASSERT_EQ(call(src.data(), re.data(), im.data(), into, built.spec, work.data()), 0) << what;
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(identical(into[i], want[i])) << what << ": at " << i << " " << into[i] << " != " << want[i];
        if (!inPlace) {
            EXPECT_EQ(out[n], -7.0) << what << ": written past the end";
            EXPECT_EQ(src, x) << what << ": the source was modified";
        }
    }
}

// A null spec, source, kernel half or destination is refused and nothing is written.
void checkRefusals(const ProductVariant& v, InverseProductFn call)
{
    const BuiltSpec built(8, fftScaleNone, 8, v.getSize, v.init);
    ASSERT_EQ(built.status, fftStatusOk);
    std::vector<double> x(256, 1.0), kernel(256, 0.5), out(256, -7.0);
    const double* k = kernel.data();
    EXPECT_EQ(call(x.data(), k, k, out.data(), nullptr, nullptr), fftStatusNullPointer) << v.name;
    EXPECT_EQ(call(nullptr, k, k, out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
    EXPECT_EQ(call(x.data(), nullptr, k, out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
    EXPECT_EQ(call(x.data(), k, nullptr, out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
    EXPECT_EQ(call(x.data(), k, k, nullptr, built.spec, nullptr), fftStatusNullPointer) << v.name;
    for (double y : out) ASSERT_EQ(y, -7.0) << v.name << ": written despite a refusal";
}

using Signal = std::vector<double>;

TEST(FFTInverseFromPackedProduct, SameBitsAsTheProductThenTheInverse)
{
    for (const ProductVariant& v : productVariants) {
        if (!v.runs()) continue;
        const auto productThenInverse = [&v](const Signal& x, const Signal& re, const Signal& im, Signal& want,
                                             const FFTSpec* spec, uint8_t* work) {
            const std::size_t n = x.size();
            for (std::size_t i = 0; i < n; ++i) want[i] = x[i] * re[i] + (n > 1 ? x[i ^ 1] * im[i] : 0.0);
            if (n == 1) want[0] = x[0] * re[0];
            ASSERT_EQ(v.inverse(want.data(), want.data(), spec, work), 0);
        };
        // The codelets' orders, the middle ones and one merge from the two-level tables.
        for (const int32_t order : {0, 1, 4, 5, 7, 8, 9, 12, 17})
            for (const int32_t flag : {fftScaleNone, fftScaleInverseByN})
                if (flag == fftScaleNone || order <= 12)
                    checkAgainst(v, v.inverseProduct, order, flag, {300, 600, 700}, productThenInverse);
    }
}

TEST(FFTInverseFromPackedProduct, RefusesWhatTheTransformsRefuse)
{
    for (const ProductVariant& v : productVariants)
        if (v.runs()) checkRefusals(v, v.inverseProduct);
}

TEST(FFTForwardProductInverse, SameBitsAsTheForwardThenTheProductInverse)
{
    for (const ProductVariant& v : productVariants) {
        if (!v.runs()) continue;
        const auto forwardThenProductInverse = [&v](const Signal& x, const Signal& re, const Signal& im, Signal& want,
                                                    const FFTSpec* spec, uint8_t* work) {
            ASSERT_EQ(v.forward(x.data(), want.data(), spec, work), 0);
            ASSERT_EQ(v.inverseProduct(want.data(), re.data(), im.data(), want.data(), spec, work), 0);
        };
        // The codelets' orders, the middle ones (the true peak's upsampler is order 8), the last
        // before the two-level tables and one with them.
        for (const int32_t order : {0, 1, 4, 7, 8, 9, 12, 16, 17})
            for (const int32_t flag : {fftScaleNone, fftScaleInverseByN, fftScaleForwardByN, fftScaleBothBySqrtN})
                if (flag == fftScaleNone || order <= 12)
                    checkAgainst(v, v.forwardProductInverse, order, flag, {800, 900, 1100}, forwardThenProductInverse);
    }
}

TEST(FFTForwardProductInverse, RefusesWhatTheTransformsRefuse)
{
    for (const ProductVariant& v : productVariants)
        if (v.runs()) checkRefusals(v, v.forwardProductInverse);
}

// The two-term route against the product route of the chosen variant: the same convolution
// within rounding, for the orders it takes, scaled or not, apart and in place; elsewhere no
// table and a refusal.
void checkFilterRoute(bool avx)
{
    for (const int32_t order : {4, 7, 8, 9, 12, 16, 17}) {
        const int32_t size = fftFilterTableSize(order);
        EXPECT_EQ(size > 0, avx && order >= 8 && order <= 16) << order;
        const std::size_t n = std::size_t(1) << order;
        for (const int32_t flag : {fftScaleNone, fftScaleInverseByN}) {
            const std::string what = "order " + std::to_string(order) + " flag " + std::to_string(flag);
            const BuiltSpec built(order, flag);
            ASSERT_EQ(built.status, fftStatusOk) << what << (avx ? " AVX" : "");
            std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
            // A kernel as the layout holds one: (re, re) and (-im, im) per bin, DC and Nyquist real.
            const std::vector<double> x = randomSignal(n, 40 + uint64_t(order)), r = randomSignal(n, 50 + uint64_t(order));
            std::vector<double> re(n), im(n, 0.0);
            re[0] = r[0];
            re[1] = r[1];
            for (std::size_t j = 1; j < n / 2; ++j) {
                re[2 * j] = re[2 * j + 1] = r[2 * j];
                im[2 * j] = -r[2 * j + 1];
                im[2 * j + 1] = r[2 * j + 1];
            }
            std::vector<double> table(std::size_t(size) + 1, -7.0), out(n + 1, -7.0);
            if (size == 0) {
                EXPECT_EQ(fftForwardFilterInverse(x.data(), table.data(), out.data(), built.spec, work.data()), fftStatusBadOrder) << what << (avx ? " AVX" : "");
                for (double y : out) ASSERT_EQ(y, -7.0) << what << ": written despite a refusal";
                continue;
            }
            fftMakeFilterTable(re.data(), im.data(), order, table.data());
            EXPECT_EQ(table[std::size_t(size)], -7.0) << what << ": table written past its size";
            std::vector<double> want(n);
            ASSERT_EQ(fftForwardProductInverse(x.data(), re.data(), im.data(), want.data(), built.spec, work.data()), 0);
            double largest = 0.0;
            for (double w : want) largest = std::max(largest, std::fabs(w));
            for (const bool inPlace : {false, true}) {
                std::vector<double> src(x);
                double* into = inPlace ? src.data() : out.data();
                ASSERT_EQ(fftForwardFilterInverse(src.data(), table.data(), into, built.spec, work.data()), 0) << what << (avx ? " AVX" : "");
                for (std::size_t i = 0; i < n; ++i)
                    ASSERT_NEAR(into[i], want[i], 1e-14 * largest * order) << what << (inPlace ? " in place" : "") << ": at " << i;
                if (!inPlace) {
                    EXPECT_EQ(out[n], -7.0) << what << ": written past the end";
                    EXPECT_EQ(src, x) << what << ": the source was modified";
                }
            }
            EXPECT_EQ(fftForwardFilterInverse(x.data(), table.data(), out.data(), nullptr, nullptr), fftStatusNullPointer);
            EXPECT_EQ(fftForwardFilterInverse(nullptr, table.data(), out.data(), built.spec, work.data()), fftStatusNullPointer);
            EXPECT_EQ(fftForwardFilterInverse(x.data(), nullptr, out.data(), built.spec, work.data()), fftStatusNullPointer);
            EXPECT_EQ(fftForwardFilterInverse(x.data(), table.data(), nullptr, built.spec, work.data()), fftStatusNullPointer);
        }
    }
}

TEST(FFTForwardFilterInverse, TheProductRoutesConvolutionWithinRounding)
{
    // Generic, SSSE3, SSE4.1, AVX and AVX-512F, where the processor runs them.
    for (const int32_t code : {0, 33, 35, 70, fftProcessorCodeAVX512}) {
        if (code == fftProcessorCodeAVX512 && !fftAVX512Available()) continue;
        const VariantSelection selection(code);
        if (selection.status != fftStatusOk) continue;
        checkFilterRoute(fftVariantIndex() >= fftVariantTagAVX);
    }
}

}  // namespace
}  // namespace qel::ffttest
