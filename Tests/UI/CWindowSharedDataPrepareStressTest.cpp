// Many prepare passes with every worker the machine allows, over scales that keep retiring
// copies: every draw ends prepared from the copy for its scale, and the cache never hands out
// a freed copy.
#include <gtest/gtest.h>

#include "PrepareTestSupport.h"

using namespace qel;
using namespace qeltest;

TEST_F(CPrepareFixture, PreparePassStressWorkersShareTheQueueSafely)
{
    const double kScales[] = {1.25, 1.5, 3.0, 0.75, 2.5, 1.75};
    for (int frame = 0; frame < 60; ++frame) {
        std::vector<std::tuple<CPreparedImage*, CImageLayer*, double>> draws;
        for (int s = 0; s < 2; ++s) {
            const double scale = kScales[(frame + s * 3) % 6];
            for (int round = 0; round < 40; ++round)
                for (CImageLayer* l : layers) {
                    CPreparedImage* r = shared->takePreparedImage();
                    ASSERT_NE(r, nullptr);
                    shared->queueImagePrepare(*r, *l, *white, false, 0.75, scale);
                    draws.push_back({r, l, scale});
                }
        }
        shared->runPreparePass(8);
        EXPECT_GE(shared->getLastPassWorkers(), 2) << "workers beside the caller";
        for (auto& [r, l, scale] : draws) ASSERT_EQ(differs(*r, l, *white, 0.75, scale), "") << frame << " " << scale;
        shared->releasePreparedImages();
        CImageLayer::releaseRetiredCopies();
    }
}
