// The colours of a colour swatch as a dynamic list ("ui:dynlist-color-swatch"): one colour
// image item per entry in index order, the item's slot value being the colour's index.
// User-interface thread only.
#pragma once

#include "Core/CTarget.h"
#include "UI/CDynListObject.h"

namespace qel {

class CColorSwatch;

class CDynListColorSwatch : public CDynListObject {
public:
    CDynListColorSwatch() = default;
    ~CDynListColorSwatch() override;

    CError* init() override;
    void getItems(int32_t listId, CStringArray& texts) override;

    // "[IMG=is.button#Color:" + name + "]".
    static CString colorItem(const CString& colorName);

private:
    CTarget<CColorSwatch*> m_swatch;
};

}  // namespace qel
