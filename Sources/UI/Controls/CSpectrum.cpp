/*
 * Turns spectra, live from the exchange or from a stored block, into a curve and draws it as an
 * optional fill and a line. onVizData and loadFromBlock store a channel in m_curve, set its flag
 * and call requestRebuild; the next handlePostLayout builds the curve and marks the changed parts,
 * and prepareDraw and draw paint it. Changes of range, gain or curve shape take the same route,
 * while colour and fill changes only repaint. Channel times, flags and records are parallel arrays
 * that resizeChannels keeps at one length. init must succeed first, as it makes m_curve.
 */
#include "UI/Controls/CSpectrum.h"

#include <algorithm>
#include <cmath>
#include <new>

#include "Audio/CAudioVizDataSpectrum.h"
#include "Audio/CVizExchange.h"
#include "Core/QelMath.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynamicPalette.h"
#include "UI/CMinMax.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CRulerScale.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CViewColors.h"
#include "UI/CViewLayoutQueues.h"
#include "UI/CViewNumbers.h"

namespace qel {

CSpectrum::CSpectrum() = default;

CSpectrum::~CSpectrum() { delete m_curve; }

void CSpectrum::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "color-index", CSpectrum, attrColorIndex);
    QEL_VIEW_ATTR_HANDLER(info, "is-filled", CSpectrum, attrIsFilled);
    QEL_VIEW_ATTR_HANDLER(info, "is-import-spectrum-filling", CSpectrum, attrIsImportSpectrumFilling);
    QEL_VIEW_ATTR_HANDLER(info, "gain-shift", CSpectrum, attrGainShift);
    QEL_VIEW_EVENT_HANDLER(info, "audio-channel-list-update", CSpectrum, onAudioChannelListUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "audio-channel-names-update", CSpectrum, onAudioChannelNamesUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "audio-group-name-update", CSpectrum, onAudioGroupNameUpdate);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "freeze", CSpectrum, onFreeze);
    QEL_VIEW_EVENT_HANDLER(info, "group-change", CSpectrum, onGroupChange);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-update", CSpectrum, onMinMaxUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "min-max-freq-update", CSpectrum, onMinMaxFreqUpdate);
    QEL_VIEW_EVENT_HANDLER(info, "update-timer", CSpectrum, onUpdateTimer);
}

// ---- Set-up ---------------------------------------------------------------------------------

