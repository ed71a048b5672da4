// The undo and redo buttons with an optional history list button ("ui:history"): follows the
// undo history the audio side keeps for the instance, lists it, enables the buttons by the
// current position and moves that position one step or to a chosen entry. Draws nothing of
// its own. User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CAudioInterfaceClient;
class CValueList;

class CHistory : public CView {
public:
    CHistory();
    ~CHistory() override;

    CError* initChilds() override;
    // The history entry chosen in the select button's popup ("index").
    CError* onPopupResult(CAttrMap& params) override;

    virtual CError* onHistoryChange();
    virtual CError* onRedoClicked();
    virtual CError* onUndoClicked();

    static void registerHandlers(CClassInfo* info);

    CValueList* historyList() const { return m_historyList; }

private:
    void setPosition(int32_t position);
    CError* updateButtons();

    CObject* m_undoButton = nullptr;
    CObject* m_selectButton = nullptr;
    CObject* m_redoButton = nullptr;
    CValueList* m_historyList = nullptr;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
};

}  // namespace qel
