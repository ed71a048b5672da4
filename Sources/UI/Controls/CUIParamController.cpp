/*
 * Turns drags, wheel steps, absolute values, scalings and resets into normalized writes on a
 * linked UI parameter. A held gesture runs from beginEdit, which snapshots the start values,
 * through dragEdit or setEditValue to endEdit. The writes go straight to setElementValue or, while
 * an update timer exists, wait in a map that the timer's tick empties. The first real write opens
 * a change group, and endEdit closes it and submits the undo step. stepValue and scaleElements
 * bracket their own changes instead. Links to other objects are looked up lazily, so most entry
 * points begin with resolveLinks.
 */
#include "UI/Controls/CUIParamController.h"

#include <algorithm>

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "UI/CControlSurfaceExtern.h"
#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// "element" and "element-count" of an event, -1 when absent or not a number.
int32_t intParam(const CAttrMap& params, const char* name) { return params.getString(name).toInt(-1); }

// The setting's default, for a tree without the settings object.
constexpr double kDefaultDragPrecision = 0.8;

}  // namespace

CUIParamController::CUIParamController() = default;

CUIParamController::~CUIParamController()
{
    m_forcedMaster.reset();
    m_globalSettings.reset();
    m_interfaceClient.reset();
}

void CUIParamController::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "update-fps", CUIParamController, attrUpdateFps);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "advance-scale", CUIParamController, onAdvanceScale);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "advance-shift", CUIParamController, onAdvanceShift);
    QEL_VIEW_EVENT_HANDLER(info, "finish-scale", CUIParamController, onFinishScale);
    QEL_VIEW_EVENT_HANDLER(info, "finish-shift", CUIParamController, onFinishShift);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "scale", CUIParamController, onScale);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "start-scale", CUIParamController, onStartScale);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "start-shift", CUIParamController, onStartShift);
    // The timer's "tick" arrives under this name, because setUpdateFps subscribes with
    // "update-timer" as the event to raise here. The two strings have to stay equal, or held-back
    // values would wait until endEdit.
    QEL_VIEW_EVENT_HANDLER(info, "update-timer", CUIParamController, onUpdateTimer);
}

// ---- Set-up --------------------------------------------------------------------------------

CError* CUIParamController::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_isAxisZero = getAttrBool("is-axis-zero");
    m_isParamMinMaxEnabled = getAttrBool("is-param-min-max-enabled");
    m_useFirstElementReset = getAttrBool("use-first-element-reset");
    m_isVertical = getAttrBool("is-vertical");
    // Without the attribute a drag moves at the normal speed, not at none.
    if (findAttr("sensitivity")) m_sensitivity = getAttrDouble("sensitivity");
    m_forcedMaster.init(this, CString(), CString(), nullptr, CString("forced-master-controller"));
    m_globalSettings.init(this, CString("ui.global-settings"));
    m_globalSettings.required = true;
    m_interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    // Resolved here rather than on first use because the undo group has to be bound to the client
    // before a gesture can add parameters to it. Without a client the undo group stays unbound.
    if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) m_undoGroup.init(client);
    return nullptr;
}

void CUIParamController::uninit()
{
    m_dragTracker.endDrag();
    // The group's open step lives on the audio side: it goes while the client is still here.
    m_undoGroup.close();
    // Unsubscribing needs the timer's name, so it comes before the pointer is cleared.
    if (m_updateTimer) unlistenObject(m_updateTimer->getFullName(), CString("tick"));
    m_updateTimer = nullptr;
    CView::uninit();
}

// Takes over the error: it is printed and released here, so the caller must not use or return it
// afterwards. Null is accepted, which lets calls that return an error be wrapped directly.
void CUIParamController::logError(CError* error)
{
    if (!error) return;
    CError::print(error);
    CError::release(error);
}

