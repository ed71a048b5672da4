/*
 * Keeps a drop-down, a group selector and a hint text in agreement. onUpdate() runs at the start,
 * when the group list changes and when the selector's group changes, and shows that group through
 * setGroup(), which sends the drop-down a "popup-result" marked as internal. onPopupResult()
 * checks that mark and passes only unmarked choices on to the selector. onUpdateHint() works apart
 * from this and refills the hint when the channel list changes.
 */
#include "UI/Controls/CSelectorGroupMinimal.h"

#include "UI/CControlArray.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CSelectorGroupMinimal::CSelectorGroupMinimal() = default;

CSelectorGroupMinimal::~CSelectorGroupMinimal()
{
    m_groupSelector.reset();
    m_groupList.reset();
    m_channelList.reset();
}

void CSelectorGroupMinimal::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "update", CSelectorGroupMinimal, onUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "update-hint", CSelectorGroupMinimal, onUpdateHint);
}

// For "Drums;3" the last ';' is at 5, the text from 6 on is "3", and 3 - 1 gives group 2.
int32_t CSelectorGroupMinimal::itemGroup(const CString& item)
{
    const int at = item.findLast(CString(";"));
    if (at < 0) return 0;
    return CString::substring(item, at + 1).toInt(0) - 1;
}

CError* CSelectorGroupMinimal::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    // Kept aside because onUpdateHint() writes the filled text into this same attribute; read
    // again later, it would have lost its "%s".
    m_hintTemplate = getAttrString("hint");
    m_channelList.init(this, CString(), CString(), nullptr, CString("audio-channel-list"));
    m_channelList.required = true;
    m_channelList.listenEvent(CString("values-changed"), CString("update-hint"));
    m_groupList.init(this, CString(), CString(), nullptr, CString("audio-group-list"));
    m_groupList.required = true;
    m_groupList.listenEvent(CString("values-changed"), CString("update"));
    m_groupSelector.init(this, CString(), CString(), nullptr, CString("group-selector"));
    m_groupSelector.required = true;
    m_groupSelector.listenEvent(CString("group-change"), CString("update"));
    if (CError* e = onUpdate()) return QEL_PASS(e, getFullName());
    if (CError* e = onUpdateHint()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onUpdate()
{
    // Without the group selector there is no current group to show.
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (!selector) return nullptr;
    if (CError* e = setGroup(selector->getIndex(), false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::setGroup(int32_t group, bool byUser)
{
    CControlArray* array = nullptr;
    if (CError* e = findObjectByAttr(&array, CString("value-selector"), true)) return QEL_PASS(e, getFullName());
    // Stays 0, the first entry, when the list is missing or no item names the group.
    int32_t position = 0;
    if (CValueList* list = m_groupList.resolve())
        for (int32_t i = 0; i < list->count(); ++i)
            if (itemGroup(list->entries()[i]) == group) {
                position = i;
                break;
            }
    // Both are compared, since a changed list can move the same group to another position. When
    // neither differs, no event is sent.
    if (position != m_shownPosition || group != m_shownGroup) {
        m_shownPosition = position;
        m_shownGroup = group;
        CAttrMap params;
        params.setInt("index", position);
        CString text(";");
        text.append(CString::fromInt(group));
        params.setText("object-value-string", text);
        params.setInt("is-internal", 1);
        if (CError* e = array->runEvent(CString("popup-result"), params)) return QEL_PASS(e, getFullName());
    }
    // Stands outside the test above, so a user's choice reaches the selector even when the
    // drop-down already shows that group.
    if (byUser)
        if (CParamGroupSelector* selector = m_groupSelector.resolve())
            if (CError* e = selector->setIndex(group)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onPopupResult(CAttrMap& params)
{
    if (CError* e = CView::onPopupResult(params)) return QEL_PASS(e, getFullName());
    const int32_t group = itemGroup(params.getString("object-value-string"));
    const bool internal = params.getBool("is-internal");
    if (CError* e = setGroup(group, !internal)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSelectorGroupMinimal::onUpdateHint()
{
    CValueList* list = m_channelList.resolve();
    if (!list) return nullptr;
    CString channels;
    joinStrings(channels, list->labels(), ", ");
    // An empty channel list still gives the hint something to show in place of each marker.
    if (channels.isEmpty()) channels.assignCStr("N/A");
    CString hint;
    const CString marker("%s");
    // Replaces each "%s" of the template. With "Group: %s" and "L, R", the marker is found at 7,
    // the 7 characters before it and the channels are added, and the search goes on from 9, where
    // only the empty rest is left. Since the search runs over the template, a "%s" inside a
    // channel name stays as it is.
    for (int from = 0;;) {
        const int at = m_hintTemplate.find(marker, from);
        if (at < 0) {
            hint.appendRange(m_hintTemplate, from, -1);
            break;
        }
        hint.appendRange(m_hintTemplate, from, at - from);
        hint.append(channels);
        from = at + marker.length();
    }
    if (CError* e = setAttr(CString("hint"), hint, true)) return QEL_PASS(e, getFullName());
    if (CWindowSharedData* shared = getWindowSharedData())
        if (CError* e = shared->setHintView()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
