#include "UI/CStateSwitch.h"

#include <cstdio>

#include "Core/CConsole.h"
#include "Core/CStringArray.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

bool isReservedName(const CString& name)
{
    return name == "full-name" || name == "if" || name == "state-attrs" || name == "state-tag" || name == "state-target";
}

CString withoutFirst(const CString& text) { return CString::trim(CString::substring(text, 1)); }

}  // namespace

CStateConditionGroup::~CStateConditionGroup()
{
    for (CStateCondition* c : conditions) delete c;
}

CStateSwitchEntry::~CStateSwitchEntry() { clearExpression(); }

void CStateSwitchEntry::clearExpression()
{
    for (CStateConditionGroup* g : expression) delete g;
    expression.clear();
}

CStateSwitch::CStateSwitch() = default;

CStateSwitch::~CStateSwitch()
{
    m_params.clear();
    for (CTarget<CObject*>* t : m_targets) delete t;
    for (CStateSwitchEntry* e : m_entries) delete e;
}

CUIParam* CStateSwitch::conditionParam(const CString& key) const
{
    auto* node = m_params.find(key);
    return node ? node->value : nullptr;
}

// ---- Building -----------------------------------------------------------------------------------

CError* CStateSwitch::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    CStringArray paths;
    getAttrString("target").split(' ', paths, true, true);
    for (int i = 0; i < paths.count(); ++i) {
        auto* target = new CTarget<CObject*>();
        if (!target) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_initChilds_NoMemory Out of memory.");
        target->init(this, paths[i]);
        target->required = true;
        m_targets.add(target);
    }
    m_defaultBridgeName = getAttrString("bridge");
    if (m_defaultBridgeName.isEmpty() && getAttrBool("is-simple-value")) m_defaultBridgeName = kSimpleValueKey;
    if (CError* e = registerState(this)) return QEL_PASS(e, getFullName());
    if (CError* e = updateStates(true)) return QEL_PASS(e, getFullName());
    // Objects made at run time never reach the loader's "built" mark; from here on every
    // change counts.
    m_childsDone = true;
    return nullptr;
}

