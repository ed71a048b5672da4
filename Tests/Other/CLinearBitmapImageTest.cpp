// Prepared image layers drawn into bitmaps: every run type of every format, opaque and
// translucent, against the blend rules written out here, with clipping.
#include <gtest/gtest.h>

#include <cmath>

#include "GfxTestSupport.h"
#include "ImageTestSupport.h"
#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPreparedImage.h"

using namespace qel;
using namespace qeltest;

namespace {

// Moves the low three bytes of d toward s by f / 2^k, rounding down, and keeps the fourth byte of
// d. Shifting a negative number is avoided by negating and rounding up: d 10, s 0, f 100, k 8
// gives q = -1000, then -(1255 >> 8) = -4, so 6. Plain division would give -3 and 7. With f at
// most 2^k the result cannot pass s, so no byte overflows into the next.
uint32_t referenceTruncated(uint32_t d, uint32_t s, long long f, int k)
{
    uint32_t out = d & 0xFF000000u;
    for (int sh = 0; sh < 24; sh += 8) {
        const long long dv = d >> sh & 255, sv = s >> sh & 255;
        long long q = (sv - dv) * f;
        q = q >= 0 ? q >> k : -((-q + (1LL << k) - 1) >> k);  // floor
        out |= uint32_t(dv + q) << sh;
    }
    return out;
}

// One stored pixel of a run with its type, walked from the block independently of the
// drawing code.
struct RunPixel {
    // 0 leaves the destination alone, 1 carries its own alpha or coverage, 2 is opaque with each
    // pixel stored, 3 is opaque with one pixel stored for the whole run.
    int type;
    uint8_t b[4];
};

// Expands the block into one entry per pixel. After two bytes comes a table of 4-byte row offsets,
// then the runs. A run's code holds the type in bits 0 and 1, a flag for a second byte in bit 2
// and the length from bit 3 up. The byte 0x1A is 3 pixels of type 2; the bytes 0x0D, 0x01 make
// 0x10D, 33 pixels of type 1.
std::vector<RunPixel> runPixels(const CImageLayerData& layer)
{
    const uint8_t* block = layer.runData();
    // Opaque pixels of the narrower formats drop their alpha byte: two bytes become one, and one
    // byte becomes none, leaving the run code alone to describe the pixels.
    const int w = layer.width, bpp = layer.bytesPerPixel, opaque = bpp == 4 ? 4 : bpp - 1;
    std::vector<RunPixel> out(size_t(w) * layer.height, RunPixel{0, {0, 0, 0, 0}});
    for (int y = 0; y < layer.height; ++y) {
        uint32_t offset;
        // The table starts at byte 2, so the offsets are not aligned to 4 and are copied out
        // instead of read through a pointer.
        std::memcpy(&offset, block + 2 + 4 * y, 4);
        // Offset 0 marks a row without runs; its entries keep type 0 and are left undrawn.
        if (!offset) continue;
        const uint8_t* p = block + offset;
        for (int x = 0; x < w;) {
            uint32_t code = *p++;
            if (code & 4) code |= uint32_t(*p++) << 8;
            const int n = int(code >> 3), type = int(code & 3);
            for (int i = 0; i < n; ++i) {
                RunPixel& r = out[size_t(y) * w + x + i];
                r.type = type;
                const int size = type == 1 ? bpp : type == 0 ? 0 : opaque;
                const uint8_t* src = type == 3 ? p : p + i * size;
                std::memcpy(r.b, src, size_t(size));
            }
            // A type 3 run advances by a single pixel however long it is, and a type 0 run has no
            // pixel bytes to skip.
            p += type == 1 ? n * bpp : type == 2 ? n * opaque : type == 3 ? opaque : 0;
            x += n;
        }
    }
    return out;
}

// The blend table: what one stored pixel does to a destination pixel.
uint32_t referenceDraw(uint32_t d, const RunPixel& r, int format, int op, const uint32_t* shade)
{
    // Opacities from 32640 of 32768 up count as full, and opaque runs are then stored instead of
    // blended.
    const bool translucent = op < 32640;
    const uint32_t tint = shade[255];
    uint32_t colour;
    std::memcpy(&colour, r.b, 4);
    if (r.type == 0) return d;
    if (format == 1) {
        // Coverage is 8 bits and opacity 15, so their product is a fraction of 2^23. At full
        // opacity the coverage alone is a fraction of 256.
        if (r.type == 1)
            return translucent ? referenceTruncated(d, tint, r.b[0] * (long long)op, 23)
                               : referenceTruncated(d, tint, r.b[0], 8);
        return translucent ? referenceTruncated(d, tint, op, 15) : tint;
    }
    if (format == 2) {
        // The first stored byte picks a shade of the tint and the second is the alpha. At opacity
        // 0.73, 23921 >> 8 is 93, so alpha 200 blends with 200 × 93 = 18600 of 32768.
        const uint32_t s = shade[r.b[0]];
        if (r.type == 1)
            return translucent ? referenceBlendPixel(d, s, r.b[1] * (op >> 8)) : referenceTruncated(d, s, r.b[1], 8);
        if (r.type == 2) return translucent ? referenceBlendPixel(d, s, op) : s;
        return translucent ? referenceTruncated(d, s, op, 15) : s;
    }
    // Format 4 carries its own colours and takes nothing from the tint. Full opacity scales alpha
    // by 128, so alpha 255 gives 32640.
    if (r.type == 1) return referenceBlendPixel(d, colour, r.b[3] * (translucent ? (op >> 8) : 128));
    if (r.type == 2) return translucent ? referenceBlendPixel(d, colour, op) : colour;
    // At full opacity a type 3 run forces the fourth byte to 255, while type 2 stores its four
    // bytes as they are.
    return translucent ? referenceBlendPixel(d, colour, op) : (colour | 0xFF000000u);
}

// Source pixels with long runs of every alpha class, two colours per opaque stretch.
Bytes sourcePicture(int w, int h)
{
    Bytes px(size_t(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            uint8_t* p = &px[(size_t(y) * w + x) * 4];
            // Bands are five pixels wide and shift by three per row, so runs start and end at
            // different columns. Bands 3 and 4 are both opaque, the first with changing colours
            // and the second with a single one, which puts both opaque run types side by side.
            const int band = (x + 3 * y) / 5 % 5;
            const uint8_t alpha = band == 0 ? 0 : band == 1 ? uint8_t(40 + x * 3) : band == 2 ? 200 : 255;
            p[0] = band == 4 ? 90 : uint8_t(x * 9 + y);
            p[1] = band == 4 ? 60 : uint8_t(y * 17);
            p[2] = band == 4 ? 30 : uint8_t(255 - x);
            p[3] = alpha;
        }
    return px;
}

void fillGradient(CLinearBitmap& b)
{
    // The fourth byte varies along the row too, so a blend that should keep it but changes it is
    // noticed.
    for (int y = 0; y < b.height(); ++y)
        for (int x = 0; x < b.width(); ++x) b.row(y)[x] = rgbPixel(x * 5, y * 7, (x ^ y) * 3, 255 - x);
}

TEST(CLinearBitmapImageTest, EveryRunTypeBlendsAsTheTableSays)
{
    const int w = 33, h = 9;
    const Bytes px = sourcePicture(w, h);
    CColor tint;
    CColor::buildRamp(tint, 200, 120, 40);
    for (int format : {1, 2, 4}) {
        CImageLayer layer;
        ASSERT_EQ(layer.setBitmap(1, px.data(), w, h, 32, 0, -2.0, 3, -2, 0, 0, 0, format, false, 0, -1), nullptr);
        const std::vector<RunPixel> runs = runPixels(layer);
        // These become 32768, 23921 and 6554 of 32768: one stored case and two blended ones.
        for (double opacity : {1.0, 0.73, 0.2}) {
            // The second clip cuts the picture on the left, right and bottom, so runs must be
            // entered and left midway. The third reaches beyond the bitmap and has to be cut to it
            // first.
            for (const CPixelRect& clip :
                 {CPixelRect{0, 0, 60, 30}, CPixelRect{17, 4, 11, 5}, CPixelRect{-5, -5, 500, 500}}) {
                CLinearBitmap bitmap, expected;
                ASSERT_EQ(bitmap.resize(60, 30, false), nullptr);
                fillGradient(bitmap);
                ASSERT_EQ(expected.copyFrom(bitmap), nullptr);
                CPreparedImage record;
                CLinearBitmap::prepareImage(record, layer, tint, false, opacity, 2.0);
                EXPECT_EQ(record.opacity, int(std::floor(opacity * 32768 + 0.5)));
                EXPECT_EQ(record.translucent, opacity < 1.0);
                bitmap.drawImage(record, 10, 6, clip);
                const CPixelRect visible = CPixelRect::clipTo(clip, 60, 30);
                for (int y = 0; y < 30; ++y)
                    for (int x = 0; x < 60; ++x) {
                        // The layer's own offset of 3, -2 is added to the drawing point 10, 6, so
                        // its first pixel lands at 13, 4.
                        const int lx = x - 13, ly = y - 4;
                        uint32_t want = expected.pixel(x, y);
                        if (lx >= 0 && lx < w && ly >= 0 && ly < h && x >= visible.x && x < visible.right() &&
                            y >= visible.y && y < visible.bottom())
                            want =
                                referenceDraw(want, runs[size_t(ly) * w + lx], format, record.opacity, tint.shades());
                        ASSERT_EQ(bitmap.pixel(x, y), want) << "format " << format << ", opacity " << opacity
                                                            << ", clip x " << clip.x << ", at " << x << "," << y;
                    }
                // One picture per format is written out, from the unclipped pass at the middle
                // opacity.
                if (opacity == 0.73 && clip.width == 60) writeScene("image-format-" + std::to_string(format), bitmap);
            }
        }
    }
}

TEST(CLinearBitmapImageTest, CoverageMaskAtFullOpacityStoresTheTint)
{
    // Row: 2 transparent, 3 opaque (one type 3 run), 1 translucent.
    const Bytes px = {0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 255, 9, 9, 9, 128};
    CImageLayer layer;
    ASSERT_EQ(layer.setBitmap(0, px.data(), 6, 1, 32, 0, -1.0, 0, 0, 0, 0, 0, 1, false, 0, -1), nullptr);
    CColor tint;
    CColor::buildRamp(tint, 10, 200, 30);
    CPreparedImage record;
    // Drawn at x 1, the six pixels land in columns 1 to 6. The opaque run covers 3 to 5, and the
    // clip starting at 4 removes its first pixel. Column 6 gets half coverage, 128 of 256, and
    // column 7 lies past the image.
    CLinearBitmap::prepareImage(record, layer, tint, true, 1.0, 1.0);
    CLinearBitmap bitmap;
    blank(bitmap, 8, 1, kGrey);
    // Clipped from column 3: the opaque run starts left of the clip and is drawn from its edge.
    bitmap.drawImage(record, 1, 0, CPixelRect{4, 0, 4, 1});
    const uint32_t t = tint.shadePixel(255);
    EXPECT_EQ(pixelsOf(bitmap),
              (std::vector<uint32_t>{kGrey, kGrey, kGrey, kGrey, t, t, referenceTruncated(kGrey, t, 128, 8), kGrey}));
}

TEST(CLinearBitmapImageTest, PreparationDecidesWhatIsDrawn)
{
    const Bytes px(4 * 4 * 4, 255);
    CImageLayer layer;
    ASSERT_EQ(layer.setBitmap(0, px.data(), 4, 4, 32, 0, -2.0, 0, 0, 0, 0, 0, 2, false, 0, -1), nullptr);
    CColor half;
    CColor::buildRamp(half, 255, 0, 0);
    half.setOpacity(0.5);
    CPreparedImage record;
    CLinearBitmap::prepareImage(record, layer, half, false, 0.009, 2.0);
    EXPECT_EQ(record.opacity, 0) << "0.009 × 0.5 is below 0.005";
    CLinearBitmap::prepareImage(record, layer, half, true, 0.009, 2.0);
    // 0.009 × 32768 is 294.9, rounded to 295. With the colour's opacity left out, the value is
    // above the 0.005 limit that zeroed it before.
    EXPECT_EQ(record.opacity, 295) << "colour opacity ignored";
    CLinearBitmap::prepareImage(record, layer, half, false, 0.004, 2.0);
    EXPECT_EQ(record.opacity, 0);

    // A colour without shades draws white.
    CColor none;
    // The picture's pixels are white as well, so shade 255 is looked up in a colour that has no
    // table.
    CLinearBitmap::prepareImage(record, layer, none, false, 1.0, 2.0);
    CLinearBitmap bitmap;
    blank(bitmap, 4, 4);
    bitmap.drawImage(record, 0, 0, bitmap.bounds());
    EXPECT_EQ(bitmap.pixel(2, 2), 0xFFFFFFFFu);

    // A texture layer is drawn through its copy; its own record gets an opacity in 64ths.
    TestPages pages;
    pages.addPage(8, 8, 2);
    CImageLayer textured(&pages);
    textured.scale = 2.0, textured.inverseScale = 0.5, textured.width = 4, textured.height = 4;
    textured.bytesPerPixel = 2, textured.texturePage = 0;
    CLinearBitmap::prepareImage(record, textured, half, true, 0.9, 2.0);
    // 0.9 × 64 is 57.6, rounded to 58. The colour's opacity of one half is ignored here, or it
    // would be 29.
    EXPECT_EQ(record.opacity, 58);
    EXPECT_NE(record.texturePage, nullptr);
    blank(bitmap, 4, 4);
    bitmap.drawImage(record, 0, 0, bitmap.bounds());
    EXPECT_EQ(bitmap.pixel(1, 1), kBlack) << "texture records are not drawn";
    // Without its page a texture layer has no pixels at all: nothing to draw.
    textured.texturePage = 3;
    // Page 3 does not exist, as one page was added. An opacity of 0 is how a record says there is
    // nothing to draw.
    CLinearBitmap::prepareImage(record, textured, half, true, 0.9, 2.0);
    EXPECT_EQ(record.opacity, 0);

    // Staged pixels were never packed: they are no run-length block and draw nothing.
    CImageLayer staged(&pages);
    ASSERT_EQ(staged.setBitmap(0, px.data(), 4, 4, 32, 0, -2.0, 0, 0, 0, 0, 0, 2, true, 0, -1), nullptr);
    CLinearBitmap::prepareImage(record, staged, half, true, 1.0, 2.0);
    EXPECT_EQ(record.opacity, 0);
}

// A run-length layer prepared for another scale than its own covers more pixels than its
// block holds: drawing stops at the block's own size.
TEST(CLinearBitmapImageTest, DrawingStaysInsideTheBlock)
{
    // Solid white, so each drawn pixel differs from the black background and can be counted: 6 × 5
    // = 30.
    const Bytes px(6 * 5 * 4, 255);
    CImageLayer layer;
    ASSERT_EQ(layer.setBitmap(0, px.data(), 6, 5, 32, 0, -1.0, 0, 0, 0, 0, 0, 4, false, 0, -1), nullptr);
    CColor tint;
    CColor::buildRamp(tint, 1, 2, 3);
    CPreparedImage record;
    CLinearBitmap::prepareImage(record, layer, tint, false, 1.0, 2.5);
    EXPECT_GT(record.geometry.width, 6);
    CLinearBitmap bitmap;
    blank(bitmap, 40, 40);
    bitmap.drawImage(record, 0, 0, bitmap.bounds());
    int drawn = 0;
    for (uint32_t p : pixelsOf(bitmap)) drawn += p != kBlack;
    EXPECT_EQ(drawn, 30);
    // Far outside, and at coordinates whose sum would overflow, nothing is drawn.
    blank(bitmap, 40, 40);
    // The drawing point plus the image's width or the layer's offset leaves the 32-bit range here,
    // so clipping cannot rely on a plain int sum.
    bitmap.drawImage(record, INT32_MAX - 2, 0, bitmap.bounds());
    bitmap.drawImage(record, INT32_MIN, INT32_MIN, bitmap.bounds());
    for (uint32_t p : pixelsOf(bitmap)) ASSERT_EQ(p, kBlack);
}

}  // namespace
