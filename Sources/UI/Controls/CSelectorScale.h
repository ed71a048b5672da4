// The visual-scale drop-down ("ui:selector-scale"): its child button shows the stored scale as
// a percentage with the matching step of its ".ui-scale-titles" list selected; a chosen step is
// stored in the local shared attribute and every open window of the editor takes it at once:
// in a host's window once the host has taken the editor's new size. Where the host keeps its
// size, the view "note-path" names says when the scale comes; steps at which the editor would
// not fit its screen are not offered ("is-disabled", and the note says why). User-interface
// thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CView.h"

namespace qel {

class CButton;
class CSharedAttribute;

class CSelectorScale : public CView {
public:
    CSelectorScale() = default;
    ~CSelectorScale() override;

    CError* init() override;
    CError* initChilds() override;
    virtual CError* attrScale(CAttrValue& value);
    virtual CError* attrScale2(CAttrValue& value);
    virtual CError* attrScaleUsesr(CAttrValue& value);
    virtual CError* onSelectScale(CAttrMap& params);

    static void registerHandlers(CClassInfo* info);

    // The button's title (the percentage of "scale") and its selected step.
    CError* updateTitle();
    // Stores `scale` (four decimals) and rescales the windows, in a host's window when the host
    // took the new size; a scale the screen cannot show is refused.
    CError* applyScale(double scale);
    // Offers the step buttons (each with a "params.p" value "title;scale") whose scale fits the
    // screen, and says why the others are not.
    CError* updateSteps();

    // 1.25 gives "125%".
    static CString percentTitle(double scale);
    // The step's value of an item text "title;value"; false unless it has exactly two parts
    // and a positive number after the ';'.
    static bool parseStep(const CString& text, double* scale);

private:
    CError* rescaleWindows(int32_t mode);
    CError* setNote(const CString& text);

    CTarget<CButton*> m_button;
    CTarget<CSharedAttribute*> m_shared;
    CTarget<CSharedAttribute*> m_shared2;
};

}  // namespace qel
