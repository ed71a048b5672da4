/*
 * Turns raw pixel rows into the records a layer draws or stores, and moves layers to and from a
 * stream. setBitmap checks its arguments, picks the own record or a variant through target, fills
 * in the geometry and passes the pixels to encode for a run-length block or to stage for an
 * uncompressed copy. The owner is told of staged records by address, so a staged record has to be
 * taken off it when it is replaced, emptied or destroyed. Reading fills the own record while
 * writing stores the variants, so reading a layer gives it nothing to write.
 */
#include "Other/CImageLayer.h"

#include <cmath>
#include <cstring>

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Other/CImageTextureProvider.h"

namespace qel {

namespace {

enum CAlphaClass { kTransparent = 0, kTranslucent = 1, kOpaque = 2 };

// A source pixel as the encoder sees it: colour bytes 0 to 2 (0 where the source pixel has
// fewer bytes) and its alpha (255 for sources without one).
struct CSourcePixel {
    uint8_t c0, c1, c2, alpha;
};

struct CSourceFormat {
    int32_t bytes;       // 1 to 4
    int32_t alphaIndex;  // -1: none
    CSourcePixel at(const uint8_t* p) const
    {
        return CSourcePixel{p[0], bytes > 1 ? p[1] : uint8_t(0), bytes > 2 ? p[2] : uint8_t(0),
                            alphaIndex < 0 ? uint8_t(255) : p[alphaIndex]};
    }
};

// Alpha 0 to 3 counts as clear and 254 to 255 as opaque, so nearly clear pixels need no payload
// and nearly opaque ones lose their exact alpha: 3 is dropped, 254 is drawn as 255. encode starts
// a new run where this class changes.
CAlphaClass classOf(uint8_t alpha) { return alpha < 4 ? kTransparent : alpha < 254 ? kTranslucent : kOpaque; }

CError* noMemory(int64_t bytes)
{
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CImageLayer_setBitmap_NoMemory No memory for %1 bytes of layer pixels.",
                     CString::fromInt(bytes));
}

// The text in `what` completes the message, so calls pass fragments: "bits per pixel" with 12
// reads "Invalid layer pixels: bits per pixel 12."
CError* invalidPixels(const char* what, int32_t value)
{
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CImageLayer_setBitmap_InvalidPixels Invalid layer pixels: %1 %2.", CString(what),
                     CString::fromInt(value));
}

// The representative shade: for colour sources the mean first byte of up to 6 × 6 pixels
// from pixel (1, 1), which avoids an anti-aliased border; else the first byte.
int32_t computeShade(const uint8_t* pixels, int32_t width, int32_t height, int32_t sourceBytes, int32_t stride)
{
    if (sourceBytes == 4) {
        if (width < 2 || height < 2) return 255;
        // A 4 × 3 image gives lastX 3 and lastY 2, hence 6 samples. The size test above guarantees
        // at least one sample, so the division below never meets a zero count.
        const int32_t lastX = width - 1 < 6 ? width - 1 : 6, lastY = height - 1 < 6 ? height - 1 : 6;
        int64_t sum = 0, count = 0;
        for (int32_t y = 1; y <= lastY; ++y)
            for (int32_t x = 1; x <= lastX; ++x, ++count) sum += pixels[int64_t(y) * stride + int64_t(x) * 4];
        // Rounds to the nearest integer by adding half the divisor: a sum of 10 over 4 samples
        // gives (20 + 4) / 8 = 3.
        return int32_t((2 * sum + count) / (2 * count));
    }
    return int64_t(width) * height != 0 ? pixels[0] : 255;
}

}  // namespace

CImageLayer::CImageLayer(CImageTextureProvider* owner) : m_owner(owner) {}

// The owner must still exist here if the own record or a variant is staged, since it is called to
// drop them.
CImageLayer::~CImageLayer()
{
    destroyScaledCopies();
    leaveTexture(*this);
    for (auto& node : m_variants) leaveTexture(node.value);
}

// Callers need not test `staged` first. Clearing it keeps a second call from removing the same
// record twice.
void CImageLayer::leaveTexture(CImageLayerData& record)
{
    if (record.staged && m_owner) m_owner->removeFromTexture(&record);
    record.staged = false;
}

