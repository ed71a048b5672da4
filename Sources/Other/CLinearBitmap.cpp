/*
 * Holds one block of 32-bit pixels, owned or merely attached, and draws into it. Fills, lines and
 * blends clip their input to the bitmap, and CPixelBlend then stores or mixes the pixels. resize
 * and attachPixels both go through releasePixels, where m_ownsPixels decides whether the old block
 * is freed. The copies take on the source's size through resize, while blits and blends leave this
 * bitmap's size alone. The coverage buffer and the scratch table are made on demand and outlast a
 * change of size.
 */
#include "Other/CLinearBitmap.h"

#include <cstring>

#include "Core/CCacheLines.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CPixelBlend.h"

namespace qel {

CLinearBitmap::~CLinearBitmap()
{
    releasePixels();
    delete m_coverage;
}

void CLinearBitmap::releasePixels()
{
    // Attached pixels belong to someone else and are only forgotten.
    if (m_ownsPixels && m_pixels) CMemPool::free(m_pixels);
    m_pixels = nullptr;
    m_ownsPixels = false;
    // With the size back at 0, the next resize to the old size allocates instead of returning
    // early.
    m_width = m_height = m_stride = 0;
}

void CLinearBitmap::attachPixels(uint8_t* pixels, int32_t width, int32_t height)
{
    releasePixels();
    if (!pixels || width <= 0 || height <= 0) return;
    m_pixels = pixels;
    m_width = width;
    m_height = height;
    m_stride = width * 4;
}

CError* CLinearBitmap::resize(int32_t width, int32_t height, bool clear)
{
    if (width == m_width && height == m_height) return nullptr;
    releasePixels();
    if (width <= 0 || height <= 0) return nullptr;
    // The stride must fit an int32 and the rows' byte offsets an int64.
    const uint64_t bytes = uint64_t(width) * 4 * uint64_t(height);
    // The widest row accepted is 536870911 pixels, whose stride of 2147483644 still fits.
    void* block = width <= INT32_MAX / 4 ? CMemPool::alloc(bytes) : nullptr;
    if (!block)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CLinearBitmap_resize_NoMemory No memory for a bitmap of %1 x %2 pixels.",
                         CString::fromInt(width), CString::fromInt(height));
    m_pixels = static_cast<uint8_t*>(block);
    m_ownsPixels = true;
    m_width = width;
    m_height = height;
    m_stride = width * 4;
    if (clear) std::memset(m_pixels, 0, bytes);
    return nullptr;
}

void CLinearBitmap::fillRect(const CPixelRect& rect, const CColor& color, int32_t shade, double opacity)
{
    // The two opacities multiply: 0.5 on a colour of 0.5 draws at a quarter.
    const int32_t op = CPixelBlend::opacityFactor(opacity * color.opacity());
    if (op < CPixelBlend::kMinFactor) return;
    const uint32_t v = color.shadePixel(shade);
    const CPixelRect r = CPixelRect::clipTo(rect, m_width, m_height);
    if (r.isEmpty()) return;
    for (int32_t y = r.y; y < r.bottom(); ++y) {
        // Often the first pass over a tile whose bitmap has left the nearer caches, in rows
        // too short for the processor to follow: a later row's lines are asked for first.
        if (y + CCacheLines::kRowsAhead < r.bottom())
            CCacheLines::fetch(row(y + CCacheLines::kRowsAhead) + r.x, int64_t(r.width) * 4);
        if (op >= CPixelBlend::kSolidFactor)
            CPixelBlend::fillRow(row(y) + r.x, v, r.width);
        else
            CPixelBlend::blendRow(row(y) + r.x, v, op, r.width);
    }
}

void CLinearBitmap::xorRect(const CPixelRect& rect, uint8_t k3, uint8_t k0, uint8_t k1, uint8_t k2)
{
    const CPixelRect r = CPixelRect::clipTo(rect, m_width, m_height);
    if (r.isEmpty()) return;
    // k0 sits in the lowest bits because byte 0 of a pixel is the lowest on a little-endian
    // processor. With k0 = 255 and the rest 0 just byte 0 flips; the same call again restores the
    // pixels.
    const uint32_t mask = uint32_t(k3) << 24 | uint32_t(k2) << 16 | uint32_t(k1) << 8 | k0;
    for (int32_t y = r.y; y < r.bottom(); ++y) {
        uint32_t* p = row(y) + r.x;
        for (int32_t i = 0; i < r.width; ++i) p[i] ^= mask;
    }
}

void CLinearBitmap::drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue,
                              int32_t opacity)
{
    if (x2 < x1 || y < 0 || y >= m_height) return;
    if (x1 < 0) x1 = 0;
    if (x2 >= m_width) x2 = m_width - 1;
    // Clipping can leave nothing: x1 = -5, x2 = -2 becomes 0 to -2, a line wholly left of the
    // bitmap.
    if (x2 < x1) return;
    const uint32_t v = CPixelBlend::rgb(red, green, blue);
    if (opacity >= CPixelBlend::kSolidFactor)
        CPixelBlend::fillRow(row(y) + x1, v, x2 - x1 + 1);
    else if (opacity > 0)
        CPixelBlend::blendRow(row(y) + x1, v, opacity, x2 - x1 + 1);
}

