/*
 * Ties UI parameters to declared slots by short name and folds their activity into one ready
 * state. Slots have to exist before the parameters register, because a parameter whose name
 * matches no slot is ignored; initChilds then fails if a required slot is still empty. Activation
 * and deactivation both go through setParamActive, which notifies consumers only when readiness
 * flips.
 */
#include "UI/CDynListAudio.h"

#include "UI/CUIParam.h"

namespace qel {

CError* CDynListAudio::initChilds()
{
    if (CError* e = CDynListObject::initChilds()) return QEL_PASS(e, getFullName());
    for (auto& node : m_slots) {
        if (node.value.required && !node.value.param)
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CDynListAudio_initChilds_NoParam Required UI parameter '%1' is not attached.",
                             node.value.name);
    }
    return nullptr;
}

CDynListAudio::CParamSlot& CDynListAudio::addParamSlot(int32_t slotId) { return m_slots[slotId]; }

const CDynListAudio::CParamSlot* CDynListAudio::findParamSlot(int32_t slotId) const
{
    auto* node = m_slots.find(slotId);
    return node ? &node->value : nullptr;
}

void CDynListAudio::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    for (auto& node : m_slots) {
        if (node.value.name != name) continue;
        node.value.param = param;
        return;
    }
}

void CDynListAudio::onUIParamActivate(CUIParam* param) { setParamActive(param, true); }

void CDynListAudio::onUIParamDeactivate(CUIParam* param) { setParamActive(param, false); }

// Slots with countsForReady off are passed over, so a list with no counting slot is ready.
bool CDynListAudio::noSlotInactive() const
{
    for (auto& node : m_slots)
        if (node.value.countsForReady && !node.value.active) return false;
    return true;
}

void CDynListAudio::setParamActive(CUIParam* param, bool active)
{
    // The old state is recomputed from the slots rather than read from m_ready, which a subclass
    // can overwrite through setReady.
    const bool wasReady = noSlotInactive();
    for (auto& node : m_slots)
        if (node.value.param == param) node.value.active = active;
    m_ready = noSlotInactive();
    if (m_ready != wasReady) CError::report(notifyListUpdated());
}

CError* CDynListAudio::updateParamState(CUIParam*, int32_t, int32_t)
{
    if (CError* e = notifyListUpdated()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CDynListAudio::getItems(int32_t, CStringArray&) {}

}  // namespace qel
