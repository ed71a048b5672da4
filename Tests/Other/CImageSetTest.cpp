/*
 * Builds image sets and fonts in memory, saves them to bytes, loads the bytes back and compares,
 * then feeds hand-written and damaged bytes to the same loaders. build() supplies the common
 * starting set, and its staged pixels are the reference for what a loaded set must hold.
 * loadCopied and loadInPlace return an error text that is empty on success. A set shares its
 * layers with its texture, so releasing an image must also change what the next save writes.
 */
#include "Other/CImageSet.h"

#include <gtest/gtest.h>

#include <cmath>

#include "Core/CError.h"
#include "ImageTestSupport.h"
#include "Other/CFont.h"
#include "Other/CImage.h"
#include "Other/CImageTexture.h"

using namespace qel;
using namespace qeltest;

namespace {

// Source pixels (blue, green, red, alpha) of a w × h picture that tells its pixels apart.
Bytes picture(int w, int h, int seed)
{
    // The cast comes first so that the whole product is computed in size_t instead of int.
    Bytes px(size_t(w) * h * 4);
    for (int i = 0; i < w * h; ++i) {
        // Blue and green follow the pixel index and wrap at 256, while red depends on the seed
        // alone: with seed 4, pixel 10 gets blue 34, green 50 and red 44.
        px[size_t(i) * 4] = uint8_t(i * 3 + seed);
        px[size_t(i) * 4 + 1] = uint8_t(i * 5);
        px[size_t(i) * 4 + 2] = uint8_t(seed * 11);
        // Alpha runs 0, 120, 255, 255 and repeats, so four pixels in a row cover transparent,
        // partial and opaque.
        px[size_t(i) * 4 + 3] = uint8_t(i % 4 == 0 ? 0 : i % 4 == 1 ? 120 : 255);
    }
    return px;
}

// A set as the resource generator builds it: texture layers at scale 2 in three formats, a
// run-length layer, ranges, and numbers with gaps.
void build(CImageSet& set)
{
    // The ranges go in as LED, Indicator and the empty name, yet the header expected below lists
    // them sorted, so the order of these calls must not show in the saved bytes.
    set.setRange(CString("LED"), 126, 246);
    set.setRange(CString("Indicator"), 5, 125);
    set.setRange(CString(""), 0, 0);
    // Two rows belong to image 1, and numbers 0, 3 and 4 have none and stay null. The highest
    // number, 5, makes imageCount() 6. Tests below spell out these counts, so a changed row means
    // changed expectations.
    const struct {
        int number, w, h, bpp, slot;
        bool toTexture;
    } layers[] = {{1, 30, 20, 2, 0, true}, {1, 12, 7, 1, 3, true}, {2, 9, 40, 4, 1, true}, {5, 6, 5, 2, 2, false}};
    for (const auto& l : layers) {
        // An existing image is reused, so the second row adds its layer to image 1 instead of
        // creating that image again.
        CImage* image = set.image(l.number) && l.number < set.imageCount() ? set.image(l.number) : nullptr;
        if (!image) image = set.createImage(l.number);
        // A failed ASSERT returns from this helper only; the calling test carries on with a partly
        // built set.
        ASSERT_NE(image, nullptr);
        CImageLayer* layer = image->addLayer();
        // Number plus slot gives the seeds 1, 4, 3 and 7, so the four source pictures differ in
        // their red value.
        const Bytes px = picture(l.w, l.h, l.number + l.slot);
        // A null return means success. The values -1, 3, 2 and 8 are expected back as offsetX,
        // offsetY, extraWidth and alignFlags, and the advance as 1.5, 3.0 or 7.5 by image number,
        // so they must change together with the round-trip test.
        ASSERT_EQ(layer->setBitmap(l.slot, px.data(), l.w, l.h, 32, l.number * 1.5, 2.0, -1, 3, 2, 1, 8, l.bpp,
                                   l.toTexture, 0, -1),
                  nullptr);
    }
}

TEST(CImageSetTest, BuiltSetsAreWrittenAndReadBackByteForByte)
{
    CImageSet built;
    build(built);
    EXPECT_EQ(built.imageCount(), 6);
    const Bytes bytes = saved(built);

    // Header: version, ranges in name order, texture flag.
    const Bytes head = cat({le32(1),
                            le32(3),
                            le32(0),
                            le32(0),
                            le32(0),
                            le32(9),
                            {'I', 'n', 'd', 'i', 'c', 'a', 't', 'o', 'r'},
                            le32(5),
                            le32(125),
                            le32(3),
                            {'L', 'E', 'D'},
                            le32(126),
                            le32(246),
                            le16(1)});
    // Only the first 58 bytes are pinned literally; the pages and images after them are checked by
    // loading them back.
    EXPECT_EQ(Bytes(bytes.begin(), bytes.begin() + int(head.size())), head);
    EXPECT_EQ(saved(built), bytes) << "saving again writes the same bytes";

    for (bool inPlace : {false, true}) {
        CImageSet back;
        ASSERT_EQ(inPlace ? loadInPlace(back, bytes) : loadCopied(back, bytes), "");
        ASSERT_EQ(back.imageCount(), 6);
        for (int n : {0, 3, 4}) EXPECT_EQ(back.image(n), nullptr) << n;
        EXPECT_EQ(back.getRangeIndex(CString("Indicator")), 5);
        EXPECT_EQ(back.getRangeIndex(CString("LED")), 126);
        ASSERT_NE(back.texture(), nullptr);
        ASSERT_EQ(back.texture()->pageCount(), built.texture()->pageCount());
        for (int p = 0; p < back.texture()->pageCount(); ++p)
            EXPECT_EQ(bytesOf(back.texture()->page(p)->pixels), bytesOf(built.texture()->page(p)->pixels));
        for (int n : {1, 2, 5}) {
            const CImage* a = built.image(n);
            const CImage* b = back.image(n);
            ASSERT_EQ(b->layerCount(), a->layerCount());
            for (int i = 0; i < a->layerCount(); ++i) {
                // The built layer keeps its data per scale in variants(), while the loaded layer
                // exposes the values itself. The lookup relies on build() using scale 2.0 for each
                // layer.
                const CImageLayerData& want = a->layer(i)->variants().find(2.0)->value;
                const CImageLayer& got = *b->layer(i);
                EXPECT_EQ(got.colorSlot(), a->layer(i)->colorSlot());
                EXPECT_EQ(got.scale, 2.0);
                EXPECT_EQ(got.width, want.width);
                EXPECT_EQ(got.height, want.height);
                EXPECT_EQ(got.offsetX, -1);
                EXPECT_EQ(got.offsetY, 3);
                EXPECT_EQ(got.extraWidth, 2);
                EXPECT_EQ(got.alignFlags, 8);
                EXPECT_EQ(got.shade, want.shade);
                EXPECT_EQ(got.advance, n * 1.5);
                EXPECT_EQ(got.bytesPerPixel, want.bytesPerPixel);
                EXPECT_EQ(got.texturePage, want.texturePage);
                EXPECT_EQ(got.pageX, want.pageX);
                EXPECT_EQ(got.pageY, want.pageY);
                // A negative page number marks a layer kept outside the texture, here the one of
                // image 5.
                if (want.texturePage < 0) {
                    // runData() is a bare pointer, so the length has to come from the built side.
                    EXPECT_EQ(Bytes(got.runData(), got.runData() + want.pixelBuffer.length()),
                              bytesOf(want.pixelBuffer));
                    EXPECT_EQ(got.pixelPointer != nullptr, inPlace);
                } else {
                    // The page holds the staged pixels where the record says.
                    const CImageTexturePage& page = *back.getTexturePage(got.texturePage);
                    // Rows are compared one by one because the page is wider than the layer. The
                    // 30 × 20 layer at 2 bytes per pixel sits at (2, 2) on a page 35 wide: its
                    // rows start at byte 144 and then every 70, while the staged rows are 60 bytes
                    // apart.
                    for (int y = 0; y < got.height; ++y)
                        EXPECT_EQ(
                            0, std::memcmp(page.data() + ((got.pageY + y) * page.width + got.pageX) * got.bytesPerPixel,
                                           want.pixelBuffer.data() + y * got.width * got.bytesPerPixel,
                                           size_t(got.width * got.bytesPerPixel)));
                }
            }
        }
    }
}

TEST(CImageSetTest, FontsCarryTheirMetrics)
{
    CFont built;
    build(built);
    built.ascent = 14.5;
    built.descent = 3.25;
    built.extra = 3.0;
    built.centerHeight = 10.5;
    const Bytes bytes = saved(built);
    CImageSet glyphs;
    build(glyphs);
    // A font is its own version number, a complete image set with a second version number, then
    // four doubles in the order ascent, descent, extra, centerHeight.
    EXPECT_EQ(bytes, cat({le32(1), saved(glyphs), f64(14.5), f64(3.25), f64(3.0), f64(10.5)}));
    EXPECT_EQ(built.getTypeId(), qelFourCC("font"));
    EXPECT_EQ(glyphs.getTypeId(), qelFourCC("imgs"));

    CFont back;
    ASSERT_EQ(loadCopied(back, bytes), "");
    EXPECT_EQ(back.ascent, 14.5);
    EXPECT_EQ(back.descent, 3.25);
    EXPECT_EQ(back.extra, 3.0);
    EXPECT_EQ(back.centerHeight, 10.5);
    EXPECT_EQ(back.imageCount(), 6);

    // Another version fails and leaves the loaded font as it was.
    Bytes other = bytes;
    // The version is stored low byte first, so changing byte 0 turns 1 into 2.
    other[0] = 2;
    EXPECT_EQ(loadCopied(back, other), "Unknown font version 2.");
    EXPECT_EQ(back.imageCount(), 6);
    EXPECT_EQ(back.ascent, 14.5);
    Bytes bad = bytes;
    // The last 8 bytes are centerHeight; a NaN there must be rejected although the file has its
    // full length.
    std::memcpy(bad.data() + bad.size() - 8, f64(std::nan("")).data(), 8);
    EXPECT_EQ(loadCopied(back, bad), "Invalid font metrics.");
}

TEST(CImageSetTest, VersionsAndShortFilesFail)
{
    CImageSet set;
    build(set);
    // Apart from the version these bytes form a valid empty set, so nothing else can cause the
    // failure. Unlike the font above, a plain set is expected to be empty after it.
    EXPECT_EQ(loadCopied(set, cat({le32(2), le32(0), le16(0), le32(0)})), "Unknown image set version 2.");
    EXPECT_EQ(set.imageCount(), 0);
    // The set is filled again so that the next failure also has images and ranges to clear.
    build(set);
    EXPECT_EQ(loadCopied(set, le32(1)), "Premature end of memory resource while reading (pos 4, count 4, size 4).");
    EXPECT_EQ(set.imageCount(), 0);
    EXPECT_TRUE(set.ranges().isEmpty());
    // Without a texture the flag is 0 and nothing follows it but the images.
    CImageSet plain;
    EXPECT_EQ(saved(plain), cat({le32(1), le32(0), le16(0), le32(0)}));
}

TEST(CImageSetTest, NumbersRangesAndDuplicates)
{
    // Two entries of number 2: the second replaces the first.
    const Bytes bytes = cat({le32(1),
                             le32(2),
                             le32(3),
                             {'L', 'E', 'D'},
                             le32(126),
                             le32(246),
                             le32(0),
                             le32(1),
                             le32(0),
                             le16(0),
                             le32(3),
                             le32(2),
                             le16(0),
                             le32(7),
                             le16(1),
                             le16(4),
                             le16(0),
                             le32(2),
                             le16(0)});
    CImageSet set;
    ASSERT_EQ(loadCopied(set, bytes), "");
    // The count is the highest number plus one, 7 + 1, not the number of entries.
    EXPECT_EQ(set.imageCount(), 8);
    ASSERT_NE(set.image(2), nullptr);
    EXPECT_EQ(set.image(2)->layerCount(), 0);
    ASSERT_NE(set.image(7), nullptr);
    // Image 7 stores one layer with no scale entries, and such a layer still counts.
    EXPECT_EQ(set.image(7)->layerCount(), 1);

    LogCapture log;
    EXPECT_EQ(set.getRangeIndex(CString("")), 1) << "the empty name is an ordinary key";
    EXPECT_EQ(set.getRangeIndex(CString("LED")), 126);
    EXPECT_TRUE(log.lines.empty());
    // A missing name yields 0 and one log line; a missing empty name, tried below, yields 0
    // silently.
    EXPECT_EQ(set.getRangeIndex(CString("Knob")), 0);
    EXPECT_EQ(log.lines, std::vector<std::string>({"Range not found <Knob>"}));
    CImageSet none;
    EXPECT_EQ(none.getRangeIndex(CString("")), 0);
    EXPECT_EQ(log.lines.size(), 1u) << "no line for the empty name";
}

// Stored sets are checked as they are read: whatever a file holds, drawing and preparing
// its images stays inside their data.
TEST(CImageSetTest, DamagedSetsFailAtLoad)
{
    CImageSet reference;
    build(reference);
    const Bytes good = saved(reference);
    // Image entries of a set with one page of 40 × 30, 2 bytes per pixel.
    auto withImages = [](const Bytes& images, uint32_t count) {
        CByteBuffer page;
        // 40 × 30 × 2 = 2400 bytes, which must match the page size written below or the page
        // itself would fail before any image is read.
        page.resize(40 * 30 * 2);
        std::memset(page.data(), 0, 2400);
        VectorOutput orbx;
        EXPECT_EQ(orbx.writeCompressedDataORBX(page, 0), nullptr);
        return cat({le32(1), le32(0), le16(1), le16(1), f64(2.0), le16(40), le16(30), le16(2), orbx.bytes, le32(count),
                    images});
    };
    // Encodes one image body: one layer, slot 0, one scale entry, the record, then the position on
    // the page.
    auto textureLayer = [](int page, int x, int y, int w, int h, int bpp) {
        RecordHead r;
        r.width = w, r.height = h, r.bytesPerPixel = bpp, r.texturePage = page;
        return cat({le16(1), le16(0), le16(1), f64(2.0), r.bytes(), le16(x), le16(y)});
    };
    // An empty message has two meanings, told apart by imagesKept: with 1 the load must succeed,
    // with another count it must fail with some unspecified error. imagesKept is the imageCount()
    // expected afterwards.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
        int imagesKept;
    };
    // The bounds cases miss by one pixel: 1 + 40 = 41 exceeds the width 40, and 5 + 26 = 31
    // exceeds the height 30. Images read before the bad one stay, so a good image 3 leaves a count
    // of 4, and cutting into image 5 leaves images 1 and 2 with a count of 3.
    const Case cases[] = {
        {"sound", withImages(cat({le32(0), textureLayer(0, 0, 0, 40, 30, 2)}), 1), "", 1},
        {"number beyond every character code", withImages(cat({le32(0x110000), le16(0)}), 1),
         "Image number 1114112 is out of range.", 0},
        {"number with the sign bit", withImages(cat({le32(3), le16(0), le32(0x80000000u), le16(0)}), 2),
         "Image number 2147483648 is out of range.", 4},
        {"layer reaching past its page", withImages(cat({le32(0), textureLayer(0, 1, 0, 40, 30, 2)}), 1),
         "Image 0, layer 0 lies outside texture page 0 or has another pixel format.", 0},
        {"layer taller than its page", withImages(cat({le32(0), textureLayer(0, 0, 5, 10, 26, 2)}), 1),
         "Image 0, layer 0 lies outside texture page 0 or has another pixel format.", 0},
        {"page that does not exist", withImages(cat({le32(0), textureLayer(1, 0, 0, 4, 4, 2)}), 1),
         "Image 0, layer 0 lies outside texture page 1 or has another pixel format.", 0},
        {"format other than its page's", withImages(cat({le32(0), textureLayer(0, 0, 0, 4, 4, 4)}), 1),
         "Image 0, layer 0 lies outside texture page 0 or has another pixel format.", 0},
        {"cut in the middle of an image", Bytes(good.begin(), good.end() - 3), "", 3},
    };
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            // A fresh set per load keeps the count free of images from an earlier case.
            CImageSet set;
            const std::string message = inPlace ? loadInPlace(set, c.bytes) : loadCopied(set, c.bytes);
            if (c.message.empty() && c.imagesKept == 1)
                EXPECT_EQ(message, "") << c.name;
            else if (c.message.empty())
                EXPECT_NE(message, "") << c.name;
            else
                EXPECT_EQ(message, c.message) << c.name;
            EXPECT_EQ(set.imageCount(), c.imagesKept) << c.name;
        }
    }
}

// Replacing or releasing an image whose layers were handed to the texture takes them out
// of it: the next save must not read the released layers.
TEST(CImageSetTest, ReleasedLayersLeaveTheTexture)
{
    CImageSet set;
    build(set);
    const Bytes before = saved(set);
    const Bytes px = picture(50, 50, 9);
    // Number 7 lies beyond the built images, so releasing it later must also shrink the set again
    // for the bytes to match.
    CImage* replaced = set.createImage(7);
    ASSERT_EQ(replaced->addLayer()->setBitmap(0, px.data(), 50, 50, 32, 0, 2.0, 0, 0, 0, 0, 0, 2, true, 0, -1),
              nullptr);
    // Three layers from build() plus this one; the run-length layer of image 5 is not counted.
    EXPECT_EQ(set.texture()->layerCount(), 4);
    ASSERT_TRUE(set.setImage(7, nullptr));
    EXPECT_EQ(set.texture()->layerCount(), 3);
    EXPECT_EQ(saved(set), before) << "the released layer's pixels left the pages";
}

}  // namespace