// Each link is searched for until it is found and then kept, so objects created later than this
// one are still picked up. A failed search is logged and does not stop the others.
void CUIParamController::resolveLinks()
{
    if (!m_controlSurface) {
        CControlSurfaceExtern* surface = nullptr;
        CError* e = findObjectByAttr(&surface, CString("control-surface"), false);
        if (e) {
            logError(e);
        } else if (surface) {
            m_controlSurface = surface;
            // From here on the surface decides the rate: attrUpdateFps ignores its attribute once
            // m_controlSurface is set. A rate of 0 or less on the surface also removes a timer
            // that the attribute had created.
            logError(setUpdateFps(surface->getAttrInt("update-fps")));
        }
    }
    if (!m_uiParam) {
        CUIParam* param = nullptr;
        CError* e = findObjectByAttr(&param, CString("ui-param"), false);
        if (e) {
            logError(e);
        } else if (param) {
            m_uiParam = param;
            // Decided once, when the parameter is linked. With exactly two values per element the
            // second one is edited; with one, or with three or more, the first is.
            m_useSecondComponent = param->getValueCount() == 2;
        }
    }
    if (!m_uiParamCount) {
        CUIParam* param = nullptr;
        CError* e = findObjectByAttr(&param, CString("ui-param-count"), false);
        if (e)
            logError(e);
        else
            m_uiParamCount = param;
    }
}

CUIParam* CUIParamController::getUIParam()
{
    resolveLinks();
    return m_uiParam;
}

// ---- Reading -------------------------------------------------------------------------------

double CUIParamController::editedValue(int32_t element, int32_t group)
{
    return m_uiParam->getNormalizedValue(element, group)[m_useSecondComponent ? 1 : 0];
}

int32_t CUIParamController::getElementCount()
{
    resolveLinks();
    // The count parameter holds a double, so it is rounded to the nearest whole number, for
    // example 7.6 to 8.
    if (m_uiParamCount) return int32_t(roundHalfAway(m_uiParamCount->getValue(0)[0]));
    return m_uiParam ? m_uiParam->getElementCount(-1) : 0;
}

double CUIParamController::getElementNormalizedValue(int32_t element)
{
    resolveLinks();
    return m_uiParam ? editedValue(element) : 0.0;
}

double CUIParamController::getElementValue(int32_t element)
{
    resolveLinks();
    return m_uiParam ? m_uiParam->getValue(element)[m_useSecondComponent ? 1 : 0] : 0.0;
}

// If either number is -1, both are replaced. For example, first 3 with count -1 covers all
// elements from 0, not those from 3 onwards.
void CUIParamController::defaultRange(int32_t& first, int32_t& count)
{
    if (first != -1 && count != -1) return;
    first = 0;
    count = getElementCount();
}

// Gives the fixed point that scaling leaves in place, in normalized units. It is either the
// position of display value 0 or the midpoint between the lowest and highest element, and 0.5 when
// neither can be worked out. It looks at every element, even when the edit covers only some.
double CUIParamController::getCenterValue()
{
    bool axisZero = m_isAxisZero;
    // The parameter's own attribute overrides the controller's setting, in both directions.
    if (m_uiParam)
        if (const CAttrValue* own = m_uiParam->findAttr("is-axis-zero")) axisZero = own->getBool();
    if (axisZero) {
        CParamBridge* bridge = m_uiParam ? m_uiParam->bridge() : nullptr;
        if (!bridge) return 0.5;
        return bridge->fromDisplay(bridge->elementSize() >= 2 ? 1 : 0, 0.0);
    }
    const int32_t n = getElementCount();
    if (n <= 0 || !m_uiParam) return 0.5;
    // The bounds start reversed so that the first value in 0 to 1 replaces both. The result is the
    // middle of the extremes, not the average: 0.2, 0.3 and 0.8 give 0.5.
    double lo = 1.0, hi = 0.0;
    for (int32_t e = 0; e < n; ++e) {
        const double v = editedValue(e);
        lo = std::min(lo, v);
        hi = std::max(hi, v);
    }
    return (lo + hi) / 2.0;
}

