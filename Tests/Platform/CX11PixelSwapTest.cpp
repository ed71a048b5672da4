// The screen's pixel rows: every vector form the processor runs gives the one-pixel-a-step
// form's words for any length and alignment, and writes nothing past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../Support/VectorFormsTestSupport.h"
#include "Platform/CX11PixelSwap.h"

using qel::CX11PixelSwap;

TEST(CX11PixelSwap, PlainRowSwapsRedAndBlueAndTakesTheFill)
{
    const uint32_t src[2] = {0x11223344u, 0xA0B0C0D0u};
    uint32_t dst[2] = {};
    CX11PixelSwap::plainRow(dst, src, 2, 0xFF000000u);
    EXPECT_EQ(dst[0], 0xFF443322u);
    EXPECT_EQ(dst[1], 0xFFD0C0B0u);
    CX11PixelSwap::plainRow(dst, src, 2, 0);
    EXPECT_EQ(dst[0], 0x00443322u);
}

TEST(CX11PixelSwap, VectorFormsMatchThePlainRow)
{
    std::mt19937 rng(79);
    const std::vector<int32_t> lengths = qeltest::rowLengths(70, {127, 128, 129, 255, 1280, 1283});
    const int ran = qeltest::forEachVectorForm(CX11PixelSwap::forms(), &CX11PixelSwap::swapRedBlue,
                                               [&](const char* name, CX11PixelSwap::CRowProc row) {
        for (const int32_t n : lengths)
            for (const int32_t shift : {0, 1, 3})
                for (const uint32_t fill : {0u, 0xFF000000u}) {
                    std::vector<uint32_t> src(size_t(n + shift + qeltest::kRowGuard));
                    for (uint32_t& p : src) p = uint32_t(rng());
                    std::vector<uint32_t> want(size_t(n + 2 * qeltest::kRowGuard), qeltest::kUntouched), got = want;
                    // The rows start off the vectors' alignment on both sides, by different amounts.
                    CX11PixelSwap::plainRow(want.data() + qeltest::kRowGuard + shift / 2, src.data() + shift, n, fill);
                    row(got.data() + qeltest::kRowGuard + shift / 2, src.data() + shift, n, fill);
                    ASSERT_EQ(got, want) << name << ", " << n << " pixels, shifted " << shift << ", fill " << fill;
                }
    });
    EXPECT_GE(ran, 2);  // the SSE2 form and the chosen one run everywhere
}
