/*
 * Turns size requests into a clamped root view area and a bounds update of the window. Parameter
 * updates are parked in m_width, m_height and the pending flags until the update timer ticks,
 * while the first sizing and followParam go straight through to applySize. setSize rounds and
 * applySize clamps; both work in window pixels, whereas the parameter holds layout units.
 * m_applying keeps a size that comes back during layout from starting a second pass.
 */
#include "UI/CWindowResizer.h"

#include <cmath>
#include <limits>

#include "Core/QelMath.h"
#include "UI/CEditorHost.h"
#include "UI/CIntervalTimer.h"
#include "UI/CUIParam.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"

namespace qel {

CWindowResizer::CWindowResizer() = default;

CWindowResizer::~CWindowResizer()
{
    m_rootView.reset();
    m_updateTimer.reset();
}

void CWindowResizer::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "update-timer", CWindowResizer, onUpdateTimer);
}

// Falls back to 1.0 without a root view or area, or for a scale that is not positive, so callers
// may divide by the result.
double CWindowResizer::windowScale()
{
    CView* root = m_rootView.resolve();
    const double s = root && root->getArea() ? root->getArea()->getTotalScale() : 1.0;
    return s > 0.0 ? s : 1.0;
}

CError* CWindowResizer::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    // Not a view: nothing to disable while the parameter is away.
    setDisableWhenAbsent(false);
    m_width = m_height = 0.0;
    m_sizeSlot = addUIParam(CString(".ui-param-winsize"), true);
    m_rootView.init(this, CString::empty(), CString::empty(), nullptr, CString("root-view"));
    m_updateTimer.init(this, CString::empty(), CString::empty(), nullptr, CString("update-timer"));
    m_updateTimer.required = true;
    // The tick arrives as the "update-timer" event that registerHandlers binds to onUpdateTimer,
    // so the two strings have to agree.
    m_updateTimer.listenEvent(CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CWindowResizer::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (!m_rootView.resolve()) return nullptr;
    const int32_t w0 = root() ? root()->getAttrInt("AUWindowWidth") : 0;
    const int32_t h0 = root() ? root()->getAttrInt("AUWindowHeight") : 0;
    if (w0 >= 2 && h0 >= 2)
        if (CError* e = setSize(true, true, w0, h0)) return QEL_PASS(e, getFullName());
    // The stored size goes first with write-back: once it has reached the parameter, this call
    // reads the same size back instead of an older one.
    if (CError* e = followParam()) return QEL_PASS(e, getFullName());
    m_pending = false;
    m_pendingWriteBack = false;
    return nullptr;
}

