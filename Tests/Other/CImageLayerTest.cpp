/*
 * Checks how source pixels become run-length blocks, how records pass through write and read, and
 * how damaged or unusable input is refused. Expected bytes are built by hand, or blocks are
 * decoded again and compared pixel by pixel. The sign of the scale given to setBitmap decides
 * where pixels go: a negative one fills the layer's own drawn record, a positive one files a
 * variant under that scale. Writing stores variants alone, while reading puts the smallest stored
 * scale into the drawn record. Pixels meant for a texture are instead staged and announced to the
 * layer's owner, here a TestPages that logs additions and removals.
 */
#include "Other/CImageLayer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "Core/CError.h"
#include "ImageTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// A layer's own record from raw pixels, failing the test on an error.
void encode(CImageLayer& layer, const Bytes& pixels, int width, int height, int bits, int bpp, int stride = 0,
            int shade = 0)
{
    // The scale of -1.0 selects the layer's own record, so callers can look at layer.width or
    // runData() directly instead of searching the variants.
    CError* e =
        layer.setBitmap(0, pixels.data(), width, height, bits, 0.0, -1.0, 0, 0, 0, 0, 0, bpp, false, stride, shade);
    // A failed ASSERT returns from this helper alone; the calling test carries on with whatever
    // the layer then holds.
    ASSERT_EQ(e, nullptr) << takeMessage(e);
}

// Gives an empty result when the record has no run-length block. The length comes from
// pixelBuffer, so this suits records that keep the block in their own buffer, not ones that point
// into a reader's memory.
Bytes blockOf(const CImageLayerData& layer)
{
    const uint8_t* p = layer.runData();
    return p ? Bytes(p, p + layer.pixelBuffer.length()) : Bytes();
}

// The count is in pixels, not bytes: a 4-byte pixel repeated 15 times gives 60 bytes, enough for a
// tightly packed 5 x 3 source.
Bytes repeat(const Bytes& pixel, int n)
{
    Bytes out;
    for (int i = 0; i < n; ++i) out.insert(out.end(), pixel.begin(), pixel.end());
    return out;
}

