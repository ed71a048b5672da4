// The segment meter's set-up, attributes and events, value range, density accumulation and
// the threshold knob's mouse; the lamp layout and drawing are in CLevelMeterLamps.cpp.
#include "UI/Controls/CLevelMeter.h"

#include <cmath>

#include "UI/CHIDInfo.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CMinMax.h"
#include "UI/CUIParam.h"
#include "UI/CViewColors.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// Used as a relative tolerance: it is multiplied by the size of the compared values.
constexpr double kMeterEps = CViewNumbers::kEpsilon;
// Below this the density decay would divide by (almost) nothing.
constexpr double kMinPeakTime = 0.01;

}  // namespace

CLevelMeter::CLevelMeter() = default;

CLevelMeter::~CLevelMeter()
{
    // The array holds plain pointers made in accumulateDensity, so the meter has to delete them
    // itself.
    for (int i = m_densityWeights.count() - 1; i >= 0; --i) delete weights(i);
    m_minMax.reset();
    m_rulerScale.reset();
    m_rulerChannels.reset();
    m_rulerCorrFreqs.reset();
}

void CLevelMeter::registerHandlers(CClassInfo* info)
{
    CLevelMeterBase::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "is-density-mode", CLevelMeter, attrIsDensityMode);
    QEL_VIEW_ATTR_HANDLER(info, "is-flat", CLevelMeter, attrIsFlat);
    QEL_VIEW_ATTR_HANDLER(info, "is-peak-shown", CLevelMeter, attrIsPeakShown);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-update", CLevelMeter, onMinMaxUpdate);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "show-ruler-channels", CLevelMeter, onShowRulerChannels);
}

// ---- Set-up ---------------------------------------------------------------------------------

CError* CLevelMeter::init()
{
    if (CError* e = CLevelMeterBase::init()) return QEL_PASS(e, getFullName());
    m_rulerChannels.init(this, CString::empty(), CString::empty(), nullptr, CString("ruler-channels"));
    m_rulerCorrFreqs.init(this, CString::empty(), CString::empty(), nullptr, CString("ruler-corr-freqs"));
    m_rulerScale.init(this, CString::empty(), CString::empty(), nullptr, CString("ruler-scale"));
    // Without a ruler the meter maps on a scale of its own; a ruler named but missing is a fault.
    m_rulerScale.required = !getAttrString("ruler-scale").isEmpty();

    // The attribute handlers of "is-density-mode" and "is-flat" run after init and set these again.
    m_rangeValid = false;
    m_startOffset = 0;
    m_colourStamp = 0.0;
    m_densityMode = false;
    m_movedAfterPress = m_movedAfterPressR = false;
    m_flat = false;
    m_rangeMin = 0.0;
    // A width of -1 together with m_rangeValid false stands for "no range" until initChilds calls
    // updateRange.
    m_rangeWidth = -1.0;
    m_zeroPos = m_redPos = m_yellowPos = 0.0;
    m_lampCount = 1;
    m_peakTime = 1.0;
    m_partialLamp = 0;

    m_halfLampMargin = getAttrBool("is-half-lamp-margin");
    m_minimal = getAttrBool("is-minimal");
    m_mirroredZones = getAttrBool("is-mirrored-zones");
    m_peakShown = getAttrBool("is-peak-shown");
    m_updateRulerScale = getAttrBool("is-update-ruler-scale");
    m_vertical = getAttrBool("is-vertical");
    m_rulerLabelSize = getAttrDouble("ruler-label-size");
    m_zoneRed = getAttrDouble("zone-red");
    m_zoneYellow = getAttrDouble("zone-yellow");
    // The two orientations are opposite: without inversion this is true for a horizontal meter and
    // false for a vertical one.
    m_originAtStart = m_vertical ? isInverted() : !isInverted();
    // Has to be set before the onMeterValue call below, which returns at once outside density
    // mode.
    m_densityMode = getAttrBool("is-density-mode");

    for (int32_t i = 0; i < listenerCount(); ++i) listenerAt(i)->clearValues();
    // A negative slot carries no value; it asks for the density data to be dropped.
    onMeterValue(0, -1, 0.0);
    for (CImageLayer& layer : m_lampMask) layer.reset();
    for (CImageLayer& layer : m_lampStrip) layer.reset();

    static const char* const kSlotNames[kSlotCount] = {"Peak", "PeakRed", "Threshold", "Zone1", "Zone2", "Zone3"};
    // Shared colours are left alone, since new slot paths would reach their other users too. The
    // order of the names is the slot numbering.
    if (CViewColors* colors = getColors(); colors && !sharesColors())
        for (int32_t i = 0; i < kSlotCount; ++i) colors->setSlotPath(i, CString(kSlotNames[i]));
    return nullptr;
}

