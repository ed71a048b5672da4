/*
 * Shades the view's area row by row, writing straight into the job's bitmap. init() reads the stop
 * colours, multipliers and mode, and draw() only reads them, so several workers can shade
 * different tiles at once. For each row the position between the three stops is found, then the
 * row is either filled with the blended colour or passed with its factor to CGradientRowScale.
 */
#include "UI/Controls/CGradientBase.h"

#include <cmath>

#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"
#include "UI/CRenderJob.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CGradientRowScale.h"

namespace qel {

namespace {

void splitRGB(int32_t value, uint8_t out[3])
{
    out[0] = uint8_t(value >> 16);
    out[1] = uint8_t(value >> 8);
    out[2] = uint8_t(value);
}

uint8_t toByte(int64_t v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

}  // namespace

CError* CGradientBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    splitRGB(getAttrInt("color-top"), m_top);
    splitRGB(getAttrInt("color-center"), m_center);
    splitRGB(getAttrInt("color-bottom"), m_bottom);
    m_rgbMode = getAttrBool("is-rgb-mode");
    m_multTop = getAttrDouble("mult-top");
    m_multCenter = getAttrDouble("mult-center");
    m_multBottom = getAttrDouble("mult-bottom");
    return nullptr;
}

// The two halves are straight lines that meet at the centre stop: g = 0.25 gives the mean of top
// and center, g = 0.75 that of center and bottom.
double CGradientBase::throughStops(double top, double center, double bottom, double g)
{
    const double h = 2.0 * g;
    return g < 0.5 ? top * (1.0 - h) + center * h : center * (2.0 - h) + bottom * (h - 1.0);
}

int64_t CGradientBase::rowFactor(double y) const
{
    const CViewRect& r = getTotalRect();
    const double g = (y - r.y) / r.height;
    const double m = throughStops(m_multTop, m_multCenter, m_multBottom, g);
    // 65536 leaves a row unchanged: a multiplier of 1.5 at opacity 0.5 gives 1.25, or 81920.
    const double f = std::trunc((m - 1.0) * getEffectiveDrawOpacity() * 65536.0 + 65536.0);
    if (std::isnan(f)) return 65536;
    // Far beyond any byte's range either way; the bound only keeps the product finite.
    return int64_t(f > 1e9 ? 1e9 : (f < -1e9 ? -1e9 : f));
}

void CGradientBase::draw(CRenderJob& job)
{
    const double o = getEffectiveDrawOpacity();
    if (std::fabs(o) <= CViewNumbers::kEpsilon * std::fabs(o)) return;
    const CViewRect& view = getTotalRect();
    if (!(view.height > 0.0) || !job.target) return;
    // Rows are written directly: nothing outside the bitmap the job draws into.
    const CPixelRect clip = CPixelRect::clipTo(job.repaintRect, job.target->width(), job.target->height());
    for (int32_t row = clip.y; row < clip.bottom(); ++row) {
        uint32_t* p = job.target->row(row) + clip.x;
        // Bitmap rows count from the tile's top and the gradient from the view's, so the tile
        // offset keeps neighbouring tiles in step.
        const double y = double(row) + job.tileRect.y;
        if (m_rgbMode) {
            const double g = (y - view.y) / view.height;
            int64_t rgb[3];
            for (int i = 0; i < 3; ++i) rgb[i] = int64_t(roundHalfAway(throughStops(m_top[i], m_center[i], m_bottom[i], g)));
            CPixelBlend::fillRow(p, CPixelBlend::rgb(toByte(rgb[0]), toByte(rgb[1]), toByte(rgb[2])), clip.width);
            continue;
        }
        CGradientRowScale::scaleRow(p, rowFactor(y), clip.width);
    }
}

}  // namespace qel
