/*
 * Keeps a full range and the zoomed part of it that is visible, and raises an event when its
 * inputs change. Parameter callbacks lead to recompute, which reads zoom and bounds, compares them
 * with the stored ones and calls announce on a difference. The attribute setters store their value
 * and call announce themselves. announce refreshes the visible range before it sends the event, so
 * handlers read current values.
 */
#include "UI/CMinMax.h"

#include <algorithm>
#include <cmath>

#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

CMinMax::CMinMax() = default;

CMinMax::~CMinMax() = default;

void CMinMax::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "min", CMinMax, attrMin);
    QEL_ATTR_HANDLER(info, "max", CMinMax, attrMax);
    QEL_ATTR_HANDLER(info, "scale-power", CMinMax, attrScalePower);
}

CError* CMinMax::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_log = getAttrBool("is-log");
    m_zoomFromMax = getAttrBool("is-zoom-from-max");
    // Needs both flags above, since they decide the scale and the end the offset counts from.
    updateVisible();
    return nullptr;
}

CError* CMinMax::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = sendEvent(CString("min-max-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CMinMax::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    if (name == "ui-param-min")
        m_minParam = param;
    else if (name == "ui-param-max")
        m_maxParam = param;
    else if (name == "ui-param-param-min-max")
        m_rangeParam = param;
    else if (name == "ui-param-zoom-offset")
        m_zoomOffsetParam = param;
    else if (name == "ui-param-zoom-ratio")
        m_zoomRatioParam = param;
}

void CMinMax::setActive(CUIParam* param, bool active)
{
    // The zoom parameters have no flag here; recompute asks them directly whether they are active.
    if (param == m_minParam) m_minActive = active;
    if (param == m_maxParam) m_maxActive = active;
    if (param == m_rangeParam) m_rangeActive = active;
    if (CError* e = recompute()) CError::report(e);
}

void CMinMax::onUIParamActivate(CUIParam* param) { setActive(param, true); }

void CMinMax::onUIParamDeactivate(CUIParam* param) { setActive(param, false); }

CError* CMinMax::updateParamState(CUIParam*, int32_t, int32_t)
{
    if (CError* e = recompute()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CMinMax::updateVisible()
{
    const double lo = m_minimum, hi = m_maximum;
    const double ratio = std::clamp(m_zoomRatio, 1e-4, 1.0);
    // The offset is limited to what the ratio leaves free, so the window stays within 0 to 1; a
    // ratio of 1 forces it to 0.
    const double offset = std::clamp(m_zoomOffset, 0.0, 1.0 - ratio);
    // Counted from the maximum, offset 0.1 and ratio 0.5 give 0.4 to 0.9, so a linear range of -60
    // to 0 shows -36 to -6.
    double a = m_zoomFromMax ? 1.0 - offset - ratio : offset, b = a + ratio;
    if (m_log && lo > 0.0 && hi > 0.0) {
        // Interpolating logarithms makes equal zoom steps cover equal ratios: the lowest third of
        // 20 to 20000 shows 20 to 200.
        const double l0 = std::log(lo), l1 = std::log(hi);
        m_visible[0] = std::exp(l0 + a * (l1 - l0));
        m_visible[1] = std::exp(l0 + b * (l1 - l0));
    } else {
        m_visible[0] = lo + a * (hi - lo);
        m_visible[1] = lo + b * (hi - lo);
    }
    // At either end the exact bound is taken, free of rounding from exp and log.
    if (a <= 0.0) m_visible[0] = lo;
    if (b >= 1.0) m_visible[1] = hi;
}

CError* CMinMax::recompute()
{
    double offset = 0.0, ratio = 1.0;
    if (m_zoomOffsetParam && m_zoomOffsetParam->isActive()) offset = m_zoomOffsetParam->getNormalizedValue(0)[0];
    if (m_zoomRatioParam && m_zoomRatioParam->isActive()) ratio = m_zoomRatioParam->getNormalizedValue(0)[0];
    // Compared before the members are overwritten below, or the change would go unseen.
    const bool zoomChanged = CViewNumbers::differs(offset, m_zoomOffset) || CViewNumbers::differs(ratio, m_zoomRatio);
    m_zoomOffset = offset;
    m_zoomRatio = ratio;

    // A range parameter takes precedence over the minimum and maximum pair. Whichever applies, the
    // range stays 0 to 0 until its parameters are active.
    double lo = 0.0, hi = 0.0;
    if (m_rangeParam) {
        // Only a bridged parameter has a whole range; any other counts as inactive.
        CParamBridge* bridge = m_rangeParam->bridge();
        if (m_rangeActive && bridge) {
            lo = bridge->toDisplay(0, 0.0);
            hi = bridge->toDisplay(0, 1.0);
        }
    } else if (m_minParam && m_maxParam) {
        if (m_minActive && m_maxActive) {
            lo = m_minParam->normalizedToDisplay(0, m_minParam->getNormalizedValue(0)[0]);
            hi = m_maxParam->normalizedToDisplay(0, m_maxParam->getNormalizedValue(0)[0]);
        }
    } else {
        // Without a range parameter or a complete pair the stored bounds stand, and a zoom change
        // alone can still raise the event.
        lo = m_minimum;
        hi = m_maximum;
    }
    if (!zoomChanged && !CViewNumbers::differs(lo, m_minimum) && !CViewNumbers::differs(hi, m_maximum)) return nullptr;
    m_minimum = lo;
    m_maximum = hi;
    return announce();
}

CError* CMinMax::announce()
{
    updateVisible();
    if (CError* e = sendEvent(CString("min-max-update"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CMinMax::attrMin(CAttrValue& value)
{
    const double v = value.getDouble();
    if (!CViewNumbers::differs(v, m_minimum)) return nullptr;
    m_minimum = v;
    return announce();
}

CError* CMinMax::attrMax(CAttrValue& value)
{
    const double v = value.getDouble();
    if (!CViewNumbers::differs(v, m_maximum)) return nullptr;
    m_maximum = v;
    return announce();
}

CError* CMinMax::attrScalePower(CAttrValue& value)
{
    const double v = value.getDouble();
    if (!CViewNumbers::differs(v, m_scalePower)) return nullptr;
    m_scalePower = v;
    return announce();
}

}  // namespace qel
