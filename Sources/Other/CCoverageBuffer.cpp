#include "Other/CCoverageBuffer.h"

#include <cstring>

#include "Core/CMemPool.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"

namespace qel {

CCoverageBuffer::~CCoverageBuffer() { release(); }

void CCoverageBuffer::release()
{
    if (m_data) CMemPool::free(m_data);
    if (m_rows) CMemPool::free(m_rows);
    m_data = nullptr;
    m_rows = nullptr;
    m_width = m_height = m_columns = m_rowCount = 0;
}

bool CCoverageBuffer::resize(int32_t width, int32_t height)
{
    release();
    if (width <= 0 || height <= 0 || width > INT32_MAX - 2 * kMargin || height > INT32_MAX - 2 * kMargin)
        return false;
    const int32_t columns = width + 2 * kMargin, rows = height + 2 * kMargin;
    m_data = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(columns) * uint64_t(rows)));
    m_rows = static_cast<int32_t*>(CMemPool::alloc(uint64_t(rows) * 8));
    if (!m_data || !m_rows) {
        release();
        return false;
    }
    m_width = width;
    m_height = height;
    m_columns = columns;
    m_rowCount = rows;
    for (int32_t r = 0; r < rows; ++r) m_rows[2 * r] = -1;
    return true;
}

void CCoverageBuffer::beginStroke(const CBrush& brush)
{
    m_kernel = brush.kernel();
    m_size = brush.size();
    m_kernelStride = brush.kernelStride();
    m_phaseMask = (1 << brush.subpixelBits()) - 1;
    m_phaseShift = kFixedBits - brush.subpixelBits();
    for (int32_t r = 0; r < m_rowCount; ++r) m_rows[2 * r] = -1;
}

void CCoverageBuffer::stampKernel(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t n)
{
    const int32_t size = m_size;
    if (size <= 0 || !m_data || size > m_columns || size > m_rowCount) return;
    const int64_t maxColumn = m_columns - size, maxRow = m_rowCount - size;
    for (; n > 0; --n, x += stepX, y += stepY) {
        // Rounding of the steps can carry the last stamps of a long segment a fraction of a
        // pixel past the clipped end; they are kept inside the buffer, never beside it.
        int64_t column = x >> kFixedBits, rowIndex = y >> kFixedBits;
        column = column < 0 ? 0 : column > maxColumn ? maxColumn : column;
        rowIndex = rowIndex < 0 ? 0 : rowIndex > maxRow ? maxRow : rowIndex;
        const int32_t w = int32_t(column), end = w + size;
        const int32_t px = int32_t(x >> m_phaseShift) & m_phaseMask, py = int32_t(y >> m_phaseShift) & m_phaseMask;
        const uint8_t* k = m_kernel + int64_t(py) * size * m_kernelStride + int64_t(px) * size;
        for (int32_t i = 0; i < size; ++i, k += m_kernelStride) {
            const int32_t r = int32_t(rowIndex) + i;
            uint8_t* line = m_data + int64_t(r) * m_columns;
            int32_t& first = m_rows[2 * r];
            int32_t& last = m_rows[2 * r + 1];
            if (first < 0) {
                std::memcpy(line + w, k, size_t(size));
                first = w;
                last = end;
                continue;
            }
            // Bytes outside [first, last) are undefined: what the stamp newly covers is
            // zeroed before the maximum.
            if (w < first) {
                std::memset(line + w, 0, size_t(first - w));
                first = w;
            }
            if (end > last) {
                const int32_t from = last > w ? last : w;
                std::memset(line + from, 0, size_t(end - from));
                if (last < w) std::memset(line + last, 0, size_t(w - last));
                last = end;
            }
            for (int32_t j = 0; j < size; ++j)
                if (k[j] > line[w + j]) line[w + j] = k[j];
        }
    }
}

void CCoverageBuffer::composite(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& color, int32_t shade,
                                double opacity) const
{
    if (!m_data || !bitmap.pixels() || !matches(bitmap.width(), bitmap.height())) return;
    const CPixelRect c = CPixelRect::clipTo(clip, m_width, m_height);
    if (c.isEmpty()) return;
    const uint32_t colour = color.shadePixel(shade);
    const int32_t a = CPixelBlend::roundClamped(opacity * 128.0 * color.opacity(), 0, 128);
    if (a == 0) return;
    for (int32_t y = c.y; y < c.bottom(); ++y) {
        const int32_t r = y + kMargin;
        const int32_t first = m_rows[2 * r];
        if (first < 0) continue;
        int32_t from = first - kMargin, to = m_rows[2 * r + 1] - kMargin;
        if (from < c.x) from = c.x;
        if (to > c.right()) to = c.right();
        if (to <= from) continue;
        CPixelBlend::blendCoverageRow(bitmap.row(y) + from, rowData(r) + from + kMargin, colour, a, to - from);
    }
}

}  // namespace qel
