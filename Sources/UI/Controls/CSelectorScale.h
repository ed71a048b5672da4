// The visual-scale drop-down ("ui:selector-scale"): shows the stored scale as a percentage and
// stores a chosen step, which the editor's windows take at once where the host takes the new
// size; steps the screen cannot hold are not offered, and the view "note-path" names says why,
// or, while the editor shows another scale than the stored one, when the stored one comes or
// that the host keeps its window's size. User-interface thread only.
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
    // Its window took another scale (the editor's, or the one the host's window holds).
    virtual CError* onWindowScaleChanged();

    static void registerHandlers(CClassInfo* info);

    // The button's title (the percentage of "scale") and its selected step.
    CError* updateTitle();
    // Stores `scale` (four decimals) and rescales the windows, in a host's window when the host
    // took the new size; a scale the screen cannot show is refused.
    CError* applyScale(double scale);
    // Offers the step buttons (each with a "params.p" value "title;scale") whose scale fits the
    // screen, says why the others are not, and when the stored scale comes if the editor shows
    // another.
    CError* updateSteps();

    // 1.25 gives "125%".
    static CString percentTitle(double scale);
    // The step's value of an item text "title;value"; false unless it has exactly two parts
    // and a positive number after the ';'.
    static bool parseStep(const CString& text, double* scale);

private:
    CError* setNote(const CString& text);
    // The scale the shared attribute stored last (its attribute follows later); 0 without one.
    double storedScale();

    CTarget<CButton*> m_button;
    CTarget<CSharedAttribute*> m_shared;
    CTarget<CSharedAttribute*> m_shared2;
};

}  // namespace qel
