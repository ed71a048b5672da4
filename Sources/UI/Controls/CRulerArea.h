// The view that draws a ruler's value labels ("ui:ruler-area"): the ruler's layout fills its
// list of captions, one per label, and sizes it; the area gives them its "text-color" and
// draws them. UI thread, except `draw`, which render workers run on several tiles at once.
#pragma once

#include "Core/CArray.h"
#include "UI/CView.h"

namespace qel {

class CCaptionText;

class CRulerArea : public CView {
public:
    CRulerArea() = default;
    ~CRulerArea() override;

    CError* init() override;
    // Builds every caption's glyphs; false (nothing drawn this frame) when one has no font.
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // A new caption at the end, with the defaults of a caption.
    CCaptionText* addCaption();
    void removeCaption(int32_t index);
    int32_t captionCount() const { return m_captions.count(); }
    CCaptionText* caption(int32_t i) const { return static_cast<CCaptionText*>(m_captions[i]); }

private:
    CPtrArray m_captions;  // CCaptionText*, owned
};

}  // namespace qel