// Rebuilds the list from scratch, and leaves it empty when multi-group editing is off or the value
// list is not found. Callers take an empty list to mean the current group alone.
void CUIParamController::collectActiveGroups()
{
    m_activeGroups.clear();
    if (!m_multiGroupEdit) return;
    auto* list = dynamic_cast<CValueList*>(findObject(getAttrString("active-audio-groups")));
    if (!list) return;
    for (int32_t i = 0; i < list->count(); ++i) {
        CStringArray parts;
        list->entries()[i].split(';', parts, false, true);
        // The second field counts from 1 while group indices count from 0, so an entry ending in
        // ";3" adds group 2. Entries that do not split into two fields are skipped.
        if (parts.count() == 2) m_activeGroups.add(parts[1].toInt(0) - 1);
    }
}

// ---- Writing -------------------------------------------------------------------------------

void CUIParamController::setElementValue(int32_t element, double value)
{
    const int32_t c = m_useSecondComponent ? 1 : 0;
    CUIParamValue v = m_uiParam->getNormalizedValue(element, -1);
    // Read before the write, because the other groups move by the difference. If the current group
    // goes from 0.4 to 0.5, a group at 0.7 goes to 0.8. Whole values are read and written back so
    // that the component not being edited keeps its value.
    const double old = v[c];
    v[c] = value;
    logError(m_uiParam->setNormalizedValue(element, -1, v));
    // The other groups keep their distance to the current one.
    const int32_t current = m_uiParam->group();
    for (int32_t g : m_activeGroups) {
        if (g == current) continue;
        CUIParamValue w = m_uiParam->getNormalizedValue(element, g);
        w[c] += value - old;
        logError(m_uiParam->setNormalizedValue(element, g, w));
    }
}

// Called before every gesture write, but does its work only on the first, so a press without
// movement leaves no undo step. The active groups are collected before the early return below
// because setElementValue needs them in that case too. The caller must have checked m_uiParam.
void CUIParamController::openChangeGroup()
{
    if (m_changeGroupOpen) return;
    collectActiveGroups();
    // A linked control on the master's own parameter: the master's step records the write.
    if (m_activeGroups.isEmpty() && m_master && m_master->getUIParam() &&
        m_master->getUIParam()->bridge() == m_uiParam->bridge())
        return;
    m_undoGroup.addUIParam(m_uiParam);
    m_uiParam->beginChange(false, -1, &m_activeGroups, true);
    m_changeGroupOpen = true;
}

// Has an effect only while a change group is open, that is, between the gesture's first write and
// endEdit. Earlier calls are ignored.
void CUIParamController::addLinkedParam(CUIParam* param)
{
    if (m_changeGroupOpen && param) m_undoGroup.addUIParam(param);
}

// The map holds one value per element, so several moves between two ticks cost one write: 0.41,
// 0.43 and then 0.46 write only 0.46. Without a parameter the values are dropped.
CError* CUIParamController::onUpdateTimer()
{
    if (!m_uiParam) {
        m_pendingValues.clear();
        return nullptr;
    }
    for (auto& node : m_pendingValues) {
        openChangeGroup();
        setElementValue(node.key, node.value);
    }
    m_pendingValues.clear();
    return nullptr;
}

CError* CUIParamController::setUpdateFps(int32_t fps)
{
    if (fps <= 0) {
        if (m_updateTimer) {
            unlistenObject(m_updateTimer->getFullName(), CString("tick"));
            m_updateTimer->release();
            m_updateTimer = nullptr;
        }
        return nullptr;
    }
    if (m_updateTimer) {
        if (CError* e = m_updateTimer->setAttrInt(CString("fps"), fps)) return QEL_PASS(e, getFullName());
        return nullptr;
    }
    CAttrMap attrs;
    attrs.setInt("fps", fps);
    CObject* timer = nullptr;
    CError* e = createChild(&timer, getAttrString("timer-tag"), CString("update-timer"), false, &attrs, nullptr);
    // The attributes are a local of this function, so the timer's reference to them is cleared
    // before it goes out of scope, on the error path as well.
    if (timer) timer->setCreationAttrs(nullptr);
    if (e) {
        // Creation can fail and still hand back an object, which has to be released here because
        // m_updateTimer never takes it.
        if (timer) timer->release();
        return QEL_PASS(e, getFullName());
    }
    m_updateTimer = timer;
    listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    return nullptr;
}

