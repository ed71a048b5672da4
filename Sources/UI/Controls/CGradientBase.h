// A decorative overlay that shades its area from top to bottom through three stops
// ("ui:gradient-base"): by default it multiplies what lies beneath by a per-row factor,
// weighted by the view's draw opacity, so a panel of any colour gets lighter or darker
// towards its middle or edges; in RGB mode it paints an opaque three-colour gradient.
// UI thread, except `draw`, which render workers run on several tiles at once.
#pragma once

#include "UI/CView.h"

namespace qel {

class CGradientBase : public CView {
public:
    CGradientBase() = default;
    ~CGradientBase() override = default;

    CError* init() override;
    void draw(CRenderJob& job) override;

private:
    // The factor the multiplying mode applies at window row `y`, in 1/65536 (negative factors
    // included; the pixels clamp them).
    int64_t rowFactor(double y) const;
    // Interpolation through the three stops at position g (0 at the top row, 0.5 mid-way).
    static double throughStops(double top, double center, double bottom, double g);

    uint8_t m_top[3] = {};
    uint8_t m_center[3] = {};
    uint8_t m_bottom[3] = {};
    bool m_rgbMode = false;
    double m_multTop = 0.0;
    double m_multCenter = 0.0;
    double m_multBottom = 0.0;
};

}  // namespace qel
