/*
 * Collects edits made through several parameter bridges under one undo id and turns them into a
 * single named step. Adding a parameter hands the current id to its bridge; submitting asks each
 * bridge whether it changed, builds the title from the answers, detaches the bridges and opens a
 * fresh step. Parameters therefore have to be added again after each submit or cancel. Without a
 * client the id stays -1.
 */
#include "UI/CUIParamUndoGroup.h"

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"

namespace qel {

void CUIParamUndoGroup::init(CAudioInterfaceClient* client)
{
    // Lets init run again: the step still open on the earlier client is removed before the pointer
    // is replaced.
    close();
    m_client = client;
    open(false);
}

void CUIParamUndoGroup::open(bool mergeable)
{
    m_undoId = m_client ? m_client->createUndoData(CString::empty(), mergeable, -1) : -1;
}

void CUIParamUndoGroup::close()
{
    if (m_client && m_undoId != -1) m_client->removeUndoData(m_undoId);
    m_undoId = -1;
    m_params.clear();
    m_changedNames.clear();
    m_client = nullptr;
}

void CUIParamUndoGroup::addUIParam(CUIParam* param)
{
    CParamBridge* bridge = param ? param->bridge() : nullptr;
    if (!bridge || m_params.contains(param)) return;
    m_params.add(param);
    if (!bridge->isSingleGroup()) m_allSingleGroup = false;
    bridge->setUndoId(m_undoId);
}

void CUIParamUndoGroup::detachAll()
{
    for (void* p : m_params)
        if (CParamBridge* bridge = static_cast<CUIParam*>(p)->bridge()) bridge->setUndoId(-1);
    m_params.clear();
    m_allSingleGroup = true;
}

void CUIParamUndoGroup::commit(const CString& title)
{
    if (!m_client) return;
    if (m_changedNames.isEmpty()) {
        m_client->removeUndoData(m_undoId);
        return;
    }
    // The map is ordered: its first key is the smallest group name.
    const CStringArray& first = m_changedNames.begin()->value;
    CString text;
    // A lone changed name in the first group wins even over a given title: with the title "Edit",
    // "Gain" changed in groups "A" and "B" gives "Gain change (A) (B)" when a bridge with several
    // groups was added.
    if (title.isEmpty() || first.count() == 1) {
        text = first[0];
        text.appendCStr(" change");
    } else {
        text = title;
    }
    if (!m_allSingleGroup) {
        for (auto& node : m_changedNames) {
            text.appendCStr(" (");
            text.append(node.key);
            text.appendCStr(")");
        }
    }
    m_client->submitUndoData(m_undoId, text);
}

void CUIParamUndoGroup::submit(const CString& title) { submitWith(title, false); }

void CUIParamUndoGroup::submitWith(const CString& title, bool mergeableNext)
{
    m_changedNames.clear();
    if (m_undoId != -1) {
        for (void* p : m_params) {
            auto* param = static_cast<CUIParam*>(p);
            CParamBridge* bridge = param->bridge();
            if (!bridge || !bridge->isChanged() || !m_client) continue;
            CStringArray& names = m_changedNames[m_client->getGroupName(param->group())];
            // Parameters of one group share a list, and a name that occurs twice in it is kept
            // once.
            if (names.indexOf(bridge->visualName()) < 0) names.add(bridge->visualName());
        }
        commit(title);
        m_undoId = -1;
    }
    // Runs before the next open, so that no attached bridge keeps the id just spent.
    detachAll();
    open(mergeableNext);
}

void CUIParamUndoGroup::submitAndRestart() { submitWith(CString::empty(), true); }

void CUIParamUndoGroup::cancel()
{
    m_changedNames.clear();
    if (m_undoId != -1) {
        // With the names cleared, commit takes its removing branch and submits nothing.
        commit(CString::empty());
        m_undoId = -1;
    }
    detachAll();
    open(false);
}

void CUIParamUndoGroup::create(bool mergeable)
{
    // The step it replaces would otherwise stay open on the audio side.
    if (m_client && m_undoId != -1) m_client->removeUndoData(m_undoId);
    open(mergeable);
}

void CUIParamUndoGroup::clearParams()
{
    for (void* p : m_params)
        if (CParamBridge* bridge = static_cast<CUIParam*>(p)->bridge()) bridge->setUndoId(-1);
    m_params.clear();
}

}  // namespace qel
