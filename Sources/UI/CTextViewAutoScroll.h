// A text view whose unwrapped lines may be wider than the view ("ui:textview-auto-scroll"): while the pointer is
// over it the text glides so that the pointer's position across the view picks the visible part, driven by a frame
// timer child, with arrow views shown on the side where text is hidden. UI thread only (pointer events, layout,
// timer ticks).
#pragma once

#include "UI/CTextView.h"

namespace qel {

class CTextViewAutoScroll : public CTextView {
public:
    CTextViewAutoScroll() = default;
    ~CTextViewAutoScroll() override = default;

    CError* initChilds() override;
    CError* onMouseEnter() override;
    CError* onMouseExit() override;
    CError* onMouseMove(CAttrMap& params) override;
    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    CError* updateCompactSize() override;
    virtual CError* onAutoScrollTimer();

    static void registerHandlers(CClassInfo* info);

    double getScrollPos() const { return m_scrollPos; }
    double getScrollExtent() const { return m_scrollExtent; }
    double getScrollX() const { return m_scrollX; }
    int32_t getTextRegion() const { return m_textRegion; }
    CObject* getScrollTimer() const { return m_scrollTimer; }
    bool isLeftArrowShown() const { return m_leftArrowShown; }
    bool isRightArrowShown() const { return m_rightArrowShown; }

private:
    CError* stepScroll();
    CError* updateScrollExtent();
    void updateTextRegion();

    CView* m_leftArrow = nullptr;
    CView* m_rightArrow = nullptr;
    bool m_leftArrowShown = false;
    bool m_rightArrowShown = false;
    bool m_stopRequested = false;
    double m_scrollExtent = 0.0;
    double m_scrollPos = 0.0;
    double m_scrollTarget = 0.0;
    CObject* m_scrollTimer = nullptr;
};

}  // namespace qel
