// Scaled copies of texture layers: made from the page, cached per scale, bounded.
#include <gtest/gtest.h>

#include "ImageTestSupport.h"
#include "Other/CImageLayer.h"
#include "Other/CLanczosResampler.h"

using namespace qel;
using namespace qeltest;

namespace {

// A 4-byte texture layer of 9 × 7 pixels at (3, 2) of a 16 × 12 page, at scale 2.
struct Fixture {
    TestPages pages;
    CImageLayer layer{&pages};
    Fixture()
    {
        CImageTexturePage* page = pages.addPage(16, 12, 4);
        for (int i = 0; i < 16 * 12; ++i) {
            uint8_t* p = page->pixels.data() + i * 4;
            p[0] = uint8_t(i * 7), p[1] = uint8_t(i * 3), p[2] = uint8_t(200 - i), p[3] = 255;
        }
        layer.scale = 2.0, layer.inverseScale = 0.5;
        layer.width = 9, layer.height = 7, layer.offsetX = 5, layer.offsetY = -3, layer.shade = 40;
        layer.bytesPerPixel = 4, layer.texturePage = 0, layer.pageX = 3, layer.pageY = 2;
        layer.setColorSlot(2);
    }
    const uint8_t* pagePixel(int x, int y) const { return pages.pages[0]->data() + ((y + 2) * 16 + x + 3) * 4; }
};

TEST(CImageLayerScaledTest, LayersWithTheirOwnPixelsOrWithoutPageAreTheirOwnCopy)
{
    CImageLayer own;
    const Bytes px(16, 255);
    ASSERT_EQ(own.setBitmap(0, px.data(), 2, 2, 32, 0, -2, 0, 0, 0, 0, 0, 4, false, 0, -1), nullptr);
    EXPECT_EQ(own.getScaled(1.0), &own);
    Fixture f;
    f.layer.texturePage = 1;
    EXPECT_EQ(f.layer.getScaled(1.0), &f.layer) << "no page 1";
    f.layer.texturePage = 0;
    f.layer.pageX = 8;
    EXPECT_EQ(f.layer.getScaled(1.0), &f.layer) << "a position outside the page draws nothing";
    EXPECT_EQ(f.layer.scaledCopyCount(), 0);
}

TEST(CImageLayerScaledTest, CopiesAreMadeOncePerScale)
{
    Fixture f;
    CImageLayer* same = f.layer.getScaled(2.0);
    ASSERT_NE(same, &f.layer);
    EXPECT_EQ(f.layer.getScaled(2.0), same);
    // At the layer's own scale: its size and offsets, the page's pixels in drawing order.
    EXPECT_EQ(same->scale, 2.0);
    EXPECT_EQ(same->width, 9);
    EXPECT_EQ(same->height, 7);
    EXPECT_EQ(same->offsetX, 5);
    EXPECT_EQ(same->offsetY, -3);
    EXPECT_EQ(same->colorSlot(), 2);
    EXPECT_EQ(same->shade, 40);
    EXPECT_EQ(same->owner(), nullptr);
    const std::vector<Pixel> decoded = decodeLayer(*same);
    for (int y = 0; y < 7; ++y)
        for (int x = 0; x < 9; ++x) {
            const uint8_t* p = f.pagePixel(x, y);
            ASSERT_EQ(decoded[size_t(y * 9 + x)], (Pixel{p[2], p[1], p[0], 255})) << x << "," << y;
        }

    // At another scale: the resampled page cut, placed as the geometry says.
    CImageLayer* smaller = f.layer.getScaled(1.25);
    EXPECT_NE(smaller, same);
    EXPECT_EQ(f.layer.scaledCopyCount(), 2);
    const CScaledLayerGeometry g = f.layer.getScaledGeometry(1.25);
    EXPECT_EQ(smaller->scale, 1.25);
    EXPECT_EQ(smaller->width, g.width);
    EXPECT_EQ(smaller->offsetX, g.offsetX);
    EXPECT_EQ(smaller->offsetY, g.offsetY);
    Bytes want(size_t(g.width) * g.height * 4);
    CLanczosResampler resampler;
    resampler.resample(f.pagePixel(0, 0), 9, 7, 64, want.data(), -g.step, -g.step, g.shiftX, g.shiftY, g.width,
                       g.height, 0, 4);
    const std::vector<Pixel> got = decodeLayer(*smaller);
    for (int i = 0; i < g.width * g.height; ++i)
        ASSERT_EQ(got[size_t(i)], (Pixel{want[size_t(i) * 4 + 2], want[size_t(i) * 4 + 1], want[size_t(i) * 4], 255}))
            << i;
}

// A layer keeps a bounded number of copies: a new scale retires the least recently used
// copy, which stays readable until the retired copies are released.
TEST(CImageLayerScaledTest, CopiesAreBoundedByLeastRecentUse)
{
    CImageLayer::releaseRetiredCopies();
    Fixture f;
    CImageLayer* copies[4];
    const double scales[4] = {1.0, 1.25, 1.5, 2.5};
    for (int i = 0; i < 4; ++i) copies[i] = f.layer.getScaled(scales[i]);
    EXPECT_EQ(f.layer.scaledCopyCount(), CImageLayer::kMaxScaledCopies);
    EXPECT_EQ(f.layer.getScaled(1.0), copies[0]) << "1.0 used again: 1.25 is now the oldest";
    CImageLayer* three = f.layer.getScaled(3.0);
    EXPECT_EQ(f.layer.scaledCopyCount(), CImageLayer::kMaxScaledCopies);
    EXPECT_EQ(copies[1]->scale, 1.25) << "retired, not freed";
    EXPECT_EQ(f.layer.getScaled(1.0), copies[0]);
    EXPECT_EQ(f.layer.getScaled(1.5), copies[2]);
    EXPECT_EQ(f.layer.getScaled(2.5), copies[3]);
    EXPECT_EQ(f.layer.getScaled(3.0), three);
    EXPECT_EQ(CImageLayer::releaseRetiredCopies(), 1);
    CImageLayer* again = f.layer.getScaled(1.25);
    EXPECT_EQ(again->scale, 1.25) << "made anew";
    // The layer's destruction frees its retired copies with it.
    {
        Fixture g;
        for (double s : {1.0, 1.1, 1.2, 1.3, 1.4, 1.6}) g.layer.getScaled(s);
    }
    EXPECT_EQ(CImageLayer::releaseRetiredCopies(), 1) << "g's retired copies went with it; f's copy of 1.0 is left";
}

}  // namespace
