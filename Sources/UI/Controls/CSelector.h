// A row of buttons, one per title of a value list, with at most one marked active: the base
// of the channel-group and frame-rate selectors (no type key of its own). Each button and its
// commands are made from the templates its attributes name; a click comes back as
// "button-released" with the button's "index". User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CValueList;

class CSelector : public CView {
public:
    CSelector();
    ~CSelector() override;

    CError* initChilds() override;

    // Run after every rebuild; the base keeps the mark where it is.
    virtual CError* updateActiveButton();
    // Marks the button at `index` and no other; `byUser` tells a click from a programmatic change.
    virtual CError* setActiveButton(int32_t index, bool byUser);
    virtual CError* attrActiveButton(CAttrValue& value);
    virtual CError* onButtonEnter(CAttrMap& params);
    virtual CError* onButtonExit(CAttrMap& params);
    virtual CError* onButtonCancelledR(CAttrMap& params);
    virtual CError* onButtonPressedR(CAttrMap& params);
    virtual CError* onButtonReleased(CAttrMap& params);
    virtual CError* onButtonReleasedR(CAttrMap& params);
    virtual CError* onButtonXButton(CAttrMap& params);
    virtual CError* onRebuildButtons();
    // Run after every rebuild with the full title the active button had before it: a
    // position that now holds another entry gives the mark to the first button.
    virtual CError* restoreActiveButton(const CString& previousTitle);

    static void registerHandlers(CClassInfo* info);

    // Replaces every button by a new row.
    CError* rebuildButtons();

    int32_t activeIndex() const { return m_activeIndex; }
    int32_t buttonCount() const { return m_buttons.count(); }
    CView* button(int32_t i) const { return m_buttons[i]; }
    const CString& separator() const { return m_separator; }
    // The text after the last separator of a full title (the whole text without one).
    CString titleKey(const CString& realTitle) const;

protected:
    // The active index is -2 until the first assignment: the first one always takes effect.
    int32_t m_activeIndex = -2;

private:
    CError* createButton(int32_t index, const CAttrMap& shared, const CStringArray& titles);

    CArray<CView*, 8> m_buttons;
    CTarget<CValueList*> m_titleList;
    CString m_separator;
};

}  // namespace qel