void CLinearBitmap::drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t red, uint8_t green, uint8_t blue,
                              int32_t opacity)
{
    if (y2 < y1 || x < 0 || x >= m_width) return;
    if (y1 < 0) y1 = 0;
    if (y2 >= m_height) y2 = m_height - 1;
    if (y2 < y1 || opacity <= 0) return;
    const uint32_t v = CPixelBlend::rgb(red, green, blue);
    const bool solid = opacity >= CPixelBlend::kSolidFactor;
    for (int32_t y = y1; y <= y2; ++y) {
        uint32_t* p = row(y) + x;
        *p = solid ? v : CPixelBlend::blend(*p, v, opacity);
    }
}

CError* CLinearBitmap::copyFrom(const CLinearBitmap& source)
{
    if (&source == this) return nullptr;
    // resize is virtual, so a derived surface supplies its own kind of memory here. No clearing is
    // needed, as the copy covers each pixel.
    if (CError* e = resize(source.m_width, source.m_height, false)) return QEL_PASS(e, CString::empty());
    if (m_pixels) std::memcpy(m_pixels, source.m_pixels, size_t(m_stride) * size_t(m_height));
    return nullptr;
}

CError* CLinearBitmap::copyRectFrom(const CLinearBitmap& source, const CPixelRect& rect)
{
    if (&source == this) return nullptr;
    if (CError* e = resize(source.m_width, source.m_height, false)) return QEL_PASS(e, CString::empty());
    // If resize made a new block, the pixels outside the rectangle are undefined; at an unchanged
    // size they keep their values.
    const CPixelRect r = CPixelRect::clipTo(rect, m_width, m_height);
    if (r.isEmpty()) return nullptr;
    // Rows follow each other without gaps in both bitmaps, so a full rectangle is one copy.
    if (r.width == m_width && r.height == m_height) {
        std::memcpy(m_pixels, source.m_pixels, size_t(m_stride) * size_t(m_height));
        return nullptr;
    }
    for (int32_t y = r.y; y < r.bottom(); ++y) std::memcpy(row(y) + r.x, source.row(y) + r.x, size_t(r.width) * 4);
    return nullptr;
}

void CLinearBitmap::blitFrom(const CLinearBitmap& source, int32_t x, int32_t y, const CPixelRect& rect)
{
    // The source rectangle is clipped to the source first, the destination keeping its
    // offset to it; then the destination is clipped to this bitmap.
    const CPixelRect src = CPixelRect::clipTo(rect, source.m_width, source.m_height);
    if (src.isEmpty()) return;
    const int64_t dx = int64_t(src.x) + x, dy = int64_t(src.y) + y;
    // left and top are the columns and rows cut off before this bitmap's edge, counted like w and
    // h from the source rectangle's corner. A rectangle 10 pixels wide at source x 0 moved by -3
    // has left 3 and w 10, so columns 3 to 9 land on 0 to 6.
    const int64_t left = dx < 0 ? -dx : 0, top = dy < 0 ? -dy : 0;
    int64_t w = src.width, h = src.height;
    if (dx + w > m_width) w = m_width - dx;
    if (dy + h > m_height) h = m_height - dy;
    if (w <= left || h <= top) return;
    const size_t bytes = size_t(w - left) * 4;
    for (int64_t r = top; r < h; ++r) {
        const uint32_t* s = source.row(int32_t(src.y + r)) + src.x + left;
        uint32_t* d = row(int32_t(dy + r)) + dx + left;
        if (&source == this)
            std::memmove(d, s, bytes);
        else
            std::memcpy(d, s, bytes);
    }
}

void CLinearBitmap::blendRectFrom(const CLinearBitmap& source, const CPixelRect& rect, double opacity)
{
    if (rect.width < 1 || source.m_width != m_width || source.m_height != m_height || &source == this) return;
    const int32_t op = CPixelBlend::opacityFactor(opacity);
    if (op < CPixelBlend::kMinFactor) return;
    if (op >= CPixelBlend::kSolidFactor) {
        // The sizes are equal here, so the resize inside returns at once: pixels outside the
        // rectangle survive and there is no error to pass on.
        copyRectFrom(source, rect);
        return;
    }
    const CPixelRect r = CPixelRect::clipTo(rect, m_width, m_height);
    for (int32_t y = r.y; y < r.bottom(); ++y) CPixelBlend::blendRowFrom(row(y) + r.x, source.row(y) + r.x, op, r.width);
}

CCoverageBuffer* CLinearBitmap::coverage()
{
    if (m_width <= 0 || m_height <= 0) return nullptr;
    if (!m_coverage) {
        m_coverage = new CCoverageBuffer();
        if (!m_coverage) return nullptr;
    }
    // A failed resize keeps the object, so a later call can try again.
    if (!m_coverage->matches(m_width, m_height) && !m_coverage->resize(m_width, m_height)) return nullptr;
    return m_coverage;
}

int32_t* CLinearBitmap::growScratch(int32_t capacity)
{
    // The entries in use are the array's count, so growing carries them over.
    if (capacity > m_scratch.count()) m_scratch.resize(capacity);
    // The count tells whether growing worked. A growing call may move the table, so pointers from
    // earlier calls must be fetched again.
    return m_scratch.count() >= capacity ? m_scratch.data() : nullptr;
}

}  // namespace qel