TEST(CImageLayerTest, RunLengthBlocksHaveTheStoredLayout)
{
    // A block is a 16-bit row count, one 32-bit offset per row counted from the block's start,
    // then the runs. With one row the first run lies at 2 + 4 = 6, with two rows at 2 + 2 * 4 =
    // 10. Offset 0 marks a row with nothing to draw.
    struct Case {
        const char* name;
        Bytes pixels;
        int width, height, bits, bpp;
        Bytes block;
    };
    const Bytes colour = {10, 20, 30, 255};  // source order: stored as 30, 20, 10
    // A header holds the type in its low two bits: 0 transparent, 1 translucent, 2 opaque with a
    // value per pixel, 3 opaque with one shared value. Bit 2 marks the long form, and the count
    // sits above it. So 31 pixels of type 3 give 31 * 8 + 3 = 0xFB, the largest short count, while
    // 32 give 32 * 8 + 7 = 0x0107, stored low byte first. Thirteen count bits end at 8191, which
    // is why 8192 pixels need two runs.
    const Case cases[] = {
        {"transparent layer: the row table only", repeat({1, 2, 3, 0}, 15), 5, 3, 32, 4, cat({le16(3), Bytes(12, 0)})},
        {"31 opaque pixels of one colour: one header byte", repeat(colour, 31), 31, 1, 32, 4,
         cat({le16(1), le32(6), {0xFB, 30, 20, 10, 255}})},
        {"32 of them: the long header 0x07 0x01", repeat(colour, 32), 32, 1, 32, 4,
         cat({le16(1), le32(6), {0x07, 0x01, 30, 20, 10, 255}})},
        {"8192 of them: runs of 8191 and 1", repeat(colour, 8192), 8192, 1, 32, 4,
         cat({le16(1), le32(6), {0xFF, 0xFF, 30, 20, 10, 255, 0x0B, 30, 20, 10, 255}})},
        {"alpha 1 to 3 transparent, 4 and 253 translucent, 254 opaque as 255",
         {9, 9, 9, 1, 9, 9, 9, 2, 9, 9, 9, 3, 10, 20, 30, 4, 11, 21, 31, 253, 10, 20, 30, 254},
         6,
         1,
         32,
         4,
         cat({le16(1), le32(6), {0x18, 0x11, 30, 20, 10, 4, 31, 21, 11, 253, 0x0B, 30, 20, 10, 255}})},
        {"translucent colour (10, 20, 30, 128) stored as (30, 20, 10, 128)",
         {10, 20, 30, 128},
         1,
         1,
         32,
         4,
         cat({le16(1), le32(6), {0x09, 30, 20, 10, 128}})},
        {"opaque pixels of two colours: type 2 with every pixel",
         {1, 2, 3, 255, 4, 5, 6, 255},
         2,
         1,
         32,
         4,
         cat({le16(1), le32(6), {0x12, 3, 2, 1, 255, 6, 5, 4, 255}})},
        {"24-bit source into a coverage mask: headers only", repeat({7, 8, 9}, 3), 3, 1, 24, 1,
         cat({le16(1), le32(6), {0x1B}})},
        {"shade layer: translucent (shade, alpha), opaque runs by shade",
         {5, 0, 0, 100, 6, 0, 0, 255, 6, 0, 0, 255, 7, 0, 0, 255},
         4,
         1,
         32,
         2,
         cat({le16(1), le32(6), {0x09, 5, 100, 0x1A, 6, 6, 7}})},
        {"16-bit source: byte 1 is the alpha",
         {9, 200, 9, 0, 9, 255},
         3,
         1,
         16,
         2,
         cat({le16(1), le32(6), {0x09, 9, 200, 0x08, 0x0B, 9}})},
        {"empty row between rows: offset 0",
         {0, 0, 0, 0, 1, 1, 1, 255},
         1,
         2,
         32,
         1,
         cat({le16(2), le32(0), le32(10), {0x0B}})},
        {"a zero width leaves every row empty", {}, 0, 2, 32, 4, cat({le16(2), le32(0), le32(0)})},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        encode(layer, c.pixels, c.width, c.height, c.bits, c.bpp, 0, 0);
        EXPECT_EQ(blockOf(layer), c.block) << c.name;
        // Page -1 and a null pointer together mean that the block lies in the layer's own buffer,
        // neither in a texture page nor in borrowed memory.
        EXPECT_EQ(layer.texturePage, -1);
        EXPECT_EQ(layer.pixelPointer, nullptr);
    }
}

