// A colour-slot child of a view ("ui:view-color-slot"): writes one palette name into the
// view's slot list when it is built ("slot-index", "color", "is-color-abs-path"). The slot
// stays written when the child goes. UI thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CView;

class CViewColorSlot : public CObject {
public:
    CError* init() override;

    CView* getView() const { return m_view; }

private:
    CView* m_view = nullptr;
};

}  // namespace qel
