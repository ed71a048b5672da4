/*
 * Keeps one slot per item of a value list and sets the slots' captions on an arc about the
 * parent's centre, clockwise from lower left to lower right. A list change raises m_relabel and
 * calls placeLabels, which first matches the slots to the list and then positions them; area
 * updates and showName go through the same method. The name caption is made on first use and hides
 * the labels it would touch. The shade ramp is separate and uses no object state.
 */
#include "UI/Controls/CKnobLabels.h"

#include <cmath>

#include "Other/CColor.h"
#include "Other/CTintedColor.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"
#include "UI/Controls/CCaption.h"

namespace qel {

CKnobLabels::~CKnobLabels() { m_scale.reset(); }

void CKnobLabels::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "scale-values-change", CKnobLabels, onScaleValuesChange);
}

CError* CKnobLabels::init()
{
    if (CError* e = CPicture::init()) return QEL_PASS(e, getFullName());
    CObject* parent = owner();
    // The centre is a fraction of the parent's size; without an owner both parts are 0, which is
    // the parent's top left corner.
    m_centerX = parent ? parent->getAttrDouble("center-x") : 0.0;
    m_centerY = parent ? parent->getAttrDouble("center-y") : 0.0;
    m_radius = getAttrDouble("label-radius");
    m_smallCircles = getAttrBool("use-small-circles");
    return nullptr;
}