// Every source format into every layer format, with rows that pass the source stride: what
// the block holds is the source's pixels classified by alpha.
TEST(CImageLayerTest, EncodedPixelsDecodeToTheClassifiedSource)
{
    // The fixed seed gives the same sizes and pixels on each run, so a failure can be reproduced
    // from the printed format and position.
    std::mt19937 random(25);
    // The values sit on both sides of the class limits: 3 is still transparent and 4 translucent,
    // 253 is still translucent and 254 already opaque.
    const uint8_t alphas[] = {0, 2, 3, 4, 90, 253, 254, 255};
    for (int bits : {8, 16, 24, 32}) {
        for (int bpp : {1, 2, 4}) {
            const int width = 1 + int(random() % 70), height = 1 + int(random() % 9), sb = bits / 8;
            // Up to four spare bytes per row, filled with noise, would show up as wrong pixels if
            // the encoder ignored the stride.
            const int stride = width * sb + int(random() % 5);
            Bytes source(size_t(stride) * height);
            for (auto& b : source) b = uint8_t(random());
            // Long stretches of one class and colour, so that every run type occurs.
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    uint8_t* p = &source[size_t(y) * stride + size_t(x) * sb];
                    // Segments are seven pixels wide and shift by one class per row, so rows begin
                    // with different run types. At x = 15, y = 1 the segment is 2 + 1 = 3, whose
                    // alpha in a 32-bit source is 4.
                    const int seg = (x / 7 + y) % 8;
                    // Alpha is byte 0, 1 or 3 for 8-, 16- and 32-bit sources. A 24-bit pixel has
                    // none, and writing index 3 would hit the next pixel or run past the buffer.
                    if (sb != 3) p[sb == 1 ? 0 : sb == 2 ? 1 : 3] = alphas[seg];
                    // Segments 0, 3 and 6 get one colour so that shared-colour runs can form. A
                    // 16-bit pixel keeps byte 1, its alpha. In an 8-bit source byte 0 is the alpha
                    // itself, so there the segment number replaces the value from the table.
                    if (seg % 3 == 0) p[0] = uint8_t(seg), p[sb > 1 ? 1 : 0] = sb == 2 ? p[1] : uint8_t(seg);
                    if (seg % 3 == 0 && sb >= 3) p[1] = p[2] = uint8_t(seg);
                }
            CImageLayer layer;
            encode(layer, source, width, height, bits, bpp, stride, 0);
            const Bytes block = blockOf(layer);
            // Checking the structure first separates a malformed block from one that is well
            // formed but holds wrong pixels.
            EXPECT_EQ(CImageLayerData::checkRunBlock(block.data(), int64_t(block.size()), width, height, bpp), nullptr);
            const std::vector<Pixel> got = decodeRuns(block.data(), width, height, bpp);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const uint8_t* p = &source[size_t(y) * stride + size_t(x) * sb];
                    const uint8_t alpha = sb == 1 ? p[0] : sb == 2 ? p[1] : sb == 4 ? p[3] : 255;
                    Pixel want{0, 0, 0, 0};
                    if (alpha >= 4) {
                        const uint8_t a = alpha >= 254 ? 255 : alpha;
                        const uint8_t c0 = p[0], c1 = sb > 1 ? p[1] : 0, c2 = sb > 2 ? p[2] : 0;
                        // Four-byte layers store the colour bytes reversed, two-byte layers keep
                        // source byte 0 as the shade next to the alpha, and one-byte layers keep
                        // the alpha alone. Transparent pixels compare as zeros because their runs
                        // carry no colour.
                        want = bpp == 4 ? Pixel{c2, c1, c0, a} : bpp == 2 ? Pixel{c0, a, 0, 0} : Pixel{a, 0, 0, 0};
                    }
                    ASSERT_EQ(got[size_t(y) * width + x], want)
                        << bits << " bits, " << bpp << " bpp, at " << x << "," << y;
                }
        }
    }
}

// A shade of -1 asks for one derived from the pixels; a value such as 77 is taken as given.
TEST(CImageLayerTest, ShadeComesFromTheArgumentOrThePixels)
{
    Bytes tenByTen(400, 0);
    int sum = 0;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 10; ++x) {
            // The largest value is 9 * 20 + 9 * 3 = 207, so no sample wraps in its byte and the
            // sum below matches what the layer reads.
            tenByTen[size_t(y * 10 + x) * 4] = uint8_t(x * 20 + y * 3);
            if (x >= 1 && x <= 6 && y >= 1 && y <= 6) sum += x * 20 + y * 3;
        }
    // Columns and rows 1 to 6 both average 3.5, so the mean is 3.5 * 20 + 3.5 * 3 = 80.5. Adding
    // 0.5 before the floor rounds that up to 81; plain truncation would give 80.
    const int mean = int(std::floor(sum / 36.0 + 0.5));
    struct Case {
        const char* name;
        Bytes pixels;
        int width, height, bits, shade, expected;
    };
    // Colour sources one pixel wide, or with no pixels, fall back to 255, while the 2 x 2 case
    // reads the first byte of its last pixel. An 8-bit source uses its first byte even when it is
    // a single row.
    const Case cases[] = {
        {"given", {1, 2, 3, 4}, 1, 1, 32, 77, 77},
        {"1 x 1 colour source", {1, 2, 3, 4}, 1, 1, 32, -1, 255},
        {"1 x 3 colour source", Bytes(12, 9), 1, 3, 32, -1, 255},
        {"2 x 2: pixel (1, 1)", {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 44, 0, 0, 0}, 2, 2, 32, -1, 44},
        {"10 x 10: mean of 6 x 6 from (1, 1)", tenByTen, 10, 10, 32, -1, mean},
        {"8-bit source: first byte", {33, 1, 2}, 3, 1, 8, -1, 33},
        {"empty source", {}, 0, 4, 24, -1, 255},
    };
    for (const Case& c : cases) {
        CImageLayer layer;
        encode(layer, c.pixels, c.width, c.height, c.bits, 1, 0, c.shade);
        EXPECT_EQ(layer.shade, c.expected) << c.name;
    }
}

