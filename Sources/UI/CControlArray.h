// A row of identical child controls built from a run-time template ("ui:control-array"): one
// per element of an array-valued UI parameter, per item of a title list, or a fixed number.
// Keeps each child's title, value and value title in step, and writes a child's choice back
// into the values parameter as one undo step. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUndoGroup.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CAudioInterfaceClient;
class CDynListObject;
class CUIParam;
class CValueList;

class CControlArray : public CView, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    CControlArray();
    ~CControlArray() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    CError* setDisabled(bool disabled) override;
    CError* attrIsDisabled(CAttrValue& value) override;
    CError* updateDisabled() override;
    CError* onPopupResult(CAttrMap& params) override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    virtual CError* attrElement(CAttrValue& value);
    virtual CError* attrSelectedObject(CAttrValue& value);
    virtual CError* onObjectTitleListUpdate();
    virtual CError* onObjectValueListUpdate();
    virtual CError* onSetObjectValueByString(CAttrMap& params);
    virtual CError* onToggleDefaultValue(CAttrMap& params);

    CError* setObjectCount(int32_t count);
    CError* updateObjectValues();

    int32_t objectCount() const { return m_objects.count(); }
    CView* object(int32_t i) const { return static_cast<CView*>(m_objects[i]); }
    int32_t selectedObject() const { return m_selectedObject; }
    CDynListObject* valueList();
    const CUIParamUndoGroup& undoGroup() const { return m_undo; }

private:
    CError* initValueListTarget();
    CError* checkDisabled(bool disabledFlag);
    // The value list's item index (or, without one, the value itself) of object i.
    int32_t valueIndex(int32_t i);
    // List 0's item texts; empty without a value list.
    void valueTexts(CStringArray& out, bool compact);
    CView* stateTarget(CView* child);
    CError* setErrorState(CView* child, bool error);
    bool disabledInTree() const;

    int32_t m_element = 0;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_attrMode = false;
    bool m_callPopupResult = false;
    bool m_disableValuesUpdate = false;
    bool m_ignoreInactiveValues = false;
    bool m_uniqueValuesOnly = false;
    CPtrArray m_objects;  // CView*, owned by the tree
    CString m_objectTag;
    CTarget<CValueList*> m_titleList;
    CTarget<CDynListObject*> m_valueList;
    CUIParamUndoGroup m_undo;
    CMap<int32_t, CMap<int32_t, double>> m_remembered;
    int32_t m_selectedObject = -1;
    CUIParam* m_countParam = nullptr;
    CUIParam* m_selectedParam = nullptr;
    CUIParam* m_valuesParam = nullptr;
    CString m_missingText;
    CString m_valueSeparator;
    bool m_built = false;
};

}  // namespace qel
