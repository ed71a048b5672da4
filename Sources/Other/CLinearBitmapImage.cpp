// CLinearBitmap's image drawing: prepared layers decoded from their run-length blocks into
// the bitmap, clipped and tinted, with blenders chosen once per draw.
#include <cstring>

#include "Other/CColor.h"
#include "Other/CImageLayer.h"
#include "Other/CImageTextureProvider.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "Other/CPreparedImage.h"

namespace qel {

namespace {

// What a colour without shades draws: white.
struct CWhiteShades {
    uint32_t v[CColor::kShadeCount];
    constexpr CWhiteShades() : v()
    {
        for (uint32_t& s : v) s = CPixelBlend::kWhite;
    }
};
constexpr CWhiteShades kWhiteShades;

uint32_t load4(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

// (destination, run data, pixel count, opacity in 1/32768, tint shades)
using CRunBlender = void (*)(uint32_t*, const uint8_t*, int32_t, int32_t, const uint32_t*);

void skipRun(uint32_t*, const uint8_t*, int32_t, int32_t, const uint32_t*) {}

// ---- Coverage masks, tinted with the full shade
void maskTranslucent(uint32_t* d, const uint8_t* m, int32_t n, int32_t op, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i) d[i] = CPixelBlend::blendTruncated(d[i], s[255], m[i] * op, 23);
}
void maskOpaque(uint32_t* d, const uint8_t* m, int32_t n, int32_t, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i) d[i] = CPixelBlend::blendTruncated(d[i], s[255], m[i], 8);
}
void maskSolidTranslucent(uint32_t* d, const uint8_t*, int32_t n, int32_t op, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i) d[i] = CPixelBlend::blendTruncated(d[i], s[255], op, 15);
}
void maskSolidOpaque(uint32_t* d, const uint8_t*, int32_t n, int32_t, const uint32_t* s)
{
    CPixelBlend::fillRow(d, s[255], n);
}

// ---- Shade index and alpha
void shadeAlphaTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i, p += 2) d[i] = CPixelBlend::blend(d[i], s[p[0]], p[1] * (op >> 8));
}
void shadeAlphaOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t* s)
{
    CPixelBlend::shadeAlphaRow(d, p, s, n);
}
void shadesTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i) d[i] = CPixelBlend::blend(d[i], s[p[i]], op);
}
void shadesOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t* s)
{
    for (int32_t i = 0; i < n; ++i) d[i] = s[p[i]];
}
void oneShadeTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t* s)
{
    const uint32_t v = s[p[0]];
    for (int32_t i = 0; i < n; ++i) d[i] = CPixelBlend::blendTruncated(d[i], v, op, 15);
}
void oneShadeOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t* s)
{
    CPixelBlend::fillRow(d, s[p[0]], n);
}

// ---- Own colours with alpha
void colourAlphaTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t*)
{
    for (int32_t i = 0; i < n; ++i, p += 4) d[i] = CPixelBlend::blend(d[i], load4(p), p[3] * (op >> 8));
}
void colourAlphaOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t*)
{
    for (int32_t i = 0; i < n; ++i, p += 4) d[i] = CPixelBlend::blend(d[i], load4(p), p[3] * 128);
}
void coloursTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t*)
{
    for (int32_t i = 0; i < n; ++i, p += 4) d[i] = CPixelBlend::blend(d[i], load4(p), op);
}
void coloursOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t*)
{
    std::memcpy(d, p, size_t(n) * 4);
}
void oneColourTranslucent(uint32_t* d, const uint8_t* p, int32_t n, int32_t op, const uint32_t*)
{
    CPixelBlend::blendRow(d, load4(p), op, n);
}
void oneColourOpaque(uint32_t* d, const uint8_t* p, int32_t n, int32_t, const uint32_t*)
{
    CPixelBlend::fillRow(d, load4(p) | 0xFF000000u, n);
}