TEST(CImageLayerTest, VariantsAreWrittenAndTheSmallestIsReadBack)
{
    CImageLayer built;
    const Bytes big = repeat({1, 2, 3, 200}, 6), small = repeat({4, 5, 6, 255}, 2);
    // The larger scale is added first, so the ascending order in the written bytes cannot come
    // from the order of insertion.
    ASSERT_EQ(built.setBitmap(3, big.data(), 3, 2, 32, 7.5, 2.0, -1, 2, 4, 5, 6, 4, false, 0, 9), nullptr);
    ASSERT_EQ(built.setBitmap(3, small.data(), 2, 1, 32, 3.5, 1.0, 1, -2, 0, 0, 1, 4, false, 0, -1), nullptr);
    EXPECT_EQ(built.variants().count(), 2);
    EXPECT_EQ(built.width, 0) << "variants never touch the drawn record";

    VectorOutput out;
    ASSERT_EQ(built.write(out), nullptr);
    const auto* one = &built.variants().find(1.0)->value;
    const auto* two = &built.variants().find(2.0)->value;
    const int blockOne = one->pixelBuffer.length(), blockTwo = two->pixelBuffer.length();
    // Slot and count take 4 bytes and the two scales 16. Each variant then has a 36-byte head and
    // a 4-byte block length, 40 in total, followed by its block.
    EXPECT_EQ(out.bytes.size(), size_t(4 + 16 + 40 + blockOne + 40 + blockTwo));
    EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 20), cat({le16(3), le16(2), f64(1.0), f64(2.0)}));
    RecordHead head;
    head.scale = 1.0, head.width = 2, head.height = 1, head.offsetX = 1, head.offsetY = -2, head.alignFlags = 1;
    head.shade = 255, head.advance = 3.5, head.bytesPerPixel = 4, head.texturePage = -1;
    EXPECT_EQ(Bytes(out.bytes.begin() + 20, out.bytes.begin() + 56), head.bytes());

    for (bool inPlace : {false, true}) {
        // The extra byte shows whether read stops exactly at the record's end. The stream is
        // declared before the layer and so outlives it, which matters when the layer points into
        // it.
        Bytes stream = cat({out.bytes, {0xEE}});
        CImageLayer back;
        if (inPlace) {
            CMemoryReaderStatic in(stream.data(), int32_t(stream.size()));
            ASSERT_EQ(takeMessage(back.read(in)), "");
            EXPECT_EQ(in.position(), int32_t(out.bytes.size()));
            // The first block starts after 20 bytes of slot, count and scales and the 40 bytes of
            // head and length. The other reader leaves this pointer null.
            EXPECT_EQ(back.pixelPointer, stream.data() + 20 + 40) << "the block is used where it lies";
        } else {
            CMemoryReader in(stream.data(), int32_t(stream.size()));
            ASSERT_EQ(takeMessage(back.read(in)), "");
            EXPECT_EQ(in.position(), int32_t(out.bytes.size()));
            EXPECT_EQ(back.pixelPointer, nullptr);
        }
        EXPECT_EQ(back.colorSlot(), 3);
        EXPECT_EQ(back.scale, 1.0);
        EXPECT_EQ(back.inverseScale, 1.0);
        EXPECT_EQ(back.width, 2);
        EXPECT_EQ(back.offsetY, -2);
        EXPECT_EQ(back.advance, 3.5);
        // The scale 1.0 variant was written first and is the one that is read; the reader still
        // has to pass over the 2.0 variant to reach the end position checked above.
        EXPECT_EQ(decodeLayer(back), decodeLayer(*one));
        EXPECT_EQ(back.variants().count(), 0);
        // Only variants are stored: a layer that was read writes its slot and no record.
        VectorOutput again;
        ASSERT_EQ(back.write(again), nullptr);
        EXPECT_EQ(again.bytes, cat({le16(3), le16(0)}));
    }
}

