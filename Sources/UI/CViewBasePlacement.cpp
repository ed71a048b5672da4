/*
 * Turns the attribute texts of a view into settings of its layout area and derives the values that
 * depend on the view's place in the tree: depth, opacity, disabling and redraw marks. A parent
 * must be initialised before its children, because init takes the root and the parent area from it
 * and then computes depth and opacity from what it finds there. After that the registered
 * attribute handlers parse one value each and pass it to the area, with pixel sizes multiplied by
 * the area's total scale where the handler asks for it. Redraw marks collect on the view and put
 * its area in the redraw queue, until collectRedrawRects hands them out and clears them. Most
 * setters skip quietly while there is no area.
 */
#include "UI/CViewBasePlacement.h"

#include <cmath>
#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CStringArray.h"
#include "UI/CViewNumbers.h"
#include "UI/CWindowSharedData.h"

namespace qel {

namespace {

using CN = CViewNumbers;

// Callers do their sums in 64 bits and narrow here, so an extreme depth stops at the end of the
// 32-bit range instead of wrapping to the other sign. A sum of 2900000000 becomes 2147483647.
int32_t saturate(int64_t v)
{
    return v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
}

// "N%" as the fraction N / 100; 0 when N does not read.
double percentFraction(const CString& s)
{
    // The last character is dropped without a look at it, so callers test with isPercent first.
    // "50%" gives 0.5.
    return CString::substring(s, 0, s.length() - 1).toDouble() / 100.0;
}

// For attributes where text that is no number must not turn into 0; each caller names the value
// that suits its setting.
double numberOr(const CAttrValue& value, double fallback)
{
    bool ok = false;
    const double v = value.getDouble(&ok);
    return ok ? v : fallback;
}

// -1, 0 or +1 for `low`, "center" and `high`; false for any other text.
bool readAlignment(const CString& s, const char* low, const char* high, int32_t* alignment)
{
    // On a false return the output is not written; the attribute handlers then return an error
    // before they touch the area, which keeps its former alignment.
    if (s == low)
        *alignment = -1;
    else if (s == high)
        *alignment = 1;
    else if (s == "center")
        *alignment = 0;
    else
        return false;
    return true;
}

bool startsWith(const CString& s, const char* prefix)
{
    int i = 0;
    // The length is tested before the character is read, so a text shorter than the prefix fails
    // without reading past its end.
    for (; prefix[i]; ++i)
        if (i >= s.length() || s.charAt(i) != uint8_t(prefix[i])) return false;
    return true;
}

}  // namespace

CViewBasePlacement::~CViewBasePlacement()
{
    // The view owns its area; children's areas were built with a pointer to this one as their
    // parent.
    delete m_area;
}

// ---- Set-up ------------------------------------------------------------------------------

CError* CViewBasePlacement::init()
{
    // The base class goes first. Debug flag and name come next, so that they are set before the
    // steps below that can fail.
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    setDebug(getAttrBool("debug"));
    setDebugName(getFullName());
    const bool isRoot = getAttrBool("is-root-view");

    CWindowSharedData* shared = nullptr;
    if (CError* e = findObjectChecked(&shared, "ui.window-shared-data")) return QEL_PASS(e, getFullName());

    if (isRoot) {
        // A second init replaces the area instead of leaking the first. The root names itself as
        // root view, which is what lets each child copy the pointer from its parent without a walk
        // up the tree.
        delete m_area;
        m_area = new CViewArea(this, nullptr, false);
        m_rootView = this;
        m_parentView = nullptr;
        m_scrollable = false;
        m_decorative = getAttrBool("is-decorative");
        m_dynamic = false;
        m_zIndex = 0;
    } else {
        auto* parent = dynamic_cast<CViewBasePlacement*>(owner());
        if (!parent) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_init_NoParentView Unable to locate parent view.");
        // A parent without root or area has not passed its own init, and this view could not
        // attach its area to anything.
        if (!parent->m_rootView || !parent->m_area)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_init_NoRootView Unable to locate root view.");
        m_parentView = parent;
        m_rootView = parent->m_rootView;
        m_scrollable = getAttrBool("is-scrollable");
        delete m_area;
        m_area = new CViewArea(this, parent->m_area, m_scrollable);
    }
    // An area can exist and still lack memory it needs. It is then deleted and the pointer set to
    // null, so the methods that test for an area skip their work rather than use a half-built one.
    if (!m_area || !m_area->complete()) {
        delete m_area;
        m_area = nullptr;
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_init_NoMemory Out of memory creating the view's layout area.");
    }

    if (!isRoot) {
        // A positive level keeps pointing at the same ancestor from every depth.
        const int32_t level = getAttrInt("unclip-level");
        // The view's own non-zero level wins. With 0 it inherits: a parent's 2 becomes 3 here,
        // because this view is one step further from the same ancestor, while a parent's -1 stays
        // -1.
        const int32_t parentLevel = m_parentView->m_area->getUnclipLevel();
        if (level != 0)
            m_area->setUnclipLevel(level);
        else if (parentLevel > 0)
            m_area->setUnclipLevel(parentLevel + 1);
        else if (parentLevel < 0)
            m_area->setUnclipLevel(parentLevel);
        m_decorative = getAttrBool("is-decorative");
        m_dynamic = m_parentView->m_dynamic || getAttrBool("is-dynamic");
        // This overrides both the view's own "is-dynamic" and what came from the parent. Children
        // inherit the result, so a forced static view starts a static subtree.
        if (getAttrBool("is-force-non-dynamic")) m_dynamic = false;
        // Must follow the lines that settle m_dynamic, since the depth's base attribute and its
        // fixed addend both depend on it.
        computeZIndex();
    }
    // Both products need m_parentView, so they come after the branches above.
    updateEffectiveOpacity();
    updateEffectiveDrawOpacity();
    return nullptr;
}

// Reads three forms of "z-index": "topmost N", "N path" for a depth relative to another view, and
// a plain number added to a depth derived from the parent. The result is stored once and does not
// follow later changes of the attribute or of the other view.
void CViewBasePlacement::computeZIndex()
{
    const CString z = getAttrString("z-index");
    // Tested before the search for a blank, because this form contains one too and its number
    // would be taken for a path. "topmost 3" gives 3 * 100000 + 900000000 = 900300000.
    if (startsWith(z, "topmost ")) {
        m_zIndex = saturate(int64_t(CString::substring(z, 8).toInt(0)) * 100000 + 900000000);
        return;
    }
    const int blank = z.findChar(' ');
    if (blank >= 0) {
        const CString path = CString::substring(z, blank + 1);
        // The target's depth is read at this moment, so the target has to have its own depth
        // already. "5 path" with a target at 301003 gives 301008. A path that finds no view is
        // logged, and the derived depth below is used instead.
        if (auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path))) {
            m_zIndex = saturate(int64_t(target->m_zIndex) + CString::substring(z, 0, blank).toInt(0));
            return;
        }
        CString line("Z-index target not found: ");
        line.append(path);
        logNamed(line);
    }
    const CViewBasePlacement* parent = m_parentView;
    int64_t base = parent->getAttrInt(m_dynamic ? "z-index-dynamic-childs" : "z-index-static-childs");
    // A 0 counts as not set, and the children then build on the parent's own depth.
    if (base == 0) base = parent->m_zIndex;
    // Children are appended before their init: the count is this view's position.
    const int64_t n = parent->childCount();
    // Children of the root lie 100000 apart, which leaves room for their subtrees between them.
    // With base 0 and no own number, the root's third child gets 3 + 300000 + 1000 = 301003, or
    // 301503 when dynamic. That static view's second static child gets 301003 + 2 + 1000 = 302005.
    m_zIndex = saturate(base + n + z.toInt(0) + (parent == m_rootView ? n * 100000 : 0) + (m_dynamic ? 1500 : 1000));
}

