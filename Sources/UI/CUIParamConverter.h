// Copies the value of its UI parameter child into an attribute of another object on every
// change ("ui:ui-param-converter"): "target" names the object, "attr" the attribute, "incr"
// is added; "is-integer" rounds, "is-ignore-negative" then skips negative results. Lets any
// object follow an audio parameter without code of its own. User-interface thread only.
#pragma once

#include "Core/CObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CUIParamConverter : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CUIParamConverter();
    ~CUIParamConverter() override;

    CError* init() override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

private:
    bool m_ignoreNegative = false;
    bool m_integer = false;
};

}  // namespace qel