TEST(CImageLayerTest, RecordsWithoutVariantsAndTextureVariantsReplaceTheRightThings)
{
    CImageLayer layer;
    encode(layer, {1, 2, 3, 255}, 1, 1, 32, 4);
    ASSERT_NE(layer.runData(), nullptr);
    // Zero and negative counts are both treated as no variants: the reader consumes the 4 bytes of
    // slot and count, takes over the slot and leaves the pixels alone.
    for (int count : {0, -3}) {
        const Bytes none = cat({le16(5), le16(count), {0xAA}});
        CMemoryReader in(none.data(), int32_t(none.size()));
        ASSERT_EQ(takeMessage(layer.read(in)), "");
        EXPECT_EQ(in.position(), 4);
        EXPECT_EQ(layer.colorSlot(), 5);
        EXPECT_EQ(layer.width, 1) << "no record: the own record stays";
        EXPECT_NE(layer.runData(), nullptr);
    }
    // Three variants: a texture record read, a run-length and a texture record skipped.
    RecordHead texture;
    // A texture page of 0 or more changes what follows the head: two 16-bit page coordinates
    // instead of a block length and a block. Skipping a variant therefore depends on its own head.
    texture.width = 4, texture.height = 3, texture.texturePage = 2;
    RecordHead runs;
    runs.width = 1, runs.height = 1;
    const Bytes runBlock = cat({le16(1), le32(6), {0x0B}});
    const Bytes three = cat({le16(1),
                             le16(3),
                             f64(1),
                             f64(2),
                             f64(3),
                             texture.bytes(),
                             le16(7),
                             le16(9),
                             runs.bytes(),
                             le32(uint32_t(runBlock.size())),
                             runBlock,
                             texture.bytes(),
                             le16(0),
                             le16(0),
                             {0xAA}});
    CMemoryReader in(three.data(), int32_t(three.size()));
    ASSERT_EQ(takeMessage(layer.read(in)), "");
    // Just the trailing 0xAA may remain. A wrong skip length for either of the later variants
    // would move this position.
    EXPECT_EQ(in.position(), int32_t(three.size()) - 1);
    EXPECT_EQ(layer.texturePage, 2);
    EXPECT_EQ(layer.pageX, 7);
    EXPECT_EQ(layer.pageY, 9);
    EXPECT_EQ(layer.pixelBuffer.length(), 0) << "the run-length block it held is freed";
    EXPECT_EQ(layer.runData(), nullptr);
}

