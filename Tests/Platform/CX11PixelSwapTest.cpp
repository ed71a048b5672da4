// The screen's pixel rows: every vector form the processor runs gives the one-pixel-a-step
// form's words for any length and alignment, and writes nothing past the row.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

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
    const struct {
        const char* name;
        CX11PixelSwap::CRowProc row;
    } forms[] = {
        {"sse2", CX11PixelSwap::sse2Row()},
        {"ssse3", CX11PixelSwap::ssse3Row()},
        {"avx2", CX11PixelSwap::avx2Row()},
        {"avx512bw", CX11PixelSwap::avx512Row()},
        {"chosen", &CX11PixelSwap::swapRedBlue},
    };
    std::mt19937 rng(79);
    constexpr int32_t kGuard = 20;
    constexpr uint32_t kUntouched = 0x5A5A5A5Au;
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 70; ++n) lengths.push_back(n);
    for (int32_t n : {127, 128, 129, 255, 1280, 1283}) lengths.push_back(n);
    int32_t ran = 0;
    for (const auto& form : forms) {
        if (!form.row) {
            std::printf("[ SKIPPED  ] %s: the processor lacks it\n", form.name);
            continue;
        }
        ++ran;
        for (const int32_t n : lengths)
            for (const int32_t shift : {0, 1, 3})
                for (const uint32_t fill : {0u, 0xFF000000u}) {
                    std::vector<uint32_t> src(size_t(n + shift + kGuard));
                    for (uint32_t& p : src) p = uint32_t(rng());
                    std::vector<uint32_t> want(size_t(n + 2 * kGuard), kUntouched), got = want;
                    // The rows start off the vectors' alignment on both sides, by different amounts.
                    CX11PixelSwap::plainRow(want.data() + kGuard + shift / 2, src.data() + shift, n, fill);
                    form.row(got.data() + kGuard + shift / 2, src.data() + shift, n, fill);
                    ASSERT_EQ(got, want) << form.name << ", " << n << " pixels, shifted " << shift << ", fill " << fill;
                }
    }
    EXPECT_GE(ran, 2);  // the plain SSE2 form and the chosen one run everywhere
}
