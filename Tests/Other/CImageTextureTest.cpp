/*
 * Packs hand-made layer records into texture pages and checks page sizes, positions and pixels,
 * then stores the pages and reads them back, sound and damaged. The tests own the records and pass
 * raw pointers to addLayer; fitLayers groups them by scale and pixel format and writes page number
 * and position back into each record it places. A layer takes up its own size plus 5 pixels each
 * way, which explains the expected sizes. Errors come back as a return value, null on success,
 * which takeMessage turns into text.
 */
#include "Other/CImageTexture.h"

#include <gtest/gtest.h>

#include <memory>

#include "Core/CError.h"
#include "ImageTestSupport.h"
#include "Other/CImageTexturePage.h"

using namespace qel;
using namespace qeltest;

namespace {

// A record with staged pixels whose bytes tell where they came from.
std::unique_ptr<CImageLayerData> staged(int width, int height, int bpp = 1, double scale = 2.0, int seed = 0)
{
    // The record is filled by hand, bypassing any bitmap conversion, so the page bytes can be
    // compared directly with pixelBuffer. The scale must not be 0 because its inverse is computed
    // here.
    auto r = std::make_unique<CImageLayerData>();
    r->scale = scale;
    r->inverseScale = 1 / scale;
    r->width = width;
    r->height = height;
    r->bytesPerPixel = bpp;
    r->pixelBuffer.resize(width * height * bpp);
    for (int i = 0; i < width * height * bpp; ++i) r->pixelBuffer.data()[i] = uint8_t(i * 7 + seed);
    r->staged = true;
    return r;
}

std::pair<int, int> sizeOf(const CImageTexture& t, int page) { return {t.page(page)->width, t.page(page)->height}; }

TEST(CImageTextureTest, LayersArePackedWithRepeatedEdges)
{
    CImageTexture texture;
    auto layer = staged(100, 50, 2);
    texture.addLayer(layer.get());
    ASSERT_EQ(takeMessage(texture.fitLayers()), "");
    ASSERT_EQ(texture.pageCount(), 1);
    const CImageTexturePage& page = *texture.page(0);
    // 2 + 100 + 3 = 105 and 2 + 50 + 3 = 55.
    EXPECT_EQ(sizeOf(texture, 0), std::make_pair(105, 55));
    EXPECT_EQ(page.bytesPerPixel, 2);
    EXPECT_EQ(page.scale, 2.0);
    EXPECT_EQ(layer->texturePage, 0);
    EXPECT_EQ(layer->pageX, 2);
    EXPECT_EQ(layer->pageY, 2);
    EXPECT_EQ(layer->runData(), nullptr);
    // Every page pixel is the layer pixel nearest to it: two repeated before, three after.
    for (int y = 0; y < 55; ++y)
        for (int x = 0; x < 105; ++x) {
            // Clamping gives the nearest layer pixel: page columns 0 to 2 map to layer column 0,
            // and columns 101 to 104 map to 99.
            const int lx = std::clamp(x - 2, 0, 99), ly = std::clamp(y - 2, 0, 49);
            // ASSERT stops at the first wrong byte, where EXPECT could report up to 11550 of them.
            for (int b = 0; b < 2; ++b)
                ASSERT_EQ(page.data()[(y * 105 + x) * 2 + b], layer->pixelBuffer.data()[(ly * 100 + lx) * 2 + b])
                    << x << "," << y;
        }
}

TEST(CImageTextureTest, PagesFollowScaleFormatAndSize)
{
    struct Case {
        const char* name;
        std::vector<std::tuple<int, int, int, double>> layers;  // width, height, bpp, scale
        std::vector<std::pair<int, int>> pages;
    };
    // Two 105 × 55 cells cover 11550 pixels stacked or side by side, and the tie is expected to go
    // to stacking. Two 600 × 600 cells get a page each. When no layer fits the normal width, an
    // empty 0 × 0 page stays in front and the layers land on page 1, 2 × 15 = 30 high.
    const Case cases[] = {
        {"two stacked", {{100, 50, 1, 2.0}, {100, 50, 1, 2.0}}, {{105, 110}}},
        {"wider than a page", {{2000, 10, 1, 2.0}}, {{2005, 15}}},
        {"too large to share", {{595, 595, 1, 2.0}, {595, 595, 1, 2.0}}, {{600, 600}, {600, 600}}},
        {"all wider than a page", {{2000, 10, 1, 2.0}, {2000, 10, 1, 2.0}}, {{0, 0}, {2005, 30}}},
        {"scale 1 before scale 2, formats apart",
         {{10, 10, 4, 2.0}, {10, 10, 1, 2.0}, {20, 20, 1, 1.0}},
         {{25, 25}, {15, 15}, {15, 15}}},
    };
    for (const Case& c : cases) {
        CImageTexture texture;
        // The vector may move its pointers as it grows, but the records stay put, so the addresses
        // given to the texture remain valid.
        std::vector<std::unique_ptr<CImageLayerData>> layers;
        for (const auto& [w, h, bpp, scale] : c.layers) {
            layers.push_back(staged(w, h, bpp, scale));
            texture.addLayer(layers.back().get());
        }
        ASSERT_EQ(takeMessage(texture.fitLayers()), "") << c.name;
        std::vector<std::pair<int, int>> sizes;
        for (int i = 0; i < texture.pageCount(); ++i) {
            sizes.push_back(sizeOf(texture, i));
            // Rows are stored without padding, and the rule also holds for the empty page, whose
            // length is 0.
            EXPECT_EQ(texture.page(i)->pixels.length(),
                      sizes.back().first * sizes.back().second * texture.page(i)->bytesPerPixel);
        }
        EXPECT_EQ(sizes, c.pages) << c.name;
        for (const auto& l : layers) {
            const CImageTexturePage* page = texture.page(l->texturePage);
            ASSERT_NE(page, nullptr) << c.name;
            EXPECT_EQ(page->bytesPerPixel, l->bytesPerPixel) << c.name;
            EXPECT_EQ(page->scale, l->scale) << c.name;
            // Room for the three repeated pixels after the layer must remain inside the page: 2 +
            // 595 + 3 just fills 600.
            EXPECT_LE(l->pageX + l->width + 3, page->width) << c.name;
            EXPECT_LE(l->pageY + l->height + 3, page->height) << c.name;
        }
    }
}

TEST(CImageTextureTest, RefitsOnlyAfterChanges)
{
    CImageTexture texture;
    auto a = staged(10, 10), b = staged(20, 5);
    texture.addLayer(a.get());
    ASSERT_EQ(texture.fitLayers(), nullptr);
    // The page's address is kept to show that a second fit without changes does not rebuild it.
    const CImageTexturePage* first = texture.page(0);
    ASSERT_EQ(texture.fitLayers(), nullptr);
    EXPECT_EQ(texture.page(0), first) << "nothing added: the pages stay";
    texture.addLayer(b.get());
    ASSERT_EQ(texture.fitLayers(), nullptr);
    // The cells are 15 × 15 and 25 × 10: side by side they need 40 × 15 = 600 pixels, stacked 25 ×
    // 25 = 625.
    EXPECT_EQ(sizeOf(texture, 0), std::make_pair(40, 15)) << "side by side is smaller than stacked";
    texture.removeLayer(b.get());
    ASSERT_EQ(texture.fitLayers(), nullptr);
    EXPECT_EQ(sizeOf(texture, 0), std::make_pair(15, 15)) << "a removed layer leaves the pages";
}

// A group the fitter cannot pack within its budget fails the fit instead of leaving its
// layers to be stored as raw pixels.
TEST(CImageTextureTest, AGroupThatCannotBePackedFailsTheFit)
{
    CImageTexture texture;
    std::vector<std::unique_ptr<CImageLayerData>> layers;
    // This layer has 4 bytes per pixel and so belongs to another group than the many small ones.
    auto placed = staged(8, 8, 4);
    texture.addLayer(placed.get());
    // The inclusive bound adds one layer more than the budget, hence the 15001 in the message.
    for (int i = 0; i <= CImageTexture::kFitBudget; ++i) {
        layers.push_back(staged(1, 1));
        texture.addLayer(layers.back().get());
    }
    EXPECT_EQ(takeMessage(texture.fitLayers()),
              "15001 layers of 1 bytes per pixel could not be packed into texture pages.");
    EXPECT_EQ(layers[0]->texturePage, -1);
    // One failing group leaves the other group unplaced too, so no record points to a page after a
    // failed fit.
    EXPECT_EQ(placed->texturePage, -1);
    EXPECT_EQ(layers[0]->runData(), nullptr) << "still staged: never drawn as run-length data";
    // Failure must not count as a finished fit; otherwise this call would return null as it does
    // for unchanged layers.
    EXPECT_NE(takeMessage(texture.fitLayers()), "") << "the next fit tries again";
}

TEST(CImageTextureTest, PagesAreStoredAndReadBackByteForByte)
{
    CImageTexture texture;
    // Different seeds and formats give two pages with different content, so swapped pages would be
    // noticed.
    auto a = staged(30, 20, 4, 2.0, 1), b = staged(7, 9, 1, 2.0, 2);
    texture.addLayer(a.get());
    texture.addLayer(b.get());
    ASSERT_EQ(texture.fitLayers(), nullptr);
    VectorOutput out;
    ASSERT_EQ(texture.save(out), nullptr);
    // Page count, then per page scale, width, height, bytes per pixel and an ORBX block.
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 16), cat({le16(2), f64(2.0), le16(12), le16(14), le16(1)}));

    CImageTexture back;
    CMemoryReader in(out.bytes.data(), int32_t(out.bytes.size()));
    ASSERT_EQ(takeMessage(back.load(in)), "");
    ASSERT_EQ(back.pageCount(), 2);
    for (int i = 0; i < 2; ++i) {
        const CImageTexturePage &p = *texture.page(i), &q = *back.page(i);
        EXPECT_EQ(q.width, p.width);
        EXPECT_EQ(q.height, p.height);
        EXPECT_EQ(q.bytesPerPixel, p.bytesPerPixel);
        EXPECT_EQ(bytesOf(q.pixels), bytesOf(p.pixels));
    }
    // No layers were ever added to back, so saving has to write the loaded pages as they are.
    VectorOutput again;
    ASSERT_EQ(back.save(again), nullptr);
    EXPECT_EQ(again.bytes, out.bytes);

    // Loading into a texture that already has two pages replaces them, here with none.
    const Bytes none = le16(0);
    CMemoryReader empty(none.data(), 2);
    ASSERT_EQ(takeMessage(back.load(empty)), "");
    EXPECT_EQ(back.pageCount(), 0);
}