CError* CKnobLabels::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_scale.init(this, CString(".scale"));
    m_scale.required = true;
    m_scale.listenEvent(CString("values-changed"), CString("scale-values-change"));
    // The event covers later changes only, so the values already in the list get their captions
    // from this direct call.
    if (CError* e = onScaleValuesChange()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnobLabels::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CPicture::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    if (CError* e = placeLabels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CKnobLabels::draw(CRenderJob& job)
{
    if (!m_smallCircles) CPicture::draw(job);
}

CError* CKnobLabels::onScaleValuesChange()
{
    m_relabel = true;
    if (CError* e = placeLabels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnobLabels::showName(const CString& title, const CString& font, const CString& color, const CViewRect& text)
{
    if (!m_name) {
        CCaption* name = nullptr;
        if (CError* e = createChild(&name, getAttrString("label-tag"), CString("name"), true, nullptr, nullptr)) {
            if (name) name->release();
            return QEL_PASS(e, getFullName());
        }
        // Stored only after creation succeeded, so a failed call leaves m_name null and the next
        // one tries again.
        m_name = name;
    }
    if (CError* e = m_name->setAttr(CString("font-name"), font, true)) return QEL_PASS(e, getFullName());
    if (CError* e = m_name->setAttr(CString("text-color"), color, true)) return QEL_PASS(e, getFullName());
    if (CError* e = m_name->setAttr(CString("title"), title, true)) return QEL_PASS(e, getFullName());
    // Set before placeLabels, which reads it both to position the name and to test the labels
    // against it.
    m_nameRect = text;
    if (CError* e = placeLabels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnobLabels::placeLabels()
{
    CValueList* list = m_scale.resolve();
    CView* parent = getParentViewAsView();
    // Returns with m_relabel still set, so a later call that finds both list and parent makes the
    // captions.
    if (!list || !parent) return nullptr;
    if (m_relabel) {
        m_relabel = false;
        const int32_t n = list->count(), m = m_slots.count();
        if (n < m) {
            // Going from 11 items to 7 releases slots 7 to 10; the first seven captions stay and
            // are only retitled below.
            for (int32_t i = n; i < m; ++i)
                if (m_slots[i]) m_slots[i]->releaseBridged();
            m_slots.resize(n);
        }
        for (int32_t k = m; k < n; ++k) {
            // The null slots keep slot and item numbers equal: of 7 items, 0, 3 and 6 get captions
            // and stand at the start, middle and end of the arc.
            if (m_smallCircles && k % 3 != 0) {
                m_slots.append(nullptr);
                continue;
            }
            CCaption* caption = nullptr;
            if (CError* e = createChild(&caption, getAttrString("label-tag"), CString("label"), true, nullptr, nullptr)) {
                if (caption) caption->release();
                return QEL_PASS(e, getFullName());
            }
            m_slots.append(caption);
        }
        for (int32_t i = 0; i < m_slots.count(); ++i)
            if (m_slots[i])
                if (CError* e = m_slots[i]->setAttr(CString("title"), list->labels()[i], true))
                    return QEL_PASS(e, getFullName());
    }
    const CViewRect& p = parent->getTotalRect();
    const CViewRect& own = getTotalRect();
    if (m_name)
        if (CViewArea* area = m_name->getArea()) {
            // The rectangle is in window pixels while the borders count from this view's corner,
            // hence the subtraction.
            area->setOuterBorderLeft(m_nameRect.x - own.x);
            area->setOuterBorderTop(m_nameRect.y - own.y);
        }
    const int32_t m = m_slots.count();
    if (m == 0) return nullptr;
    // With a parent 80 wide at x = 100, this view at x = 90 and a centre of 0.5, cx is 40 + 100 -
    // 90 = 50.
    const double cx = CViewNumbers::snapPixel(p.width * m_centerX + p.x - own.x);
    const double cy = CViewNumbers::snapPixel(p.height * m_centerY + p.y - own.y);
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    for (int32_t i = 0; i < m; ++i) {
        CCaption* caption = m_slots[i];
        if (!caption) continue;
        // A single item takes the middle of the arc, which also avoids 0 / 0.
        const double t = list->count() == 1 ? 0.5 : double(i) / double(m - 1);
        // The offsets are subtracted from the centre below, so t = 0 (-36 degrees) lands lower
        // left, t = 0.5 (90 degrees) on top and t = 1 (216 degrees) lower right.
        const double a = 2.0 * M_PI * (0.7 * t + 0.15) - M_PI / 2.0;
        double w = 0.0, h = 0.0;
        caption->measureText(w, h, true);
        // Half the text size is added so that the middle of the caption, not its corner, lies on
        // the circle.
        const double dx = CViewNumbers::snapPixel(std::cos(a) * m_radius * scale + w / 2.0);
        const double dy = CViewNumbers::snapPixel(std::sin(a) * m_radius * scale + h / 2.0);
        if (CViewArea* area = caption->getArea()) {
            area->setOuterBorderLeft(cx - dx);
            area->setOuterBorderTop(cy - dy);
        }
        // A pixel of air between a label and the name.
        const double left = own.x + cx - dx - 1.0, top = own.y + cy - dy - 1.0;
        const CViewRect& k = m_nameRect;
        const bool clear = !m_name || k.isEmpty() || left + w + 2.0 <= k.x || k.x + k.width <= left ||
                           top + h + 2.0 <= k.y || k.y + k.height <= top;
        // Left out by opacity: the labels' places stay as they are.
        const uint64_t bit = i < 64 ? uint64_t(1) << i : 0;
        // True when the stored state and the test disagree, so opacity is set only on a change.
        // Slots from 64 on have no bit, as a 64-bit shift that far is undefined, and are not
        // hidden.
        if (bit && ((m_leftOut & bit) != 0) == clear) {
            m_leftOut ^= bit;
            if (CError* e = caption->setAttrDouble(CString("opacity"), clear ? 1.0 : 0.0)) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

void CKnobLabels::buildKnobShadeRamp(CColor& color, double red, double green, double blue)
{
    uint32_t table[256];
    for (int32_t i = 0; i < 256; ++i) {
        const double f = 0.00392156862745098 * i;
        double h = 0.0, s = 0.0, v = 0.0;
        rgbToHsv(red * f, green * f, blue * f, h, s, v);
        // c is 0 up to shade 193 and climbs to 1 at about 242. Saturation is thus multiplied by
        // 1.65 in the dark part and 1 at the top, value by 1 and 1.35.
        double c = (i - 193) * 0.0204081632653;
        c = c < 0.0 ? 0.0 : (c > 1.0 ? 1.0 : c);
        s *= 1.0 + 0.65 * (1.0 - c);
        v *= 1.0 + 0.35 * c;
        // The six-sector conversion, without clamping saturation or value first.
        const double h6 = 6.0 * h, fl = std::floor(h6), fr = h6 - fl;
        // Hue 1 gives sector 6, which wraps to 0 like hue 0; adding 6 keeps a negative remainder
        // in range.
        const int sector = ((int(fl) % 6) + 6) % 6;
        const double pp = v * (1.0 - s), q = v * (1.0 - s * fr), t = v * (1.0 - s * (1.0 - fr));
        double r = v, g = t, b = pp;
        switch (sector) {
        case 1: r = q, g = v, b = pp; break;
        case 2: r = pp, g = v, b = t; break;
        case 3: r = pp, g = q, b = v; break;
        case 4: r = t, g = pp, b = v; break;
        case 5: r = v, g = pp, b = q; break;
        default: break;
        }
        auto byte = [](double x) {
            // Saturation may exceed 1 by now: s = 1.32 and v = 0.5 make pp -0.16, which is cut to
            // 0 here.
            x = x < 0.0 ? 0.0 : (x > 1.0 ? 1.0 : x);
            return uint32_t(roundHalfAway(x * 255.0));
        };
        table[i] = byte(r) | (byte(g) << 8) | (byte(b) << 16) | 0xFF000000u;
    }
    color.setShades(table);
    color.setOpacity(1.0);
}

}  // namespace qel
