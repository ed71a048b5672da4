// A value range in display units for rulers, grids, meters and graphs ("ui:min-max"): fixed
// by "min" and "max", or following the current values of two UI parameters ("ui-param-min",
// "ui-param-max") or the whole range of one ("ui-param-param-min-max"). Raises
// "min-max-update" when the range changes. Two more UI parameters ("ui-param-zoom-offset",
// "ui-param-zoom-ratio", normalized) narrow it to the part a zoom bar shows, on a log scale
// when the range is; with "is-zoom-from-max" the offset counts down from the maximum (a
// vertical bar's top). User-interface thread only.
#pragma once

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CMinMax : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CMinMax();
    ~CMinMax() override;

    CError* init() override;
    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info);

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;
    virtual CError* attrMin(CAttrValue& value);
    virtual CError* attrMax(CAttrValue& value);
    virtual CError* attrScalePower(CAttrValue& value);

    bool isLog() const { return m_log; }
    // The visible range: the whole range narrowed by the zoom.
    double minimum() const { return m_visible[0]; }
    double maximum() const { return m_visible[1]; }
    double fullMinimum() const { return m_minimum; }
    double fullMaximum() const { return m_maximum; }
    double zoomOffset() const { return m_zoomOffset; }
    double zoomRatio() const { return m_zoomRatio; }
    double scalePower() const { return m_scalePower; }
    // A minimum or maximum parameter that has not been answered yet: the range is not known.
    bool hasInactiveBound() const { return (m_minParam && !m_minActive) || (m_maxParam && !m_maxActive); }

private:
    void setActive(CUIParam* param, bool active);
    CError* recompute();
    CError* announce();
    void updateVisible();

    bool m_log = false;
    bool m_minActive = false;
    bool m_maxActive = false;
    bool m_rangeActive = false;
    double m_minimum = 0.0;
    double m_maximum = 0.0;
    double m_scalePower = 0.0;
    CUIParam* m_minParam = nullptr;
    CUIParam* m_maxParam = nullptr;
    CUIParam* m_rangeParam = nullptr;
    CUIParam* m_zoomOffsetParam = nullptr;
    CUIParam* m_zoomRatioParam = nullptr;
    bool m_zoomFromMax = false;
    double m_zoomOffset = 0.0;
    double m_zoomRatio = 1.0;
    double m_visible[2] = {0.0, 0.0};
};

}  // namespace qel
