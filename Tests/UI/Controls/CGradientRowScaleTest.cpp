// The gradient's row scale: every vector form the processor runs gives the byte-a-step form's
// pixels for factors on the lanes and off them, any length and alignment, and leaves the
// pixels past the row alone.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "../../Support/VectorFormsTestSupport.h"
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
    std::mt19937 rng(74);
    const std::vector<int32_t> lengths = qeltest::rowLengths(40, {63, 64, 65, 1280, 1283});
    const int ran = qeltest::forEachVectorForm(CGradientRowScale::forms(), &CGradientRowScale::scaleRow,
                                               [&](const char* name, CGradientRowScale::CRowProc row) {
        // Below and above 1 on the lanes, their ends, and factors the lanes leave to bytes.
        for (const int64_t f : {int64_t(0), int64_t(1), int64_t(40000), int64_t(65535), int64_t(65536), int64_t(70000),
                                int64_t(131071), int64_t(131072), int64_t(300000), int64_t(-1)})
            for (const int32_t n : lengths)
                for (const int32_t shift : {0, 1, 3}) {
                    // The row starts off the vectors' alignment by `shift` pixels.
                    std::vector<uint32_t> want(size_t(n + 2 * qeltest::kRowGuard), qeltest::kUntouched);
                    for (int32_t i = 0; i < n; ++i) want[size_t(qeltest::kRowGuard + shift + i)] = uint32_t(rng());
                    std::vector<uint32_t> got = want;
                    CGradientRowScale::plainRow(want.data() + qeltest::kRowGuard + shift, f, n);
                    row(got.data() + qeltest::kRowGuard + shift, f, n);
                    ASSERT_EQ(got, want) << name << ", factor " << f << ", " << n << " pixels, shifted " << shift;
                }
    });
    EXPECT_GE(ran, 2);  // the SSE2 form and the chosen one run everywhere
}
