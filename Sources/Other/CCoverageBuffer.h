// Anti-aliasing coverage of one bitmap: brush stamps combine by maximum into coverage bytes,
// then one pass blends the stroke into the pixels. Covers the bitmap plus a 16-pixel margin
// on every side (the largest brush). The bytes stay zero outside the current stroke, and each
// row records which blocks of 16 columns a stroke touched, so stamping, compositing and
// clearing cost what the stroke covers, however its rows wind. Owned by its bitmap and used
// by the one thread that draws into it.
#pragma once

#include "Core/CQelMemAllocator.h"
#include "Other/CPixelRect.h"

namespace qel {

class CBrush;
class CColor;
class CLinearBitmap;

class CCoverageBuffer : public CQelMemAllocator {
public:
    static constexpr int32_t kMargin = 16;
    // Stamp positions are fixed point with this many fraction bits. They are held in 64 bits,
    // so bitmaps of any width stamp correctly.
    static constexpr int kFixedBits = 20;

    CCoverageBuffer() = default;
    CCoverageBuffer(const CCoverageBuffer&) = delete;
    CCoverageBuffer& operator=(const CCoverageBuffer&) = delete;
    ~CCoverageBuffer() override;

    bool matches(int32_t width, int32_t height) const { return width == m_width && height == m_height; }
    // Room for a bitmap of this size; false (and an empty buffer) when it cannot be had.
    bool resize(int32_t width, int32_t height);

    // Takes the brush's kernel for the following stamps and marks every row empty.
    void beginStroke(const CBrush& brush);
    // n stamps from (x, y), moving by (stepX, stepY) after each; fixed-point positions of the
    // stamp's top-left corner in buffer coordinates (bitmap + margin). A stamp that would
    // reach outside the buffer is moved inside it.
    void stampKernel(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t n);
    // Runs of stamps as stampKernel takes them, many at once. Coverage combines by maximum,
    // so the order of the stamps does not matter.
    struct CStampRun {
        int64_t x;
        int64_t y;
        int64_t stepX;
        int64_t stepY;
        int32_t n;
    };
    void stampRuns(const CStampRun* runs, int32_t count);
    // Blends the stroke into the bitmap inside `clip` in one shade of the colour: factor
    // coverage × round(opacity × 128 × colour opacity); coverage below 3 leaves the pixel.
    void composite(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& color, int32_t shade,
                   double opacity) const;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    int32_t brushSize() const { return m_size; }
    // Buffer row r belongs to bitmap row r − 16, buffer column c to bitmap column c − 16.
    // A row's used span, to whole blocks of 16 columns: [first, end), first −1 when empty.
    int32_t rowFirst(int32_t r) const;
    int32_t rowEnd(int32_t r) const;
    const uint8_t* rowData(int32_t r) const { return m_data + int64_t(r) * m_stride; }
    int32_t rowCount() const { return m_rowCount; }
    int32_t columnCount() const { return m_columns; }

private:
    static constexpr int32_t kBlock = 16;

    void release();
    const uint64_t* dirtyRow(int32_t r) const { return m_dirty + int64_t(r) * m_wordsPerRow; }

    uint8_t* m_data = nullptr;     // m_rowCount rows of m_stride bytes, then 16 bytes of slack
    uint64_t* m_dirty = nullptr;   // per row, one bit per block of 16 columns
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_columns = 0;         // width + 32
    int32_t m_stride = 0;          // columns rounded up to whole blocks
    int32_t m_rowCount = 0;        // height + 32
    int32_t m_wordsPerRow = 0;

    // The current stroke's brush.
    const uint8_t* m_kernel = nullptr;
    bool m_kernelPadded = false;   // 16 bytes can be read from any kernel row
    int32_t m_size = 0;            // L
    int32_t m_kernelStride = 0;    // L × 2^s
    int32_t m_phaseMask = 0;       // 2^s − 1
    int32_t m_phaseShift = 0;      // 20 − s
};

}  // namespace qel
