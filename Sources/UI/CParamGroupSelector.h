// The channel group that group-dependent controls show and edit ("ui:param-group-selector"):
// kept in an audio parameter when a "ui-param-group" child is bound (stored and undoable),
// otherwise here, and held to the groups of an optional active-groups list. Announces every
// change of the effective group with "group-change". User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

class CAudioInterfaceClient;
class CValueList;

class CParamGroupSelector : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    CParamGroupSelector();
    ~CParamGroupSelector() override;

    CError* init() override;
    CError* initChilds() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* attrGroupIndex(CAttrValue& value);
    virtual CError* onUpdateGroupCount();
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;

    // The effective group; -1 means none.
    int32_t getIndex();
    CError* setIndex(int32_t index);
    CError* updateIndex();
    // The active groups in list order, each once. Without a list every group the audio side
    // reports is active.
    void getActiveGroups(CIntArray& out);

    // Items are "label;N" with N counted from 1.
    static int32_t parseGroupIndex(const CString& item);
    static CString getGroupLabel(const CString& item);

    int32_t lastReportedIndex() const { return m_lastReported; }
    int32_t storedIndex() const { return m_storedIndex; }

private:
    // The bound "ui-param-group" while the handler is active, else null.
    CUIParam* activeParam() const;

    CTarget<CValueList*> m_list;
    CTarget<CAudioInterfaceClient*> m_client;
    int32_t m_lastReported = -1;
    int32_t m_storedIndex = -1;
    int32_t m_groupSlot = 0;
};

}  // namespace qel
