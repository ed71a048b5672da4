// The visual-scale drop-down ("ui:selector-scale"): its child button shows the stored scale as
// a percentage with the matching step of its ".ui-scale-titles" list selected; a chosen step is
// stored in the local shared attribute and, unless the host fixed the editor's scale, every
// open window of the editor takes it at once. User-interface thread only.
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
    // Stores `scale` (four decimals) and rescales the windows when the host does not.
    CError* applyScale(double scale);

    // 1.25 gives "125%".
    static CString percentTitle(double scale);
    // The step's value of an item text "title;value"; false unless it has exactly two parts
    // and a positive number after the ';'.
    static bool parseStep(const CString& text, double* scale);

private:
    CError* rescaleWindows(int32_t mode);

    CTarget<CButton*> m_button;
    CTarget<CSharedAttribute*> m_shared;
    CTarget<CSharedAttribute*> m_shared2;
};

}  // namespace qel
