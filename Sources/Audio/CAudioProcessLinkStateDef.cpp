#include "Audio/CAudioProcessLinkStateDef.h"

#include "Core/CError.h"

namespace qel {

// "state-ids" has no reader: it is not checked either.
CError* CAudioProcessLinkStateDef::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_param = &getAttrString("param");
    if (m_param->isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CAudioProcessLinkStateDef_init Invalid parameter name specified.");
    return nullptr;
}

}  // namespace qel
