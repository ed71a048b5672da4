#include "UI/Controls/CSpotlightBase.h"

#include <cmath>

#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "UI/CDynamicPalette.h"
#include "UI/CRenderJob.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// exp(-e) for e = 0.07 i as a rational function, and its value at i = 100, beyond which the
// weight stays flat.
double falloff(int32_t i)
{
    const double e = 0.07 * i, e2 = e * e;
    return (11.768513091756 - e) / (11.768513091756 + 0.7445819484211781 * i + e2 * (e2 + 5.82967906616499));
}
constexpr double kFalloffTail = 0.0017196962734455372;

uint8_t blendByte(int32_t c, int32_t target, int64_t weight)
{
    // An arithmetic shift: rounds towards minus infinity.
    const int64_t v = c + ((weight * (target - c)) >> 15);
    return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
}

}  // namespace

CError* CSpotlightBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_centerX = m_centerY = 0.5;
    m_geometryDirty = true;
    m_radius = 0.0;
    m_tableAmplitude = -1.0;
    m_brightness = getAttrDouble("brightness");
    m_colorName = getAttrString("color");
    m_color = nullptr;
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    // A name the palette lacks is logged here, once; the fallback colour is drawn.
    if (CDynamicPalette* palette = root ? root->getPalette() : nullptr) m_color = palette->getColor(m_colorName, 0.0);
    m_useWindowSize = getAttrBool("use-window-size-center");
    return nullptr;
}

CError* CSpotlightBase::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    m_geometryDirty = true;
    return nullptr;
}

double CSpotlightBase::readLength(const char* name, double reference) const
{
    CString text = getAttrString(name);
    const bool percent = CViewNumbers::isPercent(text);
    if (percent) text = CString::substring(text, 0, text.length() - 1);
    bool ok = false;
    const double v = text.toDouble(&ok);
    if (!ok || !std::isfinite(v)) return 0.0;
    if (percent) return v * 0.01 * reference;
    return v * (getArea() ? getArea()->getTotalScale() : 1.0);
}

void CSpotlightBase::updateGeometry()
{
    m_geometryDirty = false;
    const CViewRect& own = getTotalRect();
    const CView* root = getRootViewAsView();
    const CViewRect& window = root && m_useWindowSize ? root->getTotalRect() : own;
    m_centerX = readLength("center-x", window.width) + readLength("offset-x", own.x);
    m_centerY = readLength("center-y", window.height) + readLength("offset-y", own.y);
    m_radius = readLength("radius", own.width > own.height ? own.width : own.height);
}

void CSpotlightBase::buildTable(double amplitude)
{
    // Far beyond what moves a byte from one end to the other; keeps the weights integral.
    const double a = std::isfinite(amplitude) ? (amplitude > 1e9 ? 1e9 : (amplitude < -1e9 ? -1e9 : amplitude)) : 0.0;
    for (int32_t i = 0; i < kTableSize - 1; ++i) m_table[i] = a * falloff(i);
    m_table[kTableSize - 1] = a * kFalloffTail;
    m_tableAmplitude = amplitude;
}

bool CSpotlightBase::prepareDraw()
{
    CViewColors* colors = getColors();
    CViewColors* root = colors ? colors->getRootColors() : nullptr;
    CDynamicPalette* palette = root ? root->getPalette() : nullptr;
    if (!palette) {
        m_color = nullptr;
        return false;
    }
    CColor* found = palette->findColor(m_colorName, 0.0);
    m_color = found ? found : palette->getFallbackColor();
    if (m_geometryDirty) updateGeometry();
    if (!(m_radius > 0.0)) return false;
    const double amplitude = m_color->opacity() * 32768.0 * m_brightness;
    if (CViewNumbers::differs(amplitude, m_tableAmplitude)) buildTable(amplitude);
    return true;
}

void CSpotlightBase::draw(CRenderJob& job)
{
    if (!m_color || !(m_radius > 0.0) || !job.target) return;
    // White for a colour without shades, as every drawing call shows it.
    const uint32_t full = m_color->shadePixel(255);
    const int32_t target[3] = {int32_t(full & 0xFF), int32_t((full >> 8) & 0xFF), int32_t((full >> 16) & 0xFF)};
    const CViewRect& view = getTotalRect();
    const double cx = view.x + m_centerX, cy = view.y + m_centerY;
    const double k = (1.5 / m_radius) * (1.5 / m_radius) * 14.285714285714285;
    const CPixelRect& clip = job.repaintRect;
    for (int32_t row = clip.y; row < clip.bottom(); ++row) {
        const double dy = double(row) + job.tileRect.y - cy;
        uint8_t* p = reinterpret_cast<uint8_t*>(job.target->row(row) + clip.x);
        for (int32_t col = clip.x; col < clip.right(); ++col, p += 4) {
            const double dx = double(col) + job.tileRect.x - cx;
            const double v = (dx * dx + dy * dy) * k;
            double w;
            if (!(v < 100.0)) {
                w = m_table[kTableSize - 1];
            } else {
                const int32_t i = int32_t(v);
                w = m_table[i] + (m_table[i + 1] - m_table[i]) * (v - i);
            }
            const int64_t weight = int64_t(w);
            for (int c = 0; c < 3; ++c) p[c] = blendByte(p[c], target[c], weight);
        }
    }
}

}  // namespace qel
