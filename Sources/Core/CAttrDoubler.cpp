/*
 * Copies one applied value onto an attribute of several other objects. init splits the target
 * paths, checks that each resolves, and only then stores them with the attribute name. The handler
 * bound to "value" looks every path up again and sets the attribute on the targets in turn.
 */
#include "Core/CAttrDoubler.h"

namespace qel {

CAttrDoubler::~CAttrDoubler() = default;

void CAttrDoubler::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "value", CAttrDoubler, attrValue);
}

CError* CAttrDoubler::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_targets.clear();
    m_targetAttr.clear();

    CStringArray parts;
    getAttrString("target").split(' ', parts, true, true);
    if (parts.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAttrDoubler_init_NoTargets No target objects specified.");
    for (int i = 0; i < parts.count(); ++i)
        if (!findObject(parts[i]))
            // Nothing is kept: a doubler that failed copies nothing.
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAttrDoubler_init_TargetNotFound Target object '%1' not found.", parts[i]);
    m_targets = parts;
    m_targetAttr = getAttrString("attr");
    return nullptr;
}

CError* CAttrDoubler::attrValue(CAttrValue& value)
{
    (void)value;
    // An empty list means init has not stored any targets, so the value is accepted and copied
    // nowhere.
    if (m_targets.isEmpty()) return nullptr;
    const CString text = value.getString();
    for (int i = 0; i < m_targets.count(); ++i) {
        CObject* target = findObject(m_targets[i]);
        if (!target)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CAttrDoubler_attrValue_TargetNotFound Target object '%1' not found.",
                             m_targets[i]);
        // The first failure ends the loop: targets earlier in the list keep the new value, later
        // ones are not touched.
        if (CError* e = target->setAttr(m_targetAttr, text, true)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

}  // namespace qel