// Without an area the factor is 1, so texts can still be parsed. Callers multiply when the
// attribute is set; the stored product is not worked out again here when the scale changes.
double CViewBasePlacement::totalScale() const
{
    return m_area ? m_area->getTotalScale() : 1.0;
}

// Gives null for a null area and also for an area whose owner is not a view of this kind, so
// callers have one case to test.
CViewBasePlacement* CViewBasePlacement::fromArea(const CViewArea* area)
{
    return area ? dynamic_cast<CViewBasePlacement*>(area->getOwner()) : nullptr;
}

CError* CViewBasePlacement::updateViewArea()
{
    if (!m_area) return nullptr;
    if (CError* e = m_area->processUpdates()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CViewBasePlacement::logNamed(CString line) const
{
    CConsole::printNamed(line, getFullName());
}

// Disabling a view leaves the flags of its descendants alone, so the state that counts is found by
// walking up: one disabled ancestor is enough.
bool CViewBasePlacement::isDisabledInTree() const
{
    for (const CViewBasePlacement* v = this; v; v = v->m_parentView)
        if (v->m_disabled) return true;
    return false;
}

// ---- Redraw marks --------------------------------------------------------------------------

void CViewBasePlacement::invalidate()
{
    // A negative prepared frame blocks this mark and the one for a rectangle alike. A view that is
    // not effectively visible is not queued either.
    if (m_preparedFrame < 0 || !m_area || !m_area->isEffectivelyVisible()) return;
    m_preparedFrame = 0;
    m_whollyDirty = true;
    m_area->getLayoutQueues()->queueRedraw(m_area);
}

void CViewBasePlacement::invalidateRect(const CViewRect& rect)
{
    // A view already marked as a whole needs no rectangles, because collectRedrawRects would
    // ignore them.
    if (m_preparedFrame < 0 || m_whollyDirty || !m_area) return;
    // Written as negated comparisons so that a NaN size is turned away together with empty and
    // negative ones.
    if (!(rect.width >= 0.00001) || !(rect.height >= 0.00001)) return;
    m_preparedFrame = 0;
    const CViewRect& total = m_area->getTotalRect();
    // The rectangle comes in relative to the view and is stored shifted by the view's total
    // position: (5, 5) in a view at (100, 50) becomes (105, 55). The shift uses the position at
    // the time of the mark.
    m_dirtyRects.append(CViewRect{rect.x + total.x, rect.y + total.y, rect.width, rect.height});
    m_area->getLayoutQueues()->queueRedraw(m_area);
}

// Marks the whole subtree but not this view. The walk goes on below a child that declined its own
// mark; a child object that is no view is skipped along with everything under it.
void CViewBasePlacement::invalidateChildren()
{
    for (int i = 0; i < childCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i))) {
            child->invalidate();
            child->invalidateChildren();
        }
    }
}

