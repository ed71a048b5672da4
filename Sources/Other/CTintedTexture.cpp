/*
 * Decodes a run-length layer once into two factors per colour lane, then tiles a bitmap area by
 * blending straight from them. update asks drawnSize whether the record can be kept, compares it
 * with the key of the present copy (layer, generation, size and shades) and rebuilds on a
 * difference. drawTiled reads only what update left and draws nothing when that is empty, so
 * update has to succeed first.
 */
#include "Other/CTintedTexture.h"

#include <cstring>

#include "Core/CMemPool.h"
#include "Other/CImageLayer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "Other/CPreparedImage.h"

namespace qel {

namespace {

// The lanes of one pixel blended toward s by a (0..255) with the fourth byte kept, as the
// shade-and-alpha runs draw: d + floor((s − d)·a / 256) = (d·(256 − a) + s·a) >> 8.
void setBlend(uint16_t* product, uint16_t* factor, uint32_t s, uint32_t a)
{
    // Shade 200 at alpha 128 gives product 25600 and factor 128; over 100 that makes (12800 +
    // 25600) >> 8 = 150. The sum is at most 255 * 256 = 65280, so 16 bits hold it.
    for (int k = 0; k < 3; ++k) {
        product[k] = uint16_t((s >> (8 * k) & 255) * a);
        factor[k] = uint16_t(256 - a);
    }
    // Product 0 with factor 256 gives the destination byte back unchanged.
    product[3] = 0;
    factor[3] = 256;
}

// The pixel stored whole, fourth byte included, as the opaque runs draw.
void setStore(uint16_t* product, uint16_t* factor, uint32_t s)
{
    for (int k = 0; k < 4; ++k) {
        product[k] = uint16_t((s >> (8 * k) & 255) << 8);
        factor[k] = 0;
    }
}

int64_t floorMod(int64_t v, int64_t m)
{
    // The remainder takes the sign of v: -3 % 10 is -3, which becomes 7.
    const int64_t r = v % m;
    return r < 0 ? r + m : r;
}

}  // namespace

CTintedTexture::~CTintedTexture() { release(); }

void CTintedTexture::release()
{
    if (m_products) CMemPool::free(m_products);
    if (m_factors) CMemPool::free(m_factors);
    m_products = m_factors = nullptr;
    m_layer = nullptr;
    m_width = m_height = 0;
}

void CTintedTexture::drawnSize(const CPreparedImage& record, int32_t* width, int32_t* height)
{
    *width = *height = 0;
    const CImageLayer* layer = record.layer;
    if (!layer || record.texturePage || record.format != 2 || record.translucent || record.opacity < 1 ||
        !record.shades || !layer->runData() || layer->bytesPerPixel != 2)
        return;
    // The smaller of both sizes, so that no row or column is read that the layer does not have.
    const int32_t w = record.geometry.width < layer->width ? record.geometry.width : layer->width;
    const int32_t h = record.geometry.height < layer->height ? record.geometry.height : layer->height;
    if (w <= 0 || h <= 0 || int64_t(w) * h > kMaxPixels) return;
    *width = w;
    *height = h;
}

bool CTintedTexture::update(const CPreparedImage& record)
{
    int32_t w = 0, h = 0;
    drawnSize(record, &w, &h);
    if (w == 0) {
        release();
        return false;
    }
    // A copy retired or destroyed since may have left its address to another layer.
    const uint64_t generation = CImageLayer::scaledCopyGeneration();
    // The shades are compared by content, since a tint may change its colours within the same
    // array.
    if (m_products && m_layer == record.layer && m_generation == generation && m_width == w && m_height == h &&
        std::memcmp(m_shades, record.shades, sizeof m_shades) == 0)
        return true;
    release();
    const uint64_t bytes = uint64_t(w) * uint64_t(h) * 4 * sizeof(uint16_t);
    m_products = static_cast<uint16_t*>(CMemPool::alloc(bytes));
    m_factors = static_cast<uint16_t*>(CMemPool::alloc(bytes));
    // One of the two blocks may have been allocated: release frees it and leaves the copy empty.
    if (!m_products || !m_factors) {
        release();
        return false;
    }
    const uint32_t* shades = record.shades;
    const uint8_t* data = record.layer->runData();
    // Rows walked as CLinearBitmap::drawImage walks them; what no run covers stays as it is.
    for (int32_t y = 0; y < h; ++y) {
        uint16_t* product = m_products + int64_t(y) * w * 4;
        uint16_t* factor = m_factors + int64_t(y) * w * 4;
        // Alpha 0 leaves the destination alone, so gaps between runs and empty rows need no
        // further work.
        for (int32_t x = 0; x < w; ++x) setBlend(product + 4 * x, factor + 4 * x, 0, 0);
        uint32_t offset;
        // The row offsets start two bytes into the block, so they may be unaligned and are copied
        // out. They count from the start of the block; 0 marks a row without runs.
        std::memcpy(&offset, data + 2 + 4 * int64_t(y), 4);
        if (offset == 0) continue;
        const uint8_t* p = data + offset;
        int32_t px = 0;
        while (px < w) {
            int32_t n, type;
            CImageLayerData::readRun(p, n, type);
            for (int32_t i = 0; i < n; ++i) {
                const int32_t x = px + i;
                // A run may reach past w when the placement is narrower than the layer.
                if (x >= w) break;
                if (type == 1) setBlend(product + 4 * x, factor + 4 * x, shades[p[2 * i]], p[2 * i + 1]);
                if (type == 2) setStore(product + 4 * x, factor + 4 * x, shades[p[i]]);
                if (type == 3) setStore(product + 4 * x, factor + 4 * x, shades[p[0]]);
            }
            // Type 1 holds a shade and alpha pair per pixel, type 2 a shade per pixel, type 3 one
            // shade for the whole run; other types take no bytes and leave their pixels untouched.
            p += type == 1 ? 2 * int64_t(n) : type == 2 ? n : type == 3 ? 1 : 0;
            px += n;
        }
    }
    std::memcpy(m_shades, shades, sizeof m_shades);
    m_layer = record.layer;
    m_generation = generation;
    m_width = w;
    m_height = h;
    ++m_builds;
    return true;
}

void CTintedTexture::drawTiled(CLinearBitmap& bitmap, int64_t x, int64_t y, const CPixelRect& clip) const
{
    if (!m_products) return;
    const CPixelRect area = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    if (area.isEmpty()) return;
    // With a texture 10 wide at x = 5, an area starting at 2 begins in texture column floorMod(-3,
    // 10) = 7.
    const int64_t u0 = floorMod(area.x - x, m_width);
    int64_t v = floorMod(area.y - y, m_height);
    for (int32_t py = area.y; py < area.bottom(); ++py) {
        uint32_t* dst = bitmap.row(py) + area.x;
        const int64_t rowStart = v * m_width * 4;
        int64_t u = u0;
        for (int32_t left = area.width; left > 0;) {
            // Each span ends at the texture's right edge or the area's: from column 7 of 10, 25
            // pixels are drawn as 3, 10, 10 and 2.
            const int32_t n = int32_t(m_width - u < left ? m_width - u : left);
            CPixelBlend::premultipliedRow(dst, m_products + rowStart + 4 * u, m_factors + rowStart + 4 * u, n);
            dst += n;
            left -= n;
            u = 0;
        }
        if (++v == m_height) v = 0;
    }
}

}  // namespace qel
