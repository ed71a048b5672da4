// A shade-and-alpha image layer tinted once and kept as the factors of its blend, so that a
// texture repeated over a panel is blended straight from them, without decoding and tinting
// its run-length rows again for every copy on every tile. `update` belongs to one thread at a
// time (its owner's lock); `drawTiled` to any number of threads once it returned true.
#pragma once

#include "Core/CQelMemAllocator.h"
#include "Other/CPixelRect.h"

namespace qel {

class CImageLayer;
class CLinearBitmap;
struct CPreparedImage;

class CTintedTexture : public CQelMemAllocator {
public:
    // Larger layers are drawn from their rows as before: the kept factors take 16 bytes a pixel.
    static constexpr int64_t kMaxPixels = 256 * 256;

    CTintedTexture() = default;
    CTintedTexture(const CTintedTexture&) = delete;
    CTintedTexture& operator=(const CTintedTexture&) = delete;
    ~CTintedTexture() override;

    // The size a record draws: its layer's run-length block at the record's geometry; 0 by 0
    // for a record this cannot keep (not an opaque shade-and-alpha run-length layer).
    static void drawnSize(const CPreparedImage& record, int32_t* width, int32_t* height);
    // Keeps the record's pixels: nothing to do when the same layer, scaled-copy generation and
    // tint are kept already. False when the record cannot be kept (then nothing is).
    bool update(const CPreparedImage& record);
    // Covers `clip` (and no more of the bitmap) with copies repeated across and down from the
    // origin (x, y), as copies drawn one by one would.
    void drawTiled(CLinearBitmap& bitmap, int64_t x, int64_t y, const CPixelRect& clip) const;

    int32_t width() const { return m_width; }
    int32_t height() const { return m_height; }
    // How often the kept pixels were made: a check that a frame reuses them.
    int32_t buildCount() const { return m_builds; }

private:
    void release();

    const CImageLayer* m_layer = nullptr;
    uint64_t m_generation = 0;
    uint32_t m_shades[256] = {};
    int32_t m_width = 0;
    int32_t m_height = 0;
    int32_t m_builds = 0;
    // Per pixel four 16-bit lanes each, in byte order (CPixelBlend::premultipliedRow).
    uint16_t* m_products = nullptr;
    uint16_t* m_factors = nullptr;
};

}  // namespace qel
