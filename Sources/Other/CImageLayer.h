// One layer of an image: its own record (what is drawn), the per-scale records it was built
// with (what is stored), and run-length copies made for the window's scales. Built and read
// on the thread that loads or builds its image; getScaled may run on several threads at once.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CQelMemAllocator.h"
#include "Other/CImageLayerData.h"
#include "Other/CScaledLayerGeometry.h"

namespace qel {

class CImageTextureProvider;

// Scales are keys compared exactly; they are always finite.
struct CImageScaleOrder {
    static bool less(double a, double b) { return a < b; }
    static int compare(double a, double b) { return (a > b) - (a < b); }
};

class CImageLayer : public CQelMemAllocator, public CImageLayerData {
public:
    using CVariantMap = CMap<double, CImageLayerData, CImageScaleOrder>;

    // Scaled copies a layer keeps; a further scale retires the least recently used one.
    static constexpr int32_t kMaxScaledCopies = 4;
    // Largest width or height of a layer: the most rows a run-length block can count.
    static constexpr int32_t kMaxSize = 65535;

    explicit CImageLayer(CImageTextureProvider* owner = nullptr);
    CImageLayer(const CImageLayer&) = delete;
    CImageLayer& operator=(const CImageLayer&) = delete;
    ~CImageLayer() override;

    // A stored layer: colour slot, the variants' scales, the variant of the smallest scale
    // into the own record, the others skipped. A failing record leaves the own record as it was.
    CError* read(CInputStream& stream);
    // The colour slot and every variant; the own record is not stored.
    CError* write(COutputStream& stream) const;

    // Builds a record from raw pixels: a positive scale sets the variant of that scale (what
    // `write` stores), zero or negative the own record at |scale| (what is drawn).
    // 32-bit source pixels are (c0, c1, c2, alpha) with c0 the blue byte: a 4-byte layer draws
    // them as (c2, c1, c0). With `toTexture` and an owner, 24- and 32-bit pixels are staged
    // uncompressed for the owner's texture, which packs them when the set is saved; otherwise
    // they become a run-length block. A negative shade is computed from the pixels.
    // Fails on arguments no block can be made of, or when memory runs out (the record is then
    // left empty).
    CError* setBitmap(int32_t colorSlot, const uint8_t* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                      double advance, double scale, int32_t offsetX, int32_t offsetY, int32_t extraWidth,
                      int32_t extraHeight, int32_t alignFlags, int32_t bytesPerPixel, bool toTexture,
                      int32_t sourceStride, int32_t shade);
    // The own record emptied (scale 1, no pixels, shade 128); slot, owner, variants and
    // scaled copies stay.
    void reset();

    CImageTextureProvider* owner() const { return m_owner; }
    int32_t colorSlot() const { return m_colorSlot; }
    void setColorSlot(int32_t slot) { m_colorSlot = slot; }
    const CVariantMap& variants() const { return m_variants; }

    // ---- Other scales (CImageLayerScaled.cpp) ---------------------------------------------
    CScaledLayerGeometry getScaledGeometry(double scale) const;
    // The layer itself when it holds its own pixels or its page is missing; else its
    // run-length copy for that scale, made on first use. The copy stays valid until the layer
    // is destroyed or, once retired for a newer scale, until `releaseRetiredCopies`.
    CImageLayer* getScaled(double scale);
    int32_t scaledCopyCount() const;
    // Frees the copies retired since the last call. Only when no drawing or preparation that
    // may still hold an older copy is running (between frames, or at unload).
    static int32_t releaseRetiredCopies();
    // Grows whenever a scaled copy is freed (retired copies released, a layer with copies
    // destroyed): a cache of copies filled at an earlier generation may hold freed ones.
    static uint64_t scaledCopyGeneration();
    // Unload: retired copies and the resampler workspaces.
    static void releaseScaleCache();

private:
    CImageLayerData* target(double scale);
    CError* stage(CImageLayerData& target, const uint8_t* pixels, int32_t sourceBytes, int32_t stride);
    CError* encode(CImageLayerData& target, const uint8_t* pixels, int32_t sourceBytes, int32_t stride);
    void leaveTexture(CImageLayerData& record);
    void destroyScaledCopies();

    CPtrArray m_scaledCopies;  // owned CImageLayer
    CImageTextureProvider* m_owner = nullptr;
    int32_t m_colorSlot = 0;
    CVariantMap m_variants;
    // Scaled-copy bookkeeping, under the scale lock: when the copy was last handed out, and
    // the retired list's link and the layer the copy was made of.
    uint64_t m_lastUse = 0;
    CImageLayer* m_nextRetired = nullptr;
    const CImageLayer* m_retiredFrom = nullptr;
};

}  // namespace qel
