#include "Other/CBrush.h"

#include <pthread.h>

#include <cmath>
#include <cstring>

#include "Core/CMap.h"
#include "Core/CMemPool.h"
#include "Core/CMutex.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

// Constant-initialised, so usable from any static constructor, and never destroyed by the
// unloading library: its nodes live in the memory pool, whose chunks the unload releases
// first. The module's clean-up step empties it (a forgotten step shows as a leak, not as a
// write into released memory).
union CBrushCache {
    constexpr CBrushCache() : map() {}
    ~CBrushCache() {}
    CMap<int32_t, CBrush> map;
};
pthread_mutex_t s_cacheMutex = PTHREAD_MUTEX_INITIALIZER;
constinit CBrushCache s_holder;
CMap<int32_t, CBrush>& s_cache = s_holder.map;

}  // namespace

CBrush::~CBrush() { freeData(); }

void CBrush::freeData()
{
    if (m_data) CMemPool::free(m_data);
    m_data = nullptr;
}

const CBrush* CBrush::getForRadius(double width)
{
    if (!(width > 0)) width = 0;  // NaN too
    if (width > kMaxDistinctWidth) width = kMaxDistinctWidth;
    const int32_t key = CPixelBlend::roundClamped(width * kWidthSteps, 0, int32_t(kMaxDistinctWidth) * kWidthSteps);
    CMutexLock lock(s_cacheMutex);
    bool inserted = false;
    auto* node = s_cache.findOrInsert(key, &inserted);
    if (!node) return nullptr;
    if (inserted) node->value.build(kCacheBits, double(key) / kWidthSteps);
    return &node->value;
}

void CBrush::releaseCache()
{
    CMutexLock lock(s_cacheMutex);
    s_cache.clear();
}

int32_t CBrush::cacheCount()
{
    CMutexLock lock(s_cacheMutex);
    return s_cache.count();
}

void CBrush::build(int32_t bits, double width)
{
    if (bits < 0) bits = 0;
    if (bits > 4) bits = 4;
    if (!(width > 0)) width = 0;
    m_external = nullptr;
    m_width = width;
    m_bits = bits;

    const int32_t n = width > kMaxSize ? kMaxSize + 1 : int32_t(std::ceil(1.0 + width));
    const int32_t size = n < kMaxSize ? n : kMaxSize;
    const double radius = n > kMaxSize ? 7.5 : width / 2.0;
    const int32_t phases = 1 << bits;
    const int32_t stride = size * phases;
    const int32_t length = stride * stride;

    freeData();
    uint8_t* out = m_inline;
    if (length > kInlineBytes) {
        m_data = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(length) + kKernelSlack));
        if (!m_data) {
            m_size = m_kernelLength = 0;
            m_centreOffset = 0;
            return;
        }
        std::memset(m_data + length, 0, kKernelSlack);
        out = m_data;
    }

    // Each kernel row is sampled on 40 horizontal lines; each line adds the length of its
    // chord inside every pixel column, so a fully covered pixel sums to 40 × 6.375 = 255.
    const double r2 = radius * radius;
    double sums[kMaxSize];
    for (int32_t py = 0; py < phases; ++py) {
        const double cy = radius + double(py) / phases;
        for (int32_t px = 0; px < phases; ++px) {
            const double cx = radius + double(px) / phases;
            for (int32_t i = 0; i < size; ++i) {
                for (int32_t j = 0; j < size; ++j) sums[j] = 0;
                for (int k = 0; k < 40; ++k) {
                    const double v = i + 0.0125 + 0.025 * k - cy;
                    if (!(v * v < r2)) continue;
                    const double w = std::sqrt(r2 - v * v);
                    for (int32_t j = 0; j < size; ++j) {
                        const double lo = j - cx > -w ? j - cx : -w;
                        const double hi = j - cx + 1 < w ? j - cx + 1 : w;
                        if (hi > lo) sums[j] += hi - lo;
                    }
                }
                uint8_t* dst = out + int64_t(py * size + i) * stride + px * size;
                for (int32_t j = 0; j < size; ++j) dst[j] = uint8_t(CPixelBlend::roundClamped(sums[j] * 6.375, 0, 255));
            }
        }
    }
    m_size = size;
    m_kernelLength = length;
    m_centreOffset = radius - 0.5;
}

}  // namespace qel
