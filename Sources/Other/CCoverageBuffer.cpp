/*
 * Collects the brush stamps of one stroke as a coverage byte per pixel, then blends the result
 * into a bitmap in a single pass, so overlapping stamps do not add up. The calls go in order:
 * resize() allocates, beginStroke() wipes the previous stroke and takes the brush's geometry,
 * stampKernel() or stampRuns() raise coverage, and composite() reads it without changing it. The
 * dirty bits link these steps: a block without its bit would be neither drawn nor cleared. The
 * kernel is borrowed from the brush, so its memory must stay valid until the last stamp.
 */
#include "Other/CCoverageBuffer.h"

#include <emmintrin.h>

#include <cstring>
#include <type_traits>

#include "Core/CMemPool.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

// Byte masks keeping the first n of 16 bytes.
struct CPrefixMasks {
    // Row n is the mask for n bytes; 17 rows, because both 0 and 16 are valid counts.
    alignas(16) uint8_t bytes[17][16];
    constexpr CPrefixMasks() : bytes()
    {
        for (int n = 0; n <= 16; ++n)
            for (int i = 0; i < 16; ++i) bytes[n][i] = i < n ? 0xFF : 0;
    }
};
constexpr CPrefixMasks kPrefix;

}  // namespace

CCoverageBuffer::~CCoverageBuffer() { release(); }

// Zeroes the sizes along with the pointers, so an empty buffer matches no bitmap of positive size
// and the row loops run zero times.
void CCoverageBuffer::release()
{
    if (m_data) CMemPool::free(m_data);
    if (m_dirty) CMemPool::free(m_dirty);
    m_data = nullptr;
    m_dirty = nullptr;
    m_width = m_height = m_columns = m_stride = m_rowCount = m_wordsPerRow = 0;
}

bool CCoverageBuffer::resize(int32_t width, int32_t height)
{
    release();
    // The upper limits keep the margin and the rounding to whole blocks below from overflowing 32
    // bits.
    if (width <= 0 || height <= 0 || width > INT32_MAX - 64 || height > INT32_MAX - 2 * kMargin) return false;
    const int32_t columns = width + 2 * kMargin, rows = height + 2 * kMargin;
    // Width 100 gives 132 columns, a stride of 144, so 9 blocks and one dirty word per row.
    const int32_t stride = (columns + kBlock - 1) & ~(kBlock - 1);
    const int32_t words = (stride / kBlock + 63) / 64;
    // The extra block is for 16-byte stores near the end of the last row. With 144 columns and
    // stride 144, a stamp of size 3 at column 141 touches bytes 141 to 156.
    const uint64_t bytes = uint64_t(stride) * uint64_t(rows) + kBlock;
    m_data = static_cast<uint8_t*>(CMemPool::alloc(bytes));
    m_dirty = static_cast<uint64_t*>(CMemPool::alloc(uint64_t(rows) * uint64_t(words) * 8));
    // One of the two allocations may have succeeded; release() frees whichever did.
    if (!m_data || !m_dirty) {
        release();
        return false;
    }
    std::memset(m_data, 0, bytes);
    std::memset(m_dirty, 0, uint64_t(rows) * uint64_t(words) * 8);
    m_width = width;
    m_height = height;
    m_columns = columns;
    m_stride = stride;
    m_rowCount = rows;
    m_wordsPerRow = words;
    return true;
}

int32_t CCoverageBuffer::rowFirst(int32_t r) const
{
    const uint64_t* d = dirtyRow(r);
    for (int32_t w = 0; w < m_wordsPerRow; ++w)
        if (d[w]) return (w * 64 + __builtin_ctzll(d[w])) * kBlock;
    return -1;
}

// Searches from the last word down. If block 3 is the highest one set in word 0, the leading zero
// count is 60 and the end is (64 - 60) * 16 = 64. The last block can reach past the real columns,
// hence the cap.
int32_t CCoverageBuffer::rowEnd(int32_t r) const
{
    const uint64_t* d = dirtyRow(r);
    for (int32_t w = m_wordsPerRow - 1; w >= 0; --w) {
        if (!d[w]) continue;
        const int32_t end = (w * 64 + 64 - __builtin_clzll(d[w])) * kBlock;
        return end < m_columns ? end : m_columns;
    }
    return -1;
}

