/*
 * Funnels the mouse callbacks into one forwarding routine that looks event names up by number.
 * Initialisation reads the configured names into an array in the same order as the table, and
 * prepares the parent pointer and the target reference. A callback then runs its event on the
 * parent first and on the target second, so an error from the parent ends the call before the
 * target is reached.
 */
#include "UI/Controls/CMouseMoveNotifier.h"

namespace qel {

namespace {

// Each event's own name, then the attribute that names it for the target.
const char* const kEvents[CMouseMoveNotifier::kEventCount][2] = {
    {"mouse-cancel", "mouse-cancel-event"},
    {"mouse-cancel-r", "mouse-cancel-r-event"},
    {"mouse-enter", "mouse-enter-event"},
    {"mouse-enter-top", "mouse-enter-top-event"},
    {"mouse-exit", "mouse-exit-event"},
    {"mouse-exit-top", "mouse-exit-top-event"},
    {"mouse-move", "mouse-move-event"},
    {"mouse-press", "mouse-press-event"},
    {"mouse-press-r", "mouse-press-r-event"},
    {"mouse-release", "mouse-release-event"},
    {"mouse-release-r", "mouse-release-r-event"},
    {"mouse-top-exit", "mouse-top-exit-event"},
    {"mouse-wheel", "mouse-wheel-event"},
    {"mouse-xbutton-press", "mouse-xbutton-press-event"},
    {"mouse-xbutton-release", "mouse-xbutton-release-event"},
};

}  // namespace

CMouseMoveNotifier::~CMouseMoveNotifier() { m_target.reset(); }

CError* CMouseMoveNotifier::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    // Looked up once here; a null pointer means that the parent is not told of events.
    m_parentRecipient = getAttrBool("is-send-to-parent") ? getParentViewAsView() : nullptr;
    // The table row, the enum value and the slot in m_names share one index: kMove is 6, and row 6
    // holds "mouse-move-event". Reordering the enum or the table alone would send events under
    // wrong names.
    for (int32_t i = 0; i < kEventCount; ++i) m_names[i] = getAttrString(kEvents[i][1]);
    m_target.init(this, CString(), CString(), nullptr, CString("target-view"));
    return nullptr;
}

// `which` is not range-checked, so it must lie between 0 and kEventCount - 1. A null `params`
// selects the runEvent() overload without a map.
CError* CMouseMoveNotifier::forward(int32_t which, CAttrMap* params)
{
    const CString own(kEvents[which][0]);
    if (m_parentRecipient) {
        CError* e = params ? m_parentRecipient->runEvent(own, *params) : m_parentRecipient->runEvent(own);
        if (e) return QEL_PASS(e, getFullName());
    }
    const CString& name = m_names[which];
    // An event without a configured name ends here without an error, after the parent has had it.
    if (name.isEmpty()) return nullptr;
    CView* target = m_target.resolve();
    if (!target) return nullptr;
    CError* e = params ? target->runEvent(name, *params) : target->runEvent(name);
    if (e) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CMouseMoveNotifier::onMouseCancel() { return forward(kCancel, nullptr); }
CError* CMouseMoveNotifier::onMouseCancelR() { return forward(kCancelR, nullptr); }
CError* CMouseMoveNotifier::onMouseEnter() { return forward(kEnter, nullptr); }
CError* CMouseMoveNotifier::onMouseEnterTop() { return forward(kEnterTop, nullptr); }
CError* CMouseMoveNotifier::onMouseExit() { return forward(kExit, nullptr); }
CError* CMouseMoveNotifier::onMouseExitTop() { return forward(kExitTop, nullptr); }
// Separate from onMouseExitTop(): kExitTop is row 5 and kTopExit is row 11, each with its own
// attribute.
CError* CMouseMoveNotifier::onMouseTopExit() { return forward(kTopExit, nullptr); }
CError* CMouseMoveNotifier::onMouseMove(CAttrMap& params) { return forward(kMove, &params); }
CError* CMouseMoveNotifier::onMousePress(CAttrMap& params) { return forward(kPress, &params); }
CError* CMouseMoveNotifier::onMousePressR(CAttrMap& params) { return forward(kPressR, &params); }
CError* CMouseMoveNotifier::onMouseRelease(CAttrMap& params) { return forward(kRelease, &params); }
CError* CMouseMoveNotifier::onMouseReleaseR(CAttrMap& params) { return forward(kReleaseR, &params); }
CError* CMouseMoveNotifier::onMouseWheel(CAttrMap& params) { return forward(kWheel, &params); }
CError* CMouseMoveNotifier::onMouseXButtonPress(CAttrMap& params) { return forward(kXButtonPress, &params); }
CError* CMouseMoveNotifier::onMouseXButtonRelease(CAttrMap& params) { return forward(kXButtonRelease, &params); }

}  // namespace qel
