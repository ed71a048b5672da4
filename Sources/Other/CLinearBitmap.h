// Software raster surface of 32-bit pixels (memory order red, green, blue, fourth byte; rows
// top to bottom, stride width × 4) with the rectangle, line, copy and blend operations of the
// views. The rasteriser kernels draw into it and keep their scratch buffers here. One thread
// at a time; render workers each own their tile's bitmaps.
#pragma once

#include "Core/CArray.h"
#include "Core/CQelMemAllocator.h"
#include "Other/CPixelRect.h"

namespace qel {

class CColor;
class CCoverageBuffer;
class CError;
class CImageLayer;
struct CPreparedImage;

class CLinearBitmap : public CQelMemAllocator {
public:
    CLinearBitmap() = default;
    CLinearBitmap(const CLinearBitmap&) = delete;
    CLinearBitmap& operator=(const CLinearBitmap&) = delete;
    ~CLinearBitmap() override;

    // Same size: nothing, not even with `clear`. 0 in either dimension empties the bitmap.
    // Otherwise the contents are undefined unless `clear` zeroes them. A size whose pixels
    // cannot be had fails and leaves the bitmap empty.
    virtual CError* resize(int32_t width, int32_t height, bool clear);

    // Every operation clips what it is given to the bitmap, so a caller's mistake draws less,
    // never outside. Opacities follow the bands of CPixelBlend: below 129/32768 nothing
    // (fills and rectangle blends), from 32640 a solid store, in between the rounded blend.

    // One shade of the colour (white for a shade index outside 0..255 or no table) at
    // opacity × the colour's own opacity.
    void fillRect(const CPixelRect& rect, const CColor& color, int32_t shade, double opacity);
    // Byte 0 of every pixel XOR k0, byte 1 XOR k1, byte 2 XOR k2, byte 3 XOR k3.
    void xorRect(const CPixelRect& rect, uint8_t k3, uint8_t k0, uint8_t k1, uint8_t k2);
    // One-pixel lines, both ends included, at an opacity factor in 1/32768 (no lower band).
    void drawHLine(int32_t x1, int32_t x2, int32_t y, uint8_t red, uint8_t green, uint8_t blue, int32_t opacity);
    void drawVLine(int32_t x, int32_t y1, int32_t y2, uint8_t red, uint8_t green, uint8_t blue, int32_t opacity);

    // Takes the source's size and all its pixels.
    CError* copyFrom(const CLinearBitmap& source);
    // Takes the source's size and copies one rectangle of it.
    CError* copyRectFrom(const CLinearBitmap& source, const CPixelRect& rect);
    // Copies a source rectangle to its own place moved by (x, y).
    void blitFrom(const CLinearBitmap& source, int32_t x, int32_t y, const CPixelRect& rect);
    // Blends a rectangle of a source of the same size over the same place of this bitmap.
    void blendRectFrom(const CLinearBitmap& source, const CPixelRect& rect, double opacity);

    // ---- Images (CLinearBitmapImage.cpp) ----------------------------------------------------
    // Places the layer at the drawing scale and picks its tint and opacity (times the
    // colour's own unless ignored); below 0.005 nothing will be drawn. Any thread.
    static void prepareImage(CPreparedImage& record, const CImageLayer& layer, const CColor& color,
                             bool ignoreColorOpacity, double opacity, double scale);
    // Draws the prepared layer's run-length pixels with their top-left at (x + offset x,
    // y + offset y), clipped to `clip` and to the bitmap.
    void drawImage(const CPreparedImage& record, int32_t x, int32_t y, const CPixelRect& clip);

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t stride() const { return m_stride; }
    uint8_t* pixels() { return m_pixels; }
    const uint8_t* pixels() const { return m_pixels; }
    uint32_t* row(int32_t y) { return reinterpret_cast<uint32_t*>(m_pixels + int64_t(y) * m_stride); }
    const uint32_t* row(int32_t y) const
    {
        return reinterpret_cast<const uint32_t*>(m_pixels + int64_t(y) * m_stride);
    }
    uint32_t pixel(int32_t x, int32_t y) const { return row(y)[x]; }
    CPixelRect bounds() const { return CPixelRect{0, 0, m_width, m_height}; }

    // The anti-aliasing coverage buffer sized to this bitmap: made on first use, remade when
    // the bitmap's size changed; null only when its memory cannot be had.
    CCoverageBuffer* coverage();
    // Per-row table of the gradient kernels: at least `capacity` entries, old ones kept.
    // Grows by n + n·10/16 + 1 and never shrinks; null when the memory cannot be had.
    int32_t* growScratch(int32_t capacity);
    int32_t scratchCapacity() const { return m_scratch.capacity(); }

protected:
    // For surfaces whose pixels live elsewhere (a window's image): the bitmap shows them
    // without owning them. Pixels it owned are freed first.
    void attachPixels(uint8_t* pixels, int32_t width, int32_t height);
    void releasePixels();

private:
    uint8_t* m_pixels = nullptr;
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_stride = 0;
    bool m_ownsPixels = false;
    CCoverageBuffer* m_coverage = nullptr;
    CArray<int32_t, 16> m_scratch;
};

}  // namespace qel