CError* CLevelMeter::initChilds()
{
    if (CError* e = CLevelMeterBase::initChilds()) return QEL_PASS(e, getFullName());
    m_minMax.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max"));
    m_minMax.required = true;
    m_minMax.listenEvent(CString("min-max-update"), CString("min-max-update"));
    // The event reports later changes only, so the first range is read here.
    updateRange();
    return nullptr;
}

// ---- Range ----------------------------------------------------------------------------------

void CLevelMeter::updateRange()
{
    // A meter without its range object has nothing to show: its range counts as empty.
    CMinMax* range = m_minMax.resolve();
    m_rangeMin = range ? range->minimum() : 0.0;
    m_rangeWidth = range ? range->maximum() - range->minimum() : 0.0;
    // A width of 0 fails, as both sides are then 0, and so does NaN. That keeps the divisions by
    // the width here and in normalised away from zero.
    if (std::fabs(m_rangeWidth) > kMeterEps * std::fabs(m_rangeWidth)) {
        m_rangeValid = true;
        // For a range of -60 to 12 the width is 72 and zero lies at 60 / 72 = 0.833, or at 0.167
        // when inverted.
        m_zeroPos = -m_rangeMin / m_rangeWidth;
        if (isInverted()) m_zeroPos = 1.0 - m_zeroPos;
    } else {
        m_rangeWidth = -1.0;
        m_rangeValid = false;
        // Just below 0, so the zero point falls outside the meter; normalised answers the same
        // value when there is no range.
        m_zeroPos = -0.0001;
    }
    // mapValue falls back on this copy of the range when there is no ruler.
    m_scale.min = m_rangeMin;
    m_scale.max = m_rangeMin + m_rangeWidth;
    m_scale.isLog = range && range->isLog();
    m_scale.power = range ? range->scalePower() : 1.0;
    // The weights are kept per lamp, and a lamp stands for another value once the range has
    // changed. accumulateDensity makes the lists anew.
    if (m_densityMode) {
        for (int i = m_densityWeights.count() - 1; i >= 0; --i) delete weights(i);
        m_densityWeights.clear();
    }
}

double CLevelMeter::mapValue(double value, bool invert, bool absolute)
{
    // While m_building is set the scale comes from m_buildScale and the ruler target is not
    // resolved. A null scale in either case leads to the meter's own m_scale.
    CAxisScale* ruler = m_building ? m_buildScale : m_rulerScale.resolve();
    if (ruler) return ruler->mapValueToPos(value, invert, absolute);
    return CAxisScale::map(m_scale, value, invert, absolute);
}

double CLevelMeter::normalised(double value)
{
    if (!m_rangeValid) return -0.0001;
    // Linear, without the log or power setting, and not clamped: in a range of -60 to 12, -42
    // gives 18 / 72 = 0.25, inverted 0.75, and 30 gives 1.25.
    const double t = (value - m_rangeMin) / m_rangeWidth;
    return isInverted() ? 1.0 - t : t;
}