TEST(CImageLayerTest, DamagedRecordsFailAndLeaveTheLayerAsItWas)
{
    RecordHead good;
    good.width = 2, good.height = 2, good.bytesPerPixel = 2;
    // Wraps one head and one block as a complete record: slot 0, one variant, scale 2. The length
    // always matches the block given, so a case fails for its intended damage and not for a wrong
    // length.
    auto withBlock = [](const RecordHead& h, const Bytes& block) {
        return cat({le16(0), le16(1), f64(2), h.bytes(), le32(uint32_t(block.size())), block});
    };
    auto head = [&](auto change) {
        RecordHead h = good;
        change(h);
        return h;
    };
    // Two rows of two shade pixels. The table ends at byte 10, where 0x12 with two shades takes 3
    // bytes, so the second row starts at 13 with 0x13 and one shared shade.
    const Bytes fine = cat({le16(2), le32(10), le32(13), {0x12, 1, 2, 0x13, 3}});
    const Bytes whole = withBlock(good, fine);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string message;
    };
    // Each case breaks one rule. In the payload case, 0x11 announces two translucent pixels of 2
    // bytes each but just 3 bytes follow; 0x0F sets the long-form bit with no second byte behind
    // it. The length 0xFFFFFFF0 reads as -16 when signed.
    const Case cases[] = {
        {"negative width", withBlock(head([](RecordHead& h) { h.width = -2; }), fine),
         "Invalid image layer record: width -2."},
        {"negative height", withBlock(head([](RecordHead& h) { h.height = -1; }), fine),
         "Invalid image layer record: height -1."},
        {"3 bytes per pixel", withBlock(head([](RecordHead& h) { h.bytesPerPixel = 3; }), fine),
         "Invalid image layer record: bytes per pixel 3."},
        {"scale 0", withBlock(head([](RecordHead& h) { h.scale = 0; }), fine),
         "Invalid image layer record: its scale must be positive and finite, its advance finite."},
        {"advance not a number", withBlock(head([](RecordHead& h) { h.advance = std::nan(""); }), fine),
         "Invalid image layer record: its scale must be positive and finite, its advance finite."},
        {"negative page column",
         cat({le16(0), le16(1), f64(2), head([](RecordHead& h) { h.texturePage = 0; }).bytes(), le16(-4), le16(0)}),
         "Invalid image layer record: page column -4."},
        {"block shorter than its row table", withBlock(good, cat({le16(2), le32(10)})),
         "Run-length block of 6 bytes too short for 2 rows."},
        {"row count other than the height", withBlock(good, cat({le16(3), le32(0), le32(0), le32(0)})),
         "Run-length block of 3 rows for a height of 2."},
        {"row starting inside the table", withBlock(good, cat({le16(2), le32(4), le32(0), {0x13, 1}})),
         "Run-length row 0 starts at byte 4, outside its block."},
        {"row starting past the block", withBlock(good, cat({le16(2), le32(0), le32(99), {0x13, 1}})),
         "Run-length row 1 starts at byte 99, outside its block."},
        {"run longer than the row", withBlock(good, cat({le16(2), le32(10), le32(0), {0x1B, 1}})),
         "Run-length row 0 does not cover exactly 2 pixels."},
        {"run of no pixels", withBlock(good, cat({le16(2), le32(10), le32(0), {0x03, 1, 0x13, 1}})),
         "Run-length row 0 does not cover exactly 2 pixels."},
        {"row cut short", withBlock(good, cat({le16(2), le32(10), le32(0), {0x0B, 1}})),
         "Run-length row 0 ends at the end of its block after 1 of 2 pixels."},
        {"payload past the block", withBlock(good, cat({le16(2), le32(10), le32(0), {0x11, 1, 2, 3}})),
         "Run-length row 0 ends at the end of its block after 0 of 2 pixels."},
        {"long header cut", withBlock(good, cat({le16(2), le32(10), le32(0), {0x0F}})),
         "Run-length row 0 ends at the end of its block after 0 of 2 pixels."},
        {"negative block length", cat({le16(0), le16(1), f64(2), good.bytes(), le32(0xFFFFFFF0)}),
         "Invalid block length -16."},
        {"record cut short", Bytes(whole.begin(), whole.begin() + 30), ""},
    };
    {
        // If the undamaged record did not load, the cases below could fail for reasons other than
        // the damage they name.
        CImageLayer check;
        CMemoryReader in(whole.data(), int32_t(whole.size()));
        ASSERT_EQ(takeMessage(check.read(in)), "") << "the fixture itself is sound";
    }
    for (const Case& c : cases) {
        for (bool inPlace : {false, true}) {
            CImageLayer layer;
            // The layer starts with a valid 1 x 1 record whose width and pixel size differ from
            // the damaged one, so a partly applied read would be noticed.
            encode(layer, {7, 8, 9}, 1, 1, 24, 4);
            const Bytes before = blockOf(layer);
            std::string message;
            if (inPlace) {
                CMemoryReaderStatic in(c.bytes.data(), int32_t(c.bytes.size()));
                message = takeMessage(layer.read(in));
            } else {
                CMemoryReader in(c.bytes.data(), int32_t(c.bytes.size()));
                message = takeMessage(layer.read(in));
            }
            // An empty expectation stands for some error of unspecified text. The cut at 30 bytes
            // falls inside the head, which spans bytes 12 to 48.
            if (c.message.empty())
                EXPECT_NE(message, "") << c.name;
            else
                EXPECT_EQ(message, c.message) << c.name;
            EXPECT_EQ(layer.width, 1) << c.name;
            EXPECT_EQ(layer.bytesPerPixel, 4) << c.name;
            EXPECT_EQ(blockOf(layer), before) << c.name;
        }
    }
}

