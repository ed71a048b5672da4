/*
 * Decides which group is current and raises "group-change" when that index differs from the last
 * one reported. The index comes from a linked UI parameter while one is active and from a stored
 * number otherwise, and is then checked against the list of active groups. Updates from the
 * parameter, the list and the client all lead to updateIndex, which recomputes the index from
 * scratch.
 */
#include "UI/CParamGroupSelector.h"

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewNumbers.h"

namespace qel {

CParamGroupSelector::CParamGroupSelector() = default;

CParamGroupSelector::~CParamGroupSelector()
{
    m_list.reset();
    m_client.reset();
}

void CParamGroupSelector::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "group-index", CParamGroupSelector, attrGroupIndex);
    QEL_EVENT_HANDLER(info, "update-group-count", CParamGroupSelector, onUpdateGroupCount);
}

CError* CParamGroupSelector::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    // Not a view: nothing to disable while the parameter is away.
    setDisableWhenAbsent(false);
    m_groupSlot = addUIParam(CString(".ui-param-group"), true);
    m_lastReported = -1;
    m_storedIndex = -1;
    m_client.init(this, CString::empty(), CString::empty(), nullptr, CString("interface-client"));
    m_client.required = true;
    m_client.listenEvent(CString("update-group-count"), CString("update-group-count"));
    // Not marked as required, unlike the client: getIndex and getActiveGroups both have an answer
    // without a list.
    m_list.init(this, CString::empty(), CString("update-group-count"), nullptr, CString("active-groups-list"));
    m_list.listenEvent(CString("values-changed"), CString("update-group-count"));
    return nullptr;
}

CError* CParamGroupSelector::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_list.resolve();
    if (CError* e = sendEvent(CString("group-selector-ready"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

CUIParam* CParamGroupSelector::activeParam() const
{
    return isIndexed() && isUIParamActive() ? slotParam(m_groupSlot) : nullptr;
}

int32_t CParamGroupSelector::parseGroupIndex(const CString& item)
{
    // The number after the last semicolon counts from 1: "Left;1" gives 0 and "A;B;3" gives 2. An
    // item without a semicolon, or ending in ";0", gives -1, and callers skip it.
    const int at = item.findLast(CString(";"));
    if (at < 0) return -1;
    const int32_t number = CString::substring(item, at + 1).toInt(0);
    return number - 1;
}

CString CParamGroupSelector::getGroupLabel(const CString& item)
{
    const int at = item.findLast(CString(";"));
    return at < 0 ? item : CString::substring(item, 0, at);
}

int32_t CParamGroupSelector::getIndex()
{
    // A negative stored index means none was chosen and is returned without asking the list.
    int32_t v = m_storedIndex;
    if (CUIParam* param = activeParam()) {
        v = int32_t(roundHalfAway(param->getValue(0)[0]));
    } else if (v < 0) {
        return v;
    }
    CValueList* list = m_list.resolve();
    if (!list || list->count() == 0) return v;
    int32_t first = -1;
    for (int i = 0; i < list->count(); ++i) {
        const int32_t g = parseGroupIndex(list->labels()[i]);
        if (g < 0) continue;
        if (g == v) return v;
        if (first < 0) first = g;
    }
    // With groups 1, 2 and 5 listed, 2 stays 2 while 3 becomes 1. The stored index is not
    // overwritten, so the choice returns once its group is listed again.
    return first >= 0 ? first : 0;
}

CError* CParamGroupSelector::setIndex(int32_t index)
{
    if (CUIParam* param = activeParam()) {
        // The selector announces the change when the parameter reports it back.
        CUIParamValue v;
        v[0] = index;
        if (CError* e = param->setValue(0, -1, v)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    m_storedIndex = index;
    if (CError* e = updateIndex()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::updateIndex()
{
    const int32_t index = getIndex();
    if (index == m_lastReported) return nullptr;
    // Recorded before the event is sent, so a handler that causes another update does not set off
    // the same announcement again.
    m_lastReported = index;
    CAttrMap params;
    params.setInt("index", index);
    if (CError* e = sendEvent(CString("group-change"), params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CParamGroupSelector::getActiveGroups(CIntArray& out)
{
    out.clear();
    CValueList* list = m_list.resolve();
    if (!list) {
        // Without a list nothing restricts the groups.
        CAudioInterfaceClient* client = m_client.resolve();
        for (int32_t g = 0; client && g < client->groupCount(); ++g) out.add(g);
        return;
    }
    // Keeps the list's order and drops repeated groups. A list that exists but is empty yields no
    // groups, whereas getIndex then leaves the index unrestricted.
    for (int i = 0; i < list->count(); ++i) {
        const int32_t g = parseGroupIndex(list->labels()[i]);
        if (g >= 0 && !out.contains(g)) out.add(g);
    }
}

CError* CParamGroupSelector::attrGroupIndex(CAttrValue& value)
{
    // Goes through setIndex, so with an active parameter the attribute writes to that parameter
    // and leaves the stored index alone.
    if (CError* e = setIndex(value.getInt())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onUpdateGroupCount()
{
    if (CError* e = updateIndex()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CParamGroupSelector::onIndexedUIParamUpdate(const CUpdate&)
{
    if (CError* e = updateIndex()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
