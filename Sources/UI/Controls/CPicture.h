// A view that shows the first image of its current image-set range, tinted through its colour
// slots, aligned in its rectangle or in a crop rectangle set in from its edges, optionally
// repeated across and down like a texture ("ui:picture"); the knob labels draw their
// background with it. A picture tiled both ways keeps its tinted texture for the frames
// after. UI thread, except `draw`, which render workers run on several tiles.
#pragma once

#include "Core/CTarget.h"
#include "UI/CKeptTextureSlot.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/CView.h"

namespace qel {

class CPicture : public CView {
public:
    CPicture() = default;
    ~CPicture() override = default;

    CError* init() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    // The layout's post-layout step: the compact size follows the image.
    CError* handlePostLayout() override { return updateCompactSize(); }

    // Sets "compact-width" and "compact-height" to the image's unscaled size (0 by 0 without one).
    virtual CError* updateCompactSize();

    int32_t getImageX() const { return m_imageX; }
    int32_t getImageY() const { return m_imageY; }
    int32_t getDrawRegion() const { return m_region; }
    // The texture kept for tiling (null before a frame drew the picture from one).
    const CTintedTexture* keptTexture() const { return m_kept.texture(); }

private:
    int32_t m_alignH = -1;
    int32_t m_alignV = -1;
    CTarget<CView*> m_alignTarget;
    bool m_crop = false;
    // Design units: the window scale is applied at each area update, so the crop follows a
    // scale change.
    double m_cropLeft = 0.0;
    double m_cropTop = 0.0;
    double m_cropRight = 0.0;
    double m_cropBottom = 0.0;
    bool m_tilingX = false;
    bool m_tilingY = false;
    int32_t m_region = 1;
    int32_t m_imageX = 0;
    int32_t m_imageY = 0;
    CPreparedImageLayers m_prepared;
    CKeptTextureSlot m_kept;
    bool m_keeps = false;
};

}  // namespace qel
