// A view that fills its rectangle with shade 255 of a colour of its own ("ui:color-fill"): the
// colour picker paints the current hue's pure colour into it under the field's gradient. A
// colour never built draws white. The colour is set on the user-interface thread; `draw`
// runs on render workers and reads the copy `prepareDraw` took.
#pragma once

#include "Other/CColor.h"
#include "UI/CView.h"

namespace qel {

class CColorFill : public CView {
public:
    CColorFill() = default;
    ~CColorFill() override = default;

    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // The colour to change; call `invalidate` afterwards.
    CColor& color() { return m_color; }

private:
    CColor m_color;
    CColor m_drawColor;
};

}  // namespace qel
