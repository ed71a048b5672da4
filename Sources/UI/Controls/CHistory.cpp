/*
 * Connects undo and redo buttons and a list of titles to the audio client's undo history. Control
 * runs in a circle: a click or popup choice asks the client for a new position, and the client's
 * change event brings `onHistoryChange`, which refills the list and then sets the buttons. The
 * position is not stored here but read from the client each time.
 */
#include "UI/Controls/CHistory.h"

#include "Audio/CAudioInterfaceClient.h"
#include "UI/CValueList.h"

namespace qel {

CHistory::CHistory() = default;

CHistory::~CHistory() { m_interfaceClient.reset(); }

void CHistory::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "history-change", CHistory, onHistoryChange);
    QEL_VIEW_EVENT_HANDLER(info, "redo-clicked", CHistory, onRedoClicked);
    QEL_VIEW_EVENT_HANDLER(info, "undo-clicked", CHistory, onUndoClicked);
}

CError* CHistory::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_redoButton, CString(".button-redo"))) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_undoButton, CString(".button-undo"))) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_historyList, CString(".history-list"))) return QEL_PASS(e, getFullName());
    // The select button is looked up only with the log enabled, so it may stay null and
    // `onHistoryChange` tests for it.
    if (getAttrBool("is-log-enabled"))
        if (CError* e = findObjectChecked(&m_selectButton, CString(".button-select"))) return QEL_PASS(e, getFullName());
    // Binding runs "history-change" once, so the buttons start in step with the client.
    m_interfaceClient.init(this, CString(), CString("history-change"), nullptr, CString("interface-client"));
    m_interfaceClient.required = true;
    m_interfaceClient.listenEvent(CString("undo-history-changed"), CString("history-change"));
    // Resolving has to follow the lookups above: the handler it runs reaches `updateButtons`,
    // which uses the undo and redo buttons without a null test.
    m_interfaceClient.resolve();
    return nullptr;
}

CError* CHistory::onHistoryChange()
{
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    if (!client || !m_historyList) return nullptr;
    // The list is filled before `updateButtons` runs, because that method takes the history length
    // from it.
    if (CError* e = m_historyList->setValues(client->undoTitles())) return QEL_PASS(e, getFullName());
    if (m_selectButton)
        if (CError* e = m_selectButton->setAttrInt(CString("selected-item"), client->undoPosition()))
            return QEL_PASS(e, getFullName());
    if (CError* e = updateButtons()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CHistory::updateButtons()
{
    CAudioInterfaceClient* client = m_interfaceClient.resolve();
    const int32_t n = m_historyList ? m_historyList->count() : 0;
    const int32_t p = client ? client->undoPosition() : -1;
    // With five titles, position 0 disables undo and position 4 disables redo; no titles or
    // position -1 disables both.
    const bool none = n == 0 || p == -1;
    if (CError* e = m_redoButton->setAttrInt(CString("is-disabled"), none || p == n - 1 ? 1 : 0))
        return QEL_PASS(e, getFullName());
    if (CError* e = m_undoButton->setAttrInt(CString("is-disabled"), none || p == 0 ? 1 : 0))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

void CHistory::setPosition(int32_t position)
{
    // The buttons are disabled at the ends; the audio side ignores a position outside.
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) client->setUndoHistoryPos(position);
}

CError* CHistory::onUndoClicked()
{
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) setPosition(client->undoPosition() - 1);
    return nullptr;
}

CError* CHistory::onRedoClicked()
{
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) setPosition(client->undoPosition() + 1);
    return nullptr;
}

CError* CHistory::onPopupResult(CAttrMap& params)
{
    // The popup's index is used as an absolute position, where the buttons move one step from the
    // current one.
    setPosition(params.getInt("index"));
    return nullptr;
}

}  // namespace qel
