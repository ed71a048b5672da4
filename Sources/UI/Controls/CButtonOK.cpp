/*
 * Swaps the button's title for a limited time. onShowOkTitle saves title and width, pins the
 * width, sets the other title and starts a timer child; the timer's "tick" arrives as
 * "hide-ok-title", and onHideOkTitle drops the timer and puts both attributes back. m_showing
 * keeps a second request from saving the temporary title as the button's own.
 */
#include "UI/Controls/CButtonOK.h"

#include "UI/CIntervalTimer.h"
#include "UI/CViewArea.h"

namespace qel {

CButtonOK::CButtonOK() = default;

CButtonOK::~CButtonOK() { m_waitTimer.reset(); }

void CButtonOK::registerHandlers(CClassInfo* info)
{
    CButton::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "hide-ok-title", CButtonOK, onHideOkTitle);
    QEL_VIEW_EVENT_HANDLER(info, "show-ok-title", CButtonOK, onShowOkTitle);
}

CError* CButtonOK::onShowOkTitle()
{
    // A second request neither restarts nor lengthens the running confirmation.
    if (m_showing) return nullptr;
    // Title and width are saved as attribute text, so a width of "compact" comes back as "compact"
    // and not as a number.
    m_savedTitle = getAttrString("title");
    m_savedWidth = getAttrString("width");
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // The rectangle is in scaled pixels but the attribute is not: 150 pixels at scale 1.5 give
    // 100. The width is pinned before the title changes, so the shorter text cannot shrink the
    // button.
    if (CError* e = setAttrDouble(CString("width"), getTotalRect().width / (scale > 0.0 ? scale : 1.0)))
        return QEL_PASS(e, getFullName());
    if (CError* e = setAttr(CString("title"), getAttrString("ok-title"), true)) return QEL_PASS(e, getFullName());
    CAttrMap attrs;
    attrs.setDouble("interval", getAttrDouble("ok-title-timeout"));
    CIntervalTimer* timer = nullptr;
    if (CError* e = createChild(&timer, getAttrString("timer-tag"), CString("ok-wait-timer"), true, &attrs, nullptr))
        return QEL_PASS(e, getFullName());
    m_waitTimer.init(this, timer->getFullName());
    m_waitTimer.required = true;
    m_waitTimer.listenEvent(CString("tick"), CString("hide-ok-title"));
    m_waitTimer.resolve();
    m_showing = true;
    return nullptr;
}

CError* CButtonOK::onHideOkTitle()
{
    if (CIntervalTimer* timer = m_waitTimer.resolve()) {
        // Released later: this may run inside the timer's own "tick".
        timer->releaseBridged();
        m_waitTimer.reset();
    }
    if (CError* e = setAttr(CString("title"), m_savedTitle, true)) return QEL_PASS(e, getFullName());
    if (CError* e = setAttr(CString("width"), m_savedWidth, true)) return QEL_PASS(e, getFullName());
    // Cleared last, so a request arriving during the restore cannot save half-restored values.
    m_showing = false;
    return nullptr;
}

}  // namespace qel
