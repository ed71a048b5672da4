// A button that confirms a finished action by showing a short title ("OK") for a moment in
// place of its own ("ui:button-ok"): "show-ok-title" starts it, a timer child made for each
// confirmation ends it, and the button keeps its width meanwhile. User-interface thread only.
#pragma once

#include "UI/Controls/CButton.h"

namespace qel {

class CIntervalTimer;

class CButtonOK : public CButton {
public:
    CButtonOK();
    ~CButtonOK() override;

    virtual CError* onHideOkTitle();
    virtual CError* onShowOkTitle();

    static void registerHandlers(CClassInfo* info);

    bool isShowing() const { return m_showing; }

private:
    bool m_showing = false;
    CString m_savedTitle;
    CString m_savedWidth;
    CTarget<CIntervalTimer*> m_waitTimer;
};

}  // namespace qel
