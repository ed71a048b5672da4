/*
 * Resizes interleaved 8-bit pixels in two passes over one float buffer. resample turns scale and
 * offset into centre positions, sets up the kernels, builds one map per axis from them and
 * reserves the buffers; the order matters, because the maps need the kernels and the buffer sizes
 * need the maps' padding. The vertical pass writes each output row at source width behind its left
 * padding; the horizontal pass fills the padding and reduces the row to destination pixels. m_line
 * serves first as a source column, then as an output row.
 */
#include "Other/CLanczosResampler.h"

#include <xmmintrin.h>

#include <cmath>
#include <cstring>

#include "Core/CMemPool.h"

namespace qel {

namespace {

// Sums coefficient × sample over one padded coefficient row, four floats at a time; the
// row's padding is zero, so what the loads read past the taps adds nothing.
__m128 dotRow(const float* coef, const float* samples, int32_t stride)
{
    __m128 acc = _mm_setzero_ps();
    for (int32_t j = 0; j < stride; j += 4)
        acc = _mm_add_ps(acc, _mm_mul_ps(_mm_loadu_ps(coef + j), _mm_loadu_ps(samples + j)));
    return acc;
}

// One output pixel from the interleaved lanes: lane j holds channel j mod channels.
void storePixel(__m128 acc, int32_t channels, float* out)
{
    alignas(16) float lane[4];
    _mm_store_ps(lane, acc);
    switch (channels) {
        case 1:
            out[0] = (lane[0] + lane[1]) + (lane[2] + lane[3]);
            break;
        case 2:
            out[0] = lane[0] + lane[2];
            out[1] = lane[1] + lane[3];
            break;
        default:
            out[0] = lane[0], out[1] = lane[1], out[2] = lane[2], out[3] = lane[3];
            break;
    }
}

// Three channels do not line up with four lanes.
void dotThree(const float* coef, const float* samples, int32_t taps, float* out)
{
    // Runs over the taps instead of the stride, so the row's padding is never read. Coefficients
    // are indexed like the samples because each weight is repeated per channel.
    for (int32_t c = 0; c < 3; ++c) {
        float acc = 0.0f;
        for (int32_t k = 0; k < taps; ++k) acc += coef[k * 3 + c] * samples[k * 3 + c];
        out[c] = acc;
    }
}

void filterPixel(const float* coef, const float* samples, int32_t taps, int32_t stride, int32_t channels, float* out)
{
    if (channels == 3)
        dotThree(coef, samples, taps, out);
    else
        storePixel(dotRow(coef, samples, stride), channels, out);
}

// Source position of destination pixel 0's centre, and the source pixels per destination
// pixel, as the caller's convention states them.
bool resolveAxis(double& scale, double& offset, int32_t sourceLength, int32_t destinationLength)
{
    // Fitting 400 source pixels to 100 gives scale 4; with offset 0 the first centre lies at 0.5 ×
    // 4 - 0.5 = 1.5, the middle of source pixels 0 to 3.
    if (scale == 0) scale = double(sourceLength) / destinationLength;
    // A NaN scale fails this test, stays NaN through the negation and is refused by the finite
    // check below.
    if (scale >= 0)
        offset += 0.5 * scale - 0.5;
    else
        scale = -scale;
    // Beyond these the filter would need more taps or padding than any image has pixels.
    return std::isfinite(scale) && std::isfinite(offset) && scale <= 256 && std::fabs(offset) <= 0x1p24 &&
           (destinationLength - 1) * scale <= 0x1p24;
}

void zeroRows(uint8_t* destination, int32_t width, int32_t height, int32_t stride)
{
    // Bytes between the row's width and the stride are left as they were.
    for (int32_t y = 0; y < height; ++y) std::memset(destination + int64_t(y) * stride, 0, size_t(width));
}

}  // namespace

bool CLanczosResampler::CFloats::reserve(uint64_t n)
{
    // 16 floats of zeroed slack: the four-float loads may reach past the last sample.
    const uint64_t need = n + 16;
    if (need <= capacity) return true;
    // The old contents are dropped, not carried over, and a failed allocation leaves an empty
    // buffer that a later call can try to fill again.
    release();
    data = static_cast<float*>(CMemPool::alloc(need * sizeof(float)));
    if (!data) return false;
    std::memset(data, 0, need * sizeof(float));
    capacity = need;
    return true;
}

void CLanczosResampler::CFloats::release()
{
    if (data) CMemPool::free(data);
    data = nullptr;
    capacity = 0;
}

CLanczosResampler::~CLanczosResampler()
{
    // CFloats has no destructor, so its memory has to be given back here; the kernels free their
    // own.
    m_intermediate.release();
    m_line.release();
}

void CLanczosResampler::resample(const uint8_t* source, int32_t sourceWidth, int32_t sourceHeight, int32_t sourceStride,
                                 uint8_t* destination, double scaleX, double scaleY, double offsetX, double offsetY,
                                 int32_t destinationWidth, int32_t destinationHeight, int32_t destinationStride,
                                 int32_t channels)
{
    if (destinationWidth <= 0 || destinationHeight <= 0 || !destination || channels < 1 || channels > 4) return;
    const int32_t rowBytes = destinationWidth * channels;
    if (destinationStride <= 0) destinationStride = rowBytes;
    if (sourceWidth <= 0 || sourceHeight <= 0 || !source ||
        !resolveAxis(scaleX, offsetX, sourceWidth, destinationWidth) ||
        !resolveAxis(scaleY, offsetY, sourceHeight, destinationHeight)) {
        zeroRows(destination, rowBytes, destinationHeight, destinationStride);
        return;
    }
    if (sourceStride <= 0) sourceStride = sourceWidth * channels;

    m_vertical.setup(channels, kLobes, scaleY);
    CLanczosKernel* horizontal = &m_vertical;
    // Equal scales mean equal weights, so both axes then share one kernel and its computed rows.
    if (scaleX != scaleY) {
        m_horizontal.setup(channels, kLobes, scaleX);
        horizontal = &m_horizontal;
    }
    const int32_t tapsY = m_vertical.taps(), strideY = m_vertical.rowStride();
    const int32_t tapsX = horizontal->taps(), strideX = horizontal->rowStride();
    if (!m_verticalMap.build(sourceHeight, destinationHeight, m_vertical, offsetY, scaleY) ||
        !m_horizontalMap.build(sourceWidth, destinationWidth, *horizontal, offsetX, scaleX)) {
        zeroRows(destination, rowBytes, destinationHeight, destinationStride);
        return;
    }
    const int32_t padBeforeX = m_horizontalMap.padBefore(), padBeforeY = m_verticalMap.padBefore();
    const int64_t paddedWidth = int64_t(padBeforeX) + sourceWidth + m_horizontalMap.padAfter();
    const int64_t rowFloats = paddedWidth * channels;
    const int64_t column = (int64_t(padBeforeY) + sourceHeight + m_verticalMap.padAfter()) * channels;
    if (!m_line.reserve(uint64_t(column > rowBytes ? column : rowBytes)) ||
        !m_intermediate.reserve(uint64_t(destinationHeight) * uint64_t(rowFloats))) {
        zeroRows(destination, rowBytes, destinationHeight, destinationStride);
        return;
    }
    float* line = m_line.data;
    float* inter = m_intermediate.data;

    // Vertical pass in strips of destination rows sized so that the source rows and the
    // intermediate rows of a strip stay near 5.5 MB, each source column read once per strip.
    const double stripBytes = double(sourceStride) * sourceHeight + 1 + 4.0 * destinationHeight * double(rowFloats);
    // A packed 2000 × 1000 source of 4 channels scaled to 500 rows counts 8 MB of source and,
    // padding aside, 16 MB of floats, so a strip gets 500 × 5.5 / 24 = 114 rows.
    int32_t strip = int32_t(std::trunc(destinationHeight * 5500000.0 / stripBytes));
    if (strip < 16) strip = 16;
    for (int32_t y0 = 0; y0 < destinationHeight; y0 += strip) {
        const int32_t y1 = destinationHeight - y0 < strip ? destinationHeight : y0 + strip;
        // These are padded row numbers. The strip's first and last entries bound the rows it reads
        // only as long as the map's starts do not fall while y grows.
        const int32_t first = m_verticalMap.entry(y0).start;
        const int32_t last = m_verticalMap.entry(y1 - 1).start + tapsY;
        for (int32_t x = 0; x < sourceWidth; ++x) {
            const uint8_t* src = source + int64_t(x) * channels;
            for (int32_t r = first; r < last; ++r) {
                // Rows in the padding repeat the edge row: with 3 rows of padding, r = 1 gives -2
                // and reads row 0.
                int32_t row = r - padBeforeY;
                row = row < 0 ? 0 : row >= sourceHeight ? sourceHeight - 1 : row;
                const uint8_t* p = src + int64_t(row) * sourceStride;
                float* l = line + int64_t(r - first) * channels;
                for (int32_t c = 0; c < channels; ++c) l[c] = p[c];
            }
            for (int32_t y = y0; y < y1; ++y) {
                // e.start counts from the top of the padded column, while line begins at the
                // strip's first row, hence the difference below.
                const CResampleAxisEntry& e = m_verticalMap.entry(y);
                filterPixel(e.coefficients, line + int64_t(e.start - first) * channels, tapsY, strideY, channels,
                            inter + int64_t(y) * rowFloats + int64_t(padBeforeX + x) * channels);
            }
        }
    }

    // _mm_cvtss_si32 rounds by the thread's current mode, so nearest is set for the loop and the
    // caller's mode is put back after it. Ties go to the even number: 2.5 becomes 2.
    const unsigned int rounding = _MM_GET_ROUNDING_MODE();
    _MM_SET_ROUNDING_MODE(_MM_ROUND_NEAREST);
    for (int32_t y = 0; y < destinationHeight; ++y) {
        float* row = inter + int64_t(y) * rowFloats;
        // Edge pixels repeated into the padding.
        const float* firstPixel = row + int64_t(padBeforeX) * channels;
        const float* lastPixel = row + int64_t(padBeforeX + sourceWidth - 1) * channels;
        // The padding has to be filled before the row is filtered, since the outer taps of pixels
        // near the edges read it.
        for (int32_t i = 0; i < padBeforeX; ++i)
            std::memcpy(row + int64_t(i) * channels, firstPixel, sizeof(float) * channels);
        for (int64_t i = padBeforeX + sourceWidth; i < paddedWidth; ++i)
            std::memcpy(row + i * channels, lastPixel, sizeof(float) * channels);
        for (int32_t x = 0; x < destinationWidth; ++x) {
            const CResampleAxisEntry& e = m_horizontalMap.entry(x);
            filterPixel(e.coefficients, row + int64_t(e.start) * channels, tapsX, strideX, channels,
                        line + int64_t(x) * channels);
        }
        uint8_t* out = destination + int64_t(y) * destinationStride;
        // Lanczos lobes overshoot at sharp edges: clamp, then round to nearest.
        for (int32_t i = 0; i < rowBytes; ++i) {
            // Without the clamp the cast to a byte would wrap: 260 would become 4 and -3 would
            // become 253.
            const float v = line[i] < 0.0f ? 0.0f : line[i] > 255.0f ? 255.0f : line[i];
            out[i] = uint8_t(_mm_cvtss_si32(_mm_set_ss(v)));
        }
    }
    _MM_SET_ROUNDING_MODE(rounding);
}

}  // namespace qel