CError* CImageLayer::read(CInputStream& stream)
{
    uint8_t head[4];
    if (CError* e = stream.read(head, 2)) return QEL_PASS(e, CString::empty());
    m_colorSlot = int16_t(uint16_t(head[0] | head[1] << 8));
    if (CError* e = stream.read(head, 2)) return QEL_PASS(e, CString::empty());
    const int32_t count = int16_t(uint16_t(head[0] | head[1] << 8));
    // Without variants the layer ends after the count, and the own record keeps its old contents.
    if (count <= 0) return nullptr;
    // The list of 8-byte scales can be passed over because each record carries its own scale.
    if (CError* e = stream.skip(8 * count)) return QEL_PASS(e, CString::empty());
    // A successful record read overwrites `staged` too, so it is saved first. The removal waits
    // for that success: after a failure the record is unchanged and still belongs to the texture.
    const bool wasStaged = staged;
    // The base pointer selects the record's read; a plain call would find this method again and
    // recurse.
    CImageLayerData* own = this;
    if (CError* e = own->read(stream)) return QEL_PASS(e, CString::empty());
    if (wasStaged && m_owner) m_owner->removeFromTexture(own);
    // Steps over the other variants so that the stream ends up behind this layer. The own record
    // has already been replaced by then.
    for (int32_t i = 1; i < count; ++i)
        if (CError* e = CImageLayerData::skip(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CImageLayer::write(COutputStream& stream) const
{
    uint8_t head[4] = {uint8_t(m_colorSlot), uint8_t(m_colorSlot >> 8), uint8_t(m_variants.count()),
                       uint8_t(m_variants.count() >> 8)};
    if (CError* e = stream.write(head, 4)) return QEL_PASS(e, CString::empty());
    // Both loops walk the map in the same order, so the first record belongs to the first scale;
    // read depends on this when it keeps the first record only.
    for (const auto& node : m_variants)
        if (CError* e = stream.write(&node.key, 8)) return QEL_PASS(e, CString::empty());
    for (const auto& node : m_variants)
        if (CError* e = node.value.write(stream)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

void CImageLayer::reset()
{
    leaveTexture(*this);
    // Assigning through the base reference replaces the record part alone; the layer itself cannot
    // be assigned.
    CImageLayerData& own = *this;
    own = CImageLayerData();
}

CImageLayerData* CImageLayer::target(double scale)
{
    if (scale <= 0) return this;
    auto* node = m_variants.findOrInsert(scale);
    return node ? &node->value : nullptr;
}

CError* CImageLayer::setBitmap(int32_t colorSlot, const uint8_t* pixels, int32_t width, int32_t height,
                               int32_t bitsPerPixel, double advance, double scale, int32_t offsetX, int32_t offsetY,
                               int32_t extraWidth, int32_t extraHeight, int32_t alignFlags, int32_t bytesPerPixel,
                               bool toTexture, int32_t sourceStride, int32_t shade)
{
    m_colorSlot = colorSlot;
    const int32_t sourceBytes = bitsPerPixel / 8;
    if (bitsPerPixel % 8 || sourceBytes < 1 || sourceBytes > 4) return invalidPixels("bits per pixel", bitsPerPixel);
    if (bytesPerPixel != 1 && bytesPerPixel != 2 && bytesPerPixel != 4)
        return invalidPixels("bytes per pixel", bytesPerPixel);
    if (width < 0 || width > kMaxSize) return invalidPixels("width", width);
    if (height < 0 || height > kMaxSize) return invalidPixels("height", height);
    if (sourceStride < 0 || (sourceStride > 0 && int64_t(sourceStride) < int64_t(width) * sourceBytes))
        return invalidPixels("row stride", sourceStride);
    if (!pixels && width > 0 && height > 0) return invalidPixels("pixels for a width of", width);
    if (scale == 0 || !std::isfinite(scale) || !std::isfinite(advance))
        return QEL_ERROR(
            nullptr, CString::empty(),
            "@qelstr_CImageLayer_setBitmap_InvalidScale Invalid layer pixels: the scale must be finite and not 0.");
    const bool texture = toTexture && width > 0 && height > 0 && m_owner;
    if (texture && sourceBytes < 3) return invalidPixels("texture pixels of bits per pixel", bitsPerPixel);

    // Runs after the argument checks because it may insert a variant: a rejected call must not
    // leave an empty one behind for write to store. The colour slot, however, has already changed.
    CImageLayerData* t = target(scale);
    if (!t) return noMemory(sizeof(CVariantMap::Node));
    // Must precede the new contents. encode does not clear `staged`, and a leftover flag would
    // make runData hide the finished block.
    leaveTexture(*t);
    t->scale = std::fabs(scale);
    t->inverseScale = 1.0 / t->scale;
    t->width = width;
    t->height = height;
    t->offsetX = offsetX;
    t->offsetY = offsetY;
    t->extraWidth = extraWidth;
    t->extraHeight = extraHeight;
    t->alignFlags = alignFlags;
    t->advance = advance;
    const int32_t stride = sourceStride ? sourceStride : width * sourceBytes;
    t->shade = shade >= 0 ? shade : computeShade(pixels, width, height, sourceBytes, stride);
    t->bytesPerPixel = bytesPerPixel;
    // runData looks at the page and the in-place pointer before pixelBuffer, so old values would
    // mask the new pixels.
    t->texturePage = -1;
    t->pixelPointer = nullptr;

    CError* error = texture ? stage(*t, pixels, sourceBytes, stride) : encode(*t, pixels, sourceBytes, stride);
    if (error) {
        // An incomplete block must never be drawn.
        t->width = t->height = 0;
        t->pixelBuffer.resize(0);
        return QEL_PASS(error, CString::empty());
    }
    // Comes last so that the owner is handed a record only once its pixels are complete.
    if (texture) m_owner->addToTexture(t);
    return nullptr;
}

// Copies the rows without their stride padding and sets `staged` only at the end, so a failure
// leaves nothing to take off the texture.
CError* CImageLayer::stage(CImageLayerData& t, const uint8_t* pixels, int32_t sourceBytes, int32_t stride)
{
    const int64_t bytes = int64_t(t.width) * t.height * t.bytesPerPixel;
    if (bytes > INT32_MAX) return noMemory(bytes);
    t.pixelBuffer.resize(int(bytes));
    // The length alone is not enough: more than kInlineBytes in a buffer that is still inline
    // means the larger storage was not obtained.
    if (t.pixelBuffer.length() != bytes || (bytes > CByteBuffer::kInlineBytes && t.pixelBuffer.isInline()))
        return noMemory(bytes);
    uint8_t* out = t.pixelBuffer.data();
    const int32_t n = t.bytesPerPixel;
    for (int32_t y = 0; y < t.height; ++y) {
        const uint8_t* p = pixels + int64_t(y) * stride;
        for (int32_t x = 0; x < t.width; ++x, p += sourceBytes, out += n) {
            // The texture keeps the source's byte order.
            const uint8_t alpha = sourceBytes == 4 ? p[3] : 255;
            if (n == 4) {
                out[0] = p[0];
                out[1] = p[1];
                out[2] = p[2];
                out[3] = alpha;
            } else if (n == 2) {
                out[0] = p[0];
                out[1] = alpha;
            } else {
                // A one-byte layer takes the alpha of 32-bit sources and the first colour byte of
                // 24-bit ones.
                out[0] = sourceBytes == 4 ? alpha : p[0];
            }
        }
    }
    t.staged = true;
    return nullptr;
}

// Writes the row count, a table of row starts and then the runs into a worst-case scratch block,
// and copies the used part into the record. Row starts count from the beginning of the block.
CError* CImageLayer::encode(CImageLayerData& t, const uint8_t* pixels, int32_t sourceBytes, int32_t stride)
{
    const int32_t width = t.width, height = t.height, n = t.bytesPerPixel;
    const int32_t opaque = opaqueSize(n);
    // In a one-byte source the same byte serves as colour and alpha; three-byte sources have no
    // alpha and count as opaque.
    const CSourceFormat format{sourceBytes, sourceBytes == 1 ? 0 : sourceBytes == 2 ? 1 : sourceBytes == 4 ? 3 : -1};
    // At most one header byte and a full pixel per pixel; long runs need less.
    const int64_t table = 2 + 4 * int64_t(height);
    // For 10 × 2 pixels at 4 bytes the table takes 10 bytes and the runs at most 20 * 5, so 110.
    // The bound lets the loops below write without checking for room.
    const int64_t bound = table + int64_t(height) * width * (1 + n);
    if (bound > INT32_MAX) return noMemory(bound);
    uint8_t* block = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(bound)));
    if (!block) return noMemory(bound);
    // A zero entry marks an empty row, so rows that are skipped below need no further work. Real
    // starts lie behind the table and cannot be 0.
    std::memset(block, 0, size_t(table));
    block[0] = uint8_t(height);
    block[1] = uint8_t(height >> 8);
    int64_t pos = table;

    for (int32_t y = 0; y < height; ++y) {
        const uint8_t* row = pixels + int64_t(y) * stride;
        const int64_t rowStart = pos;
        bool rowEmpty = true;
        int32_t x = 0;
        while (x < width) {
            const CSourcePixel first = format.at(row + int64_t(x) * sourceBytes);
            const CAlphaClass cls = classOf(first.alpha);
            bool oneColour = true;
            int32_t len = 1;
            // 8191 is the largest length the 13 bits of a long code hold; longer stretches
            // continue in another run.
            while (x + len < width && len < 8191) {
                const CSourcePixel p = format.at(row + int64_t(x + len) * sourceBytes);
                if (classOf(p.alpha) != cls) break;
                // A change of colour does not end the run, it only rules out the repeated-pixel
                // form. One-byte layers store no colour, so their opaque runs keep `oneColour`
                // true.
                if (n == 4)
                    oneColour = oneColour && p.c0 == first.c0 && p.c1 == first.c1 && p.c2 == first.c2;
                else if (n == 2)
                    oneColour = oneColour && p.c0 == first.c0;
                ++len;
            }
            // A clear row wider than 8191 pixels does not match here and is written as several
            // clear runs without payload.
            if (cls == kTransparent && len == width) {
                x += len;
                continue;  // an empty row: table entry 0, nothing written
            }
            if (rowEmpty) {
                const uint32_t at = uint32_t(rowStart);
                std::memcpy(block + 2 + 4 * int64_t(y), &at, 4);
                rowEmpty = false;
            }
            const uint32_t type = cls == kTransparent ? 0 : cls == kTranslucent ? 1 : oneColour ? 3 : 2;
            const uint32_t code = uint32_t(len) << 3 | type;
            // Bits 0 and 1 hold the type, bit 2 marks a second byte, the length starts at bit 3.
            // Five translucent pixels give 5 * 8 + 1 = 41 in one byte; forty give 321, stored as
            // 0x45 0x01 with the mark set.
            if (len <= 31) {
                block[pos++] = uint8_t(code);
            } else {
                block[pos++] = uint8_t(code | 4);
                block[pos++] = uint8_t(code >> 8);
            }
            const int32_t count = type == 3 ? 1 : type == 0 ? 0 : len;
            for (int32_t i = 0; i < count; ++i) {
                const CSourcePixel p = format.at(row + int64_t(x + i) * sourceBytes);
                uint8_t* out = block + pos;
                // Colour bytes in drawing order; opaque pixels store no alpha but 255 in
                // 4-byte layers, and coverage masks store nothing for them.
                const uint8_t alpha = type == 1 ? p.alpha : 255;
                if (n == 4) {
                    const uint8_t bytes[4] = {p.c2, p.c1, p.c0, alpha};
                    std::memcpy(out, bytes, 4);
                } else if (n == 2) {
                    out[0] = p.c0;
                    if (type == 1) out[1] = alpha;
                } else if (type == 1) {
                    out[0] = alpha;
                }
                pos += type == 1 ? n : opaque;
            }
            x += len;
        }
    }
    // The scratch block is freed before the length test, so the failure path does not leak it. A
    // length other than `pos` means the copy was not made.
    t.pixelBuffer.assignBytes(block, int(pos));
    CMemPool::free(block);
    if (t.pixelBuffer.length() != pos) return noMemory(pos);
    return nullptr;
}

}  // namespace qel