CError* CUIParamController::attrUpdateFps(CAttrValue& value)
{
    // A linked control surface sets the rate.
    if (m_controlSurface) return nullptr;
    if (CError* e = setUpdateFps(value.getInt())) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Gestures --------------------------------------------------------------------------------

void CUIParamController::beginEdit(int32_t mode, int32_t first, int32_t count, CUIParamController* master,
                                   bool useGivenAxis, bool vertical)
{
    resolveLinks();
    if (!m_uiParam) return;
    m_editMode = mode;
    defaultRange(first, count);
    m_firstElement = first;
    m_startValues.clear();
    // Drags compute each new value from this snapshot and not from the last written value, so
    // snapping and limiting do not add up from move to move. Its length also serves as the size of
    // the edited range.
    for (int32_t i = 0; i < count; ++i) m_startValues.append(editedValue(m_firstElement + i));
    // Fixed for the whole gesture. Computed anew on each move, it could drift as the writes change
    // the lowest and highest values.
    m_centerValue = getCenterValue();
    m_isRelative = mode != kAbsolute;
    // A master found through "forced-master-controller" is followed but lends no sensitivity.
    m_master = master ? master : m_forcedMaster.resolve();
    const bool onY = useGivenAxis ? vertical : m_isVertical;
    // The drag is tracked on the owning control, with this view as the fallback when the owner is
    // not a view.
    CView* view = dynamic_cast<CView*>(owner());
    logError(m_dragTracker.startDrag(view ? view : this, m_master ? &m_master->m_dragTracker : nullptr, onY ? 1 : 0,
                                     m_isRelative, m_isRelative));
    m_changeGroupOpen = false;
    m_editActive = true;
    CGlobalSettings* settings = m_globalSettings.resolve();
    const double precision =
        settings ? settings->dragSensitivity : CGlobalSettings::dragSensitivityFor(kDefaultDragPrecision);
    // Per device pixel, so the speed does not depend on the pixel density.
    double backing = getArea() ? getArea()->getBackingScale() : 1.0;
    if (!(backing > 0.0)) backing = 1.0;
    // The value change per device pixel: a precision of 0.004 at a backing scale of 2 and a
    // sensitivity of 1 gives 0.002. Only a master passed in by the caller replaces the own
    // sensitivity.
    m_dragFactor = precision / backing * (master ? master->m_sensitivity : m_sensitivity);
}

void CUIParamController::dragEdit(bool fine, bool invert, bool stopAtEnds)
{
    if (!m_editActive || m_editMode == kAbsolute) return;
    resolveLinks();
    if (!m_uiParam) return;
    m_dragTracker.update(fine, true);
    // Only a control without a master moves the cursor, so linked controls do not each wrap it
    // during the same drag.
    if (m_isRelative && !m_master) m_dragTracker.wrapMouseCursor();
    // On a vertical control, a position of -50 at 0.002 per pixel gives a delta of -0.1, which
    // raises a shifted value by 0.1. The horizontal sign is flipped below, so there +50 has the
    // same effect.
    double delta = m_dragFactor * m_dragTracker.segment(0)->position[m_dragTracker.getMainAxis()];
    if (!m_isVertical) delta = -delta;
    if (invert) delta = -delta;
    const int32_t n = m_startValues.count();
    if (n == 0) return;
    // A delta of -0.25 gives a factor of 1.25 and a readout of "125%".
    const double factor = 1.0 - delta;
    CString percent = CString::fromInt(int32_t(roundHalfAway(factor * 100.0)));
    percent.appendChar('%');
    const int32_t c = m_useSecondComponent ? 1 : 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t e = m_firstElement + i;
        double value;
        if (m_editMode == kScale) {
            // On a control surface, points that are not selected keep their values.
            if (m_controlSurface && !m_controlSurface->isPointSelected(m_uiParam, e)) continue;
            // Stretches the distance from the centre: a start of 0.7 around 0.5 with a factor of
            // 1.25 gives 0.75.
            value = (m_startValues[i] - m_centerValue) * factor + m_centerValue;
            if (m_scaleReadout) logError(m_scaleReadout->setAttr(CString("title"), percent, true));
        } else {
            value = m_startValues[i] - delta;
        }
        // Past an end the movement stops counting, so that turning back acts at once.
        if (stopAtEnds && (value < -0.0001 || value > 1.0001)) m_dragTracker.limitToCurrentDelta();
        if (m_updateTimer) {
            m_pendingValues[e] = value;
            continue;
        }
        openChangeGroup();
        CParamBridge* bridge = m_uiParam->bridge();
        if (bridge && m_uiParam->isActive() && bridge->info()) {
            const CAudioParamConverter* converter = bridge->info()->converter(0);
            // Discrete parameters snap to whole plain units. On a linear range of 0 to 10, 0.47
            // becomes 4.7, then 5, then 0.5. Since each move starts from the snapshot, small
            // movements still add up to the next unit.
            if (converter && converter->isDiscrete())
                value = bridge->toNormalized(c, roundHalfAway(bridge->toPlain(c, value)));
        }
        if (m_isParamMinMaxEnabled) {
            const int32_t m = m_uiParam->getValueCount() >= 2 && m_isVertical ? 1 : 0;
            double lo = m_uiParam->getMinValue(m), hi = m_uiParam->getMaxValue(m);
            // The limits are converted to normalized units through the bridge, as the value they
            // are compared with is normalized. Without a bridge they are used as they are.
            if (bridge) {
                lo = bridge->toNormalized(m, lo);
                hi = bridge->toNormalized(m, hi);
            }
            value = std::min(hi, std::max(lo, value));
        }
        setElementValue(e, value);
    }
}

