#include "UI/Controls/CProgressBar.h"

#include <cmath>

#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"

namespace qel {

CProgressBar::CProgressBar() = default;

CProgressBar::~CProgressBar()
{
    m_currentBar.reset();
    m_overallBar.reset();
}

void CProgressBar::registerHandlers(CClassInfo* info)
{
    CFrame::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER(info, "cancel", CProgressBar, cancel);
    QEL_VIEW_EVENT_HANDLER(info, "toggle-pause", CProgressBar, togglePause);
}

CError* CProgressBar::create(CView* owner, CProgressBar** out, const CString& title, bool showPauseButton,
                             bool showOverallProgress)
{
    *out = nullptr;
    CAttrMap attrs;
    attrs.setString("title", title);
    attrs.setString("opener", owner->getFullName());
    CView* root = owner->getRootViewAsView() ? owner->getRootViewAsView() : owner;
    CWindowRenderer* window = nullptr;
    if (CError* e = root->findObjectByAttr(&window, CString("window"), true)) return QEL_PASS(e, owner->getFullName());
    attrs.setDouble("window-x", window->getAttrDouble("actual-x"));
    attrs.setDouble("window-y", window->getAttrDouble("actual-y"));
    attrs.setInt("do-show-overall-progress", showOverallProgress ? 1 : 0);
    attrs.setInt("do-show-pause-button", showPauseButton ? 1 : 0);
    attrs.setInt("has-job", 1);
    if (CError* e = owner->createChild(out, CString("ui:progress-bar"), CString("progress-bar"), true, &attrs, nullptr)) {
        // A half-made window must not stay in the tree.
        if (*out) (*out)->release();
        *out = nullptr;
        return QEL_PASS(e, owner->getFullName());
    }
    return nullptr;
}

CError* CProgressBar::init()
{
    if (CError* e = CWinDrag::init()) return QEL_PASS(e, getFullName());
    m_cancelled = m_paused = false;
    // The template says "0": a window opened from it by itself has nothing to report on.
    m_hasJob = getAttrString("has-job").isEmpty() || getAttrBool("has-job");
    return nullptr;
}

CError* CProgressBar::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    m_currentBar.init(this, CString(), CString(), nullptr, CString("path-current-bar-fill"));
    m_currentBar.required = true;
    m_overallBar.init(this, CString(), CString(), nullptr, CString("path-overall-bar-fill"));
    m_overallBar.required = true;
    return nullptr;
}

CError* CProgressBar::cancel()
{
    // Opened by itself, with no operation to stop, the window only closes.
    if (!m_hasJob) return close();
    m_cancelled = true;
    return setPaused(false);
}

CError* CProgressBar::togglePause() { return setPaused(!m_paused); }

CError* CProgressBar::setPaused(bool paused)
{
    m_paused = paused;
    // The pause button shows it.
    if (CError* e = setAttrInt(CString("is-paused"), paused ? 1 : 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CString CProgressBar::widthText(double fraction)
{
    // Not clamped, but kept finite and within 64 bits.
    double n = std::round(fraction * 100.0 * 10000.0);
    n = std::isfinite(n) ? std::fmax(-1e15, std::fmin(1e15, n)) : 0.0;
    CString text = CString::formatFixed(int64_t(n), 4);
    text.appendChar('%');
    return text;
}

CError* CProgressBar::setBarWidth(CTarget<CView*>& bar, double fraction)
{
    CView* view = bar.resolve();
    if (!view) return nullptr;
    if (CError* e = view->setAttr(CString("width"), widthText(fraction), true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CProgressBar::setProgress(double fraction)
{
    if (!m_currentBar.resolve()) return nullptr;
    if (CError* e = setBarWidth(m_currentBar, fraction)) return QEL_PASS(e, getFullName());
    // The windows repaint and take their input between the reports of a caller's loop. Never
    // waiting here, even while paused: the host's own loop must not stop with the work.
    CWindowSharedData* shared = getWindowSharedData();
    CObject* top = root();
    if (!shared || !top || shared->isPumpDispatching()) return nullptr;
    const CString self = getFullName();
    const bool open = shared->pumpEvents(false, kEventsPerReport);
    // The events may have released this window (its close button).
    if (top->findObject(self) != this) return nullptr;
    if (!open) {
        // The editor was closed under the operation.
        m_cancelled = true;
        if (CError* e = setPaused(false)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CProgressBar::setOverallProgress(double fraction) { return setBarWidth(m_overallBar, fraction); }

CError* CProgressBar::setCurrentCaption(const CString& text)
{
    if (CError* e = setAttr(CString("current-caption"), text, true)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CProgressBar::close()
{
    if (CError* e = runEvent(CString("close-window"))) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
