#include "Other/CCoverageBuffer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "Other/CBrush.h"

using namespace qel;

namespace {

// Stamps against the byte-by-byte maximum of the kernel's phase block at the stamp's clamped
// place: every column within a block of 16 (the stamps that stay in one block and the ones
// that spill into the next), every phase, brushes of every size with padded kernels and
// inline ones, runs that leave the buffer, and a second stroke over the first's leftovers.
TEST(CCoverageBufferTest, StampsAreTheKernelsMaximum)
{
    constexpr int kWidth = 75, kHeight = 41;
    std::mt19937 rng(5);
    struct Brush {
        int bits;
        double width;
    };
    std::vector<Brush> brushes;
    for (const double width : {0.3, 1.5, 2.4, 3.0, 4.0, 5.5, 9.0, 14.2, 20.0}) brushes.push_back({4, width});
    for (const double width : {1.5, 3.0}) brushes.push_back({0, width});  // inline kernels, not padded
    for (const Brush& spec : brushes) {
        CBrush brush;
        brush.build(spec.bits, spec.width);
        const int size = brush.size(), phases = 1 << brush.subpixelBits();
        ASSERT_GT(size, 0);
        const int shift = CCoverageBuffer::kFixedBits - brush.subpixelBits();
        const int columns = kWidth + 2 * CCoverageBuffer::kMargin, rows = kHeight + 2 * CCoverageBuffer::kMargin;
        CCoverageBuffer buffer;
        ASSERT_TRUE(buffer.resize(kWidth, kHeight));
        for (int stroke = 0; stroke < 2; ++stroke) {
            buffer.beginStroke(brush);
            std::vector<uint8_t> want(size_t(columns) * rows, 0);
            std::vector<int> first(size_t(rows), -1), end(size_t(rows), -1);
            std::vector<CCoverageBuffer::CStampRun> runs;
            for (int i = 0; i < 60; ++i) {
                // Starts a little outside the buffer too; steps of up to two pixels either way.
                const int64_t one = int64_t(1) << CCoverageBuffer::kFixedBits;
                const int64_t x = int64_t(rng() % uint32_t((columns + 8) * one)) - 4 * one;
                const int64_t y = int64_t(rng() % uint32_t((rows + 8) * one)) - 4 * one;
                const int64_t sx = int64_t(rng() % uint32_t(4 * one)) - 2 * one;
                const int64_t sy = int64_t(rng() % uint32_t(4 * one)) - 2 * one;
                runs.push_back({x, y, sx, sy, int32_t(1 + rng() % 4)});
            }
            // Every column within a block, in place and past the right edge.
            const int bits = CCoverageBuffer::kFixedBits;
            for (int c = 0; c < 16; ++c) runs.push_back({int64_t(16 + c) << bits, int64_t(5) << bits, 0, 0, 1});
            runs.push_back({int64_t(columns + 3) << bits, int64_t(9) << bits, 0, 0, 1});
            for (const CCoverageBuffer::CStampRun& run : runs) {
                int64_t x = run.x, y = run.y;
                for (int n = 0; n < run.n; ++n, x += run.stepX, y += run.stepY) {
                    const int64_t c = std::clamp<int64_t>(x >> CCoverageBuffer::kFixedBits, 0, columns - size);
                    const int64_t r = std::clamp<int64_t>(y >> CCoverageBuffer::kFixedBits, 0, rows - size);
                    const int px = int(x >> shift) & (phases - 1), py = int(y >> shift) & (phases - 1);
                    const uint8_t* k = brush.phaseBlock(px, py);
                    for (int i = 0; i < size; ++i) {
                        for (int j = 0; j < size; ++j) {
                            uint8_t& v = want[size_t((r + i) * columns + c + j)];
                            v = std::max(v, k[int64_t(i) * brush.kernelStride() + j]);
                        }
                        const int b0 = int(c) / 16 * 16, b1 = std::min(columns, (int(c) + size - 1) / 16 * 16 + 16);
                        int& f = first[size_t(r + i)];
                        int& e = end[size_t(r + i)];
                        f = f < 0 ? b0 : std::min(f, b0);
                        e = std::max(e, b1);
                    }
                }
            }
            // Half at once, the rest one run at a time.
            const int32_t half = int32_t(runs.size() / 2);
            buffer.stampRuns(runs.data(), half);
            for (size_t i = size_t(half); i < runs.size(); ++i)
                buffer.stampKernel(runs[i].x, runs[i].y, runs[i].stepX, runs[i].stepY, runs[i].n);
            const std::string what = "width " + std::to_string(spec.width) + " bits " + std::to_string(spec.bits) +
                                     " stroke " + std::to_string(stroke);
            for (int r = 0; r < rows; ++r) {
                ASSERT_EQ(buffer.rowFirst(r), first[size_t(r)]) << what << " row " << r;
                ASSERT_EQ(buffer.rowEnd(r), end[size_t(r)]) << what << " row " << r;
                for (int c = 0; c < columns; ++c)
                    ASSERT_EQ(buffer.rowData(r)[c], want[size_t(r * columns + c)]) << what << " at " << c << "," << r;
            }
        }
    }
}

}  // namespace
