#include "UI/CTextViewAutoScroll.h"

#include <cmath>

#include "Core/CAttrMap.h"
#include "UI/CTextWrapper.h"
#include "UI/CViewArea.h"

namespace qel {

void CTextViewAutoScroll::registerHandlers(CClassInfo* info)
{
    CTextView::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "auto-scroll-timer", CTextViewAutoScroll, onAutoScrollTimer);
}

CError* CTextViewAutoScroll::initChilds()
{
    if (CError* e = CTextView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_leftArrow, CString(".auto-scroll-arrow-left")))
        return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_rightArrow, CString(".auto-scroll-arrow-right")))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseEnter()
{
    if (CError* e = CTextView::onMouseEnter()) return QEL_PASS(e, getFullName());
    if (m_scrollTimer) return nullptr;  // a pending stop stays pending
    CAttrMap creation;
    creation.setString("fps", CString("{*/^ update-fps}"));
    CObject* timer = nullptr;
    CError* e = createChild(&timer, getAttrString("timer-tag"), CString("auto-scroll-timer"), true, &creation, nullptr);
    if (e) {
        if (timer) timer->release();
        return QEL_PASS(e, getFullName());
    }
    m_scrollTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("auto-scroll-timer"));
    if (CError* step = stepScroll()) return QEL_PASS(step, getFullName());
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseMove(CAttrMap& params)
{
    if (CError* e = CTextView::onMouseMove(params)) return QEL_PASS(e, getFullName());
    const double w = getTotalRect().width;
    if (w > 1.0) m_scrollTarget = params.getDouble("x") / w;
    return nullptr;
}

CError* CTextViewAutoScroll::onMouseExit()
{
    if (CError* e = CTextView::onMouseExit()) return QEL_PASS(e, getFullName());
    m_stopRequested = true;
    m_scrollTarget = 0.0;
    return nullptr;
}

CError* CTextViewAutoScroll::onAutoScrollTimer()
{
    if (CError* e = stepScroll()) return QEL_PASS(e, getFullName());
    if (m_stopRequested && m_scrollPos < 0.001) {
        m_stopRequested = false;
        if (m_scrollTimer) {
            unlistenObject(m_scrollTimer->getFullName(), CString("tick"));
            m_scrollTimer->releaseBridged();
            m_scrollTimer = nullptr;
        }
    }
    return nullptr;
}

CError* CTextViewAutoScroll::stepScroll()
{
    m_scrollPos = m_scrollPos * 0.9 + m_scrollTarget * 0.1;
    double u = 1.6 * m_scrollPos - 0.3;
    u = u < 0.0 ? 0.0 : (u > 1.0 ? 1.0 : u);
    const double x = -u * m_scrollExtent;
    if (std::fabs(x - m_scrollX) > 0.1) invalidate();
    m_scrollX = x;

    bool changed = false;
    const struct {
        CView* arrow;
        bool* shown;
        bool should;
    } arrows[2] = {{m_leftArrow, &m_leftArrowShown, m_scrollPos > 0.3 && m_scrollExtent > 1.0},
                   {m_rightArrow, &m_rightArrowShown, m_scrollPos < 0.7 && m_scrollExtent > 1.0}};
    for (const auto& a : arrows) {
        if (a.should == *a.shown || !a.arrow) continue;
        CError* e = a.should ? a.arrow->setState(CString("show"), false) : a.arrow->unsetState(CString("show"), false);
        if (e) return QEL_PASS(e, getFullName());
        *a.shown = a.should;
        changed = true;
    }
    if (changed) updateTextRegion();
    return nullptr;
}

void CTextViewAutoScroll::updateTextRegion()
{
    if (m_textRegion == 1) m_textRegion = addRegion();
    const CViewRect& r = getTotalRect();
    // Fixed window pixels: the arrows' own art does not scale with the text.
    const double left = m_leftArrowShown ? 11.0 : 0.0;
    const double width = r.width - left - (m_rightArrowShown ? 12.0 : 0.0);
    setRegionRect(m_textRegion, CViewRect{left, 0.0, width, r.height});
    invalidate();
}

CError* CTextViewAutoScroll::updateScrollExtent()
{
    CTextWrapper* wrapper = getWrapper();
    if (!wrapper) return nullptr;
    double tw = 0.0, th = 0.0;
    wrapper->getTextSize(tw, th);
    const double w = getTotalRect().width;
    if (tw < 1.0 || w < 1.0) return nullptr;
    if (tw > w) {
        m_scrollExtent = tw - w;
        if (CError* e = stepScroll()) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    m_scrollExtent = m_scrollPos = m_scrollTarget = 0.0;
    if (std::fabs(m_scrollX) > 0.4) {
        m_scrollX = 0.0;
        invalidate();
    }
    // Text that fits hides both arrows at once, without their fade.
    const struct {
        CView* arrow;
        bool* shown;
    } arrows[2] = {{m_leftArrow, &m_leftArrowShown}, {m_rightArrow, &m_rightArrowShown}};
    for (const auto& a : arrows) {
        if (!*a.shown) continue;
        if (a.arrow)
            if (CError* e = a.arrow->unsetState(CString("show"), true)) return QEL_PASS(e, getFullName());
        *a.shown = false;
    }
    return nullptr;
}

CError* CTextViewAutoScroll::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CTextView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    if (CError* e = updateScrollExtent()) return QEL_PASS(e, getFullName());
    updateTextRegion();
    return nullptr;
}

CError* CTextViewAutoScroll::updateCompactSize()
{
    if (CError* e = CTextView::updateCompactSize()) return QEL_PASS(e, getFullName());
    if (CError* e = updateScrollExtent()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
