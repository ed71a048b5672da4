// The parallel image-prepare pass: queued draws wait for one resampling per layer and scale,
// later draws of a known layer are prepared at once, and the number of workers follows the
// estimate within the limits of threads and layers.
#include <gtest/gtest.h>

#include "PrepareTestSupport.h"

using namespace qel;
using namespace qeltest;

// The 11428 and 11429 pixel rows pin the exact step from no worker to the first. 800000 / 35 is
// integer division, 22857, about twice that step, and still expects one worker.
TEST(CPreparePassSizing, WorkersFollowTheEstimateAndTheProcessorCount)
{
    const struct {
        int32_t processors, limit;
    } kLimits[] = {{1, 0}, {2, 0}, {3, 1}, {4, 1}, {8, 2}, {16, 5}, {22, 8}, {64, 8}};
    // The limit grows more slowly than the processor count and is the same 8 for 22 and 64
    // processors; with one or two processors it is 0.
    for (const auto& c : kLimits) EXPECT_EQ(CWindowSharedData::prepareThreadLimit(c.processors), c.limit) << c.processors;
    const struct {
        int64_t pixels, bytes, workers;
    } kWorkers[] = {{0, 0, 0}, {11428, 0, 0}, {11429, 0, 1}, {800000 / 35, 0, 1}, {0, 100000, 2}, {100000, 100000, 6}};
    for (const auto& c : kWorkers)
        EXPECT_EQ(CWindowSharedData::prepareWorkersFor(c.pixels, c.bytes), c.workers) << c.pixels << " " << c.bytes;
}

TEST_F(CPrepareFixture, EstimatesCountPixelsAtTheirOwnScaleAndResampledOnesWithBytes)
{
    CImageLayer* l = layers[0];  // 48 × 48 at scale 2
    int64_t px = 0, bytes = 0;
    CWindowSharedData::prepareEstimate(*l, l->scale, &px, &bytes);
    EXPECT_EQ(px, int64_t(l->width) * l->height);
    EXPECT_EQ(bytes, 0);
    // Both outputs go back to zero, so the next check holds whether the call assigns or adds.
    px = bytes = 0;
    CWindowSharedData::prepareEstimate(*l, 1.0, &px, &bytes);
    // Half sizes round up, so an odd edge keeps its last pixel. Here 48 gives 24, so 576 pixels
    // are expected, but 2304 times the bytes per pixel.
    const int64_t w = (l->width + 1) / 2, h = (l->height + 1) / 2;
    EXPECT_EQ(px, w * h) << "half the size at half the scale";
    EXPECT_EQ(bytes, int64_t(l->width) * l->height * l->bytesPerPixel) << "the larger of the two sizes";
}

TEST_F(CPrepareFixture, EachLayerIsResampledOnceAndItsDrawsPreparedAfterThePass)
{
    const double scale = 1.5;
    std::vector<std::pair<CPreparedImage*, CImageLayer*>> draws;
    // Ten draws per layer share one scale, so a copy made per draw instead of per layer would show
    // as a count above 1 after the pass.
    for (int round = 0; round < 10; ++round)
        for (CImageLayer* l : layers) {
            CPreparedImage* r = shared->takePreparedImage();
            ASSERT_NE(r, nullptr);
            shared->queueImagePrepare(*r, *l, *white, false, 0.5, scale);
            draws.push_back({r, l});
        }
    EXPECT_EQ(draws[0].first->layer, nullptr) << "waits for the pass";
    for (CImageLayer* l : layers) EXPECT_EQ(l->scaledCopyCount(), 0);
    shared->runPreparePass(8);
    for (CImageLayer* l : layers) EXPECT_EQ(l->scaledCopyCount(), 1) << "one copy per layer and scale";
    for (auto& [r, l] : draws) EXPECT_EQ(differs(*r, l, *white, 0.5, scale), "");
    EXPECT_GE(shared->getLastPassWorkers(), 1);
    // The 3 is written out and must follow the number of layers in the fixture.
    EXPECT_LE(shared->getLastPassWorkers(), 3) << "never more than the pending layers minus one";

    // A known layer is prepared at queue time; a second scale keeps its own entry.
    shared->releasePreparedImages();
    CPreparedImage* now = shared->takePreparedImage();
    shared->queueImagePrepare(*now, *layers[1], *white, false, 1.0, scale);
    EXPECT_EQ(differs(*now, layers[1], *white, 1.0, scale), "");
    // Layer 1 has a copy for scale 1.5 only, so a draw at 3.0 has to wait although the layer
    // itself is known.
    CPreparedImage* other = shared->takePreparedImage();
    shared->queueImagePrepare(*other, *layers[1], *white, false, 1.0, 3.0);
    EXPECT_EQ(other->layer, nullptr);
    shared->runPreparePass(8);
    EXPECT_EQ(shared->getLastPassWorkers(), 0) << "a single pending layer starts no worker";
    EXPECT_EQ(differs(*other, layers[1], *white, 1.0, 3.0), "");
    EXPECT_EQ(layers[1]->scaledCopyCount(), 2);
}