TEST(CImageTextureTest, InconsistentPagesFail)
{
    // Makes a compressed block with identifier 0 that unpacks to the given number of bytes.
    auto orbx = [](int bytes) {
        VectorOutput out;
        CByteBuffer data;
        data.resize(bytes);
        std::memset(data.data(), 3, size_t(bytes));
        EXPECT_EQ(out.writeCompressedDataORBX(data, 0), nullptr);
        return out.bytes;
    };
    const Bytes goodPage = cat({f64(2.0), le16(2), le16(3), le16(1), orbx(6)});
    // Kept apart so that one case can swap the leading 4-byte identifier and leave the rest of the
    // block intact.
    const Bytes six = orbx(6);
    struct Case {
        const char* name;
        Bytes pages;
        std::string message;
    };
    // The size case needs 2 × 3 × 2 = 12 bytes but its block holds 6. The three-byte case does
    // supply its full 18 bytes, so the format alone is at fault.
    const Case cases[] = {
        {"negative width", cat({f64(2.0), le16(-2), le16(3), le16(1), orbx(6)}),
         "Invalid texture page 1: -2 x 3 pixels of 1 bytes."},
        {"three bytes per pixel", cat({f64(2.0), le16(2), le16(3), le16(3), orbx(18)}),
         "Invalid texture page 1: 2 x 3 pixels of 3 bytes."},
        {"scale 0", cat({f64(0.0), le16(2), le16(3), le16(1), orbx(6)}),
         "Invalid texture page 1: 2 x 3 pixels of 1 bytes."},
        {"fewer pixels than its size", cat({f64(2.0), le16(2), le16(3), le16(2), orbx(6)}),
         "Texture page 1 holds 6 bytes instead of 12."},
        {"another identifier", cat({f64(2.0), le16(2), le16(3), le16(1), le32(5), Bytes(six.begin() + 4, six.end())}),
         "Invalid ID encountered when reading compressed data (expected 0, read 5)."},
    };
    for (const Case& c : cases) {
        // The bad page sits between two good ones, so the messages name page 1, counting from 0,
        // and the last page is never added.
        const Bytes bytes = cat({le16(3), goodPage, c.pages, goodPage});
        CImageTexture texture;
        CMemoryReader in(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(takeMessage(texture.load(in)), c.message) << c.name;
        EXPECT_EQ(texture.pageCount(), 1) << c.name << ": the pages before it stay";
    }
}

}  // namespace
