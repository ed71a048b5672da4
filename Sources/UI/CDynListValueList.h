// A value list shown as a dynamic list ("ui:dynlist-value-list"), so that controls written
// against dynamic lists show value lists too: item i is entry i, its slot value the number
// behind the separator. Also binds a control's list attribute to either kind of list.
// User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CDynListObject.h"

namespace qel {

class CValueList;

class CDynListValueList : public CDynListObject {
public:
    CDynListValueList() = default;
    ~CDynListValueList() override;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    virtual CError* onValuesChanged();
    void getItems(int32_t listId, CStringArray& texts) override;

    // Points `target` at the list named by the owner's attribute `attrName`. A value list gets
    // a "dynlist-value-list" child made from the owner's "dynlist-value-list-tag" template, and
    // the target points at that. The owner's `handlerName` then hears "dynamic-list-updated".
    static CError* initDynListTarget(CObject* owner, CTarget<CDynListObject*>& target, const char* attrName,
                                     const CString& handlerName, bool required);

    CValueList* valueList();

private:
    CTarget<CValueList*> m_valueList;
};

}  // namespace qel
