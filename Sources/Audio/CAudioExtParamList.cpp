#include "Audio/CAudioExtParamList.h"

#include "Audio/CAudioExtParam.h"

namespace qel {

CError* CAudioExtParamList::onAddChild(CObject* child)
{
    if (CError* e = CObject::onAddChild(child)) return e;
    if (auto* param = dynamic_cast<CAudioExtParam*>(child)) m_params.append(param);
    return nullptr;
}

void CAudioExtParamList::removeChild(CObject* child)
{
    if (auto* param = dynamic_cast<CAudioExtParam*>(child)) m_params.removeAt(m_params.indexOf(param));
    CObject::removeChild(child);
}

void CAudioExtParamList::applyPending()
{
    for (int i = 0; i < m_params.count(); ++i)
        if (m_params[i]->hasPending()) m_params[i]->applyPending();
}

}  // namespace qel
