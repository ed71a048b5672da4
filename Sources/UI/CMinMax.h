// A value range in display units for rulers, grids, meters and graphs ("ui:min-max"): fixed
// by "min" and "max", or following the current values of two UI parameters ("ui-param-min",
// "ui-param-max") or the whole range of one ("ui-param-param-min-max"). Raises
// "min-max-update" when the range changes. User-interface thread only.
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
    double minimum() const { return m_minimum; }
    double maximum() const { return m_maximum; }
    double scalePower() const { return m_scalePower; }

private:
    void setActive(CUIParam* param, bool active);
    CError* recompute();
    CError* announce();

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
};

}  // namespace qel
