// Changes other objects when conditions over parameter values hold ("ui:state-switch"): its
// "ui:state-data" descendants each give an "if" expression over parameter bridges, attribute
// sets for target objects and perhaps a template to switch the "target" objects to. Every
// change of a bound UI parameter applies the entries that hold, or the one without "if" when
// none does. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CAttrMap.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"

namespace qel {

// One comparison: the bridge's value at an element, equal (or, negated, not equal) to one of
// the values.
struct CStateCondition : public CCheckedObject {
    CString bridgeName;
    int32_t element = 0;
    bool negated = false;
    CArray<int32_t, 16> values;
};

// Conditions that must all hold.
struct CStateConditionGroup : public CCheckedObject {
    ~CStateConditionGroup() override;
    CArray<CStateCondition*, 8> conditions;  // owned
};

// An "if" expression (groups are alternatives), what it applies and the template it switches to.
struct CStateSwitchEntry : public CCheckedObject {
    ~CStateSwitchEntry() override;
    void clearExpression();

    CArray<CStateConditionGroup*, 4> expression;  // owned
    CMap<CString, CAttrMap> attributeSets;         // by "state-target" text
    CString stateTag;
};

class CStateSwitch : public CObject, public CUIParamUpdateHandler {
public:
    using CObject::operator new;
    using CObject::operator delete;

    static constexpr const char* kSimpleValueKey = "*simple-value*";

    CStateSwitch();
    ~CStateSwitch() override;

    CError* initChilds() override;
    void onUIParamRegister(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    // Parses an "if" text into `expression` and makes sure each condition's bridge has a UI
    // parameter following it.
    CError* buildExpression(const CString& text, CStateSwitchEntry& entry);
    bool evaluateExpression(const CStateSwitchEntry& entry);
    CError* updateStates(bool force);

    const CString& currentTag() const { return m_currentTag; }
    const CString& defaultBridgeName() const { return m_defaultBridgeName; }
    int entryCount() const { return m_entries.count(); }
    // The UI parameter filed under a bridge's full name (or kSimpleValueKey), null if none.
    CUIParam* conditionParam(const CString& key) const;

private:
    CError* registerState(CObject* object);
    CError* getConditionParam(const CString& bridgeName);
    CError* applyStateEntry(const CStateSwitchEntry& entry);
    CError* applyStateTag(const CString& tag);
    // Drops the UI parameters that live in a subtree about to be released.
    void forgetParamsIn(const CString& fullName);

    CString m_defaultBridgeName;
    CStateSwitchEntry m_defaultEntry;
    CString m_currentTag;
    CArray<CStateSwitchEntry*, 8> m_entries;       // owned
    CArray<CTarget<CObject*>*, 4> m_targets;       // owned
    CMap<CString, CUIParam*> m_params;             // not owned: children of the switch
    bool m_childsDone = false;
};

}  // namespace qel