CError* CLevelMeter::onMinMaxUpdate()
{
    updateRange();
    // The qualified name runs this class's version even on an object of a derived class that
    // overrides it. The range comes first, so the values are taken over against the new one.
    if (CError* e = CLevelMeter::updateValues()) return QEL_PASS(e, getFullName());
    if (CViewArea* area = getArea()) area->forceUpdate();
    return nullptr;
}

// ---- UI parameters and attributes -------------------------------------------------------------

void CLevelMeter::onUIParamRegister(CUIParam* param)
{
    // The pointers kept here are what updateParamState compares against to tell the parameters
    // apart; names not known here go to the base class.
    const CString name = param->getShortName();
    if (name == "ui-param-zone-red")
        m_uiParamZoneRed = param;
    else if (name == "ui-param-zone-yellow")
        m_uiParamZoneYellow = param;
    else if (name == "ui-param-peaktime")
        m_uiParamPeakTime = param;
    else
        CLevelMeterBase::onUIParamRegister(param);
}

CError* CLevelMeter::updateParamState(CUIParam* param, int32_t first, int32_t count)
{
    if (CError* e = CLevelMeterBase::updateParamState(param, first, count)) return QEL_PASS(e, getFullName());
    if (param == m_uiParamPeakTime) {
        const double t = param->getValue(0)[0];
        // The peak time is a divisor in accumulateDensity, both plain and under a root, so 0
        // becomes 0.01. Written this way round, the test also turns NaN into 0.01.
        m_peakTime = t >= kMinPeakTime ? t : kMinPeakTime;
    } else if (param == m_uiParamZoneRed || param == m_uiParamZoneYellow) {
        (param == m_uiParamZoneRed ? m_zoneRed : m_zoneYellow) = param->getValue(0)[0];
        // A zone limit moves colours between lamps, so the layout has to be worked out again, not
        // just repainted.
        setLayoutChanged(true);
        invalidate();
    }
    return nullptr;
}

CError* CLevelMeter::updateValues()
{
    if (CError* e = CLevelMeterBase::updateValues()) return QEL_PASS(e, getFullName());
    // Held peaks, settled meters and slots without new data come with most frames: a repaint
    // would put the same pixels back.
    if (drawingChanged()) invalidate();
    return nullptr;
}

CError* CLevelMeter::attrIsDensityMode(CAttrValue& value)
{
    // Set before the onMeterValue call, so that switching on reaches the reset there. When
    // switching off, that call returns early and leaves the gathered weights alone.
    m_densityMode = value.getBool();
    for (int32_t i = 0; i < listenerCount(); ++i) listenerAt(i)->clearValues();
    onMeterValue(0, -1, 0.0);
    return nullptr;
}

CError* CLevelMeter::attrIsFlat(CAttrValue& value)
{
    const bool flat = value.getBool();
    // Setting the same value again must not wipe the listeners' values and the density.
    if (flat == m_flat) return nullptr;
    m_flat = flat;
    for (int32_t i = 0; i < listenerCount(); ++i) listenerAt(i)->clearValues();
    onMeterValue(0, -1, 0.0);
    // While attributes are still being set up no layout change is flagged.
    if (state() > kAttrsDone) setLayoutChanged(true);
    return nullptr;
}

CError* CLevelMeter::attrIsPeakShown(CAttrValue& value)
{
    const bool shown = value.getBool();
    if (shown == m_peakShown) return nullptr;
    m_peakShown = shown;
    if (state() > kAttrsDone) setLayoutChanged(true);
    return nullptr;
}