CError* CSpectrum::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_resetPending = m_filled = m_antialias = m_frozen = m_staticFilled = false;
    m_imported = getAttrBool("is-imported");
    m_secondary = getAttrBool("is-secondary");
    m_static = getAttrBool("is-static");
    m_importFilling = true;
    // Both flags start set, so the first layout with a usable size builds the curve and marks the
    // whole view.
    m_rangeChanged = m_rebuild = true;
    m_preparedCount = 0;
    // The view owns the curve through a plain pointer, so a second init frees the earlier one.
    delete m_curve;
    m_curve = new (std::nothrow) CSpectrumCurve;
    if (!m_curve) return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrum_init_NoMemory Out of memory.");

    m_colorSwatch.init(this, CString::empty(), CString::empty(), nullptr, CString("color-swatch"));
    m_groupSelector.init(this, CString::empty(), CString::empty(), nullptr, CString("group-selector"));
    m_groupSelector.listenEvent(CString("group-change"), CString("group-change"));

    m_vizName = getAttrString("viz-name");
    // A static view shows stored data and has no source name; a live one can't match any data
    // without it. Either mix-up stops init.
    if (m_static && !m_vizName.isEmpty())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CSpectrum_init_StaticVizName Visual object name is defined for static spectrum.");
    if (!m_static && m_vizName.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrum_init_NoVizName Visual object name is not defined.");
    m_exportSlot = getAttrInt("export-slot");
    const int32_t exportGroup = getAttrInt("export-group");

    if (!m_static) {
        m_exchange.init(this, CString("ui.viz-exchange"));
        // The exchange is given this view as a listener; detach takes it out again under the same
        // name.
        if (CVizExchange* exchange = m_exchange.resolve())
            exchange->addListener(this, m_vizName, m_exportSlot, exportGroup, -1);
        m_inactiveTimeout = getAttrDouble("inactive-timeout");
        // Timeouts of 0.01 or less make no timer, so channels then don't expire by age. The same
        // number serves as tick interval and as the age limit in onUpdateTimer.
        if (m_inactiveTimeout > 0.01) {
            CAttrMap creation;
            creation.setDouble("interval", m_inactiveTimeout);
            CObject* timer = nullptr;
            CError* e = createChild(&timer, getAttrString("interval-timer-tag"), CString("update-timer"), false,
                                    &creation, nullptr);
            if (e) return QEL_PASS(e, getFullName());
            m_updateTimer = timer;
            listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
        }
    }

    // The created parameters come back by name in onUIParamRegister, so the names here and there
    // must match.
    if (CError* e = createParam("slope-bridge", "ui-param-slope", getAttrString("ui-param-tag")))
        return QEL_PASS(e, getFullName());
    const CString paramKey("ui:ui-param");
    if (CError* e = createParam("smoothing-bridge", "ui-param-smoothing", paramKey)) return QEL_PASS(e, getFullName());
    if (CError* e = createParam("offset-bridge", "ui-param-offset", paramKey)) return QEL_PASS(e, getFullName());
    if (CError* e = createParam("align0db-bridge", "ui-param-align0db", paramKey)) return QEL_PASS(e, getFullName());
    if (CError* e = createParam("antialias-bridge", "ui-param-antialias", paramKey)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrum::createParam(const char* bridgeAttr, const char* name, const CString& tag)
{
    const CString& bridge = getAttrString(bridgeAttr);
    // A missing bridge attribute isn't an error: no parameter is made, and the curve keeps its
    // setting for it.
    if (bridge.isEmpty()) return nullptr;
    CAttrMap creation;
    creation.setString("bridge", bridge);
    creation.setString("group-selector", getAttrString("group-selector-base"));
    CObject* param = nullptr;
    if (CError* e = createChild(&param, tag, CString(name), false, &creation, nullptr)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Gives null while the view has no colours or no palette. Callers take a missing opacity as 1, and
// prepareDraw tries again while the main colour is missing.
CColor* CSpectrum::paletteColor(const CString& name)
{
    CViewColors* colors = getColors();
    CDynamicPalette* palette = colors ? colors->getPalette() : nullptr;
    return palette ? palette->getColor(name, 0.0) : nullptr;
}

void CSpectrum::resolveColors()
{
    CColorSwatch* swatch = m_colorSwatch.resolve();
    m_color = swatch ? paletteColor(swatch->colorName(getAttrInt("color-index"))) : nullptr;
    m_fillOpacity = paletteColor(CString("SpectrumFillOpacity"));
    m_lineOpacity = paletteColor(CString("SpectrumLineOpacity"));
    m_secondaryOpacity = paletteColor(CString("SpectrumSecondaryOpacity"));
}

CError* CSpectrum::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    resolveColors();

    const CString changed("values-changed");
    m_channelList.init(this, CString(".audio-channel-list"));
    m_channelList.listenEvent(changed, CString("audio-channel-list-update"));
    m_channelNames.init(this, CString(".audio-channel-names"));
    m_channelNames.listenEvent(changed, CString("audio-channel-names-update"));
    m_groupName.init(this, CString(".audio-group-name"));
    m_groupName.listenEvent(changed, CString("audio-group-name-update"));
    m_levelRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max"));
    m_levelRange.listenEvent(CString("min-max-update"), CString("min-max-update"));
    m_freqRange.init(this, CString::empty(), CString::empty(), nullptr, CString("min-max-freq"));
    m_freqRange.listenEvent(CString("min-max-update"), CString("min-max-freq-update"));

    // The listeners report later changes only, so each handler is run once here to take in what
    // the lists already hold.
    for (const char* event : {"audio-channel-list-update", "audio-channel-names-update", "audio-group-name-update"})
        if (CError* e = runEvent(CString(event))) return QEL_PASS(e, getFullName());
    if (CError* e = resetChannels()) return QEL_PASS(e, getFullName());
    // This first build leaves m_rangeChanged and m_rebuild alone, so the curve is built again once
    // a layout has given the view its size.
    updateVisibleRange();
    m_curve->buildCurve();
    return nullptr;
}

CError* CSpectrum::releaseFreezeButton()
{
    // The button is remembered by name, not by pointer, so one that has gone is simply not found;
    // that and an empty name count as success.
    if (m_freezeButton.isEmpty()) return nullptr;
    CObject* button = findObject(m_freezeButton);
    if (!button) return nullptr;
    if (CError* e = button->setAttrInt(CString("is-active"), 0)) return QEL_PASS(e, getFullName());
    return nullptr;
}

void CSpectrum::detach()
{
    // Both steps come before the base class detaches the view. Left registered, this view would
    // stay a listener of the exchange after it has gone.
    if (CError* e = releaseFreezeButton()) CError::report(e);
    if (!m_static)
        if (CVizExchange* exchange = m_exchange.resolve()) exchange->removeListener(this, m_vizName);
    CView::detach();
}

// ---- Data ------------------------------------------------------------------------------------

bool CSpectrum::hasData() const
{
    // The shorter of the two counts keeps both lookups in range. The first flagged channel alone
    // decides; later ones aren't looked at.
    const int32_t n = std::min(m_curve->channelRecordCount(), m_curve->channelFlags.count());
    for (int32_t i = 0; i < n; ++i)
        if (m_curve->channelFlags[i]) return m_curve->channelRecord(i)->blockSize > 0;
    return false;
}

double CSpectrum::levelAtColumn(int32_t column)
{
    if (column < 0 || column >= m_curve->pointCount()) return CSpectrumCurve::kSilentLevel;
    CMinMax* range = m_levelRange.resolve();
    const double lo = range ? range->minimum() : m_curve->levelBottom, hi = range ? range->maximum() : m_curve->levelTop;
    // The last row, not the edge below it, stands for the lowest level, as in updateVisibleRange.
    // With levels -60 to 0 and rows 0 to 100, a point at y 25 gives -60 + 60 * 75 / 100 = -15. A
    // view one row high has no span to divide by and gives the lowest level.
    const double top = getTotalRect().y, bottom = top + getTotalRect().height - 1.0;
    if (bottom == top) return lo;
    return lo + (hi - lo) * (bottom - m_curve->points()[column].y) / (bottom - top);
}

int32_t CSpectrum::groupIndex()
{
    CParamGroupSelector* selector = m_groupSelector.resolve();
    return selector ? selector->getIndex() : 0;
}

void CSpectrum::requestRebuild()
{
    // The flag is set even without an area, so the build is made up for at a later layout or
    // drawing. With one, the view is queued only once, and many changes before the next layout
    // cost a single build.
    m_rebuild = true;
    CViewArea* area = getArea();
    if (!area) return;
    CViewLayoutQueues* q = area->getLayoutQueues();
    if (!q->isQueued(area, CViewLayoutQueues::kPostLayoutList)) q->queuePostLayout(area);
}

CError* CSpectrum::handlePostLayout()
{
    if (CError* e = CView::handlePostLayout()) return QEL_PASS(e, getFullName());
    if (!m_rangeChanged && !m_rebuild) return nullptr;
    const CViewRect& total = getTotalRect();
    // Without a usable size the flags stay set, and the build waits for a later layout. Written as
    // a negation, the test also turns away NaN sizes.
    if (!(total.width >= 1e-5 && total.height >= 1e-5)) return nullptr;
    // Read before rebuildCurve, which clears the flag.
    const bool whole = m_rangeChanged;
    rebuildCurve();
    markCurveChange(whole);
    return nullptr;
}

void CSpectrum::rebuildCurve()
{
    // The range goes first, as it gives the curve the frequencies, levels and pixel bounds it is
    // built for.
    m_rangeChanged = m_rebuild = false;
    updateVisibleRange();
    m_curve->buildCurve();
}

void CSpectrum::markCurveChange(bool whole)
{
    // Compares the new points with those kept from the last marking and invalidates only the
    // blocks of columns that differ. If the number of points or an x changed, the columns no
    // longer match and the whole view is marked.
    const CPolyPoint* now = m_curve->points();
    const int32_t n = m_curve->pointCount();
    const CPolyPoint* shown = m_shownPoints.data();
    whole = whole || n != m_shownPoints.count();
    for (int32_t i = 0; i < n && !whole; ++i) whole = now[i].x != shown[i].x;
    if (whole) {
        invalidate();
        keepShownPoints();
        return;
    }
    const CViewRect& total = getTotalRect();
    // At scale 1 the margin below is ceil(3) + 2 = 5 pixels, at scale 2 it is 8.
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    // The line's brush reaches 1.5 pixels of the scale from its path, its anti-aliased
    // edge one more; two more for rounding.
    const double margin = std::ceil(3.0 * scale) + 2.0;
    // NaN never equals itself, so without the second test a gap in the curve would mark its block
    // at each update.
    auto same = [](double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); };
    for (int32_t first = 0; first < n; first += kMarkColumns) {
        const int32_t last = std::min(n, first + kMarkColumns) - 1;
        // A point's segments reach its neighbours' columns.
        const int32_t from = std::max(0, first - 1), to = std::min(n - 1, last + 1);
        bool changed = false;
        for (int32_t i = from; i <= to && !changed; ++i) changed = !same(now[i].y, shown[i].y);
        if (!changed) continue;
        // Top and bottom start at the opposite edges, so the first point sets both.
        double top = total.y + total.height, bottom = total.y;
        for (int32_t i = from; i <= to; ++i) {
            // The old heights count as well as the new ones, or the old line would stay on screen
            // where the curve moved away. NaN and plus infinity count as the bottom edge, minus
            // infinity as the top.
            for (const double y : {now[i].y, shown[i].y}) {
                // A point off the view's rows reaches its edge.
                const double v = std::isfinite(y) ? y : (y < 0.0 ? total.y : total.y + total.height);
                top = std::min(top, v);
                bottom = std::max(bottom, v);
            }
        }
        const double left = std::max(total.x, now[from].x - margin);
        const double right = std::min(total.x + total.width, now[to].x + margin);
        top = std::max(total.y, top - margin);
        bottom = std::min(total.y + total.height, bottom + margin);
        // Nothing is marked for a block clipped away entirely. The rectangle is handed over
        // relative to the view's origin.
        if (right > left && bottom > top)
            invalidateRect(CViewRect{left - total.x, top - total.y, right - left, bottom - top});
    }
    keepShownPoints();
}

// Keeps the points as the state the next markCurveChange compares with, so it has to run after the
// comparison.
void CSpectrum::keepShownPoints()
{
    const int32_t n = m_curve->pointCount();
    m_shownPoints.resize(n);
    // Without room the next change marks the whole view.
    if (m_shownPoints.count() != n) {
        m_shownPoints.clear();
        return;
    }
    const CPolyPoint* points = m_curve->points();
    for (int32_t i = 0; i < n; ++i) m_shownPoints[i] = points[i];
}

void CSpectrum::resizeChannels(int32_t n)
{
    if (n < 0) n = 0;
    // The records are compared too: ones the pool could not give are asked for again.
    if (n == m_curve->channelFlags.count() && n == m_curve->channelRecordCount() && n == m_channelTimes.count()) return;
    m_channelTimes.resize(n);
    m_curve->channelFlags.resize(n);
    m_curve->setChannelRecordCount(n);
    // Short of memory the slots are as many as all three could be given, so that every slot
    // below the flags' count has its time and its record.
    const int32_t had = std::min({m_channelTimes.count(), m_curve->channelFlags.count(), m_curve->channelRecordCount()});
    // If 8 slots are wanted and only 6 records can be had, all three arrays are cut to 6; the next
    // call for 8 doesn't match the counts and tries again.
    m_channelTimes.resize(had);
    m_curve->channelFlags.resize(had);
    m_curve->setChannelRecordCount(had);
}

CError* CSpectrum::resetChannels()
{
    if (m_static) return nullptr;
    // A frozen view keeps its picture: the reset is only noted, and onFreeze carries it out when
    // the freeze is lifted.
    if (m_frozen) {
        m_resetPending = true;
        return nullptr;
    }
    const CValueList* list = m_exportSlot == -1 ? m_channelList.resolve() : nullptr;
    // With export slot -1 the channel list sets the number of slots, none without a list;
    // otherwise the present number stays. Only the flags are cleared, which is enough to take the
    // channels out of use.
    resizeChannels(m_exportSlot == -1 ? (list ? list->count() : 0) : m_curve->channelRecordCount());
    for (uint8_t& flag : m_curve->channelFlags) flag = 0;
    requestRebuild();
    return nullptr;
}

void CSpectrum::onVizInactive()
{
    if (CError* e = resetChannels()) CError::report(e);
}

void CSpectrum::onVizData(const CString& name, const CAudioVizData& record)
{
    // Data that arrives while frozen is dropped, not kept for later.
    if (m_static || m_frozen || name != m_vizName) return;
    const auto* spectrum = dynamic_cast<const CAudioVizDataSpectrum*>(&record);
    if (!spectrum) return;
    int32_t slot = -1;
    if (m_exportSlot == -1) {
        // With export slot -1, only the selected group's channels are shown, and the slot is the
        // channel's position in the list.
        if (record.group != groupIndex()) return;
        CValueList* list = m_channelList.resolve();
        resizeChannels(list ? list->count() : 0);
        if (record.channel < 0) return;
        // Channel codes are one character each, "1" for the first channel.
        CString code;
        // Channel 2 gives code 51, the character "3". If the list reads "3", "1", channel 2 goes
        // to slot 0 and channel 0 to slot 1; a channel that isn't listed finds no slot and is
        // dropped.
        code.appendCodePoint(uint32_t(49 + record.channel));
        for (int32_t i = 0; list && i < list->count() && slot < 0; ++i)
            if (list->labels()[i] == code) slot = i;
    } else {
        // With a set export slot, data from that source slot alone is taken; the channel number is
        // the slot itself, and slots are added as higher channels arrive.
        if (m_exportSlot < 0 || record.sourceSlot != m_exportSlot || record.channel < 0) return;
        slot = record.channel;
        if (slot >= m_curve->channelFlags.count()) resizeChannels(slot + 1);
    }
    if (slot < 0 || slot >= m_curve->channelFlags.count()) return;
    m_channelTimes[slot] = getCurrentTime();
    // The flag is set only once the record is stored, so a new slot isn't shown before it holds
    // data.
    if (!m_curve->storeChannel(slot, *spectrum)) return;
    m_curve->channelFlags[slot] = 1;
    requestRebuild();
}

CError* CSpectrum::onUpdateTimer()
{
    if (m_static || m_frozen || m_inactiveTimeout < 0.01) return nullptr;
    CVizExchange* exchange = m_exchange.resolve();
    // While the exchange is inactive nothing expires here; onVizInactive clears the channels
    // instead.
    if (!exchange || !exchange->isVizActive()) return nullptr;
    const double now = getCurrentTime();
    bool cleared = false, remaining = false;
    for (int32_t i = 0; i < m_curve->channelFlags.count(); ++i) {
        if (!m_curve->channelFlags[i]) continue;
        // Each channel ages by its own last arrival, so one that falls silent leaves the curve
        // while the others stay.
        if (now - m_channelTimes[i] > m_inactiveTimeout) {
            m_curve->channelFlags[i] = 0;
            cleared = true;
        } else {
            remaining = true;
        }
    }
    if (!cleared) return nullptr;
    // With channels left, a rebuild without the expired ones is enough; when the last one has
    // gone, resetChannels also brings the slots in line with the list.
    if (remaining) {
        requestRebuild();
        return nullptr;
    }
    if (CError* e = resetChannels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

// A missing parameter is handled like an empty block, which shows no curve and isn't an error.
CError* CSpectrum::loadFromData(CUIParam* param, int32_t element, bool* unheld)
{
    if (CError* e = loadFromBlock(param ? param->getRawValue(element, 0) : nullptr, unheld))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrum::loadFromBlock(const CByteBuffer* block, bool* unheld)
{
    // Set to true only when memory runs out, so a caller can tell that case from a block that
    // can't be read; both return an error.
    if (unheld) *unheld = false;
    resizeChannels(1);
    // The flag goes down before the block is read, so a failure further on doesn't leave the old
    // spectrum counted as present.
    if (m_curve->channelFlags.count() > 0) m_curve->channelFlags[0] = 0;
    if (!block || block->isEmpty()) {
        requestRebuild();
        return nullptr;
    }
    CSpectrumData data;
    if (CError* e = data.loadFromBuffer(*block)) return QEL_PASS(e, getFullName());
    // The slot's record is made with the slot; the pool may have had none to give then.
    CAudioVizDataSpectrum* record = m_curve->channelRecord(0);
    if (!record || !data.toVizData(*record, m_groupNameText, m_channelNamesText)) {
        if (unheld) *unheld = true;
        requestRebuild();
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrum_loadFromData_NoMemory No memory for the stored spectrum.");
    }
    m_curve->channelFlags[0] = 1;
    m_channelTimes[0] = getCurrentTime();
    requestRebuild();
    return nullptr;
}

CError* CSpectrum::saveToData(CUIParam* param, int32_t element)
{
    const CAudioVizDataSpectrum* combined = m_curve->combined();
    // With no parameter or no combined data, nothing is written and the stored value stays as it
    // was. What gets saved is the combined spectrum, not the single channels.
    if (!param || !combined || combined->blockSize == 0) return nullptr;
    CSpectrumData data;
    if (!data.fromVizData(*combined, m_groupNameText, m_channelNamesText, false))
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CSpectrum_saveToData_NoMemory No memory for the spectrum.");
    CByteBuffer block;
    if (CError* e = data.saveToBuffer(block)) return QEL_PASS(e, getFullName());
    param->setRawValue(element, 0, block);
    return nullptr;
}

// ---- Attributes and parameters ---------------------------------------------------------------

CError* CSpectrum::attrColorIndex(CAttrValue&)
{
    // The colour doesn't alter the curve's points, so a repaint is enough.
    resolveColors();
    invalidate();
    return nullptr;
}

CError* CSpectrum::attrIsFilled(CAttrValue& value)
{
    // The attribute counts only for an imported spectrum with import filling on; otherwise the
    // filled parameter decides, in updateParamState.
    if (!m_imported || !m_importFilling) return nullptr;
    m_filled = value.getBool();
    invalidate();
    return nullptr;
}

CError* CSpectrum::attrIsImportSpectrumFilling(CAttrValue& value)
{
    bool ok = false;
    const bool filling = value.getBool(&ok);
    // A value that can't be read as a boolean turns import filling off.
    m_importFilling = ok && filling;
    if (!m_imported) return nullptr;
    const bool before = m_filled;
    // The source of the fill state may have changed, so its present state is fetched at once
    // instead of waiting for its next change. Without a filled parameter the old state stays.
    if (m_importFilling)
        m_filled = getAttrBool("is-filled");
    else if (m_filledParam)
        m_filled = m_filledParam->getValue(0)[0] >= 0.5;
    if (m_filled != before) invalidate();
    return nullptr;
}

CError* CSpectrum::attrGainShift(CAttrValue& value)
{
    m_curve->gainShift = value.getDouble();
    requestRebuild();
    return nullptr;
}

void CSpectrum::onUIParamRegister(CUIParam* param)
{
    // Sorts parameters by short name; updateParamState then only compares pointers. A parameter
    // with another name is ignored.
    const CString name = param->getShortName();
    if (name == "ui-param-filled-display")
        m_filledParam = param;
    else if (name == "ui-param-static-filled-display")
        m_staticFilledParam = param;
    else if (name == "ui-param-slope")
        m_slopeParam = param;
    else if (name == "ui-param-smoothing")
        m_smoothingParam = param;
    else if (name == "ui-param-offset")
        m_offsetParam = param;
    else if (name == "ui-param-align0db")
        m_alignParam = param;
    else if (name == "ui-param-antialias")
        m_antialiasParam = param;
}

CError* CSpectrum::updateParamState(CUIParam* param, int32_t, int32_t)
{
    if (!param) return nullptr;
    const double v = param->getValue(0)[0];
    CSpectrumCurve& c = *m_curve;
    if (param == m_filledParam) {
        // Here the "is-filled" attribute rules, so the parameter must not overwrite it.
        if (m_imported && m_importFilling) return nullptr;
        // Switch-like parameters count as on from 0.5 upwards, and only a real change causes work.
        if ((v >= 0.5) != m_filled) {
            m_filled = v >= 0.5;
            invalidate();
        }
    } else if (param == m_staticFilledParam) {
        if (m_static && (v >= 0.5) != m_staticFilled) {
            m_staticFilled = v >= 0.5;
            invalidate();
        }
    } else if (param == m_slopeParam) {
        // Slope, smoothing, offset and alignment change the points and need a rebuild; fill and
        // antialiasing only change how they are drawn.
        if (CViewNumbers::differs(v, c.slope)) {
            c.slope = v;
            requestRebuild();
        }
    } else if (param == m_smoothingParam || param == m_offsetParam) {
        // Both are whole-number choices handled alike, so 1.9 is stored as 2 and small wobbles in
        // the value cause no rebuild.
        int32_t& field = param == m_smoothingParam ? c.smoothing : c.offsetMode;
        const int32_t n = CViewNumbers::roundToInt(v);
        if (n != field) {
            field = n;
            requestRebuild();
        }
    } else if (param == m_alignParam) {
        if ((v >= 0.5) != c.align0dB) {
            c.align0dB = v >= 0.5;
            requestRebuild();
        }
    } else if (param == m_antialiasParam) {
        if ((v >= 0.5) != m_antialias) {
            m_antialias = v >= 0.5;
            invalidate();
        }
    }
    return nullptr;
}

// ---- Events ---------------------------------------------------------------------------------

CError* CSpectrum::onAudioChannelListUpdate()
{
    if (CError* e = resetChannels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrum::onAudioChannelNamesUpdate()
{
    if (m_static) return nullptr;
    // Emptied first, so a missing list leaves no names. Labels "L" and "R" become "L+R".
    m_channelNamesText.clear();
    if (CValueList* list = m_channelNames.resolve()) {
        for (int32_t i = 0; i < list->count(); ++i) {
            if (i) m_channelNamesText.appendChar('+');
            m_channelNamesText.append(list->labels()[i]);
        }
    }
    return nullptr;
}

CError* CSpectrum::onAudioGroupNameUpdate()
{
    if (m_static) return nullptr;
    // Unlike the channel names, the group name keeps its last text when the list is missing or
    // empty.
    if (CValueList* list = m_groupName.resolve(); list && list->count() > 0) m_groupNameText = list->labels()[0];
    return nullptr;
}

CError* CSpectrum::onFreeze(CAttrMap& params)
{
    const CString source = params.getString("source");
    CView* button = nullptr;
    if (CError* e = findObjectChecked(&button, source)) {
        // An object that exists but fails the check clears the remembered button; a name that
        // finds nothing leaves it alone. In both cases the freeze state doesn't change.
        if (findObject(source)) m_freezeButton.clear();
        return QEL_PASS(e, getFullName());
    }
    m_freezeButton = button->getFullName();
    bool ok = false;
    const CAttrValue* state = params.findValue("state");
    const bool on = state ? state->getBool(&ok) : false;
    // A "state" that reads as true lifts the freeze; false, missing or unreadable freezes the
    // view.
    m_frozen = !(ok && on);
    // Carries out a reset held back during the freeze. m_frozen is already false here, or
    // resetChannels would only note the reset again.
    if (ok && on && m_resetPending) {
        m_resetPending = false;
        if (CError* r = resetChannels()) return QEL_PASS(r, getFullName());
    }
    return nullptr;
}

CError* CSpectrum::onGroupChange()
{
    // Another group's data must not be held back by a freeze, so the button is switched off and
    // the freeze lifted. That has to come before resetChannels, which would otherwise put the
    // reset off.
    if (CError* e = releaseFreezeButton()) return QEL_PASS(e, getFullName());
    m_frozen = false;
    if (CError* e = resetChannels()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CSpectrum::onMinMaxUpdate()
{
    requestRebuild();
    return nullptr;
}

CError* CSpectrum::onMinMaxFreqUpdate()
{
    requestRebuild();
    return nullptr;
}

// ---- Drawing ----------------------------------------------------------------------------------

CError* CSpectrum::handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip)
{
    if (CError* e = CView::handleViewAreaUpdate(total, clip)) return QEL_PASS(e, getFullName());
    // Only noted here; handlePostLayout or, failing that, prepareDraw does the rebuild.
    m_rangeChanged = true;
    return nullptr;
}

void CSpectrum::updateVisibleRange()
{
    CSpectrumCurve& c = *m_curve;
    const CViewRect& total = getTotalRect();
    const CViewRect& clip = getClipRect();
    CMinMax* freq = m_freqRange.resolve();
    // A view under a pixel wide, or one without a frequency range, asks for no points, so there is
    // nothing to divide by a zero width.
    if (total.width < 1.0 || !freq) {
        c.leftFrequency = c.rightFrequency = 0.0;
        c.wantedPoints = 0;
    } else {
        // Only the visible part is computed, with one point per pixel of it. In a view 1000 wide
        // whose clip starts at 250 and is 500 wide, the fractions are 0.25 and 0.75, and 500
        // points are wanted.
        const double left = CViewNumbers::clamp01((clip.x - total.x) / total.width);
        const double right = CViewNumbers::clamp01(left + clip.width / total.width);
        const double lo = freq->minimum(), hi = freq->maximum(), power = freq->scalePower();
        c.leftFrequency = CRulerScale::valueAt(left, lo, hi, freq->isLog(), power);
        c.rightFrequency = CRulerScale::valueAt(right, lo, hi, freq->isLog(), power);
        c.wantedPoints = CViewNumbers::roundToInt(clip.width);
    }
    // Without a level range the curve keeps the levels it had.
    if (CMinMax* level = m_levelRange.resolve()) {
        c.levelBottom = level->minimum();
        c.levelTop = level->maximum();
    }
    // Across, the curve starts at the clip's edge, but its height follows the whole view, so
    // clipping doesn't shift the levels. A view at y 10 and 100 high has its rows from 10 to 109.
    c.firstX = clip.x;
    c.top = total.y;
    c.bottom = total.y - 1.0 + total.height;
}

bool CSpectrum::prepareDraw()
{
    // A frame without a layout pass (a tree painted by hand) builds here; the whole view is
    // marked for the next frame, as parts of it may show the curve before.
    if (m_rangeChanged && !(getTotalRect().width >= 1e-5 && getTotalRect().height >= 1e-5)) m_rangeChanged = false;
    if (m_rangeChanged || m_rebuild) {
        rebuildCurve();
        // With no kept points, the comparison at the layout requested next finds another count and
        // marks the whole view.
        m_shownPoints.clear();
        requestRebuild();
    }
    if (m_curve->pointCount() < 2) {
        // A line needs two points; with the count at zero draw paints nothing, not even the fills
        // of an earlier frame.
        m_preparedCount = 0;
        return false;
    }
    // A view made before its window had a palette finds its colours at its first drawing.
    if (!m_color) resolveColors();
    const double scale = getArea() ? getArea()->getTotalScale() : 1.0;
    const CBrush* brush = m_antialias ? CBrush::getForRadius(1.5 * scale) : nullptr;
    // Dims the fill and the line of a secondary spectrum alike: a line opacity of 0.8 and a factor
    // of 0.5 give 0.4.
    const double factor = m_secondary && m_secondaryOpacity ? m_secondaryOpacity->opacity() : 1.0;
    int32_t n = 0;
    auto prepare = [&](double opacity) -> CPolyFill& {
        CPolyFill& f = m_fills[n++];
        // The entry is reset first, so nothing from the previous frame, such as the line's brush,
        // carries over into a fill.
        f = CPolyFill();
        f.points = m_curve->points();
        f.count = m_curve->pointCount();
        f.color = m_color;
        f.opacity = opacity;
        return f;
    };
    // The fill takes the first entry and the line the next, so draw, which goes in that order,
    // puts the line on top.
    if (isFilled()) {
        CPolyFill& fill = prepare((m_fillOpacity ? m_fillOpacity->opacity() : 1.0) * factor);
        setupPolyFill(fill, true, true, true, false, 1.35, 0.85, 1.0);
    }
    CPolyFill& line = prepare((m_lineOpacity ? m_lineOpacity->opacity() : 1.0) * factor);
    line.brush = brush;
    setupPolyFill(line, brush == nullptr, true, false, false, 0.0, 0.0, 0.0);
    m_preparedCount = n;
    return true;
}

void CSpectrum::draw(CRenderJob& job)
{
    for (int32_t i = 0; i < m_preparedCount; ++i) drawPolyFill(job, m_fills[i]);
}

}  // namespace qel