void CViewBasePlacement::collectRedrawRects(CArray<CViewRect, 8>& out)
{
    // A whole mark wins over single rectangles, and a call with no marks at all also yields the
    // whole clip rectangle. The results are appended, so what the caller already has in the list
    // stays.
    if (m_whollyDirty || m_dirtyRects.isEmpty()) {
        if (m_area) out.append(m_area->getClipRect());
    } else {
        for (const CViewRect& r : m_dirtyRects) out.append(r);
    }
    // Both marks must be cleared here: with m_whollyDirty left set, invalidateRect would return
    // early from then on.
    m_whollyDirty = false;
    m_dirtyRects.clear();
}

// ---- Opacity and disabling -----------------------------------------------------------------

void CViewBasePlacement::setOpacity(double opacity)
{
    if (!CN::differs(opacity, m_opacity)) return;
    m_opacity = opacity;
    updateEffectiveOpacity();
    invalidate();
}

void CViewBasePlacement::setDrawOpacity(double opacity)
{
    if (!CN::differs(opacity, m_drawOpacity)) return;
    m_drawOpacity = opacity;
    updateEffectiveDrawOpacity();
    invalidate();
}

void CViewBasePlacement::updateEffectiveOpacity()
{
    double product = m_opacity;
    for (const CViewBasePlacement* v = m_parentView; v; v = v->m_parentView) product *= v->m_opacity;
    // An unchanged product ends the walk here, as nothing below can change through this view.
    // Otherwise each child repeats the computation for itself and its own children.
    if (!CN::differs(product, m_effectiveOpacity)) return;
    m_effectiveOpacity = product;
    for (int i = 0; i < childCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i))) child->updateEffectiveOpacity();
}

// A second product, kept apart from the ordinary opacity: neither setter changes the other's
// value.
void CViewBasePlacement::updateEffectiveDrawOpacity()
{
    double product = m_drawOpacity;
    for (const CViewBasePlacement* v = m_parentView; v; v = v->m_parentView) product *= v->m_drawOpacity;
    if (!CN::differs(product, m_effectiveDrawOpacity)) return;
    m_effectiveDrawOpacity = product;
    for (int i = 0; i < childCount(); ++i)
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i))) child->updateEffectiveDrawOpacity();
}