TEST(CImageLayerTest, RecordsBeyondTheStoredFieldsAreNotWritten)
{
    const Bytes px(40000 * 4, 255);
    // These values pass setBitmap but exceed 32767, the top of a signed 16-bit field, so the
    // refusal comes from write. The positive scale below makes them variants; an own record would
    // not be written at all.
    for (const auto& [w, h, ox] : {std::tuple{40000, 1, 0}, std::tuple{1, 40000, 0}, std::tuple{1, 1, 32768}}) {
        CImageLayer layer;
        ASSERT_EQ(layer.setBitmap(0, px.data(), w, h, 32, 0, 2.0, ox, 0, 0, 0, 0, 1, false, w == 1 ? 4 : 0, -1),
                  nullptr);
        VectorOutput out;
        EXPECT_EQ(takeMessage(layer.write(out)), "A layer of " + std::to_string(w) + " x " + std::to_string(h) +
                                                     " pixels at (" + std::to_string(ox) +
                                                     ", 0) does not fit the stored format.");
    }
}

TEST(CImageLayerTest, UnusableArgumentsAreRefused)
{
    const Bytes px(64, 255);
    struct Case {
        const char* name;
        int width, height, bits, bpp, stride;
        double scale;
        bool toTexture;
        std::string message;
    };
    // Some sizes go far beyond the 64 bytes supplied, so arguments must be rejected before pixels
    // are read. A row count of 65536 no longer fits the block's 16-bit field, and a stride of 12
    // is short of 4 * 4 = 16.
    const Case cases[] = {
        {"12 bits per pixel", 2, 2, 12, 1, 0, 1, false, "Invalid layer pixels: bits per pixel 12."},
        {"3 bytes per pixel", 2, 2, 24, 3, 0, 1, false, "Invalid layer pixels: bytes per pixel 3."},
        {"negative width", -1, 2, 32, 4, 0, 1, false, "Invalid layer pixels: width -1."},
        {"taller than a row table", 1, 65536, 8, 1, 0, 1, false, "Invalid layer pixels: height 65536."},
        {"as wide", 65536, 1, 8, 1, 0, 1, false, "Invalid layer pixels: width 65536."},
        {"stride shorter than a row", 4, 2, 32, 4, 12, 1, false, "Invalid layer pixels: row stride 12."},
        {"scale 0", 2, 2, 32, 4, 0, 0, false, "Invalid layer pixels: the scale must be finite and not 0."},
        {"infinite scale", 2, 2, 32, 4, 0, INFINITY, false,
         "Invalid layer pixels: the scale must be finite and not 0."},
        {"texture from 8-bit pixels", 2, 2, 8, 1, 0, 2, true,
         "Invalid layer pixels: texture pixels of bits per pixel 8."},
    };
    TestPages pages;
    for (const Case& c : cases) {
        CImageLayer layer(&pages);
        CError* e = layer.setBitmap(0, px.data(), c.width, c.height, c.bits, 0, c.scale, 0, 0, 0, 0, 0, c.bpp,
                                    c.toTexture, c.stride, -1);
        EXPECT_EQ(takeMessage(e), c.message) << c.name;
        // The positive scales would have created a variant, so an empty list shows that refusal
        // happens before anything is stored.
        EXPECT_EQ(layer.variants().count(), 0) << c.name;
    }
    EXPECT_TRUE(pages.added.empty());
}

