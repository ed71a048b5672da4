/*
 * Keeps a set of active state names and turns it into attribute values on the view, at once or
 * over several frames. Each change rebuilds the values from the stored base, lays the overrides of
 * the active states on top, then hands opacity, width and height to value morphs, the look to a
 * cross-fade and the rest to setAttr. While a morph runs, the window's render event steps it
 * through onTimer; when nothing is left to step, the "state-ready" commands run. Commands bound to
 * events can in turn set states, so control may re-enter here. The state record is shared by these
 * paths and may be null.
 */
#include "UI/CViewBaseState.h"

#include <cmath>

#include "Core/CConsole.h"
#include "Core/CSharedAttribute.h"
#include "Core/CStringArray.h"
#include "UI/CViewCommand.h"
#include "UI/CViewNumbers.h"
#include "UI/CViewState.h"

namespace qel {

namespace {

constexpr double kPi = 3.14159265358979323846;

// Cosine ease-in-out of a progress clamped into [0, 1].
double ease(double t)
{
    // Written so that NaN also falls to 0, because both comparisons are false for it. Progress
    // 0.25 gives about 0.146, 0.5 gives 0.5 and 1 gives 1, so the motion starts and ends slowly.
    t = t > 0.0 ? (t < 1.0 ? t : 1.0) : 0.0;
    return (std::sin(kPi * t - kPi / 2.0) + 1.0) * 0.5;
}

// The text of an attribute named by a string; empty when absent.
CString attrText(const CObject* object, const CString& name)
{
    const CAttrValue* v = object->findAttr(name);
    return v ? v->getString() : CString();
}

// These names may not appear in "state-attrs": addViewState fills in the two durations itself, and
// the others describe the state rather than the view it overrides.
bool isReservedStateAttr(const CString& name)
{
    return name == "full-name" || name == "state-attrs" || name == "state-name" || name == "duration" ||
           name == "morph-duration";
}

}  // namespace

// The view owns its state record; deleting null is harmless for a view that never needed one.
CViewBaseState::~CViewBaseState()
{
    delete m_stateData;
}

// The record is created on first need, so a plain view carries only a null pointer. Code that
// merely reads states tests that pointer instead of calling this.
CViewStateData* CViewBaseState::ensureStateData()
{
    if (!m_stateData) m_stateData = new CViewStateData();
    return m_stateData;
}

// A clock that stands still: with it a morph of positive duration would never advance, so a class
// whose views morph over time has to override this.
double CViewBaseState::getCurrentTime()
{
    return 0.0;
}

// ---- Lifecycle -----------------------------------------------------------------------------

CError* CViewBaseState::init()
{
    if (CError* e = CViewBasePlacement::init()) return QEL_PASS(e, getFullName());
    const CString colorState = getAttrString("color-state");
    const CString imageSetRange = getAttrString("image-set-range");
    if (!colorState.isEmpty() || !imageSetRange.isEmpty() || getAttrBool("has-view-states")) {
        CViewStateData* d = ensureStateData();
        if (!d) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBaseState_init_NoMemory Out of memory creating the view's state record.");
        d->base.colorState = colorState;
        d->base.imageSetRange = imageSetRange;
        // All four looks start equal. Equality of current and target is how startVisualMorph
        // recognises that no cross-fade is under way, so the first request can begin at once.
        d->current = d->base;
        d->target = d->base;
        d->queued = d->base;
    }
    return nullptr;
}

CError* CViewBaseState::initChilds()
{
    // The children go first because applyStates returns early until the child stage is reached.
    // Names set before that are only recorded and take effect with the call below.
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = applyStates(false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- States --------------------------------------------------------------------------------

CError* CViewBaseState::setState(const CString& names, bool immediate)
{
    return changeStates(names, immediate, true);
}

CError* CViewBaseState::unsetState(const CString& names, bool immediate)
{
    return changeStates(names, immediate, false);
}

// Updates the set for every name first and applies it once, so "a b" causes one recalculation
// instead of two. A view without a state record ignores the request; none is created here.
CError* CViewBaseState::changeStates(const CString& names, bool immediate, bool active)
{
    if (!m_stateData || names.isEmpty()) return nullptr;
    CStringArray parts;
    names.split(' ', parts, true, true);
    for (int i = 0; i < parts.count(); ++i) {
        // A name needs no registered state to become active. It then overrides nothing, but still
        // counts for command conditions and for isStateActive.
        if (active)
            m_stateData->activeStates[parts[i]] = true;
        else
            m_stateData->activeStates.erase(parts[i]);
    }
    if (CError* e = applyStates(immediate)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::toggleState(const CString& name, bool immediate)
{
    if (!m_stateData || name.isEmpty()) return nullptr;
    // The test uses the whole text as one name, while setState splits it. "a b" is therefore
    // looked up as a single name, and if that is absent, both a and b are set.
    CError* e = m_stateData->isActive(name) ? unsetState(name, immediate) : setState(name, immediate);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

CError* CViewBaseState::onSetState(CAttrMap& params)
{
    const CString names = params.getOrAdd("state").getString();
    if (CError* e = setState(names, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::onUnsetState(CAttrMap& params)
{
    const CString names = params.getOrAdd("state").getString();
    if (CError* e = unsetState(names, false)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::addViewState(CViewState* state, CAttrMap& out)
{
    out.clear();
    CStringArray pieces;
    state->getAttrString("state-attrs").split(' ', pieces, false, true);
    // A state that overrides nothing is treated as a mistake in the definitions and reported,
    // rather than registered without effect.
    if (pieces.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBaseState_addViewState_NoStateAttrs The state-attrs attribute is empty in %1",
                         state->getFullName());
    out.getOrAdd("duration").setDouble(state->getAttrDouble("duration"));
    out.getOrAdd("morph-duration").setDouble(state->getAttrDouble("morph-duration"));
    for (int i = 0; i < pieces.count(); ++i) {
        if (isReservedStateAttr(pieces[i]))
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CViewBaseState_addViewState_ReservedStateName Reserved attribute name specified in state-attrs in %1",
                             state->getFullName());
        // An attribute that is listed but absent on the state still enters the map, with empty
        // text, and so overrides the view's value with that empty text.
        out.getOrAddStr(pieces[i]).setText(attrText(state, pieces[i]));
    }
    return nullptr;
}

// Besides remembering the state, this saves the view's own value of each attribute the state can
// override. Those saved values are what the view returns to when the state is unset, so the view
// must still carry its own values when this runs.
CError* CViewBaseState::registerViewState(const CString& name, CViewState* state)
{
    CViewStateData* d = ensureStateData();
    if (!d) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CViewBaseState_init_NoMemory Out of memory creating the view's state record.");
    // A later state registered under the same name takes the place of the earlier one.
    d->registeredStates[name] = state;
    CAttrMap attrs;
    if (CError* e = addViewState(state, attrs)) return QEL_PASS(e, getFullName());
    for (auto& node : attrs) {
        if (node.key == "state-name") continue;
        d->baseValues.getOrAddStr(node.key).setText(attrText(this, node.key));
    }
    return nullptr;
}

void CViewBaseState::removeViewState(const CString& name)
{
    if (m_stateData) m_stateData->registeredStates.erase(name);
}

// Recomputes everything from the base values on each call instead of undoing single states. An
// attribute whose state was just unset thus falls back to its base value without special handling.
CError* CViewBaseState::applyStates(bool immediate)
{
    CViewStateData* d = m_stateData;
    // state() is the object's set-up stage here, not a named state. Before the children are done
    // their states may not all be registered.
    if (!d || state() < kChildsDone) return nullptr;

    // A working copy, so that overrides never leak into the base values needed by the next call.
    CAttrMap work(d->baseValues);
    double duration = 0.0;
    if (const CAttrValue* v = d->baseValues.findValue("duration")) duration = v->getString().toDouble();
    double morphDuration = 0.0;
    if (const CAttrValue* v = d->baseValues.findValue("morph-duration")) morphDuration = v->getString().toDouble();

    CString names;
    for (auto& active : d->activeStates) {
        if (!names.isEmpty()) names.appendChar(' ');
        names.append(active.key);
        auto* registered = d->registeredStates.find(active.key);
        // The name was already added to the look's list above, even though no state object
        // supplies overrides for it.
        if (!registered) continue;
        CViewState* state = registered->value;
        CAttrMap attrs;
        if (CError* e = addViewState(state, attrs)) return QEL_PASS(e, getFullName());
        // The last registered active state decides the durations, not the longest.
        duration = state->getAttrDouble("duration");
        morphDuration = state->getAttrDouble("morph-duration");
        for (auto& node : attrs) {
            // The durations steer the morphs and are no overrides, so the working copy keeps the
            // view's own values for them.
            if (node.key == "duration" || node.key == "morph-duration") continue;
            if (node.key == "color-state") {
                // Colour states add up ("Error" + "Hover"); a leading "/" starts afresh.
                CAttrValue& colorState = work.getOrAdd("color-state");
                // With base text "Base", a part "Error" gives "BaseError"; if "/Hover" follows,
                // the result is "Hover". The result depends on the order in which the active names
                // are visited.
                const CString& part = node.value.getString();
                if (part.length() > 0 && part.charAt(0) == '/') {
                    colorState.setText(CString::substring(part, 1));
                } else {
                    CString sum = colorState.getString();
                    sum.append(part);
                    colorState.setText(sum);
                }
                continue;
            }
            work.getOrAddStr(node.key) = node.value;
        }
    }
    // Zero durations still go through the morph code: the first step writes the target value, but
    // the end is noticed by a later step, once the clock has moved on.
    if (immediate) duration = morphDuration = 0.0;

    // Starting from the current look keeps the part that no key in the map mentions, for instance
    // the image-set range when only the colour state is overridden.
    CViewVisualState look = d->current;
    look.names = names;
    bool visualChange = false;
    for (auto& node : work) {
        // Colour state and image-set range are collected and started together after the loop, as
        // one cross-fade; starting each alone would queue the second behind the first.
        const CString text = node.value.getString();
        CError* e = nullptr;
        if (node.key == "color-state") {
            look.colorState = text;
            visualChange = true;
        } else if (node.key == "image-set-range") {
            look.imageSetRange = text;
            visualChange = true;
        } else if (node.key == "opacity") {
            e = startValueMorph(CViewStateData::kOpacity, node.key, text, duration);
        } else if (node.key == "width") {
            e = startValueMorph(CViewStateData::kWidth, node.key, text, duration);
        } else if (node.key == "height") {
            e = startValueMorph(CViewStateData::kHeight, node.key, text, duration);
        } else {
            e = setAttr(node.key, text, true);
        }
        if (e) return QEL_PASS(e, getFullName());
    }
    if (visualChange) {
        if (CError* e = startVisualMorph(look, morphDuration)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Morphs --------------------------------------------------------------------------------

CString CViewBaseState::windowName() const
{
    // The root is null until init has found it, which callers see as having no window.
    const CViewBasePlacement* root = getRootView();
    if (!root) return CString();
    const CString& path = root->getAttrString("window");
    return path.isEmpty() ? CString() : resolveFullName(path);
}

CError* CViewBaseState::startValueMorph(int32_t which, const CString& name, const CString& target, double duration)
{
    CViewStateData* d = m_stateData;
    CViewValueMorph& m = d->morphs[which];
    m.attrName = name;
    m.done = false;
    m.start = getCurrentTime();
    m.end = getCurrentTime() + duration;
    // The morph starts from the attribute's present value, not from the base. A state change in
    // the middle of a morph therefore continues from where the view stands.
    CString fromText = attrText(this, name);
    CString toText = target;
    const bool fromPercent = CViewNumbers::isPercent(fromText);
    const bool toPercent = CViewNumbers::isPercent(toText);
    // The percent sign is cut off so that the number converts; "50%" to "80%" runs from 50 to 80
    // and the sign is put back at every step.
    if (fromPercent) fromText = CString::substring(fromText, 0, fromText.length() - 1);
    if (toPercent) toText = CString::substring(toText, 0, toText.length() - 1);
    m.from = fromText.toDouble();
    m.to = toText.toDouble();
    m.percent = toPercent;
    m.targetPercent = toPercent;
    if (fromPercent != toPercent) {
        // Pixels and percentages do not ease into each other: the target is written at the
        // first step instead of the attribute keeping its old value.
        m.from = m.to;
        m.end = m.start;
    }
    m.current = m.from;
    d->valueMorphsRunning = true;
    // The first step is taken now, not at the next frame, so a morph without duration has its
    // target value written before this returns. It steps the other unfinished value morphs as
    // well.
    if (CError* e = stepValueMorphs()) return QEL_PASS(e, getFullName());
    if (CError* e = followMorph(d->valueMorphsRunning)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::stepValueMorphs()
{
    CViewStateData* d = m_stateData;
    // Cleared first and set again by any morph that is still unfinished, so after the loop the
    // flag tells whether another frame is needed.
    d->valueMorphsRunning = false;
    for (CViewValueMorph& m : d->morphs) {
        if (m.done) continue;
        const double now = getCurrentTime();
        double v = m.to;
        // From 100 to 200 over 2 seconds, half a second in, the progress is 0.25 and the value
        // about 114.6. The test for a positive span avoids dividing by zero and leaves v at the
        // target.
        if (m.end - m.start > 0.0) v = m.from + (m.to - m.from) * ease((now - m.start) / (m.end - m.start));
        // Capped at the target: a morph towards a smaller value lands there at once.
        if (v > m.to) v = m.to;
        // Strictly later than the end: a morph with start equal to end is not done in the step
        // that starts it, but in the first step at a later time.
        if (getCurrentTime() > m.end) {
            v = m.to;
            m.done = true;
        } else {
            d->valueMorphsRunning = true;
        }
        m.current = v;
        CError* e = nullptr;
        if (m.percent) {
            // The percentage is passed as a whole number of ten-thousandths, 12.5 as 125000, after
            // rounding.
            CString text = CString::formatFixed(int64_t(roundHalfAway(v * 10000.0)), 4);
            text.appendChar('%');
            e = setAttr(m.attrName, text, true);
        } else {
            e = storeAttrDouble(m.attrName, v, true);
        }
        if (e) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

CError* CViewBaseState::startVisualMorph(const CViewVisualState& target, double duration)
{
    CViewStateData* d = m_stateData;
    // Only an idle view takes the new look as its target right away. During a fade the target
    // stays, so the picture does not jump, and the look waits in queued.
    if (d->current.isSameAs(d->target)) {
        d->target = target;
        d->visualStart = getCurrentTime();
        d->visualEnd = getCurrentTime() + duration;
    }
    // A request during a cross-fade waits for it; a newer one replaces it.
    d->queued = target;
    d->visualDuration = duration;
    d->visualMorphRunning = true;
    stepVisualMorph();
    if (CError* e = followMorph(d->visualMorphRunning)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Each finished fade moves the queue on: with current A, target B and queued C, the end of the
// first fade makes B current and starts fading to C. When nothing new was queued, target equals
// current afterwards, and the next step clears the running flag.
void CViewBaseState::stepVisualMorph()
{
    CViewStateData* d = m_stateData;
    if (!d->current.isSameAs(d->target)) {
        const double now = getCurrentTime();
        const double span = d->visualEnd - d->visualStart;
        const double blend = span <= 0.0 ? 1.0 : ease((now - d->visualStart) / span);
        d->blend = blend;
        // The eased blend passes 0.95 at about 86 percent of the time, so a fade of 1 second ends
        // after roughly 0.86 seconds. A span of zero gives blend 1 and ends in this very step.
        if (blend > 0.95) {
            d->current = d->target;
            d->target = d->queued;
            d->visualStart = now;
            // The queued look gets the duration of its own request, counted from now, not what was
            // left of the fade just finished.
            d->visualEnd = now + d->visualDuration;
            d->blend = 0.0;
        }
    } else {
        d->visualMorphRunning = false;
    }
    invalidate();
}

CError* CViewBaseState::followMorph(bool running)
{
    if (running) {
        const CString window = windowName();
        if (window.isEmpty()) return finishMorphs();
        // The window's render event arrives at this view as its "timer" event, which
        // registerHandlers ties to onTimer. Both names must stay in step with that registration.
        listenObject(window, "render", "timer");
        return nullptr;
    }
    if (CError* e = runCommand("state-ready", nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Without a window no frame would ever step the morphs: they end at their targets now
// instead of leaving the view half-way.
CError* CViewBaseState::finishMorphs()
{
    CViewStateData* d = m_stateData;
    for (CViewValueMorph& m : d->morphs) {
        if (m.done) continue;
        // Putting start and end one second into the past makes the span zero and the end already
        // over, so the next step writes each target and marks the morph done.
        m.start = m.end = getCurrentTime() - 1.0;
    }
    if (d->valueMorphsRunning) {
        if (CError* e = stepValueMorphs()) return QEL_PASS(e, getFullName());
    }
    if (d->visualMorphRunning) {
        // Jumps straight to the queued look, skipping a target that was still being faded to,
        // since only the latest request matters.
        d->current = d->queued;
        d->target = d->queued;
        d->blend = 0.0;
        d->visualMorphRunning = false;
        invalidate();
    }
    if (CError* e = runCommand("state-ready", nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CViewBaseState::onTimer()
{
    CViewStateData* d = m_stateData;
    if (!d) return nullptr;
    if (d->visualMorphRunning) stepVisualMorph();
    if (d->valueMorphsRunning) {
        if (CError* e = stepValueMorphs()) return QEL_PASS(e, getFullName());
    }
    // The view goes on listening until both kinds of morph are over, so "state-ready" waits for
    // the longer one.
    if (d->isMorphing()) return nullptr;
    // A failure keeps the view listening: the commands run again next frame.
    if (CError* e = runCommand("state-ready", nullptr)) return QEL_PASS(e, getFullName());
    unlistenObject(windowName(), "render");
    return nullptr;
}

// ---- Commands ------------------------------------------------------------------------------

void CViewBaseState::addCommand(const CString& event, CViewCommand* command)
{
    CViewStateData* d = ensureStateData();
    if (!d) return;
    auto* node = d->commands.findOrInsert(event);
    // A command is held once per event, so adding it again does not make it run twice. The list
    // stores plain pointers; removeCommand must be called before a command goes away.
    if (node && !node->value.contains(command)) node->value.append(command);
}

void CViewBaseState::removeCommand(const CString& event, CViewCommand* command)
{
    if (!m_stateData) return;
    auto* node = m_stateData->commands.find(event);
    if (!node) return;
    const int i = node->value.indexOf(command);
    if (i >= 0) node->value.removeAt(i);
    // The entry goes with its last command, which is why runCommand looks the event up again for
    // each command instead of keeping the node.
    if (node->value.isEmpty()) m_stateData->commands.removeAndFree(node);
}

CError* CViewBaseState::runCommand(const CString& event, CAttrMap* params)
{
    if (!m_stateData) return nullptr;
    auto* node = m_stateData->commands.find(event);
    if (!node || node->value.isEmpty()) return nullptr;
    // A copy: a command may add or remove commands of this very event while it runs.
    const CArray<void*, 4> commands(node->value);
    for (void* command : commands) {
        // One that an earlier command removed is gone.
        auto* live = m_stateData->commands.find(event);
        // The pointer is only compared here, not followed, so a command that has been destroyed
        // after its removal is skipped without being touched.
        if (!live || !live->value.contains(command)) continue;
        if (CError* e = runOneCommand(static_cast<CViewCommand*>(command), event, params))
            return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// Checks the conditions, then takes the steps in a fixed order: event, states, set attribute,
// toggle attribute, shared attribute. One command may use several of them, and an error leaves out
// the rest.
CError* CViewBaseState::runOneCommand(CViewCommand* command, const CString& event, CAttrMap* params)
{
    const CString setCondition = command->getAttrString("condition-state-set");
    // Either condition, when given, also requires that no morph is running, so the command is
    // dropped, not postponed, while the view is still changing. The text is compared as one name.
    if (!setCondition.isEmpty() && (!m_stateData->isActive(setCondition) || m_stateData->isMorphing())) return nullptr;
    const CString unsetCondition = command->getAttrString("condition-state-unset");
    if (!unsetCondition.isEmpty() && (m_stateData->isActive(unsetCondition) || m_stateData->isMorphing())) return nullptr;

    if (!command->getAttrString("run-event").isEmpty()) {
        if (CError* e = runCommandEvent(command, event, params)) return e;
    }

    // State steps: a target that is no view with states is skipped silently.
    static const char* const kStateSteps[] = {"set-state", "unset-state", "toggle-state"};
    for (int step = 0; step < 3; ++step) {
        const CString names = command->getAttrString(kStateSteps[step]);
        if (names.isEmpty()) continue;
        auto* target = dynamic_cast<CViewBaseState*>(findObject(command->getAttrString("state-target")));
        if (!target) continue;
        CError* e = step == 0 ? target->setState(names, false)
                              : step == 1 ? target->unsetState(names, false) : target->toggleState(names, false);
        if (e) return QEL_PASS(e, getFullName());
    }

    const CString setName = command->getAttrString("set-attr");
    if (!setName.isEmpty()) {
        CObject* target = findObject(command->getAttrString("set-attr-target"));
        // Unlike the state steps, an attribute step whose target is not found acts on this view.
        if (!target) target = this;
        const CString text = command->getAttrString("set-attr-value");
        if (CError* e = target->setAttr(setName, text, true)) return QEL_PASS(e, getFullName());
    }

    const CString toggleName = command->getAttrString("toggle-attr");
    if (!toggleName.isEmpty()) {
        CObject* target = findObject(command->getAttrString("toggle-attr-target"));
        if (!target) target = this;
        const CAttrValue* current = target->findAttr(toggleName);
        // An absent attribute counts as off, so the first toggle stores 1.
        const bool on = current && current->getBool();
        if (CError* e = target->storeAttrInt(toggleName, on ? 0 : 1, true)) return QEL_PASS(e, getFullName());
    }

    const CString sharedPath = command->getAttrString("reset-shared-attr");
    if (!sharedPath.isEmpty()) {
        // A path that leads to nothing, or to an object of another kind, is passed over without an
        // error.
        if (auto* shared = dynamic_cast<CSharedAttribute*>(findObject(sharedPath))) {
            const CString defaultText = shared->getAttrString("def-value");
            if (CError* e = shared->setValue(defaultText)) return QEL_PASS(e, getFullName());
        }
    }
    return nullptr;
}

CError* CViewBaseState::runCommandEvent(CViewCommand* command, const CString& event, CAttrMap* params)
{
    const CString eventName = command->getAttrString("run-event");
    CStringArray targets;
    command->getAttrString("run-event-target").split(' ', targets, true, true);
    CStringArray forwarded;
    // Without incoming parameters this list stays empty, which keeps the forwarding loop below
    // from using the null params.
    if (params) command->getAttrString("run-event-forward-params").split(' ', forwarded, true, true);
    const bool bridged = command->getAttrBool("is-run-event-bridged");
    for (int i = 0; i < targets.count(); ++i) {
        CObject* target = findObject(targets[i]);
        const CString holderPath = command->getAttrString("run-event-params");
        // The path of the parameter holder is looked up from the command, whereas the targets are
        // looked up from this view.
        CObject* holder = holderPath.isEmpty() ? nullptr : command->findObject(holderPath);

        // Fresh for every target: a target may change the map it is given.
        CAttrMap map;
        if (holder) {
            for (int c = 0; c < holder->childCount(); ++c) {
                const CObject* item = holder->childAt(c);
                if (item->tag() != "ui:param-data")
                    return QEL_ERROR(nullptr, getFullName(),
                                     "@qelstr_CViewBaseState_runCommand_NoParamData Unexpected tag '%1', expected <param>.", item->tag());
                map.getOrAddStr(item->getAttrString("attr")).setString(item->getAttrString("value"));
            }
            const CString& popupTag = holder->getAttrString("popup-tag");
            if (!popupTag.isEmpty()) map.setText("popup-tag", popupTag);
        }
        // Forwarded values are written last and so win over a holder's parameter of the same name.
        // Names missing from the incoming map are left out.
        for (int f = 0; f < forwarded.count(); ++f)
            if (const CAttrValue* v = params->findValue(forwarded[f])) map.getOrAddStr(forwarded[f]) = *v;

        if (!target) {
            CString line("Target not found: '");
            line.append(targets[i]);
            line.appendCStr("' (command ");
            line.append(event);
            line.appendChar(')');
            const CString& full = getFullName();
            if (!full.isEmpty()) {
                line.appendCStr(" // ");
                line.append(full);
            }
            CString narrow;
            narrow.toNarrow(line);
            CConsole::print(narrow.cstr());
            // A missing target is logged and the remaining targets still get the event; an error
            // from a target's own handler, in contrast, ends the loop.
            continue;
        }
        if (bridged) {
            // A bridged event is posted with this view's full name, and no result comes back here,
            // so it cannot stop the command.
            target->postEventBridged(getFullName(), eventName, map);
            continue;
        }
        if (CError* e = target->runEvent(eventName, map)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

// ---- Registration --------------------------------------------------------------------------

void CViewBaseState::registerHandlers(CClassInfo* info)
{
    // The placement layer's attributes and events are registered first, then the events this layer
    // adds to them.
    CViewBasePlacement::registerHandlers(info);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "set-state", CViewBaseState, onSetState);
    QEL_VIEW_EVENT_HANDLER(info, "timer", CViewBaseState, onTimer);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "unset-state", CViewBaseState, onUnsetState);
}

}  // namespace qel
