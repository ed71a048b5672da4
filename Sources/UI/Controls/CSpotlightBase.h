// A decorative overlay that lights its area with a soft round spot ("ui:spotlight-base"):
// each pixel beneath is blended towards a palette colour with a weight that falls off about
// as a Gaussian of the distance from a centre given in points or as shares of the view, the
// window or the view's own position. UI thread, except `draw`, which render workers run on
// several tiles at once, reading only what `prepareDraw` computed.
#pragma once

#include "Core/CArray.h"
#include "UI/CView.h"

namespace qel {

class CColor;

class CSpotlightBase : public CView {
public:
    static constexpr int32_t kTableSize = 101;

    CSpotlightBase() = default;
    ~CSpotlightBase() override = default;

    CError* init() override;
    // Every resize, move or scale change recomputes the centre and radius at the next paint.
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    // The geometry when it is stale, the falloff table when the colour's opacity changed and
    // then the weight of every pixel of the view; false (nothing to draw) without a palette or
    // with a radius of 0 or less.
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // One length attribute: "N%" is N/100 of `reference`, a plain number is points (times the
    // window scale); anything that is not a number is 0.
    double readLength(const char* name, double reference) const;

    double getCenterX() const { return m_centerX; }
    double getCenterY() const { return m_centerY; }
    double getRadius() const { return m_radius; }
    // Weight at table position i (0..100), in 1/32768.
    double getTableWeight(int32_t i) const { return m_entries[i][0]; }
    bool isGeometryDirty() const { return m_geometryDirty; }
    // The builds of the blends, all with the same bits: the two-column weights and their
    // blend; rows lit and the stored weights blended four pixels a 256-bit step (AVX2); the
    // stored weights blended eight pixels a 512-bit step (AVX-512BW); both wide builds take
    // runs of faint stored weights without products. The widest the processor
    // has is chosen at load; tests may pick before drawing starts. Takes the widest up to
    // `most` that the processor has and returns it.
    enum class CBlendWidth { kNarrow, kWide, kWidest };
    static CBlendWidth useBlendWidth(CBlendWidth most);

    // Whether `draw` blends with the stored weights of the view's pixels.
    bool hasWeightGrid() const { return m_gridWidth > 0; }

private:
    void updateGeometry();
    void buildTable(double amplitude);
    // The weights of the view's pixels, computed as `draw` computes them row by row; an
    // overlay above a curve that changes every frame is drawn again every frame.
    void buildWeightGrid();

    // The falloff table: each weight (in 1/32768) beside its slope, table[i + 1] − table[i]
    // (0 for the last entry, which holds the flat tail), so that one load gives both.
    alignas(16) double m_entries[kTableSize][2] = {};
    bool m_plainWeights = true;
    double m_brightness = 0.0;
    double m_centerX = 0.5;
    double m_centerY = 0.5;
    CString m_colorName;
    // Looked up again at every paint: the palette may rebuild a colour's record.
    CColor* m_color = nullptr;
    bool m_geometryDirty = true;
    double m_radius = 0.0;
    bool m_useWindowSize = false;
    double m_tableAmplitude = -1.0;
    // Row by row from (m_gridX, m_gridY) in window pixels; empty while stale or not plain. The
    // plain weights (0 to 32768) fit 16 bits: the blend reads half as much.
    CArray<uint16_t, 1> m_grid;
    // Per grid row the columns from its first weight that is not faint (outside 1 to 128) to
    // one past its last; both 0 when all are faint. The faint ones need no products.
    CArray<int32_t, 1> m_heavy;
    int32_t m_gridX = 0;
    int32_t m_gridY = 0;
    int32_t m_gridWidth = 0;
    int32_t m_gridHeight = 0;
    // What the weights were computed for: the view's rectangle, centre, radius and amplitude.
    static constexpr int kGridKeySize = 8;
    double m_gridKey[kGridKeySize] = {-1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0, -1.0};

    static CBlendWidth s_width;
};

}  // namespace qel
