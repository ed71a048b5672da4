// Image-preparation threads asking one layer for the same and for different scales at once.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "ImageTestSupport.h"
#include "Other/CImageLayer.h"

using namespace qel;
using namespace qeltest;

namespace {

// The layer's cache of scaled copies has to hand out one copy per scale even when several threads
// miss it together.
TEST(CImageLayerScaledStress, ThreadsShareOneCopyPerScale)
{
    TestPages pages;
    CImageTexturePage* page = pages.addPage(64, 48, 2);
    for (int i = 0; i < 64 * 48 * 2; ++i) page->pixels.data()[i] = uint8_t(i * 13);
    for (int round = 0; round < 10; ++round) {
        // A new layer each round starts with an empty cache, so the creation race is run ten times
        // rather than once.
        CImageLayer layer(&pages);
        layer.scale = 2.0, layer.inverseScale = 0.5, layer.width = 60, layer.height = 44;
        layer.bytesPerPixel = 2, layer.texturePage = 0, layer.pageX = 2, layer.pageY = 2;
        const double scales[] = {1.0, 1.25, 1.5};
        constexpr int kThreads = 6;
        std::vector<CImageLayer*> got(kThreads * 3, nullptr);
        std::atomic<int> ready{0};
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
                // Threads spin until all six have arrived, which makes their first getScaled calls
                // overlap.
                ready.fetch_add(1);
                while (ready.load() < kThreads) std::this_thread::yield();
                for (int k = 0; k < 3; ++k) {
                    // Starting scales rotate: threads 0 and 3 begin with 1.0, threads 1 and 4 with
                    // 1.25. Each result goes to its own slot, so the vector needs no lock.
                    const int s = (t + k) % 3;
                    got[size_t(t * 3 + s)] = layer.getScaled(scales[s]);
                    EXPECT_GT(got[size_t(t * 3 + s)]->width, 0);
                }
            });
        for (std::thread& th : threads) th.join();
        EXPECT_EQ(layer.scaledCopyCount(), 3);
        for (int t = 0; t < kThreads; ++t)
            for (int s = 0; s < 3; ++s)
                ASSERT_EQ(got[size_t(t * 3 + s)], got[size_t(s)]) << "thread " << t << " scale " << s;
    }
}

}  // namespace
