// A dynamic list that depends on UI parameters ("ui:dynlist-audio"): declares named slots for
// the UI parameter children that register with it, keeps a ready state from their activity
// and tells its consumers of every relevant change. Subclasses list the items; this class
// lists none. User-interface thread only.
#pragma once

#include "Core/CMap.h"
#include "UI/CDynListObject.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CDynListAudio : public CDynListObject, public CUIParamUpdateHandler {
public:
    using CDynListObject::operator new;
    using CDynListObject::operator delete;

    struct CParamSlot {
        bool active = false;
        bool countsForReady = true;
        bool required = true;
        CUIParam* param = nullptr;  // a child of this list
        CString name;
    };

    CDynListAudio() = default;
    ~CDynListAudio() override = default;

    CError* initChilds() override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    void getItems(int32_t listId, CStringArray& texts) override;

    CParamSlot& addParamSlot(int32_t slotId);
    const CParamSlot* findParamSlot(int32_t slotId) const;
    bool isReady() const { return m_ready; }

protected:
    void setReady(bool ready) { m_ready = ready; }

private:
    void setParamActive(CUIParam* param, bool active);
    bool noSlotInactive() const;

    bool m_ready = true;
    CMap<int32_t, CParamSlot> m_slots;
};

}  // namespace qel
