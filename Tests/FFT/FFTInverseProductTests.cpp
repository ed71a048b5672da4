// The inverse of a spectrum times a kernel (fftInverseFromPackedProduct, the AVX variant's own
// and the packed inverse's route that the other variants take): for every order the
// analysers use, scaled or not, in place or apart, the same bits as the product followed by
// the packed inverse; the argument checks.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTDispatch.h"
#include "FFT/FFTGeneric.h"
#include "FFTTestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace qel::ffttest {
namespace {

using InverseProductFn = int32_t (*)(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                     const FFTSpec* spec, uint8_t* work);

int32_t genericInverseProduct(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                              const FFTSpec* spec, uint8_t* work)
{
    return fftInverseFromPackedProductVia(fftInverseFromPackedGeneric, src, kernelRe, kernelIm, dst, spec, work);
}

bool productAvxRuns() { return fftAVXAvailable(); }
bool productAlwaysRuns() { return true; }

struct ProductVariant {
    const char* name;
    FFTGetSizeFn getSize;
    FFTInitFn init;
    FFTTransformFn inverse;
    InverseProductFn inverseProduct;
    bool (*runs)();
};
const ProductVariant productVariants[] = {
    {"generic", fftGetSizeGeneric, fftInitGeneric, fftInverseFromPackedGeneric, genericInverseProduct, productAlwaysRuns},
    {"AVX", fftGetSizeAVX, fftInitAVX, fftInverseFromPackedAVX, fftInverseFromPackedProductAVX, productAvxRuns},
    {"dispatch", fftGetSize, fftInit, fftInverseFromPacked, fftInverseFromPackedProduct, productAlwaysRuns},
};

bool identical(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void checkProductOrder(const ProductVariant& v, int32_t order, int32_t flag)
{
    const std::size_t n = std::size_t(1) << order;
    const BuiltSpec built(order, flag, 8, v.getSize, v.init);
    ASSERT_EQ(built.status, fftStatusOk);
    std::vector<uint8_t> work(std::size_t(std::max(built.workBytes, 1)) + 64);
    const std::vector<double> x = randomSignal(n, 300 + uint64_t(order)), re = randomSignal(n, 600 + uint64_t(order));
    std::vector<double> im = randomSignal(n, 700 + uint64_t(order));
    im[0] = 0.0;
    if (n > 1) im[1] = 0.0;
    std::vector<double> want(n);
    for (std::size_t i = 0; i < n; ++i) want[i] = x[i] * re[i] + (n > 1 ? x[i ^ 1] * im[i] : 0.0);
    if (n == 1) want[0] = x[0] * re[0];
    ASSERT_EQ(v.inverse(want.data(), want.data(), built.spec, work.data()), 0);
    for (const bool inPlace : {false, true}) {
        const std::string what = std::string(v.name) + " order " + std::to_string(order) + " flag " + std::to_string(flag) +
                                 (inPlace ? " in place" : "");
        std::vector<double> src(x), out(n + 1, -7.0);
        double* into = inPlace ? src.data() : out.data();
        ASSERT_EQ(v.inverseProduct(src.data(), re.data(), im.data(), into, built.spec, work.data()), 0) << what;
        for (std::size_t i = 0; i < n; ++i) ASSERT_TRUE(identical(into[i], want[i])) << what << ": at " << i << " " << into[i] << " != " << want[i];
        if (!inPlace) {
            EXPECT_EQ(out[n], -7.0) << what << ": written past the end";
            EXPECT_EQ(src, x) << what << ": the source was modified";
        }
    }
}

TEST(FFTInverseFromPackedProduct, SameBitsAsTheProductThenTheInverse)
{
    for (const ProductVariant& v : productVariants) {
        if (!v.runs()) continue;
        // The codelets' orders, the middle ones and one merge from the two-level tables.
        for (const int32_t order : {0, 1, 4, 5, 7, 8, 9, 12, 17})
            for (const int32_t flag : {fftScaleNone, fftScaleInverseByN})
                if (flag == fftScaleNone || order <= 12) checkProductOrder(v, order, flag);
    }
}

TEST(FFTInverseFromPackedProduct, RefusesWhatTheTransformsRefuse)
{
    for (const ProductVariant& v : productVariants) {
        if (!v.runs()) continue;
        const BuiltSpec built(8, fftScaleNone, 8, v.getSize, v.init);
        ASSERT_EQ(built.status, fftStatusOk);
        std::vector<double> x(256, 1.0), kernel(256, 0.5), out(256, -7.0);
        EXPECT_EQ(v.inverseProduct(x.data(), kernel.data(), kernel.data(), out.data(), nullptr, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.inverseProduct(nullptr, kernel.data(), kernel.data(), out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.inverseProduct(x.data(), nullptr, kernel.data(), out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.inverseProduct(x.data(), kernel.data(), nullptr, out.data(), built.spec, nullptr), fftStatusNullPointer) << v.name;
        EXPECT_EQ(v.inverseProduct(x.data(), kernel.data(), kernel.data(), nullptr, built.spec, nullptr), fftStatusNullPointer) << v.name;
        for (double y : out) ASSERT_EQ(y, -7.0) << v.name << ": written despite a refusal";
    }
}

}  // namespace
}  // namespace qel::ffttest
