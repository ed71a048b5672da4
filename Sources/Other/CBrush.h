// Round anti-aliasing brush: the coverage of a disc of one width at 16 × 16 sub-pixel
// phases, so a stamp at any fractional position is a copy-and-maximum of bytes. Brushes
// come from one process-wide cache and never change once returned: any thread may ask for
// one (the cache is locked) and read it without a lock.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CBrush {
public:
    static constexpr int32_t kMaxSize = 16;
    static constexpr int32_t kInlineBytes = 64;
    static constexpr int32_t kCacheBits = 4;
    // The cache tells widths apart to 1/32 pixel (finer than the kernel's 1/16-pixel phases
    // can show) and builds one brush for every width from 15 on, which all draw the same. So
    // an editor resized continuously holds at most 481 brushes, about 12 MB at the very
    // worst, however many scales it passes through.
    static constexpr int32_t kWidthSteps = 32;
    static constexpr double kMaxDistinctWidth = 15.0;

    CBrush() = default;
    CBrush(const CBrush&) = delete;
    CBrush& operator=(const CBrush&) = delete;
    ~CBrush();

    // The brush for a diameter in pixels (line width × window scale), built on first request.
    // The pointer stays valid until the cache is released at unload.
    static const CBrush* getForRadius(double width);
    // Frees every cached brush: only for unload, when nothing draws any more.
    static void releaseCache();
    static int32_t cacheCount();

    // Fills the brush for a disc of `width` pixels at 2^bits phases per axis (bits 0..4).
    void build(int32_t bits, double width);

    // Kernel image of (L·2^s)² bytes; the L × L block of phase (px, py) starts at column
    // px·L of row py·L, rows kernelStride() bytes apart.
    const uint8_t* kernel() const { return m_external ? m_external : ownData(); }
    const uint8_t* phaseBlock(int32_t px, int32_t py) const
    {
        return kernel() + int64_t(py) * m_size * kernelStride() + int64_t(px) * m_size;
    }
    int32_t kernelStride() const { return m_size << m_bits; }
    // True when 16 bytes can be read from the start of any kernel row (the block from the
    // pool carries that much slack), so a stamp row is one vector operation.
    bool kernelPadded() const { return !m_external && m_data; }
    static constexpr int32_t kKernelSlack = 16;
    int32_t kernelLength() const { return m_kernelLength; }
    int32_t size() const { return m_size; }
    int32_t subpixelBits() const { return m_bits; }
    double width() const { return m_width; }
    // Radius − 0.5: a point minus this (plus the coverage margin) is the stamp's top-left.
    double centreOffset() const { return m_centreOffset; }

private:
    const uint8_t* ownData() const { return m_data ? m_data : m_inline; }
    void freeData();

    double m_centreOffset = 0;
    int32_t m_kernelLength = 0;
    uint8_t* m_data = nullptr;              // pool block; null while the kernel fits inline
    const uint8_t* m_external = nullptr;    // kernel bytes held elsewhere, used instead
    double m_width = 0;
    int32_t m_size = 0;
    int32_t m_bits = 0;
    uint8_t m_inline[kInlineBytes] = {};
};

}  // namespace qel