CError* CViewBasePlacement::setDisabled(bool disabled)
{
    if (disabled == m_disabled) return nullptr;
    m_disabled = disabled;
    // Runs on disabling and on enabling alike, after the flag has its new value, so whatever
    // handles the event sees the new state.
    if (CError* e = runEvent("mouse-exit")) return QEL_PASS(e, getFullName());
    invalidate();
    // Descendants keep their own flags but count as disabled through this view, so they need a
    // redraw too.
    invalidateChildren();
    if (CError* e = updateDisabled()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Only passes the call down to the child views and stops at the first error.
CError* CViewBasePlacement::updateDisabled()
{
    for (int i = 0; i < childCount(); ++i) {
        if (auto* child = dynamic_cast<CViewBasePlacement*>(childAt(i))) {
            if (CError* e = child->updateDisabled()) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

// ---- Border syntax -------------------------------------------------------------------------

void CViewBasePlacement::parseBorder(const CString& text, double* left, double* top, double* right, double* bottom,
                                     bool integer, bool scale) const
{
    *left = *top = *right = *bottom = 0.0;
    // Parts apply from left to right, and a later one overwrites or, with '*', adds to what
    // earlier ones set. At scale 1, "10 T5 *L2" first sets every side to 10, then top to 5, then
    // left to 10 + 2 = 12; right and bottom stay 10.
    CStringArray parts;
    text.split(' ', parts, true, true);
    const double factor = scale ? totalScale() : 1.0;
    for (int i = 0; i < parts.count(); ++i) {
        const CString& part = parts[i];
        bool l = false, t = false, r = false, b = false, additive = false;
        int k = 0;
        for (; k < part.length(); ++k) {
            const uint32_t c = part.charAt(k);
            if (c == 'L' || c == 'l')
                l = true;
            else if (c == 'T' || c == 't')
                t = true;
            else if (c == 'R' || c == 'r')
                r = true;
            else if (c == 'B' || c == 'b')
                b = true;
            else if (c == '*')
                additive = true;
            else
                break;
        }
        if (k == part.length()) continue;  // flags only
        // One plus sign is skipped here because the character check below would refuse it.
        if (part.charAt(k) == '+') ++k;
        for (int j = k; j < part.length(); ++j) {
            const uint32_t c = part.charAt(j);
            if ((c < '0' || c > '9') && c != '-' && c != '.') {
                CString line("Invalid border syntax: '");
                line.append(text);
                line.appendCStr("' (2)");
                logNamed(line);
                // Bad syntax is logged and not reported as an error. Sides set by earlier parts
                // keep their values, and the caller goes on with them.
                return;
            }
        }
        double n = CString::substring(part, k).toDouble() * factor;
        // Each part is rounded before it is added, so sums stay whole. At scale 1.25, "5 *1" gives
        // 6 + 1 = 7, not the rounded 7.5.
        if (integer) n = roundHalfAway(n);
        if (!l && !t && !r && !b) l = t = r = b = true;
        // Sides that the part does not name get a null entry and keep their value.
        double* sides[4] = {l ? left : nullptr, t ? top : nullptr, r ? right : nullptr, b ? bottom : nullptr};
        for (double* side : sides)
            if (side) *side = additive ? *side + n : n;
    }
}

// ---- Attribute handlers --------------------------------------------------------------------

CError* CViewBasePlacement::attrAlignmentH(CAttrValue& value)
{
    int32_t alignment = 0;
    if (!readAlignment(value.getString(), "left", "right", &alignment))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrAlignmentH_InvalidAlignmentH Invalid alignment-h '%1'.",
                         value.getString());
    if (m_area) m_area->setAlignmentH(alignment);
    return nullptr;
}

CError* CViewBasePlacement::attrAlignmentV(CAttrValue& value)
{
    int32_t alignment = 0;
    if (!readAlignment(value.getString(), "top", "bottom", &alignment))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrAlignmentV_InvalidAlignmentV Invalid alignment-v '%1'.",
                         value.getString());
    if (m_area) m_area->setAlignmentV(alignment);
    return nullptr;
}

CError* CViewBasePlacement::attrCompactWidth(CAttrValue& value)
{
    applyCompact(value, false);
    return nullptr;
}

CError* CViewBasePlacement::attrCompactHeight(CAttrValue& value)
{
    applyCompact(value, true);
    return nullptr;
}

void CViewBasePlacement::applyCompact(const CAttrValue& value, bool vertical)
{
    const CString& s = value.getString();
    // "auto" leaves the area's present compact size untouched.
    if (!m_area || s == "auto") return;
    const double pixels = s.toDouble() * totalScale();
    vertical ? m_area->setCompactHeight(pixels) : m_area->setCompactWidth(pixels);
}

CError* CViewBasePlacement::attrDrawOpacity(CAttrValue& value)
{
    setDrawOpacity(CN::clamp01(numberOr(value, 1.0)));
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentH(CAttrValue& value)
{
    int32_t alignment = 0;
    if (!readAlignment(value.getString(), "left", "right", &alignment))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CViewBasePlacement_attrInlineAlignmentH_InvalidAlignment Invalid inline-alignment-h '%1'.",
                         value.getString());
    if (m_area) m_area->setInlineAlignmentH(alignment);
    return nullptr;
}

CError* CViewBasePlacement::attrInlineAlignmentV(CAttrValue& value)
{
    int32_t alignment = 0;
    if (!readAlignment(value.getString(), "top", "bottom", &alignment))
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CViewBasePlacement_attrInlineAlignmentV_InvalidAlignment Invalid inline-alignment-v '%1'.",
                         value.getString());
    if (m_area) m_area->setInlineAlignmentV(alignment);
    return nullptr;
}

// The setters are passed in so that inner border, outer border and spread share one parser. The
// text is parsed before the test for an area, so bad syntax is logged even without one.
void CViewBasePlacement::applyBorder(const CAttrValue& value, bool integer, bool scale, CSideSetter top,
                                     CSideSetter right, CSideSetter bottom, CSideSetter left)
{
    double l, t, r, b;
    parseBorder(value.getString(), &l, &t, &r, &b, integer, scale);
    if (!m_area) return;
    (m_area->*top)(t);
    (m_area->*right)(r);
    (m_area->*bottom)(b);
    (m_area->*left)(l);
}

CError* CViewBasePlacement::attrInnerBorder(CAttrValue& value)
{
    // Units: the area follows the scale and takes whole pixels itself.
    applyBorder(value, false, false, &CViewArea::setInnerBorderTop, &CViewArea::setInnerBorderRight,
                &CViewArea::setInnerBorderBottom, &CViewArea::setInnerBorderLeft);
    return nullptr;
}

CError* CViewBasePlacement::attrOuterBorder(CAttrValue& value)
{
    // Scaled and rounded to whole pixels: at scale 1.5 a border of 5 becomes 7.5 and then 8. The
    // spread below is scaled as well but keeps its 7.5.
    applyBorder(value, true, true, &CViewArea::setOuterBorderTop, &CViewArea::setOuterBorderRight,
                &CViewArea::setOuterBorderBottom, &CViewArea::setOuterBorderLeft);
    return nullptr;
}

CError* CViewBasePlacement::attrSpread(CAttrValue& value)
{
    applyBorder(value, false, true, &CViewArea::setSpreadTop, &CViewArea::setSpreadRight, &CViewArea::setSpreadBottom,
                &CViewArea::setSpreadLeft);
    return nullptr;
}

CError* CViewBasePlacement::attrIsDisabled(CAttrValue& value)
{
    if (CError* e = setDisabled(value.getBool())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsHidden(CAttrValue& value)
{
    if (!m_area) return nullptr;
    const bool hidden = value.getBool();
    // Setting the state the view already has ends here, without a redraw or a new pointer check.
    if (m_area->isVisible() == !hidden) return nullptr;
    // A dynamic view never entered the tiles' cached lists.
    if (hidden && !m_dynamic && m_rootView) m_rootView->invalidateChild(m_area->getTotalRect(), this);
    // Comes after the call to the root, which is given the rectangle the view had while it was
    // still shown.
    m_area->setVisible(!hidden);
    if (getAttrBool("is-weak-hide")) return nullptr;
    if (CError* e = updateMouseOver()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrIsInlineVertical(CAttrValue& value)
{
    if (m_area) m_area->setInlineVertical(value.getBool());
    return nullptr;
}

CError* CViewBasePlacement::attrIsNewInlineRow(CAttrValue& value)
{
    if (m_area) m_area->setNewInlineRow(value.getBool());
    return nullptr;
}

CError* CViewBasePlacement::attrIsVisible(CAttrValue& value)
{
    // A value that is no bool hides the view.
    if (CError* e = storeAttrInt("is-hidden", value.getBool() ? 0 : 1, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBasePlacement::attrMaxWidth(CAttrValue& value)
{
    applyLimit(value, false, true);
    return nullptr;
}

CError* CViewBasePlacement::attrMaxHeight(CAttrValue& value)
{
    applyLimit(value, true, true);
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioX(CAttrValue& value)
{
    // Text that is no number gives a tiny positive ratio here and not 0; the plain ratio handlers
    // fall back to 1.
    if (m_area) m_area->setMinRatioX(numberOr(value, 0.0001));
    return nullptr;
}

CError* CViewBasePlacement::attrMinRatioY(CAttrValue& value)
{
    if (m_area) m_area->setMinRatioY(numberOr(value, 0.0001));
    return nullptr;
}

CError* CViewBasePlacement::attrMinWidth(CAttrValue& value)
{
    applyLimit(value, false, false);
    return nullptr;
}

CError* CViewBasePlacement::attrMinHeight(CAttrValue& value)
{
    applyLimit(value, true, false);
    return nullptr;
}

// A minimum also takes "balanced" and "compact"; both take "N%" and pixels.
void CViewBasePlacement::applyLimit(const CAttrValue& value, bool vertical, bool maximum)
{
    const CString& s = value.getString();
    CViewArea* a = m_area;
    if (!a) return;
    if (!maximum && s == "balanced") {
        vertical ? a->setMinHeightBalanced() : a->setMinWidthBalanced();
    } else if (!maximum && s == "compact") {
        vertical ? a->setMinHeightCompact() : a->setMinWidthCompact();
    } else if (CViewNumbers::isPercent(s)) {
        // A percentage is passed on as a fraction and needs no scale; only the pixel form below is
        // multiplied.
        const double ratio = percentFraction(s);
        if (maximum)
            vertical ? a->setMaxHeightRatio(ratio) : a->setMaxWidthRatio(ratio);
        else
            vertical ? a->setMinHeightRatio(ratio) : a->setMinWidthRatio(ratio);
    } else {
        const double pixels = s.toDouble() * totalScale();
        if (maximum)
            vertical ? a->setMaxHeight(pixels) : a->setMaxWidth(pixels);
        else
            vertical ? a->setMinHeight(pixels) : a->setMinWidth(pixels);
    }
}

CError* CViewBasePlacement::attrOffsetX(CAttrValue& value)
{
    // Offsets go to the area without the scale factor, unlike the scroller sizes.
    if (m_area) m_area->setOffsetX(numberOr(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrOffsetY(CAttrValue& value)
{
    if (m_area) m_area->setOffsetY(numberOr(value, 0.0));
    return nullptr;
}

CError* CViewBasePlacement::attrOpacity(CAttrValue& value)
{
    const CString& s = value.getString();
    // Takes both notations: "50%" and "0.5" end as 0.5. The clamp comes last, so it covers both.
    setOpacity(CN::clamp01(CViewNumbers::isPercent(s) ? percentFraction(s) : s.toDouble()));
    return nullptr;
}

CError* CViewBasePlacement::attrPlacement(CAttrValue& value)
{
    // The root has no parent to be placed in, so its placement is ignored without an error.
    if (!m_area || !m_parentView) return nullptr;
    static const struct {
        const char* name;
        int32_t mode;
    } kModes[] = {
        {"inline", CViewArea::kInline},   {"full", CViewArea::kFull},
        {"top", CViewArea::kTop},         {"bottom", CViewArea::kBottom},
        {"left", CViewArea::kLeft},       {"right", CViewArea::kRight},
        {"overlay", CViewArea::kOverlay}, {"window-overlay", CViewArea::kWindowOverlay},
        {"match", CViewArea::kMatch},     {"scroller-h", CViewArea::kScrollerH},
        {"scroller-v", CViewArea::kScrollerV}, {"scroller-p", CViewArea::kScrollerP},
    };
    const CString& s = value.getString();
    int32_t mode = CViewArea::kPlacementNone;
    for (const auto& m : kModes)
        if (s == m.name) mode = m.mode;
    if (mode == CViewArea::kPlacementNone)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrPlacement_InvalidPlacement Invalid placement '%1'.", s);
    // "placement-match" is read at this moment and must be set before the placement. The target
    // needs its area already. When either is missing the error returns before setPlacement, and
    // the former placement stays.
    if (mode == CViewArea::kMatch) {
        const CString& path = getAttrString("placement-match");
        auto* target = dynamic_cast<CViewBasePlacement*>(findObject(path));
        if (!target || !target->m_area)
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrPlacement_InvalidMatch Invalid match '%1'.", path);
        m_area->setMatchArea(target->m_area);
    }
    m_area->setPlacement(mode);
    return nullptr;
}

CError* CViewBasePlacement::attrRatioX(CAttrValue& value)
{
    if (m_area) m_area->setRatioX(numberOr(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrRatioY(CAttrValue& value)
{
    if (m_area) m_area->setRatioY(numberOr(value, 1.0));
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerWidth(CAttrValue& value)
{
    if (m_area) m_area->setScrollerWidth(numberOr(value, 0.0) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrScrollerHeight(CAttrValue& value)
{
    if (m_area) m_area->setScrollerHeight(numberOr(value, 0.0) * totalScale());
    return nullptr;
}

CError* CViewBasePlacement::attrWidth(CAttrValue& value)
{
    return applySize(value, false);
}

CError* CViewBasePlacement::attrHeight(CAttrValue& value)
{
    return applySize(value, true);
}

// A compact fraction or "full-simple" cannot share a row with inline siblings: the view
// docks at the top (for a width) or the left (for a height) instead.
CError* CViewBasePlacement::leaveInlinePlacement(bool vertical)
{
    if (getAttrString("placement") != "inline") return nullptr;
    return setAttr("placement", vertical ? "left" : "top", true);
}

CError* CViewBasePlacement::applySize(CAttrValue& value, bool vertical)
{
    // Once the placement is "match", width and height are dropped without an error.
    if (!m_area || m_area->getPlacement() == CViewArea::kMatch) return nullptr;
    // A copy: leaving the inline placement sets another attribute.
    const CString text = value.getString();
    if (text.isEmpty()) {
        if (vertical) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrHeight_EmptyHeight Height cannot be empty.");
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrWidth_EmptyWidth Width cannot be empty.");
    }
    CViewArea* a = m_area;
    const uint32_t first = text.charAt(0);
    // The keywords start with one of these letters, so numbers skip the comparisons. Text with
    // such a first letter that fits no keyword ends in the syntax error below and is never read as
    // a number.
    if (first == 'b' || first == 'c' || first == 'f') {
        if (text == "balanced") {
            vertical ? a->setHeightBalanced() : a->setWidthBalanced();
            return nullptr;
        }
        if (text == "compact") {
            vertical ? a->setHeightCompact() : a->setWidthCompact();
            return nullptr;
        }
        if (startsWith(text, "compact ") && CViewNumbers::isPercent(text)) {
            if (CError* e = leaveInlinePlacement(vertical)) return QEL_PASS(e, getFullName());
            CStringArray parts;
            text.split(' ', parts, false, true);
            // Exactly the word and one percentage are allowed: "compact 50%" gives the factor 0.5,
            // while "compact 10 50%" is refused.
            if (parts.count() != 2) {
                if (vertical)
                    return QEL_ERROR(nullptr, getFullName(),
                                     "@qelstr_CViewBasePlacement_attrWidth_BadCompactHeight Invalid compact height syntax '%1'.", text);
                return QEL_ERROR(nullptr, getFullName(),
                                 "@qelstr_CViewBasePlacement_attrWidth_BadCompactWidth Invalid compact width syntax '%1'.", text);
            }
            const double factor = percentFraction(parts[1]);
            vertical ? a->setHeightCompactFactor(factor) : a->setWidthCompactFactor(factor);
            return nullptr;
        }
        if (text == "full-simple") {
            if (CError* e = leaveInlinePlacement(vertical)) return QEL_PASS(e, getFullName());
            vertical ? a->setHeightFullSimple() : a->setWidthFullSimple();
            return nullptr;
        }
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBasePlacement_attrWidth_BadWidth Invalid width syntax '%1'.", text);
    }
    if (CViewNumbers::isPercent(text)) {
        const double ratio = percentFraction(text);
        vertical ? a->setHeightRatio(ratio) : a->setWidthRatio(ratio);
    } else {
        // "200" at scale 1.5 is stored as 300 pixels.
        const double pixels = text.toDouble() * totalScale();
        vertical ? a->setFixedHeight(pixels) : a->setFixedWidth(pixels);
    }
    return nullptr;
}

// ---- Registration --------------------------------------------------------------------------

void CViewBasePlacement::registerHandlers(CClassInfo* info)
{
    // An attribute handler takes effect only through its line here. Names that init reads itself,
    // such as "z-index", "unclip-level", "is-scrollable" and "is-dynamic", have no handler in this
    // list, so this class does not react when they change later.
    CObject::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "alignment-h", CViewBasePlacement, attrAlignmentH);
    QEL_VIEW_ATTR_HANDLER(info, "alignment-v", CViewBasePlacement, attrAlignmentV);
    QEL_VIEW_ATTR_HANDLER(info, "compact-width", CViewBasePlacement, attrCompactWidth);
    QEL_VIEW_ATTR_HANDLER(info, "compact-height", CViewBasePlacement, attrCompactHeight);
    QEL_VIEW_ATTR_HANDLER(info, "draw-opacity", CViewBasePlacement, attrDrawOpacity);
    QEL_VIEW_ATTR_HANDLER(info, "inline-alignment-h", CViewBasePlacement, attrInlineAlignmentH);
    QEL_VIEW_ATTR_HANDLER(info, "inline-alignment-v", CViewBasePlacement, attrInlineAlignmentV);
    QEL_VIEW_ATTR_HANDLER(info, "inner-border", CViewBasePlacement, attrInnerBorder);
    QEL_VIEW_ATTR_HANDLER(info, "is-disabled", CViewBasePlacement, attrIsDisabled);
    QEL_VIEW_ATTR_HANDLER(info, "is-hidden", CViewBasePlacement, attrIsHidden);
    QEL_VIEW_ATTR_HANDLER(info, "is-inline-vertical", CViewBasePlacement, attrIsInlineVertical);
    QEL_VIEW_ATTR_HANDLER(info, "is-new-inline-row", CViewBasePlacement, attrIsNewInlineRow);
    QEL_VIEW_ATTR_HANDLER(info, "is-visible", CViewBasePlacement, attrIsVisible);
    QEL_VIEW_ATTR_HANDLER(info, "max-width", CViewBasePlacement, attrMaxWidth);
    QEL_VIEW_ATTR_HANDLER(info, "max-height", CViewBasePlacement, attrMaxHeight);
    QEL_VIEW_ATTR_HANDLER(info, "min-ratio-x", CViewBasePlacement, attrMinRatioX);
    QEL_VIEW_ATTR_HANDLER(info, "min-ratio-y", CViewBasePlacement, attrMinRatioY);
    QEL_VIEW_ATTR_HANDLER(info, "min-width", CViewBasePlacement, attrMinWidth);
    QEL_VIEW_ATTR_HANDLER(info, "min-height", CViewBasePlacement, attrMinHeight);
    QEL_VIEW_ATTR_HANDLER(info, "offset-x", CViewBasePlacement, attrOffsetX);
    QEL_VIEW_ATTR_HANDLER(info, "offset-y", CViewBasePlacement, attrOffsetY);
    QEL_VIEW_ATTR_HANDLER(info, "opacity", CViewBasePlacement, attrOpacity);
    QEL_VIEW_ATTR_HANDLER(info, "outer-border", CViewBasePlacement, attrOuterBorder);
    QEL_VIEW_ATTR_HANDLER(info, "placement", CViewBasePlacement, attrPlacement);
    QEL_VIEW_ATTR_HANDLER(info, "ratio-x", CViewBasePlacement, attrRatioX);
    QEL_VIEW_ATTR_HANDLER(info, "ratio-y", CViewBasePlacement, attrRatioY);
    QEL_VIEW_ATTR_HANDLER(info, "scroller-width", CViewBasePlacement, attrScrollerWidth);
    QEL_VIEW_ATTR_HANDLER(info, "scroller-height", CViewBasePlacement, attrScrollerHeight);
    QEL_VIEW_ATTR_HANDLER(info, "spread", CViewBasePlacement, attrSpread);
    QEL_VIEW_ATTR_HANDLER(info, "width", CViewBasePlacement, attrWidth);
    QEL_VIEW_ATTR_HANDLER(info, "height", CViewBasePlacement, attrHeight);
}

}  // namespace qel
