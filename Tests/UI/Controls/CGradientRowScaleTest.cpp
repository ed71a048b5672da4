// The gradient's row scale: every vector form the processor runs gives the byte-a-step form's
// pixels for factors on the lanes and off them, any length and alignment, and leaves the
// pixels past the row alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <vector>

#include "UI/Controls/CGradientRowScale.h"

using qel::CGradientRowScale;

TEST(CGradientRowScale, PlainRowScalesThreeBytesAndClamps)
{
    uint32_t p[2] = {0x80102040u, 0x11FF0000u};
    CGradientRowScale::plainRow(p, 98304, 2);  // × 1.5
    EXPECT_EQ(p[0], 0x80183060u);
    EXPECT_EQ(p[1], 0x11FF0000u) << "255 × 1.5 clamps to 255";
    CGradientRowScale::plainRow(p, -5, 1);
    EXPECT_EQ(p[0], 0x80000000u) << "a negative factor gives 0, the fourth byte stays";
}

TEST(CGradientRowScale, VectorFormsMatchThePlainRow)
{
    const struct {
        const char* name;
        CGradientRowScale::CRowProc row;
    } forms[] = {
        {"sse2", CGradientRowScale::sse2Row()},
        {"avx2", CGradientRowScale::avx2Row()},
        {"avx512bw", CGradientRowScale::avx512Row()},
        {"chosen", &CGradientRowScale::scaleRow},
    };
    std::mt19937 rng(74);
    constexpr int32_t kGuard = 20;
    constexpr uint32_t kUntouched = 0x5A5A5A5Au;
    std::vector<int32_t> lengths;
    for (int32_t n = 0; n <= 40; ++n) lengths.push_back(n);
    for (int32_t n : {63, 64, 65, 1280, 1283}) lengths.push_back(n);
    int32_t ran = 0;
    for (const auto& form : forms) {
        if (!form.row) {
            std::printf("[ SKIPPED  ] %s: the processor lacks it\n", form.name);
            continue;
        }
        ++ran;
        // Below and above 1 on the lanes, their ends, and factors the lanes leave to bytes.
        for (const int64_t f : {int64_t(0), int64_t(1), int64_t(40000), int64_t(65535), int64_t(65536), int64_t(70000),
                                int64_t(131071), int64_t(131072), int64_t(300000), int64_t(-1)})
            for (const int32_t n : lengths)
                for (const int32_t shift : {0, 1, 3}) {
                    // The row starts off the vectors' alignment by `shift` pixels.
                    std::vector<uint32_t> want(size_t(n + 2 * kGuard), kUntouched);
                    for (int32_t i = 0; i < n; ++i) want[size_t(kGuard + shift + i)] = uint32_t(rng());
                    std::vector<uint32_t> got = want;
                    CGradientRowScale::plainRow(want.data() + kGuard + shift, f, n);
                    form.row(got.data() + kGuard + shift, f, n);
                    ASSERT_EQ(got, want) << form.name << ", factor " << f << ", " << n << " pixels, shifted " << shift;
                }
    }
    EXPECT_GE(ran, 2);  // the plain SSE2 form and the chosen one run everywhere
}
