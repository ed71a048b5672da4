// The A/B compare button ("ui:button-ab"): each click exchanges the instance's live settings
// with the other slot through the plug-in control object and flips the marked letter; the
// letter follows the audio side's A/B state parameter, and the copy button beside it shows
// the same "b-state". User-interface thread only.
#pragma once

#include "UI/Controls/CButton.h"

namespace qel {

class CPluginControl;

class CButtonAB : public CButton {
public:
    CButtonAB();
    ~CButtonAB() override;

    CError* init() override;
    CError* initChilds() override;
    CError* onMouseRelease(CAttrMap& params) override;
    CError* onIndexedUIParamUpdate(const CUpdate& update) override;
    CError* onPushedChange(bool pushed) override;
    virtual CError* onCopyButtonReady();

    static void registerHandlers(CClassInfo* info);

    // The one place the marked letter changes; with `notify` the audio side is told.
    CError* setABState(bool aCurrent, bool notify);

    bool isACurrent() const { return m_aCurrent; }

private:
    CTarget<CButton*> m_copyButton;
    bool m_aCurrent = true;
    CView* m_labels = nullptr;
    CView* m_labelA = nullptr;
    CView* m_labelB = nullptr;
    CPluginControl* m_pluginControl = nullptr;
    int32_t m_abSlot = -1;
};

}  // namespace qel