void CCoverageBuffer::beginStroke(const CBrush& brush)
{
    m_kernel = brush.kernel();
    m_kernelPadded = brush.kernelPadded();
    m_size = brush.size();
    m_kernelStride = brush.kernelStride();
    // With 2 subpixel bits the mask is 3 and the shift 18, which leaves the top two fraction bits
    // of a position as its phase.
    m_phaseMask = (1 << brush.subpixelBits()) - 1;
    m_phaseShift = kFixedBits - brush.subpixelBits();
    // Back to all zero: only the blocks the last stroke touched.
    const __m128i zero = _mm_setzero_si128();
    for (int32_t r = 0; r < m_rowCount; ++r) {
        uint64_t* d = m_dirty + int64_t(r) * m_wordsPerRow;
        uint8_t* line = m_data + int64_t(r) * m_stride;
        for (int32_t w = 0; w < m_wordsPerRow; ++w) {
            // Each pass drops the lowest set bit, so untouched blocks cost nothing.
            for (uint64_t bits = d[w]; bits; bits &= bits - 1) {
                const int32_t block = w * 64 + __builtin_ctzll(bits);
                _mm_storeu_si128(reinterpret_cast<__m128i*>(line + block * kBlock), zero);
            }
            d[w] = 0;
        }
    }
}

void CCoverageBuffer::stampKernel(int64_t x, int64_t y, int64_t stepX, int64_t stepY, int32_t n)
{
    const CStampRun run{x, y, stepX, stepY, n};
    stampRuns(&run, 1);
}

void CCoverageBuffer::stampRuns(const CStampRun* runs, int32_t count)
{
    const int32_t size = m_size;
    // resize() keeps the brush fields, so a kernel taken earlier may be too large for the new
    // buffer; without this test the clamping limits below could turn negative.
    if (size <= 0 || !m_data || size > m_columns || size > m_rowCount) return;
    // The members in locals: the byte stores below may alias them, which would reload each
    // one for every row.
    const int64_t maxColumn = m_columns - size, maxRow = m_rowCount - size;
    const int64_t stride = m_stride, words = m_wordsPerRow, kernelStride = m_kernelStride;
    const int32_t phaseShift = m_phaseShift, phaseMask = m_phaseMask;
    const uint8_t* const kernel = m_kernel;
    uint8_t* const data = m_data;
    uint64_t* const dirtyRows = m_dirty;
    // Relies on a size of at most 16, the last row of the table.
    const __m128i mask = _mm_load_si128(reinterpret_cast<const __m128i*>(kPrefix.bytes[size]));
    // `rows` is the kernel's size when known at compile time (the brushes of 100 % and 200 %
    // scale and their neighbours: the row loop unrolled), else 0.
    auto stampAll = [&](auto padded, auto rows) {
        constexpr int32_t kRows = decltype(rows)::value;
        const int32_t n = kRows > 0 ? kRows : size;
        for (const CStampRun* run = runs; run != runs + count; ++run) {
            int64_t x = run->x, y = run->y;
            const int64_t stepX = run->stepX, stepY = run->stepY;
            for (int32_t left = run->n; left > 0; --left, x += stepX, y += stepY) {
                // Rounding of the steps can carry the last stamps of a long segment a fraction
                // of a pixel past the clipped end; they are kept inside the buffer, never
                // beside it.
                int64_t column = x >> kFixedBits, rowIndex = y >> kFixedBits;
                column = column < 0 ? 0 : column > maxColumn ? maxColumn : column;
                rowIndex = rowIndex < 0 ? 0 : rowIndex > maxRow ? maxRow : rowIndex;
                const int32_t w = int32_t(column);
                // The phase comes from the position before clamping. With 2 subpixel bits, x =
                // 5.75 lies in column 5 with phase 3.
                const int32_t px = int32_t(x >> phaseShift) & phaseMask, py = int32_t(y >> phaseShift) & phaseMask;
                // The horizontal phases lie side by side in a kernel line, the vertical ones in
                // groups of n lines. For size 4 and 2 subpixel bits the stride is 16, so px = 3,
                // py = 1 starts at 1 * 4 * 16 + 3 * 4 = 76.
                const uint8_t* k = kernel + int64_t(py) * n * kernelStride + int64_t(px) * n;
                uint8_t* line = data + rowIndex * stride + w;
                uint64_t* dirty = dirtyRows + rowIndex * words;
                // A stamp is no wider than a block, so it touches two at most and marking its two
                // ends is enough: w = 30 with n = 5 marks blocks 1 and 2. Within a single block
                // both bits are the same.
                const int32_t b0 = w / kBlock, b1 = (w + n - 1) / kBlock;
                const uint64_t bit0 = uint64_t(1) << (b0 & 63), bit1 = uint64_t(1) << (b1 & 63);
                for (int32_t i = 0; i < n; ++i, k += kernelStride, line += stride, dirty += words) {
                    if constexpr (decltype(padded)::value) {
                        // 16 bytes at once; the bytes past the kernel row are masked to zero,
                        // so the maximum leaves the coverage there as it was (the buffer has
                        // slack for it).
                        const __m128i kv = _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k)), mask);
                        const __m128i cv = _mm_loadu_si128(reinterpret_cast<const __m128i*>(line));
                        _mm_storeu_si128(reinterpret_cast<__m128i*>(line), _mm_max_epu8(cv, kv));
                    } else {
                        // Reads exactly n bytes, since here a 16-byte load could run past the
                        // kernel's end.
                        for (int32_t j = 0; j < n; ++j)
                            if (k[j] > line[j]) line[j] = k[j];
                    }
                    dirty[b0 >> 6] |= bit0;
                    dirty[b1 >> 6] |= bit1;
                }
            }
        }
    };
    using Any = std::integral_constant<int32_t, 0>;
    if (!m_kernelPadded) {
        stampAll(std::false_type{}, Any{});
        return;
    }
    switch (size) {
    case 3: stampAll(std::true_type{}, std::integral_constant<int32_t, 3>{}); break;
    case 4: stampAll(std::true_type{}, std::integral_constant<int32_t, 4>{}); break;
    case 5: stampAll(std::true_type{}, std::integral_constant<int32_t, 5>{}); break;
    default: stampAll(std::true_type{}, Any{}); break;
    }
}