// Works only in a gesture begun with kAbsolute, and gives every element of its range the same
// value.
void CUIParamController::setEditValue(double value)
{
    resolveLinks();
    if (!m_uiParam || !m_editActive || m_editMode != kAbsolute) return;
    for (int32_t i = 0; i < m_startValues.count(); ++i) {
        const int32_t e = m_firstElement + i;
        if (m_updateTimer) {
            m_pendingValues[e] = value;
            continue;
        }
        openChangeGroup();
        setElementValue(e, value);
    }
}

// The order matters. Held-back values are flushed first, since that may open the change group, and
// the change ends before its undo step is submitted. The master is cleared last because
// openChangeGroup consults it during the flush.
void CUIParamController::endEdit()
{
    if (m_updateTimer) logError(onUpdateTimer());
    if (m_changeGroupOpen) {
        m_uiParam->endChange(true);
        m_undoGroup.submit(CString());
        m_changeGroupOpen = false;
    }
    if (m_editActive) m_dragTracker.endDrag();
    m_startValues.clear();
    m_editActive = false;
    m_master = nullptr;
}

void CUIParamController::stepValue(int32_t first, int32_t count, bool fine, double delta)
{
    // A drag has written already: the gesture is the drag's.
    if (m_changeGroupOpen) return;
    resolveLinks();
    if (!m_uiParam) return;
    defaultRange(first, count);
    const int32_t c = m_useSecondComponent ? 1 : 0;
    CParamBridge* bridge = m_uiParam->bridge();
    const CAudioParamConverter* converter = bridge && bridge->info() ? bridge->info()->converter(0) : nullptr;
    double step;
    // The step is a difference of two normalized positions because plain 0 need not sit at
    // normalized 0. On a linear range of -10 to 10 it is 0.55 - 0.5 = 0.05.
    if (bridge && m_uiParam->isActive() && converter && converter->isDiscrete()) {
        // One plain unit per notch.
        step = bridge->toNormalized(c, delta > 0.01 ? 1.0 : -1.0) - bridge->toNormalized(c, 0.0);
    } else {
        CGlobalSettings* settings = m_globalSettings.resolve();
        // Without the settings object the step is 0 and the values stay where they are.
        step = delta * (settings ? settings->mouseWheelStep : 0.0);
        if (fine) step *= settings ? settings->fineFactor : 1.0;
    }
    collectActiveGroups();
    m_uiParam->beginChange(true, count == 1 ? first : -1, &m_activeGroups, false);
    // Clamping comes before the write, so other active groups follow the real movement: from 0.97
    // a step of 0.05 stops at 1.0, and they move by 0.03.
    for (int32_t e = first; e < first + count; ++e) setElementValue(e, CViewNumbers::clamp01(editedValue(e) + step));
    m_uiParam->endChange(false);
    // A drag that has not written yet goes on from the stepped values.
    if (m_editActive)
        for (int32_t i = 0; i < m_startValues.count(); ++i) {
            const int32_t e = m_firstElement + i;
            if (e >= first && e < first + count) m_startValues[i] += step;
        }
}