CError* CStateSwitch::registerState(CObject* object)
{
    if (object->tag() == "ui:state-data") {
        const CString ifText = object->getAttrString("if");
        const CString stateTag = object->getAttrString("state-tag");
        const CString stateTarget = object->getAttrString("state-target");
        CStringArray names;
        object->getAttrString("state-attrs").split(' ', names, false, true);
        if (names.isEmpty() && stateTag.isEmpty())
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_registerState_NoStateAttrs Both state-attrs and state-tag are empty in %1",
                             object->getFullName());
        CAttrMap set;
        for (int i = 0; i < names.count(); ++i) {
            if (isReservedName(names[i]))
                return QEL_ERROR(nullptr, getFullName(),
                                 "@qelstr_CStateSwitch_registerState_ReservedStateName Reserved attribute name specified in state-attrs in %1",
                                 object->getFullName());
            const CAttrValue* value = object->findAttr(names[i]);
            set.getOrAddStr(names[i]).setString(value ? value->getString() : CString::empty());
        }
        CStateSwitchEntry* entry = &m_defaultEntry;
        if (!ifText.isEmpty()) {
            entry = new CStateSwitchEntry();
            if (!entry) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_registerState_NoMemory Out of memory.");
            m_entries.add(entry);
            if (CError* e = buildExpression(ifText, *entry)) return QEL_PASS(e, getFullName());
        }
        if (!stateTag.isEmpty()) entry->stateTag = stateTag;
        CAttrMap& into = entry->attributeSets[stateTarget];
        for (auto& node : set) into.getOrAddStr(node.key) = node.value;
    }
    // Children made while registering (the conditions' UI parameters) are walked too; they
    // hold no state data.
    for (int i = 0; i < object->childCount(); ++i) {
        if (CError* e = registerState(object->childAt(i))) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CStateSwitch::buildExpression(const CString& text, CStateSwitchEntry& entry)
{
    CStringArray groups;
    text.split('|', groups, true, true);
    if (groups.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_CondGroupsEmpty Condition group list cannot be empty: '%1'",
                         text);
    for (int g = 0; g < groups.count(); ++g) {
        auto* group = new CStateConditionGroup();
        if (!group) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_NoMemory Out of memory.");
        entry.expression.add(group);
        CStringArray conditions;
        groups[g].split('&', conditions, true, true);
        if (conditions.isEmpty())
            return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_CondsEmpty Condition list cannot be empty: '%1'",
                             groups[g]);
        for (int c = 0; c < conditions.count(); ++c) {
            auto* condition = new CStateCondition();
            if (!condition) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_NoMemory Out of memory.");
            group->conditions.add(condition);
            CStringArray parts;
            conditions[c].split('=', parts, true, true);
            CString name, valuePart;
            if (parts.count() == 2) {
                name = CString::trim(parts[0]);
                valuePart = CString::trim(parts[1]);
            } else if (parts.count() == 1) {
                if (m_defaultBridgeName.isEmpty())
                    return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_NoDefBridge Default bridge name is not set.");
                name = m_defaultBridgeName;
                valuePart = CString::trim(parts[0]);
            } else {
                return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_BadSyntax Invalid 'if' attribute syntax.");
            }

            if (!name.isEmpty() && name.charAt(name.length() - 1) == '!') {
                condition->negated = true;
                name = CString::trim(CString::substring(name, 0, name.length() - 1));
            }
            const int open = name.findChar('[');
            const int close = open >= 0 ? name.findChar(']', open + 1) : -1;
            if (close >= 0) {
                condition->element = CString::substring(name, open + 1, close - open - 1).toInt(0);
                name = CString::trim(CString::substring(name, 0, open));
            }
            condition->bridgeName = name;

            if (!valuePart.isEmpty() && valuePart.charAt(0) == '!') {
                condition->negated = true;
                valuePart = withoutFirst(valuePart);
            }
            CStringArray values;
            valuePart.split(' ', values, true, true);
            if (values.isEmpty())
                return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_ValuesEmpty Value list cannot be empty: '%1'",
                                 conditions[c]);
            for (int v = 0; v < values.count(); ++v) {
                if (values[v].charAt(0) == '!')
                    return QEL_ERROR(nullptr, getFullName(),
                                     "@qelstr_CStateSwitch_buildExpression_NotNotAllowed The '!' sign is only allowed before the list of values: '%1'",
                                     valuePart);
                bool ok = false;
                const int32_t n = values[v].toInt(0, &ok);
                if (!ok)
                    return QEL_ERROR(nullptr, getFullName(), "@qelstr_CStateSwitch_buildExpression_InvalidValue Invalid integer value '%1'",
                                     values[v]);
                condition->values.add(n);
            }
            if (CError* e = getConditionParam(condition->bridgeName)) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

CError* CStateSwitch::getConditionParam(const CString& bridgeName)
{
    if (m_params.find(bridgeName)) return nullptr;
    CParamBridge* bridge = nullptr;
    if (CError* e = findObjectChecked(&bridge, bridgeName)) return QEL_PASS(e, getFullName());
    CAttrMap creation;
    creation.setString("bridge", bridge->getFullName());
    creation.setText("element", CString("{*/^ element}"));
    creation.setString("group-selector", getAttrString("group-selector"));
    // Registers itself under the bridge's full name.
    CUIParam* param = nullptr;
    if (CError* e = createChild(&param, CString("ui:ui-param"), CString("ui-param-dynamic"), false, &creation, nullptr))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

void CStateSwitch::onUIParamRegister(CUIParam* param)
{
    m_params[param->bridge() ? param->bridge()->getFullName() : CString(kSimpleValueKey)] = param;
}

// ---- Evaluating and applying ------------------------------------------------------------------

bool CStateSwitch::evaluateExpression(const CStateSwitchEntry& entry)
{
    for (const CStateConditionGroup* group : entry.expression) {
        bool holds = true;
        for (const CStateCondition* condition : group->conditions) {
            CUIParam* param = conditionParam(condition->bridgeName);
            if (!param) {
                CString line("No UIParam for ");
                line.append(condition->bridgeName);
                if (!getFullName().isEmpty()) {
                    line.appendCStr(" // ");
                    line.append(getFullName());
                }
                CString narrow;
                narrow.toNarrow(line);
                CConsole::print(narrow.cstr());
                continue;
            }
            const double v = roundHalfAway(param->getValue(condition->element)[0]);
            bool found = false;
            for (int32_t value : condition->values) found = found || double(value) == v;
            if (found == condition->negated) {
                holds = false;
                break;
            }
        }
        if (holds) return true;
    }
    return false;
}

CError* CStateSwitch::updateParamState(CUIParam*, int32_t, int32_t)
{
    if (CError* e = updateStates(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CStateSwitch::updateStates(bool force)
{
    if (!force && !m_childsDone && state() < kBuilt) return nullptr;
    CArray<CStateSwitchEntry*, 8> holding;
    for (CStateSwitchEntry* entry : m_entries)
        if (evaluateExpression(*entry)) holding.add(entry);
    if (holding.isEmpty()) {
        if (CError* e = applyStateEntry(m_defaultEntry)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    for (CStateSwitchEntry* entry : holding) {
        if (CError* e = applyStateEntry(*entry)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CStateSwitch::applyStateEntry(const CStateSwitchEntry& entry)
{
    if (!entry.stateTag.isEmpty()) {
        if (CError* e = applyStateTag(entry.stateTag)) return QEL_PASS(e, getFullName());
    }
    for (auto& node : entry.attributeSets) {
        CStringArray paths;
        node.key.split(' ', paths, true, true);
        for (int i = 0; i < paths.count(); ++i) {
            CObject* target = nullptr;
            if (CError* e = findObjectChecked(&target, paths[i])) return QEL_PASS(e, getFullName());
            if (CError* e = target->setAttrs(node.value, true)) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

void CStateSwitch::forgetParamsIn(const CString& fullName)
{
    CStringArray gone;
    for (auto& node : m_params)
        if (node.value->isSelfOrDescendantOf(fullName)) gone.add(node.key);
    for (int i = 0; i < gone.count(); ++i) m_params.erase(gone[i]);
}

CError* CStateSwitch::applyStateTag(const CString& tag)
{
    if (tag == m_currentTag) return nullptr;
    CError* refused = nullptr;
    for (CTarget<CObject*>* target : m_targets) {
        CObject* object = target->resolve();
        if (!object) {
            // Nothing to replace; the tag is tried again at the next update.
            refused = QEL_ERROR(refused, getFullName(), "@qelstr_CStateSwitch_applyStateTag_NoTarget State target '%1' does not exist.",
                                target->getPath());
            continue;
        }
        CObject* owner = object->owner();
        const CString fullName = object->getFullName();
        if (!owner || isSelfOrDescendantOf(fullName)) {
            // Releasing it would release the switch while it runs.
            refused = QEL_ERROR(refused, getFullName(),
                                "@qelstr_CStateSwitch_applyStateTag_ContainsSwitch State target '%1' cannot be replaced by the state switch inside it.",
                                fullName);
            continue;
        }
        const CString name = object->getShortName();
        forgetParamsIn(fullName);
        object->release();
        CObject* made = nullptr;
        if (CError* e = owner->createChild(&made, tag, name, false, nullptr, nullptr)) {
            CError::release(refused);
            return QEL_PASS(e, getFullName());
        }
        target->init(this, made->getFullName());
        target->required = true;
    }
    if (refused) return refused;
    m_currentTag = tag;
    return nullptr;
}

}  // namespace qel
