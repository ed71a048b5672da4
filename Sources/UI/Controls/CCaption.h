// The editor's light-weight label ("ui:caption"): one line of bitmap-font text with inline
// images, aligned in the view, in its text colour with an optional outline and shadow colour;
// it reports its text's size as its compact size and re-measures after a window-scale change.
// With "text-shortening" = "middle", a text wider than its room shows its start and end with
// "..." between them: the room is the view's width, and at most "max-text-width" (a percentage)
// of the nearest enclosing view whose width is not compact, less the caption's distance from
// that view's left edge on either side (a compact caption in compact lists grows with its
// text, so the enclosing view bounds it).
// UI thread, except `draw`, which render workers run on several tiles at once.
#pragma once

#include "UI/CCaptionText.h"
#include "UI/CView.h"

namespace qel {

class CCaption : public CView {
public:
    CCaption() = default;
    ~CCaption() override = default;

    CError* init() override;
    CError* initChilds() override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;
    // The layout's post-layout step: measure again at the scale of the last area update.
    CError* handlePostLayout() override { return updateCompactSize(); }

    virtual CError* attrFontName(CAttrValue& value);
    virtual CError* attrTextAlignment(CAttrValue& value);
    virtual CError* attrTextAlignmentV(CAttrValue& value);
    virtual CError* attrTextColor(CAttrValue& value);
    virtual CError* attrTitle(CAttrValue& value);
    // Measures the text and sets "compact-width" / "compact-height" where the size is "compact".
    virtual CError* updateCompactSize();

    static void registerHandlers(CClassInfo* info);

    // The text's extent in window pixels at the scale of the last area update; `precise`
    // keeps the last advance to 1/1000 pixel.
    void measureText(double& width, double& height, bool precise);
    const CCaptionText& getCaptionText() const { return m_text; }

private:
    void setSlot(int32_t slot, const CString& name);
    // With shortening: the shown text for the title and the view's width; true when it changed.
    bool fitTitle();

    CCaptionText m_text;
    CString m_title;
    bool m_shortenMiddle = false;
    double m_maxTextShare = 1.0;
};

}  // namespace qel