void CUIParamController::resetElements(int32_t first, int32_t count)
{
    resolveLinks();
    if (!m_uiParam) return;
    defaultRange(first, count);
    collectActiveGroups();
    for (int32_t e = first; e < first + count; ++e) {
        if (m_activeGroups.isEmpty()) {
            logError(m_uiParam->resetToDefault(e, true, m_useFirstElementReset, -1));
            continue;
        }
        // With active groups, only the listed ones are reset; the current group is included only
        // if it is among them.
        for (int32_t g : m_activeGroups) logError(m_uiParam->resetToDefault(e, true, m_useFirstElementReset, g));
    }
}

void CUIParamController::scaleElements(int32_t first, int32_t count, double factor)
{
    resolveLinks();
    if (!m_uiParam) return;
    // Taken before the loop, whose writes would otherwise shift it. Elements at 0.2 and 0.8 have
    // their centre at 0.5, and a factor of 0.5 brings them to 0.35 and 0.65.
    const double center = getCenterValue();
    defaultRange(first, count);
    collectActiveGroups();
    m_uiParam->beginChange(false, -1, &m_activeGroups, false);
    for (int32_t e = first; e < first + count; ++e) setElementValue(e, (editedValue(e) - center) * factor + center);
    m_uiParam->endChange(false);
}

// ---- Events ----------------------------------------------------------------------------------

CError* CUIParamController::onStartShift(CAttrMap& params)
{
    // A missing "element" or "element-count" reads as -1, which makes the drag cover every
    // element.
    beginEdit(kShift, intParam(params, "element"), intParam(params, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceShift(CAttrMap& params)
{
    dragEdit(params.getBool("is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onFinishShift()
{
    endEdit();
    return nullptr;
}

CError* CUIParamController::onStartScale(CAttrMap& params)
{
    CObject* readout = nullptr;
    if (CError* e = findObjectByAttr(&readout, CString("scale-readout"), false))
        logError(e);
    else
        m_scaleReadout = readout;
    if (m_scaleReadout) {
        // The text is reset before the holder is shown, so the last gesture's percentage does not
        // appear. An error here returns before beginEdit, and no edit starts.
        if (CError* e = m_scaleReadout->setAttr(CString("title"), CString("100%"), true)) return QEL_PASS(e, getFullName());
        if (CObject* holder = m_scaleReadout->owner())
            if (CError* e = holder->setAttrInt(CString("is-hidden"), 0)) return QEL_PASS(e, getFullName());
    }
    beginEdit(kScale, intParam(params, "element"), intParam(params, "element-count"), nullptr, false, false);
    return nullptr;
}

CError* CUIParamController::onAdvanceScale(CAttrMap& params)
{
    dragEdit(params.getBool("is-shift"), false, false);
    return nullptr;
}

CError* CUIParamController::onFinishScale()
{
    // Ends the edit before touching the readout, so an error while hiding it cannot leave the
    // gesture open.
    endEdit();
    if (m_scaleReadout)
        if (CObject* holder = m_scaleReadout->owner())
            if (CError* e = holder->setAttrInt(CString("is-hidden"), 1)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CUIParamController::onScale(CAttrMap& params)
{
    scaleElements(intParam(params, "element"), intParam(params, "element-count"), params.getDouble("scale"));
    return nullptr;
}

}  // namespace qel
