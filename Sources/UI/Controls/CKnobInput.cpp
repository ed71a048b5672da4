// CKnob's operation: hover, press, relative and circular drags, release, wheel, double-click
// reset, linked knobs, edits of every active group with the multi-change display, and the
// "adjust-value" event.
#include <cmath>

#include "Core/CAttrMap.h"
#include "Core/CStringArray.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

namespace qel {

double CKnob::circularValue(double x, double y, double cx, double cy, double zoneStart, double zoneEnd)
{
    const double a = std::atan2(y - cy, x - cx) / (2.0 * M_PI) + 0.5;
    // The gap snaps to the nearer end. With the same zone its middle is 0.75, so 0.8 gives 0 and
    // 0.7 gives 1.
    if (a < zoneStart && a > zoneEnd) return a > (zoneStart + zoneEnd) / 2.0 ? 0.0 : 1.0;
    // Angles up to the end lie past the wrap from 1 to 0 and need a whole turn added; those from
    // the start on do not, as 0.95 gives 0.075 / 0.75 = 0.1.
    if (a <= zoneEnd) return (a + 1.0 - zoneStart) / (zoneEnd + 1.0 - zoneStart);
    return (a - zoneStart) / (zoneEnd + 1.0 - zoneStart);
}

bool CKnob::inputBlocked() const { return isDisabledInTree(); }

// ---- Hover --------------------------------------------------------------------------------------

CError* CKnob::onMouseEnter()
{
    // Entering the view does not count as hovering yet, because its rectangle reaches beyond the
    // knob's disc; onMouseMove decides that by distance. A blocked knob drops a hover left from
    // before it was disabled.
    if (!inputBlocked()) {
        resolveLinkedKnobs();
        return nullptr;
    }
    if (m_hovered) {
        m_hovered = false;
        logError(updateHoverGlow());
        if (CError* e = updateKnobLabels()) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CKnob::onMouseExit()
{
    if (m_hovered) {
        m_hovered = false;
        logError(updateHoverGlow());
    }
    // Runs even when the knob was not hovered, since the readout or the disabled state can also
    // decide whether the ring stays. During a drag, the next move sets the hover again.
    if (CError* e = updateKnobLabels()) return QEL_PASS(e, getFullName());
    if (!inputBlocked()) resolveLinkedKnobs();
    return nullptr;
}

CError* CKnob::onMouseMove(CAttrMap& params)
{
    if (inputBlocked()) return nullptr;
    const double x = params.getDouble("x"), y = params.getDouble("y");
    const bool fromMeter = params.getBool("is-from-level-meter");
    const double dx = x - m_cx, dy = y - m_cy;
    // A running drag or a move from the level meter counts as hovering wherever the pointer is;
    // otherwise it must lie inside the outer radius.
    const bool hovered = m_dragMode != kNoDrag || fromMeter || dx * dx + dy * dy < m_outerRadius * m_outerRadius;
    if (hovered != m_hovered) {
        m_hovered = hovered;
        invalidate();
        logError(updateHoverGlow());
        if (CError* e = updateKnobLabels()) return QEL_PASS(e, getFullName());
    }
    if (m_dragMode == kNoDrag || !m_controller) return nullptr;

    const int32_t button = params.getInt("button", 'L');
    const bool left = params.getBool("is-button-l"), right = params.getBool("is-button-r");
    // Ctrl links knobs during a drag with the left button. A right drag is linked anyway, and
    // there Ctrl at the press chooses the direction instead.
    const bool ctrl = button != 'R' && params.getBool("is-ctrl");
    const bool all = m_controller->isMultiGroupEdit();
    // Fine steps come from Shift or from holding the other mouse button as well.
    const bool fine = params.getBool("is-shift") || (button == 'L' && right) || (button == 'R' && left);
    // The two conditions cancel out: with "is-link-inversed" set, a plain right drag moves the
    // linked knobs the opposite way, and one begun with Ctrl moves them the same way.
    const bool inverted = button == 'R' && (m_ctrlAtPress != m_linkInversed);
    bool dir = false;
    if (fromMeter) {
        const bool inverse = params.getBool("is-level-meter-inverse");
        // A vertical meter takes the inverse flag as it is and a horizontal one takes it negated,
        // so a horizontal meter that is not inverse gives true.
        dir = params.getBool("is-level-meter-vertical") ? inverse : !inverse;
    }
    // When the direction changes, the linked knobs end their edits and begin new ones, so that
    // their start values are taken afresh.
    if (dir != m_levelMeterDirection) {
        if (m_linkedEngaged) {
            for (CTarget<CKnob*>* t : m_linked)
                if (CKnob* k = t->resolve()) k->endDrag();
            m_linkedEngaged = false;
        }
        engageLinkedKnobs(true, false, all, x, y);
        m_levelMeterDirection = dir;
    }
    // Evaluated on every move, so pressing or letting go of Ctrl in mid-drag links or unlinks the
    // other knobs at once.
    engageLinkedKnobs(button == 'R' || ctrl, false, all, x, y);
    if (m_multiChange.resolve()) {
        CMultiChangeDisplay* own = m_multiChange.resolve();
        // The linked knobs' displays follow this knob's own display, but only while the knobs are
        // linked.
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve())
                if (CError* e = k->showMultiChange(own->isShown() && m_linkedEngaged)) return QEL_PASS(e, getFullName());
    }

    if (m_dragMode == kCircular)
        m_controller->setEditValue(circularValue(x, y, m_cx, m_cy, m_zoneStart, m_zoneEnd));
    else
        m_controller->dragEdit(fine, dir, !m_linkedEngaged);

    // Read after the controller has applied the move, so the other groups and linked knobs follow
    // the change that really resulted. With display values of 10 and 40, a drag from 10 to 15
    // gives 5, and the second group goes to 45.
    double delta = getDragDelta();
    if (all) applyDragDelta(delta);
    if (m_linkedEngaged && !m_linked.isEmpty()) {
        // The sign is turned only after this knob's own groups have been served, so it affects the
        // linked knobs alone.
        if (inverted) delta = -delta;
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve()) {
                m_controller->addLinkedParam(k->m_uiParam);
                k->applyDragDelta(delta);
            }
    }
    if (CError* e = updateMultiChange()) return QEL_PASS(e, getFullName());
    for (CTarget<CKnob*>* t : m_linked)
        if (CKnob* k = t->resolve())
            if (CError* e = k->updateMultiChange()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Press and release --------------------------------------------------------------------------

CError* CKnob::onMousePress(CAttrMap& params) { return press(params, false); }

CError* CKnob::onMousePressR(CAttrMap& params) { return press(params, true); }

CError* CKnob::press(CAttrMap& params, bool right)
{
    if (inputBlocked()) return nullptr;
    const double x = params.getDouble("x"), y = params.getDouble("y");
    const bool doubleClick = params.getBool("is-double-click");
    const bool fromMeter = params.getBool("is-from-level-meter");
    const bool vertical = params.getBool("is-level-meter-vertical");
    // Kept for the whole gesture; onMouseMove uses it to choose the direction of linked knobs in a
    // right drag.
    m_ctrlAtPress = params.getBool("is-ctrl");
    bool all = params.getBool("is-alt");
    // Alt asks for an edit of several groups, which is dropped when the active parameter's bridge
    // has a single group.
    if (m_uiParam && m_uiParam->bridge() && m_uiParam->isActive() && m_uiParam->bridge()->isSingleGroup()) all = false;

    const double dx = x - m_cx, dy = y - m_cy, d2 = dx * dx + dy * dy;
    bool started = true;
    // Squared distances pick the area: with radii of 10 and 20, a distance of 15 gives 225,
    // between 100 and 400, and asks for a circular drag. Inside the inner disc the drag is linear,
    // and beyond the outer one nothing starts.
    if (fromMeter || d2 < m_innerRadius * m_innerRadius)
        beginDrag(true, doubleClick, all, nullptr, fromMeter, x, y, vertical);
    else if (d2 < m_outerRadius * m_outerRadius)
        beginDrag(false, doubleClick, all, nullptr, false, x, y, vertical);
    else
        started = false;
    // Must follow beginDrag, which clears the linked flag. On a double-click the linked knobs
    // receive the same flag and are reset too.
    if (started) engageLinkedKnobs(right ? true : m_ctrlAtPress, doubleClick, all, x, y);
    if (CError* e = showMultiChange(all)) return QEL_PASS(e, getFullName());
    if (CError* e = updateMultiChange()) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CKnob::beginDrag(bool linear, bool doubleClick, bool allGroups, CKnob* master, bool fromLevelMeter, double x,
                      double y, bool vertical)
{
    // The disabled test applies to the knob pressed by the user; a linked knob is started by its
    // master without it.
    if ((!master && inputBlocked()) || m_element < 0 || !m_controller) return;
    // A double-click resets the element and leaves the drag mode unset, so the moves that follow
    // change nothing.
    if (doubleClick) {
        m_controller->resetElements(m_element, 1);
        return;
    }
    // Start values are taken before the controller opens the edit, as later deltas are measured
    // from them.
    collectGroupValues(!allGroups);
    CGlobalSettings* settings = m_globalSettings.resolve();
    // A press on the outer ring becomes a circular drag only if the global settings turn radial
    // mode on; without settings it is linear.
    if (linear || !settings || !settings->radialKnobMode) {
        m_dragMode = kLinear;
        // The knob's own position is remembered because the view may move during the drag; endDrag
        // reports the difference to the controller.
        m_dragOriginX = getTotalRect().x;
        m_dragOriginY = getTotalRect().y;
        m_controller->beginEdit(CUIParamController::kShift, m_element, 1, master ? master->m_controller : nullptr,
                                fromLevelMeter, vertical);
    } else {
        m_dragMode = kCircular;
        m_controller->beginEdit(CUIParamController::kAbsolute, m_element, 1, nullptr, fromLevelMeter, vertical);
        // A circular drag jumps to the pressed angle at once, without waiting for a move.
        m_controller->setEditValue(circularValue(x, y, m_cx, m_cy, m_zoneStart, m_zoneEnd));
    }
    m_linkedEngaged = false;
    m_levelMeterDirection = false;
    resolveLinkedKnobs();
}

CError* CKnob::onMouseRelease(CAttrMap&)
{
    if (inputBlocked()) return nullptr;
    endDrag();
    // The displays are hidden after the edits have ended, including those of linked knobs that
    // onMouseMove may have shown.
    if (CError* e = showMultiChange(false)) return QEL_PASS(e, getFullName());
    for (CTarget<CKnob*>* t : m_linked)
        if (CKnob* k = t->resolve())
            if (CError* e = k->showMultiChange(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnob::onMouseReleaseR(CAttrMap& params) { return onMouseRelease(params); }

CError* CKnob::onMouseCancel()
{
    if (CError* e = CView::onMouseCancel()) return QEL_PASS(e, getFullName());
    // A cancel without a running drag must not go through the release, which would end an edit and
    // hide the displays.
    if (m_dragMode == kNoDrag) return nullptr;
    CAttrMap none;
    return onMouseRelease(none);
}

CError* CKnob::onMouseCancelR()
{
    if (CError* e = CView::onMouseCancelR()) return QEL_PASS(e, getFullName());
    if (m_dragMode == kNoDrag) return nullptr;
    CAttrMap none;
    return onMouseRelease(none);
}

void CKnob::endDrag()
{
    if (m_controller) {
        // A knob that stood at x 100 at the press and stands at 130 now reports 30. This has to
        // precede endEdit, and circular drags store no origin to compare with.
        if (m_dragMode == kLinear)
            m_controller->offsetDragOrigin(getTotalRect().x - m_dragOriginX, getTotalRect().y - m_dragOriginY);
        // Reached on releases without a drag as well, for instance after a double-click reset.
        m_controller->endEdit();
    }
    m_dragMode = kNoDrag;
    // Reads the value again whatever span last changed, so the knob shows what the parameter holds
    // once the edit is over.
    logError(updateParamState(m_uiParam, 0, 0));
    if (m_linkedEngaged) {
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve()) k->endDrag();
        m_linkedEngaged = false;
        m_levelMeterDirection = false;
    }
}

// ---- Wheel and "adjust-value" -------------------------------------------------------------------

CError* CKnob::onMouseWheel(CAttrMap& params)
{
    if (inputBlocked() || m_element < 0 || !m_controller) return nullptr;
    const bool fine = params.getBool("is-shift");
    const double delta = params.getDouble("delta");
    m_controller->stepValue(m_element, 1, fine, delta);
    resolveLinkedKnobs();
    // With Ctrl the linked knobs take the same wheel step on their own elements; those without a
    // controller are passed over.
    if (params.getBool("is-ctrl"))
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve(); k && k->m_controller) k->m_controller->stepValue(k->m_element, 1, fine, delta);
    return nullptr;
}

CError* CKnob::onAdjustValue(CAttrMap& params)
{
    if (inputBlocked() || !m_uiParam || !m_uiParam->isActive()) return nullptr;
    CString text = params.getString("delta");
    // Accepts a decimal comma, so "1,5" is read as 1.5. Text that is no number, or a delta of
    // zero, changes nothing.
    text.replaceAllInPlace(",", ".");
    bool ok = false;
    const double delta = text.toDouble(&ok);
    if (!ok || delta == 0.0) return nullptr;
    collectGroupValues(false);
    // The delta is subtracted in display units: a value of 10 with a delta of 1.5 becomes 8.5. The
    // start values act as working storage here and are then written back by applyGroupValues.
    for (double& v : m_startValues) v -= delta;
    applyGroupValues();
    return nullptr;
}

// ---- Groups -------------------------------------------------------------------------------------

void CKnob::collectGroupValues(bool onlyCurrent)
{
    // Cleared before the checks, so an inactive parameter or a missing group selector leaves the
    // lists empty and the functions that loop over them write nothing.
    m_startGroupSet.clear();
    m_startGroups.clear();
    m_startValues.clear();
    if (!m_uiParam || m_element < 0 || !m_uiParam->groupSelector() || !m_uiParam->isActive()) return;
    CParamGroupSelector* selector = m_uiParam->groupSelector();
    auto add = [&](int32_t group) {
        // The set keeps distinct groups for beginChange, while the next two arrays run in
        // parallel, with one group and one display value per entry.
        if (m_startGroupSet.indexOf(group) < 0) m_startGroupSet.add(group);
        m_startGroups.add(group);
        m_startValues.append(m_uiParam->normalizedToDisplay(0, m_uiParam->getNormalizedValue(m_element, group)[0]));
    };
    if (!onlyCurrent) {
        CParamBridge* showAll = nullptr;
        if (CError* e = findObjectByAttr(&showAll, CString("show-all-channels-bridge"), true)) logError(e);
        CUIParamValue on;
        if (showAll) showAll->getValues(0, 0, on);
        // Several groups are taken only while the bridge found by "show-all-channels-bridge" reads
        // at least 0.5; otherwise the current group alone is added at the end.
        if (showAll && on[0] >= 0.5) {
            CIntArray groups;
            selector->getActiveGroups(groups);
            for (int32_t g : groups) add(g);
            return;
        }
    }
    add(selector->getIndex());
}

void CKnob::applyGroupValues()
{
    if (!m_uiParam || m_element < 0 || !m_uiParam->isActive()) return;
    // Brackets the writes into one change. Errors inside the loop are logged rather than returned,
    // so endChange is still reached.
    m_uiParam->beginChange(false, -1, m_startGroupSet.isEmpty() ? nullptr : &m_startGroupSet, false);
    for (int32_t i = 0; i < m_startGroups.count(); ++i) {
        // The whole value is read first because only its component 0 is replaced; the others are
        // written back as they were.
        CUIParamValue v = m_uiParam->getNormalizedValue(m_element, m_startGroups[i]);
        v[0] = m_uiParam->displayToNormalized(0, m_startValues[i]);
        logError(m_uiParam->setNormalizedValue(m_element, m_startGroups[i], v));
    }
    m_uiParam->endChange(false);
}

double CKnob::getDragDelta()
{
    if (!m_uiParam || !m_uiParam->isActive() || !m_uiParam->groupSelector()) return 0.0;
    // collectGroupValues overwrites the start lists, so they are copied, the present values are
    // gathered through it, and the copies are put back below. Without that, later moves would lose
    // their starting point.
    const CIntArray startGroups = m_startGroups;
    const CArray<double, 8> startValues = m_startValues;
    const CIntArray startSet = m_startGroupSet;
    collectGroupValues(false);
    const int32_t current = m_uiParam->groupSelector()->getIndex();
    const int32_t a = startGroups.indexOf(current), b = m_startGroups.indexOf(current);
    // If the current group was not among those collected at the start, for instance after
    // switching groups in mid-drag, there is no base to compare with and the delta is 0.
    const double delta = a < 0 || b < 0 ? 0.0 : m_startValues[b] - startValues[a];
    m_startGroups = startGroups;
    m_startValues = startValues;
    m_startGroupSet = startSet;
    return delta;
}

void CKnob::applyDragDelta(double delta)
{
    if (!m_uiParam || !m_uiParam->isActive() || m_element < 0) return;
    for (int32_t i = 0; i < m_startGroups.count(); ++i) {
        CUIParamValue v = m_uiParam->getNormalizedValue(m_element, m_startGroups[i]);
        // Adds to the start value rather than the present one, so repeated moves do not pile up:
        // deltas of 3 and then 5 on a start of 10 give 13 and then 15.
        v[0] = m_uiParam->displayToNormalized(0, m_startValues[i] + delta);
        logError(m_uiParam->setNormalizedValue(m_element, m_startGroups[i], v));
    }
}

// ---- Linked knobs and the multi-change display --------------------------------------------------

void CKnob::resolveLinkedKnobs()
{
    // The list is built once and kept; later changes to "linked-knob" are not picked up after it
    // holds an entry.
    if (!m_linked.isEmpty()) return;
    CStringArray names;
    getAttrString("linked-knob").split(' ', names, false, true);
    // Names are resolved from the owner where there is one, so they can refer to the knob's
    // neighbours.
    CObject* base = owner() ? owner() : this;
    for (int32_t i = 0; i < names.count(); ++i) {
        CString path(names[i]);
        path.appendCStr(".knob-base");
        const CString full = base->resolveFullName(path);
        // Knobs that share one list may find themselves in it; linking a knob to itself would make
        // it restart its own drag.
        if (full == getFullName()) continue;
        // Out of memory the knob is left unlinked rather than half linked.
        auto* target = new CTarget<CKnob*>();
        if (!target) return;
        target->init(this, full);
        target->required = true;
        const int32_t before = m_linked.count();
        m_linked.append(target);
        if (m_linked.count() == before) {
            delete target;
            return;
        }
    }
}

void CKnob::engageLinkedKnobs(bool engage, bool doubleClick, bool allGroups, double x, double y)
{
    // Acts only when the wanted state differs from the present one, which lets onMouseMove call it
    // on each move without restarting the linked edits.
    if (engage && !m_linkedEngaged) {
        m_linkedEngaged = true;
        // Start values are taken again at this moment, so knobs linked in mid-drag follow the
        // movement from here on and do not jump by the distance already covered.
        collectGroupValues(!allGroups);
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve())
                k->beginDrag(m_dragMode == kLinear, doubleClick, allGroups, this, false, x, y, false);
    } else if (!engage && m_linkedEngaged) {
        for (CTarget<CKnob*>* t : m_linked)
            if (CKnob* k = t->resolve()) k->endDrag();
        m_linkedEngaged = false;
    }
}

CError* CKnob::showMultiChange(bool show)
{
    CMultiChangeDisplay* display = m_multiChange.resolve();
    if (!display) return nullptr;
    if (show) {
        CGlobalSettings* settings = m_globalSettings.resolve();
        // The offset is set before showing, so the display appears in its final place: -62 when
        // the settings enable knob labels, -50 otherwise or without settings.
        if (CError* e = display->setAttrInt(CString("offset-y"), settings && settings->showKnobLabels ? -62 : -50))
            return QEL_PASS(e, getFullName());
    }
    if (CError* e = display->show(show)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CKnob::updateMultiChange()
{
    // The display is optional; a knob without one reports success.
    if (CMultiChangeDisplay* display = m_multiChange.resolve())
        if (CError* e = display->updateItems()) return QEL_PASS(e, getFullName());
    return nullptr;
}

}  // namespace qel