void CCoverageBuffer::composite(CLinearBitmap& bitmap, const CPixelRect& clip, const CColor& color, int32_t shade,
                                double opacity) const
{
    // Rows and columns are matched by the margin offset alone, so the bitmap must have exactly the
    // size given to resize().
    if (!m_data || !bitmap.pixels() || !matches(bitmap.width(), bitmap.height())) return;
    const CPixelRect c = CPixelRect::clipTo(clip, m_width, m_height);
    if (c.isEmpty()) return;
    const uint32_t colour = color.shadePixel(shade);
    // Scaled to 128 steps: opacity 0.5 with a colour opacity of 1 gives 64.
    const int32_t a = CPixelBlend::roundClamped(opacity * 128.0 * color.opacity(), 0, 128);
    if (a == 0) return;
    // Buffer columns of the clip.
    const int32_t left = c.x + kMargin, right = c.right() + kMargin;
    for (int32_t y = c.y; y < c.bottom(); ++y) {
        const int32_t r = y + kMargin;
        const uint64_t* d = dirtyRow(r);
        const uint8_t* cover = rowData(r);
        uint32_t* pixels = bitmap.row(y);
        for (int32_t w = 0; w < m_wordsPerRow; ++w) {
            uint64_t bits = d[w];
            while (bits) {
                // One call per run of touched blocks.
                const int32_t first = __builtin_ctzll(bits);
                const uint64_t shifted = bits >> first;
                // For bits 01110, first is 1 and length 3, so blocks 1 to 3 go out as columns 16
                // to 63. A full word is handled apart, because counting the zeros of 0 and
                // shifting by 64 are both undefined. A run that crosses into the next word becomes
                // two calls.
                const int32_t length = ~shifted == 0 ? 64 : __builtin_ctzll(~shifted);
                bits &= length >= 64 ? 0 : ~(((uint64_t(1) << length) - 1) << first);
                int32_t from = (w * 64 + first) * kBlock, to = from + length * kBlock;
                // Touched blocks can lie partly or wholly in the margin, which has no bitmap
                // pixels.
                if (from < left) from = left;
                if (to > right) to = right;
                if (to > from)
                    CPixelBlend::blendCoverageRow(pixels + (from - kMargin), cover + from, colour, a, to - from);
            }
        }
    }
}

}  // namespace qel
