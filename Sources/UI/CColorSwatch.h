// Numbered colour choices ("ui:color-swatch"): each entry child ("is-color" true) gives its
// "index" a palette colour name. Filled once its children exist. User-interface thread only.
#pragma once

#include "Core/CMap.h"
#include "Core/CObject.h"

namespace qel {

class CColorSwatch : public CObject {
public:
    CColorSwatch() = default;
    ~CColorSwatch() override = default;

    CError* initChilds() override;

    // Ascending index order.
    const CMap<int32_t, CString>& colorsByIndex() const { return m_colorsByIndex; }
    // The empty text for an index without a colour.
    CString colorName(int32_t index) const;

private:
    CMap<int32_t, CString> m_colorsByIndex;
};

}  // namespace qel