CError* CLevelMeter::onShowRulerChannels(CAttrMap& params)
{
    // A missing channel ruler is no error here; the event then has no effect.
    auto* ruler = dynamic_cast<CObject*>(m_rulerChannels.resolve());
    if (!ruler) return nullptr;
    if (CError* e = ruler->setAttrInt(CString("is-hidden"), params.getBool("is-hidden") ? 1 : 0, true))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeter::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CLevelMeterBase::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    setLayoutChanged(true);
    // Other meters only keep the layout flag; those with "is-update-ruler-scale" bring lamps and
    // rulers up to date at once, lamps first.
    if (!m_updateRulerScale) return nullptr;
    if (CError* e = updateLamps()) return QEL_PASS(e, getFullName());
    if (CError* e = updateRulers()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// ---- Density --------------------------------------------------------------------------------

void CLevelMeter::resetDensity()
{
    // With the last values gone too, the next value counts as its own predecessor, and no streak
    // is drawn from a level before the reset.
    m_deltaTime.clear();
    m_lastTime.clear();
    m_lastValue.clear();
    for (int i = m_densityWeights.count() - 1; i >= 0; --i) delete weights(i);
    m_densityWeights.clear();
    invalidate();
}

// Takes single-channel values, while onMeterValues takes bands; the display kind lets just one of
// the two act on a call. Each first accumulates with the time step already stored and then stamps
// the new time. For values at 1.00, 1.02 and 1.04 the third is therefore weighted with the step
// 0.02 between the first two, and the first two add nothing.
void CLevelMeter::onMeterValue(int32_t listener, int32_t slot, double time)
{
    if (!m_densityMode || isMultibandDisplay()) return;
    if (slot < 0) {
        resetDensity();
        return;
    }
    double v = CLevelMeterListener::kSilenceDb;
    const CLevelMeterListener* source = listenerOf(listener);
    const bool valid = source && source->getChannelValue(slot, false, &v);
    accumulateDensity(slot, valid, v);
    stampDensityTime(slot, time);
}

void CLevelMeter::onMeterValues(int32_t listener, int32_t band, double time)
{
    if (!m_densityMode || !isMultibandDisplay()) return;
    if (band < 0) {
        resetDensity();
        return;
    }
    double v = CLevelMeterListener::kSilenceDb;
    bool valid = false;
    const CLevelMeterListener* source = listenerOf(listener);
    // A band outside the source's count stays invalid, so its density only decays. Band levels are
    // converted to decibels unless the meter works on raw data.
    if (source && band < source->bandCount()) {
        v = source->bandLevel(band);
        if (!isRawData()) v = CLevelMeterListener::toDecibels(v);
        valid = source->isBandValid(band);
    }
    accumulateDensity(band, valid, v);
    stampDensityTime(band, time);
}

double CLevelMeter::densityWeight(int32_t position, int32_t lamp) const
{
    // Positions and lamps that have gathered nothing yet read as 0, so callers need not check the
    // sizes.
    if (position < 0 || position >= m_densityWeights.count() || !weights(position)) return 0.0;
    const CDoubleArray& w = weights(position)->w;
    return lamp >= 0 && lamp < w.count() ? w[lamp] : 0.0;
}

// Fades the weights of position p and then adds the time spent on the lamps between the previous
// value and v. An invalid value only fades them and leaves the last value as it was.
void CLevelMeter::accumulateDensity(int32_t p, bool valid, double v)
{
    while (m_densityWeights.count() <= p) {
        const int32_t before = m_densityWeights.count();
        m_densityWeights.append(new CWeights());
        // An append that did not grow the array ends the method, as the loop would otherwise never
        // finish; the loops for the last values and times do the same.
        if (m_densityWeights.count() == before) return;
    }
    CWeights* list = weights(p);
    if (!list) return;
    CDoubleArray& w = list->w;
    // Weights of another lamp count do not fit the present lamps, so they start again from 0.
    if (w.count() != m_lampCount) {
        w.resize(m_lampCount);
        for (double& x : w) x = 0.0;
        if (w.count() != m_lampCount) return;
    }
    const double dt = p < m_deltaTime.count() ? m_deltaTime[p] : 0.0;
    // The factor is log2(10), so this equals 10 to the power -dt / m_peakTime: weights fall to a
    // tenth within one peak time. With a peak time of 1 and dt = 0.5 the decay is 0.316.
    const double decay = std::exp2(-3.321928094887362 * dt / m_peakTime);
    for (double& x : w) x *= decay;
    if (!valid) return;

    // A position's first valid value is its own predecessor and covers no distance.
    double previous = v;
    if (p < m_lastValue.count()) {
        previous = m_lastValue[p];
    } else {
        while (m_lastValue.count() <= p) {
            const int32_t before = m_lastValue.count();
            m_lastValue.append(v);
            if (m_lastValue.count() == before) return;
        }
    }
    // Overwritten only after the old value was saved in previous.
    m_lastValue[p] = v;

    // Taking the whole way from the previous value fills the lamps that a fast level jumped over
    // between two calls.
    CLampSpan span = lampInterval(v, previous);
    // In flat mode a span of three or more lamps gives up its first: 3 to 6 becomes 4 to 6, and
    // fracLo then applies to lamp 4.
    if (m_flat && std::abs(span.hi - span.lo) >= 2) ++span.lo;
    if (span.lo > span.hi) return;
    // Proportional to the time step, so the density does not depend on the call rate: dt = 0.02
    // adds 0.18, or 0.24 when flat, at a peak time of 1. At a peak time of 4 it adds 0.09, which
    // offsets part of the longer build-up.
    const double weight = dt * (m_flat ? 12.0 : 9.0) / std::sqrt(m_peakTime);
    for (int32_t k = span.lo; k <= span.hi; ++k) {
        // Lamps beyond the meter are skipped, not clamped, so values off the range do not pile up
        // on the end lamps.
        if (k < 0 || k >= m_lampCount) continue;
        // The end lamps count by the part covered. If the span is a single lamp, fracLo alone is
        // used.
        w[k] += weight * (k == span.lo ? span.fracLo : k == span.hi ? span.fracHi : 1.0);
    }
}

void CLevelMeter::stampDensityTime(int32_t p, double t)
{
    // A negative time means that the caller has none, and the clock is read instead.
    const double a = t >= 0.0 ? t : getCurrentTime();
    while (m_lastTime.count() <= p) {
        const int32_t before = m_lastTime.count();
        m_lastTime.append(t);
        if (m_lastTime.count() == before) return;
    }
    while (m_deltaTime.count() <= p) {
        const int32_t before = m_deltaTime.count();
        m_deltaTime.append(0.0);
        if (m_deltaTime.count() == before) return;
    }
    // A second stamp with the same time keeps the former step; a step of 0 would make the next
    // value add nothing.
    if (std::fabs(a - m_lastTime[p]) > kMeterEps * (std::fabs(m_lastTime[p]) + std::fabs(a))) {
        m_deltaTime[p] = a - m_lastTime[p];
        m_lastTime[p] = a;
    }
}

// ---- Threshold knob -------------------------------------------------------------------------

CView* CLevelMeter::getTargetKnob()
{
    // Looked up on each call, so no pointer to the knob is held between events. Without a
    // threshold or a path the meter does not act for a knob.
    const CString& path = getAttrString("target-knob");
    if (thresholds().count() == 0 || path.isEmpty()) return nullptr;
    return dynamic_cast<CView*>(findObject(CString::concat(path, ".knob-base")));
}

// Calls the given handler on the target knob. No knob is not an error: the result is null and
// forwarded stays false, which the release handlers use to tell the cases apart. Errors are
// already passed on with this view's name, so callers return them as they are.
CError* CLevelMeter::forwardToKnob(CError* (CViewBaseCtlEvents::*slot)(CAttrMap&), CAttrMap& params, bool* forwarded)
{
    *forwarded = false;
    CView* knob = getTargetKnob();
    if (!knob) return nullptr;
    *forwarded = true;
    if (CError* e = (knob->*slot)(params)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseEnter()
{
    if (CView* knob = getTargetKnob())
        if (CError* e = knob->onMouseEnter()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseExit()
{
    if (CView* knob = getTargetKnob())
        if (CError* e = knob->onMouseExit()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeter::onMouseMove(CAttrMap& params)
{
    // The marks go in before forwarding, so that the knob's handler finds them in the parameters.
    params.setInt("is-from-level-meter", 1);
    params.setInt("is-level-meter-inverse", isThresholdInverse() ? 1 : 0);
    params.setInt("is-level-meter-vertical", m_vertical ? 1 : 0);
    bool forwarded = false;
    if (CError* e = forwardToKnob(&CViewBaseCtlEvents::onMouseMove, params, &forwarded)) return e;
    m_movedAfterPress = m_movedAfterPressR = true;
    return nullptr;
}

CError* CLevelMeter::onMousePress(CAttrMap& params)
{
    params.setInt("is-from-level-meter", 1);
    params.setInt("is-level-meter-vertical", m_vertical ? 1 : 0);
    bool forwarded = false;
    if (CError* e = forwardToKnob(&CViewBaseCtlEvents::onMousePress, params, &forwarded)) return e;
    // Each press clears the flag that a move sets, so at release it tells a drag from a plain
    // click. The right button has a flag of its own.
    m_movedAfterPress = false;
    return nullptr;
}

CError* CLevelMeter::onMousePressR(CAttrMap& params)
{
    params.setInt("is-from-level-meter", 1);
    params.setInt("is-level-meter-vertical", m_vertical ? 1 : 0);
    bool forwarded = false;
    if (CError* e = forwardToKnob(&CViewBaseCtlEvents::onMousePressR, params, &forwarded)) return e;
    m_movedAfterPressR = false;
    return nullptr;
}

CError* CLevelMeter::onMouseRelease(CAttrMap& params)
{
    bool forwarded = false;
    if (CError* e = forwardToKnob(&CViewBaseCtlEvents::onMouseRelease, params, &forwarded)) return e;
    // After a drag the cursor is put where the threshold ended up; after a plain click it stays
    // where it is.
    if (forwarded && m_movedAfterPress) snapCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMouseReleaseR(CAttrMap& params)
{
    bool forwarded = false;
    if (CError* e = forwardToKnob(&CViewBaseCtlEvents::onMouseReleaseR, params, &forwarded)) return e;
    if (forwarded && m_movedAfterPressR) snapCursorToThreshold();
    return nullptr;
}

CError* CLevelMeter::onMouseWheel(CAttrMap& params)
{
    bool forwarded = false;
    return forwardToKnob(&CViewBaseCtlEvents::onMouseWheel, params, &forwarded);
}

CError* CLevelMeter::onMouseXButtonRelease(CAttrMap& params)
{
    bool forwarded = false;
    return forwardToKnob(&CViewBaseCtlEvents::onMouseXButtonRelease, params, &forwarded);
}

// Moves the cursor along the meter's axis onto the current threshold and leaves the other
// coordinate unchanged.
void CLevelMeter::snapCursorToThreshold()
{
    const auto* node = thresholds().find(currentThresholdKey());
    CViewArea* area = getArea();
    if (!node || !area) return;
    const double pos = mapValue(node->value, false, false);
    const CHIDInfo& hid = getHIDInfo();
    double windowX = 0.0, windowY = 0.0;
    getWindowPos(&windowX, &windowY);
    const double backing = area->getBackingScale();
    // The cursor is brought into the window's backing pixels, the unit of the area's rectangle:
    // cursor 150, window 100 and backing scale 2 give 100. On a horizontal meter at 30 with the
    // threshold at 40, x is then replaced by 70.
    double x = (hid.cursorX - windowX) * backing;
    double y = (hid.cursorY - windowY) * backing;
    const CViewRect& r = area->getTotalRect();
    if (m_vertical)
        y = pos + r.y;
    else
        x = pos + r.x;
    moveCursor(x, y);
}

}  // namespace qel
