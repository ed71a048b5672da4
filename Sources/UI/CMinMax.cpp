#include "UI/CMinMax.h"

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
}

void CMinMax::setActive(CUIParam* param, bool active)
{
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

CError* CMinMax::recompute()
{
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
        return nullptr;
    }
    if (!CViewNumbers::differs(lo, m_minimum) && !CViewNumbers::differs(hi, m_maximum)) return nullptr;
    m_minimum = lo;
    m_maximum = hi;
    return announce();
}

CError* CMinMax::announce()
{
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
