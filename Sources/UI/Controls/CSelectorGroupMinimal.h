// The compact channel-group selector ("ui:selector-group-minimal2"): keeps its drop-down (a
// control array made by the definitions) and the group selector's current group in step both
// ways, and writes the current group's channels into its own "hint". Draws nothing of its own.
// User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CParamGroupSelector;
class CValueList;

class CSelectorGroupMinimal : public CView {
public:
    CSelectorGroupMinimal();
    ~CSelectorGroupMinimal() override;

    CError* initChilds() override;
    // A choice of the drop-down: "object-value-string" names the group, "is-internal" marks
    // the echo of a change the selector made itself.
    CError* onPopupResult(CAttrMap& params) override;

    virtual CError* onUpdate();
    virtual CError* onUpdateHint();

    static void registerHandlers(CClassInfo* info);

    // Shows `group` in the drop-down; by the user it also becomes the current group.
    CError* setGroup(int32_t group, bool byUser);
    // The group an item names: the number after its last ';' minus 1 (-1 when that is no
    // number, 0 without a ';').
    static int32_t itemGroup(const CString& item);

    int32_t shownGroup() const { return m_shownGroup; }
    int32_t shownPosition() const { return m_shownPosition; }

private:
    CTarget<CValueList*> m_channelList;
    CTarget<CValueList*> m_groupList;
    CString m_hintTemplate;
    int32_t m_shownGroup = -1;
    int32_t m_shownPosition = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
};

}  // namespace qel
