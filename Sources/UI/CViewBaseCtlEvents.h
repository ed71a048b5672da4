// Third layer of every view: the control events that the window's input dispatch raises on
// the view under the pointer or with the key focus. The defaults run the commands bound to
// the event's name and keep the "hover" state; controls override single events. Also the
// flags with which a view asks the dispatch for special treatment. UI thread only.
#pragma once

#include "UI/CViewBaseState.h"

namespace qel {

class CViewBaseCtlEvents : public CViewBaseState {
public:
    // Reads the dispatch flags once; only click-through follows its attribute later.
    CError* init() override;

    virtual CError* attrIsClickThrough(CAttrValue& value);

    virtual CError* onBlur();
    virtual CError* onFocus(CAttrMap& params);
    virtual CError* onKeyPress(CAttrMap& params);
    virtual CError* onKeyRelease(CAttrMap& params);
    virtual CError* onMouseCancel();
    virtual CError* onMouseCancelR();
    virtual CError* onMouseEnter();
    virtual CError* onMouseEnterTop();
    virtual CError* onMouseExit();
    virtual CError* onMouseExitTop();
    virtual CError* onMouseTopExit();
    virtual CError* onMouseMove(CAttrMap& params);
    virtual CError* onMousePress(CAttrMap& params);
    virtual CError* onMousePressR(CAttrMap& params);
    virtual CError* onMouseRelease(CAttrMap& params);
    virtual CError* onMouseReleaseR(CAttrMap& params);
    virtual CError* onMouseWheel(CAttrMap& params);
    virtual CError* onMouseXButtonPress(CAttrMap& params);
    virtual CError* onMouseXButtonRelease(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // Gives up the key focus: "focus-lost" on the view's window, when there is one.
    CError* releaseFocus();

    bool isClickThrough() const { return m_clickThrough; }
    bool isFocusable() const { return m_focusable; }
    // Whether the view needs the keyboard while it has the key focus (it edits text): only
    // then does the editor take the keys from the host.
    virtual bool takesKeys() const { return false; }
    bool isIntercepting() const { return m_intercepting; }
    bool isInterceptingAllowChilds() const { return m_interceptingAllowChilds; }
    bool isInterceptingHoverOther() const { return m_interceptingHoverOther; }

protected:
    // For views that must hear every move of a press wherever the pointer goes.
    void setIntercepting(bool intercepting) { m_intercepting = intercepting; }

private:
    CError* runBound(const char* event, CAttrMap* params);

    bool m_clickThrough = false;
    bool m_focusable = false;
    bool m_intercepting = false;
    bool m_interceptingAllowChilds = false;
    bool m_interceptingHoverOther = false;
};

}  // namespace qel
