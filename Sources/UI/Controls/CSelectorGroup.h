// The row of channel-group buttons ("ui:selector-group"): one button per active group, the
// current group marked; a click sets the current group of its group selector, whose
// "group-change" moves the mark. A right-button gesture may choose the same position in an
// opposite row. User-interface thread only.
#pragma once

#include "UI/Controls/CSelector.h"

namespace qel {

class CParamGroupSelector;
class CTextView;

class CSelectorGroup : public CSelector {
public:
    CSelectorGroup();
    ~CSelectorGroup() override;

    CError* initChilds() override;
    CError* updateActiveButton() override;
    CError* setActiveButton(int32_t index, bool byUser) override;
    CError* onButtonEnter(CAttrMap& params) override;
    CError* onButtonExit(CAttrMap& params) override;
    CError* onButtonCancelledR(CAttrMap& params) override;
    CError* onButtonPressedR(CAttrMap& params) override;
    CError* onButtonReleasedR(CAttrMap& params) override;
    // The mark follows the group selector, not the titles.
    CError* restoreActiveButton(const CString& previousTitle) override;
    virtual CError* onGroupChange(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // Marks the button that stands for `group`; nothing when none does.
    CError* selectGroup(int32_t group, bool byUser);
    // The group index a button stands for: the number after its title's last ';' minus 1.
    int32_t buttonGroup(int32_t index) const;

private:
    CError* setOppositeTempPushed(int32_t index, bool pushed);

    int32_t m_pressedRight = -1;
    CTarget<CTextView*> m_groupLabel;
    CSelectorGroup* m_opposite = nullptr;
    CTarget<CParamGroupSelector*> m_groupSelector;
};

}  // namespace qel