// Blenders of run types 0 to 3 by format (1, 2, 4) and translucency.
constexpr CRunBlender kBlenders[3][2][4] = {
    {{skipRun, maskOpaque, maskSolidOpaque, maskSolidOpaque},
     {skipRun, maskTranslucent, maskSolidTranslucent, maskSolidTranslucent}},
    {{skipRun, shadeAlphaOpaque, shadesOpaque, oneShadeOpaque},
     {skipRun, shadeAlphaTranslucent, shadesTranslucent, oneShadeTranslucent}},
    {{skipRun, colourAlphaOpaque, coloursOpaque, oneColourOpaque},
     {skipRun, colourAlphaTranslucent, coloursTranslucent, oneColourTranslucent}},
};

}  // namespace

void CLinearBitmap::prepareImage(CPreparedImage& record, const CImageLayer& layer, const CColor& color,
                                 bool ignoreColorOpacity, double opacity, double scale)
{
    record = CPreparedImage();
    if (!ignoreColorOpacity) opacity *= color.opacity();
    if (!(opacity >= 0.005)) return;
    record.geometry = layer.getScaledGeometry(scale);
    if (record.geometry.width == 0 || record.geometry.height == 0) return;
    record.format = layer.bytesPerPixel;
    record.shades = color.shades() ? color.shades() : kWhiteShades.v;
    if (layer.texturePage >= 0) {
        record.texturePage = layer.owner() ? layer.owner()->getTexturePage(layer.texturePage) : nullptr;
        // Without its page the layer has no pixels at all.
        if (record.texturePage) record.opacity = CPixelBlend::roundClamped(opacity * 64, 0, 64);
        return;
    }
    // Pixels staged for a texture that was never packed are not a run-length block.
    if (!layer.runData()) return;
    record.layer = &layer;
    record.opacity = CPixelBlend::opacityFactor(opacity);
    record.translucent = record.opacity < CPixelBlend::kSolidFactor;
}

void CLinearBitmap::drawImage(const CPreparedImage& record, int32_t x, int32_t y, const CPixelRect& clip)
{
    if (record.opacity < 1 || record.texturePage || !record.layer) return;
    const CImageLayer& layer = *record.layer;
    const uint8_t* data = layer.runData();
    if (!data) return;
    // The block covers the layer's own size, whatever the record was prepared for.
    const CScaledLayerGeometry& g = record.geometry;
    const int64_t w = g.width < layer.width ? g.width : layer.width;
    const int64_t h = g.height < layer.height ? g.height : layer.height;
    const int64_t left = int64_t(x) + g.offsetX, top = int64_t(y) + g.offsetY;
    const CPixelRect area = CPixelRect::clipTo(clip, m_width, m_height);
    const int64_t x0 = left > area.x ? left : area.x, x1 = left + w < area.right() ? left + w : area.right();
    const int64_t y0 = top > area.y ? top : area.y, y1 = top + h < area.bottom() ? top + h : area.bottom();
    if (x0 >= x1 || y0 >= y1) return;
    const int32_t skipX = int32_t(x0 - left), endX = int32_t(x1 - left);

    const int32_t format = record.format;
    const int32_t pixelBytes[4] = {0, format, CImageLayerData::opaqueSize(format), 0};
    const int32_t runBytes[4] = {0, 0, 0, CImageLayerData::opaqueSize(format)};
    const CRunBlender* blend = kBlenders[format == 1 ? 0 : format == 2 ? 1 : 2][record.translucent ? 1 : 0];
    const int32_t op = record.opacity;
    const uint32_t* shades = record.shades ? record.shades : kWhiteShades.v;

    for (int64_t py = y0; py < y1; ++py) {
        const int64_t layerRow = py - top;
        uint32_t offset;
        std::memcpy(&offset, data + 2 + 4 * layerRow, 4);
        if (offset == 0) continue;
        const uint8_t* p = data + offset;
        uint32_t* dst = row(int32_t(py)) + x0;
        int32_t px = 0;
        while (px < endX) {
            int32_t n, type;
            CImageLayerData::readRun(p, n, type);
            const int32_t runEnd = px + n;
            if (runEnd > skipX) {
                const int32_t start = px > skipX ? px : skipX, end = runEnd < endX ? runEnd : endX;
                blend[type](dst + (start - skipX), p + int64_t(start - px) * pixelBytes[type], end - start, op, shades);
            }
            p += int64_t(n) * pixelBytes[type] + runBytes[type];
            px = runEnd;
        }
    }
}

}  // namespace qel
