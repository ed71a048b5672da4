/*
 * Pushes component 0 of a UI parameter's value into another object's attribute on each update. The
 * two mode flags are read once in init, while target, attribute name and increment are looked up
 * again every time.
 */
#include "UI/CUIParamConverter.h"

#include "Audio/Converters/CAudioParamConverter.h"
#include "UI/CUIParam.h"

namespace qel {

CUIParamConverter::CUIParamConverter() = default;

CUIParamConverter::~CUIParamConverter() = default;

CError* CUIParamConverter::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_ignoreNegative = getAttrBool("is-ignore-negative");
    m_integer = getAttrBool("is-integer");
    return nullptr;
}

CError* CUIParamConverter::updateParamState(CUIParam* param, int32_t first, int32_t)
{
    CObject* target = nullptr;
    if (CError* e = findObjectByAttr(&target, CString("target"), true)) return QEL_PASS(e, getFullName());
    const double value = param->getValue(first)[0];
    const CString& attr = getAttrString("attr");
    if (m_integer) {
        const int64_t v = CAudioParamConverter::roundToInt64(value) + getAttrInt("incr");
        // Tested after the increment: a value of 0 with an increment of -1 gives -1 and leaves the
        // target's attribute untouched.
        if (m_ignoreNegative && v < 0) return nullptr;
        const int32_t clamped = v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : int32_t(v));
        if (CError* e = target->setAttrInt(attr, clamped)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    if (CError* e = target->setAttrDouble(attr, value + getAttrDouble("incr"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