CError* CWindowResizer::followParam()
{
    if (!m_rootView.resolve() || !isIndexed() || !isUIParamActive()) return nullptr;
    CUIParam* p = slotParam(m_sizeSlot);
    if (!p) return nullptr;
    const double s = windowScale();
    if (CError* e = setSize(true, false, p->getValue(0)[0] * s, p->getValue(1)[0] * s)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Reads both elements whichever one changed and parks the result, so a width and a height update
// before the same tick cost one layout. Nothing is written back, as the value came from the
// parameter.
CError* CWindowResizer::onIndexedUIParamUpdate(const CUpdate&)
{
    if (!m_rootView.resolve()) return nullptr;
    CUIParam* p = slotParam(m_sizeSlot);
    if (!p) return nullptr;
    const double s = windowScale();
    if (CError* e = setSize(false, false, p->getValue(0)[0] * s, p->getValue(1)[0] * s)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowResizer::onUpdateTimer()
{
    if (!m_pending) return nullptr;
    // Copied and cleared before applySize runs, so a request parked during that call survives to
    // the next tick.
    const bool writeBack = m_pendingWriteBack;
    m_pending = false;
    m_pendingWriteBack = false;
    if (CError* e = applySize(writeBack, m_width, m_height)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowResizer::setSize(bool now, bool writeBack, double width, double height)
{
    if (!m_rootView.resolve()) return nullptr;
    // With a scale of 1.5, a width of 802 is 534.67 units, rounds to 535, and becomes 802.5 and
    // then 803 pixels.
    const double s = windowScale();
    // Whole layout units, then whole pixels.
    m_width = roundHalfAway(roundHalfAway(width / s) * s);
    m_height = roundHalfAway(roundHalfAway(height / s) * s);
    if (!now) {
        m_pending = true;
        m_pendingWriteBack = writeBack;
        return nullptr;
    }
    // An immediate size replaces a waiting one, as both share m_width and m_height; clearing the
    // flags spares a repeat at the next tick. The members keep the rounded request, not the
    // clamped result.
    m_pending = false;
    m_pendingWriteBack = false;
    if (CError* e = applySize(writeBack, m_width, m_height)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CWindowResizer::applySize(bool writeBack, double width, double height)
{
    CView* root = m_rootView.resolve();
    // A nested call ends here as a success without effect. Each later return has to clear
    // m_applying first, or further sizes would be ignored.
    if (m_applying || !root || !root->getArea()) return nullptr;
    // Layout and the window's answer may come back here with the sizes they settle on.
    m_applying = true;
    const double s = windowScale();
    const double inf = std::numeric_limits<double>::infinity();
    const double minW = root->getAttrDouble("min-window-width") * s, minH = root->getAttrDouble("min-window-height") * s;
    // A maximum that is not given is no limit: as zero it would shrink every size to the minimum.
    double maxW = root->getAttrDouble("max-window-width") * s, maxH = root->getAttrDouble("max-window-height") * s;
    if (!(maxW > 0.0)) maxW = inf;
    if (!(maxH > 0.0)) maxH = inf;
    // Inside a host's window the editor never grows past the room its screen leaves, whatever
    // size a state or a program holds.
    double limitW = 0.0, limitH = 0.0;
    CWindowRenderer* window = root->getWindow();
    CEditorHost* host = window && window->isMainWindow() ? CWindowRenderer::editorHostOf(this) : nullptr;
    if (host && host->sizeLimit(&limitW, &limitH)) {
        // Brings the host's limit into the pixels of maxW: a limit of 1000 at a backing scale of 2
        // allows 2000.
        const double b = root->getArea()->getBackingScale() > 0.0 ? root->getArea()->getBackingScale() : 1.0;
        maxW = std::min(maxW, limitW * b);
        maxH = std::min(maxH, limitH * b);
    }
    // The minimum is applied last and outranks a smaller maximum: minW 600, maxW 500 and width 800
    // give 600.
    const double w = std::max(minW, std::min(maxW, width)), h = std::max(minH, std::min(maxH, height));
    CViewArea* area = root->getArea();
    // Compared in whole pixels; a match skips the layout, the window event and the write-back.
    if (int64_t(roundHalfAway(area->getTotalRect().width)) == int64_t(roundHalfAway(w)) &&
        int64_t(roundHalfAway(area->getTotalRect().height)) == int64_t(roundHalfAway(h))) {
        m_applying = false;
        return nullptr;
    }
    area->setFixedWidth(w);
    area->setFixedHeight(h);
    CError* error = root->updateViewArea();
    if (!error) {
        CAttrMap params;
        params.setInt("is-winsize", 1);
        error = sendWindowEvent(CString("update-window-bounds"), &params);
    }
    // m_applying is still set here, so an update that setValue brings back can park a size but not
    // apply one inside this call.
    if (!error && writeBack && isIndexed() && isUIParamActive())
        if (CUIParam* p = slotParam(m_sizeSlot)) {
            CUIParamValue value;
            // Stored unrounded: 803 pixels at scale 1.5 give 535.33 units, which setSize later
            // rounds to 535 and turns into 803 again.
            value[0] = w / s;
            error = p->setValue(0, -1, value);
            if (!error) {
                value[0] = h / s;
                error = p->setValue(1, -1, value);
            }
        }
    m_applying = false;
    if (error) return QEL_PASS(error, getFullName());
    return nullptr;
}

// Without a root view or a window the event is dropped and the call still succeeds.
CError* CWindowResizer::sendWindowEvent(const CString& event, CAttrMap* params)
{
    CView* root = m_rootView.resolve();
    if (!root) return nullptr;
    CWindowRenderer* window = root->getWindow();
    if (!window) return nullptr;
    CError* e = params ? window->runEvent(event, *params) : window->runEvent(event);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
