// The brush cache shared by render workers.
#include "Other/CBrush.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace qel;

namespace {

// Render workers ask for brushes at the same time: every thread gets the one brush of each
// width, complete.
TEST(CBrushStress, CacheServesEveryThreadOneCompleteBrush)
{
    // Widths no other test asks for, so that the threads race to build them.
    const double widths[] = {6.5, 7.0, 8.25, 9.5, 10.0, 11.75, 12.5, 14.0};
    std::vector<std::vector<uint8_t>> expected;
    for (double w : widths) {
        CBrush b;
        b.build(4, w);
        expected.emplace_back(b.kernel(), b.kernel() + b.kernelLength());
    }
    std::atomic<const CBrush*> seen[8] = {};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < 40; ++round) {
                const int i = (t * 3 + round) % 8;
                const CBrush* b = CBrush::getForRadius(widths[i]);
                const CBrush* prior = nullptr;
                if (!seen[i].compare_exchange_strong(prior, b) && prior != b) ++failures;
                if (b->kernelLength() != int(expected[size_t(i)].size()) ||
                    std::memcmp(b->kernel(), expected[size_t(i)].data(), expected[size_t(i)].size()) != 0)
                    ++failures;
            }
        });
    }
    for (auto& th : threads) th.join();
    EXPECT_EQ(failures.load(), 0);
}

}  // namespace