TEST(CImageLayerTest, TexturePixelsAreStagedInSourceOrderUntilPacked)
{
    struct Case {
        int bits, bpp;
        Bytes expected;
    };
    // Two rows of two pixels; the source rows are 12 bytes apart (stride applied).
    const Bytes rgba = {1, 2, 3, 4, 5, 6, 7, 8, 0, 0, 0, 0, 9, 10, 11, 12, 13, 14, 15, 16, 0, 0, 0, 0};
    const Bytes rgb = {1, 2, 3, 5, 6, 7, 0, 0, 0, 0, 0, 0, 9, 10, 11, 13, 14, 15, 0, 0, 0, 0, 0, 0};
    // Staged pixels keep the source's byte order, unlike the reversed colours of a run-length
    // block. Two-byte pixels take byte 0 and the alpha, with 255 for 24-bit sources. One-byte
    // pixels take the alpha from 32-bit sources but byte 0 from 24-bit ones, where encoding would
    // give full coverage.
    const Case cases[] = {
        {32, 4, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}},
        {32, 2, {1, 4, 5, 8, 9, 12, 13, 16}},
        {32, 1, {4, 8, 12, 16}},
        {24, 4, {1, 2, 3, 255, 5, 6, 7, 255, 9, 10, 11, 255, 13, 14, 15, 255}},
        {24, 2, {1, 255, 5, 255, 9, 255, 13, 255}},
        {24, 1, {1, 5, 9, 13}},
    };
    for (const Case& c : cases) {
        TestPages pages;
        // Allocated by hand so the layer can be destroyed while the pages are still there to
        // record the removal. The reference to its variant is dead after the delete.
        auto* layer = new CImageLayer(&pages);
        const Bytes& src = c.bits == 32 ? rgba : rgb;
        ASSERT_EQ(layer->setBitmap(1, src.data(), 2, 2, c.bits, 0, 2.0, 0, 0, 0, 0, 0, c.bpp, true, 12, 5), nullptr);
        const CImageLayerData& staged = layer->variants().find(2.0)->value;
        EXPECT_TRUE(staged.staged);
        EXPECT_EQ(staged.runData(), nullptr) << "staged pixels are no run-length block";
        EXPECT_EQ(Bytes(staged.pixelBuffer.data(), staged.pixelBuffer.data() + staged.pixelBuffer.length()), c.expected)
            << c.bits << " " << c.bpp;
        ASSERT_EQ(pages.added.size(), 1u);
        // The owner is handed the address of the variant itself, so the later removal can be
        // matched to it by pointer.
        EXPECT_EQ(pages.added[0], &staged);
        // Unpacked pixels would be stored as a corrupt run-length block.
        VectorOutput out;
        EXPECT_EQ(takeMessage(layer->write(out)), "The layer's pixels of 2 x 2 were never packed into the texture.");
        delete layer;
        EXPECT_EQ(pages.removed, pages.added) << "a destroyed layer leaves the texture";
    }

    // Re-encoded without the texture, a staged record leaves it too.
    TestPages pages;
    CImageLayer layer(&pages);
    // With a negative scale the staged record is the layer itself, which is why the page list
    // holds the layer's own address and not that of a variant.
    ASSERT_EQ(layer.setBitmap(0, rgba.data(), 2, 2, 32, 0, -2.0, 0, 0, 0, 0, 0, 4, true, 12, 5), nullptr);
    ASSERT_EQ(pages.added.size(), 1u);
    EXPECT_EQ(pages.added[0], static_cast<CImageLayerData*>(&layer));
    // Same pixels and scale, but no longer for a texture: the record must be withdrawn from the
    // owner before its buffer holds a run-length block, or the owner would keep pointing at data
    // of another layout.
    ASSERT_EQ(layer.setBitmap(0, rgba.data(), 2, 2, 32, 0, -2.0, 0, 0, 0, 0, 0, 4, false, 12, 5), nullptr);
    EXPECT_EQ(pages.removed, pages.added);
    EXPECT_NE(layer.runData(), nullptr);
    // Without an owner there is no texture: the pixels are encoded.
    CImageLayer alone;
    // The texture flag is still set here; it has no effect because the layer was built without
    // pages.
    ASSERT_EQ(alone.setBitmap(0, rgba.data(), 2, 2, 32, 0, -2.0, 0, 0, 0, 0, 0, 4, true, 12, 5), nullptr);
    EXPECT_NE(alone.runData(), nullptr);
}

}  // namespace
