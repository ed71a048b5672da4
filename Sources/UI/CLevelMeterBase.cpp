#include "UI/CLevelMeterBase.h"

#include <cmath>
#include <cstdio>

#include "Audio/Processes/CLoudnessWeights.h"
#include "Core/CNumberFormat.h"
#include "Core/CStringArray.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/CValueListAudio.h"

namespace qel {

CLevelMeterBase::CLevelMeterBase() = default;

CLevelMeterBase::~CLevelMeterBase()
{
    m_groupSelector.reset();
    m_freezeSource.reset();
    m_outValueList.reset();
}

void CLevelMeterBase::registerHandlers(CClassInfo* info)
{
    CView::registerHandlers(info);
    QEL_VIEW_ATTR_HANDLER(info, "accept-single-band", CLevelMeterBase, attrAcceptSingleBand);
    QEL_VIEW_EVENT_HANDLER_PARAMS(info, "freeze", CLevelMeterBase, onFreeze);
    QEL_VIEW_EVENT_HANDLER(info, "group-change", CLevelMeterBase, onGroupChange);
}

// ---- Set-up ---------------------------------------------------------------------------------

CError* CLevelMeterBase::init()
{
    if (CError* e = CView::init()) return QEL_PASS(e, getFullName());
    m_groupSelector.init(this, CString::empty(), CString::empty(), nullptr, CString("group-selector"));
    m_groupSelector.required = true;
    m_groupSelector.listenEvent(CString("group-change"), CString("group-change"));
    m_positionFilter = getAttrInt("accept-single-band");
    m_alwaysShowAllChannels = getAttrBool("is-always-show-all-channels");
    m_exportPeaks = getAttrBool("is-export-peaks");
    m_ratioToLevel = getAttrBool("is-ratio-to-level");
    m_groupFigureOnce = getAttrBool("is-group-figure-once");
    m_inverted = getAttrBool("is-inverted");
    m_multibandDisplay = getAttrBool("is-multiband-display");
    m_rawData = getAttrBool("is-raw-data");
    m_surroundCombo = getAttrBool("is-surround-combo");
    m_pairReading = getAttrBool("is-pair-reading");
    m_acceptOtherGroups = m_alwaysShowAllChannels;
    m_hasThresholds = !getAttrString("threshold-bridge").isEmpty();
    m_thresholdInverse = getAttrBool("is-threshold-inverse");
    m_zeroBase = getAttrBool("is-zerobase");
    m_outFormat.toNarrow(getAttrString("out-format"));
    // The format comes from definitions but goes to snprintf with one double: anything else
    // would read arguments that are not there.
    m_outFormatSafe = CValueListAudio::isSingleDoubleFormat(m_outFormat);
    m_outValueList.init(this, CString::empty(), CString::empty(), nullptr, CString("out-value-list"));
    return nullptr;
}

CError* CLevelMeterBase::initChilds()
{
    if (CError* e = CView::initChilds()) return QEL_PASS(e, getFullName());
    if (CError* e = initOwner(this)) return QEL_PASS(e, getFullName());
    m_channelNames = nullptr;
    if (getAttrBool("use-channel-routing")) {
        if (CError* e = findObjectByAttr(&m_channelNames, CString("audio-channels-names"), false))
            return QEL_PASS(e, getFullName());
    }
    onChannelGroupsChanged();
    if (listenerCount() == 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CLevelMeterBase_init_NoListeners At least one listener object is required.");
    if (m_uiParamCorrFreqs) {
        if (CError* e = updateParamState(m_uiParamCorrFreqs, 0, 0)) return QEL_PASS(e, getFullName());
    }
    return nullptr;
}

void CLevelMeterBase::detach()
{
    if (!m_freezeSource.getPath().isEmpty()) {
        if (CObject* source = m_freezeSource.resolve())
            CError::report(source->setAttrInt(CString("is-active"), 0, true));
    }
    CView::detach();
}

// ---- UI parameters --------------------------------------------------------------------------

void CLevelMeterBase::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    if (name == "ui-param-corr-freqs")
        m_uiParamCorrFreqs = param;
    else if (name == "ui-param-show-all-channels")
        m_uiParamShowAllChannels = param;
    else if (name == "ui-param-threshold")
        m_uiParamThreshold = param;
    else if (name == "ui-param-threshold-enabled")
        m_uiParamThresholdEnabled = param;
}

CError* CLevelMeterBase::updateParamState(CUIParam* param, int32_t, int32_t)
{
    if (param == m_uiParamCorrFreqs) {
        const int32_t n = param->getElementCount(-1);
        for (int32_t i = 0; i < listenerCount(); ++i) {
            if (m_multibandDisplay)
                listenerAt(i)->setBandCount(n, true);
            else
                listenerAt(i)->setChannelCount(n);
        }
        onChannelGroupsChanged();
    } else if (param == m_uiParamShowAllChannels) {
        if (!m_alwaysShowAllChannels) m_acceptOtherGroups = param->getValue(0)[0] >= 0.5;
    } else if (param == m_uiParamThreshold || param == m_uiParamThresholdEnabled) {
        onChannelGroupsChanged();
    }
    return nullptr;
}

CError* CLevelMeterBase::attrAcceptSingleBand(CAttrValue& value)
{
    m_positionFilter = value.getInt();
    onChannelGroupsChanged();
    return nullptr;
}

// ---- Thresholds -----------------------------------------------------------------------------

void CLevelMeterBase::onChannelGroupsChanged()
{
    if (m_pairReading) {
        m_pairState = findPairState();
        CError::report(showSums());
    }
    CLevelMeterListener* listener = firstListener();
    if (!m_hasThresholds || !listener) return;
    m_thresholds.clear();
    invalidate();
    // Thresholds come from their parameter; without it there are none to show.
    if (!m_uiParamThreshold) return;
    const int32_t element = m_positionFilter > 0 ? m_positionFilter : 0;
    if (m_uiParamThresholdEnabled && m_uiParamThresholdEnabled->getValue(element)[0] < 0.5) return;
    CParamGroupSelector* selector = m_groupSelector.resolve();
    const int32_t selected = selector ? selector->getIndex() : -1;
    const CParamBridge* bridge = m_uiParamThreshold->bridge();
    const bool oneForAll = bridge && bridge->isSingleGroup() && m_uiParamThreshold->isActive();
    int32_t key = 0;
    m_currentThresholdKey = 0;
    CString text;
    for (int32_t slot = 0; slot < listener->channelCount(); ++slot) {
        const int32_t group = listener->groupOfSlot(slot);
        if (group == -1) continue;
        m_uiParamThreshold->getValueText(element, text, 0, group);
        bool ok = false;
        double value = text.toDouble(&ok);
        if (!ok) value = 0.0;
        if (m_thresholdInverse) value = -value;
        m_thresholds[key] = value;
        if (group == selected && !oneForAll) m_currentThresholdKey = key;
        ++key;
    }
}

// ---- Values ---------------------------------------------------------------------------------

CString CLevelMeterBase::formatValue(double x) const
{
    if (x < kInfBelow) return CString("-inf");
    if (x > -kInfBelow) return CString("+inf");
    if (!m_outFormatSafe) return CString();
    char buffer[32];
    CNumberFormat::print(buffer, sizeof buffer, m_outFormat.cstr(), x);
    const char* text = buffer;
    if (text[0] == '-') {
        bool zero = true;
        for (const char* p = text + 1; *p && zero; ++p) zero = *p == '0' || *p == '.';
        if (zero) ++text;
    }
    return CString(text);
}

CError* CLevelMeterBase::exportValues()
{
    CValueList* list = m_outValueList.resolve();
    CLevelMeterListener* listener = firstListener();
    if (!list || !listener) return nullptr;
    const int32_t n = listener->channelCount();
    // Loudness readings carry the programme's figure in every channel's record: one figure,
    // which under each column would read as the channel's own; none while a group measures no
    // loudness, when it would be no programme's.
    const bool once = m_groupFigureOnce && listener->isLoudness();
    CString figure;
    for (int32_t i = 0; once && i < n && figure.isEmpty(); ++i) {
        double v = CLevelMeterListener::kSilenceDb;
        if (listener->getChannelValue(i, m_exportPeaks, &v))
            figure = listener->coversProgramme() ? formatValue(v) : CString("n/a");
    }
    if (m_groupFigureOnce)
        if (CError* e = setSumText("group-figure", figure)) return QEL_PASS(e, getFullName());
    const CIntArray& groups = listener->groupPerChannel();
    // A ratio to a level that reads as silence is no figure (a silent channel has no crest
    // factor, and the statistics publish none for it): n/a, as the row's hint says.
    auto textOf = [&](int32_t slot, double v) {
        double level = 0.0;
        if (m_ratioToLevel && m_exportPeaks && !isRawData()) {
            listener->getChannelValue(slot, false, &level);
            if (level < kInfBelow || v < kInfBelow) return CString("n/a");
        }
        return formatValue(v);
    };
    CStringArray texts;
    for (int32_t i = 0; i < n; ++i) {
        double v = CLevelMeterListener::kSilenceDb;
        if (once) {
            texts.addNew();
            continue;
        }
        if (listener->getChannelValue(i, m_exportPeaks, &v)) {
            texts.add(textOf(i, v));
            continue;
        }
        // A meter that reports one value for a group fills every slot of that group.
        CString& text = texts.addNew();
        if (i >= groups.count()) continue;
        for (int32_t j = 0; j < n; ++j) {
            if (j == i || j >= groups.count() || groups[j] != groups[i] || !listener->isChannelValid(j)) continue;
            listener->getChannelValue(j, m_exportPeaks, &v);
            text = textOf(j, v);
            break;
        }
    }
    // The tables re-lay out and repaint on every change, and most frames bring the same texts.
    if (sameTexts(texts, list->entries()) && sameTexts(texts, list->labels())) return nullptr;
    if (CError* e = list->setValues(texts)) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeterBase::updateValues()
{
    if (CError* e = exportValues()) return QEL_PASS(e, getFullName());
    CLevelMeterListener* listener = firstListener();
    const int32_t n = listener ? listener->channelCount() : 0;
    const bool rms = m_comboMode == kRms;
    // Loudness is the programme's, which every loudness record holds: every channel the
    // instance analyses, of every group, summed as BS.1770 sums them (see
    // CModMeterModule::programmeLevel); none while a group measures no loudness. The RMS
    // combination weighs each channel by its speaker, leaving an LFE's level out, not its peak:
    // a peak is the highest sample whatever speaker it is for.
    const bool loudness = listener && listener->isLoudness();
    const bool weighs = m_surroundCombo && m_channelNames && rms && !loudness;
    double peak = 0.0, sum = 0.0;
    int32_t count = 0;
    for (int32_t j = 0; j < n; ++j) {
        double weight = 1.0;
        if (weighs) {
            const CStringArray& names = m_channelNames->entries();
            weight = loudnessWeight(j < names.count() ? names[j] : CString());
            if (weight == 0.0) continue;
        }
        double p = 0.0, level = 0.0;
        if (!listener->getChannelValues(j, &p, &level)) continue;
        if (count == 0 || (m_comboModePeak == kMin ? p < peak : p > peak)) peak = p;
        sum += rms ? level * level * weight : level;
        ++count;
    }
    double level = 0.0;
    if (count > 0) {
        level = loudness ? listener->programmeLevel() : sum / count;
        if (rms && !loudness) level = std::sqrt(level);
    }
    m_programmeMissing = loudness && count > 0 && !listener->coversProgramme();
    m_sumPeak = m_rawData ? peak : CLevelMeterListener::toDecibels(peak);
    m_sumValue = m_rawData ? level : CLevelMeterListener::toDecibels(level);
    if (m_pairReading) m_pairState = findPairState();
    if (CError* e = showSums()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeterBase::showSums()
{
    const bool missing = isPairMissing();
    const CString none("n/a");
    if (CError* e = setSumText("sum-peak", missing ? none : formatValue(m_sumPeak))) return e;
    if (CError* e = setSumText("sum-value", missing || m_programmeMissing ? none : formatValue(m_sumValue))) return e;
    if (!m_pairReading) return nullptr;
    const char* hint = m_pairState == CPairState::kNone    ? "hint-unpaired"
                       : m_pairState == CPairState::kCoded ? "hint-coded"
                                                           : "hint-pair";
    return setSumText("sum-hint", getAttrString(hint));
}

CLevelMeterBase::CPairState CLevelMeterBase::findPairState()
{
    CLevelMeterListener* listener = firstListener();
    auto* list = listener ? dynamic_cast<CValueListAudio*>(listener->groupPerChannelList()) : nullptr;
    // Without the routing there is nothing to tell: the readings as they come.
    if (!list || list->currentGroup() < 0) return CPairState::kOwn;
    CMap<int32_t, int32_t> roles;
    list->midSideRoles(roles);
    // One entry per channel: its group where it is in the list's group and has inputs.
    const CStringArray& groups = list->entries();
    int32_t count = 0;
    bool coded = false;
    for (int32_t c = 0; c < groups.count() && count < 2; ++c) {
        if (groups[c].toInt(-1) != list->currentGroup()) continue;
        coded = coded || roles.find(c);
        ++count;
    }
    if (coded) return CPairState::kCoded;
    return count >= 2 ? CPairState::kOwn : CPairState::kNone;
}

double CLevelMeterBase::loudnessWeight(const CString& channelName)
{
    return CLoudnessWeights::ofSpeaker(channelName);
}

CError* CLevelMeterBase::setSumText(const char* name, const CString& text)
{
    // A readout bound to the text lays itself out and repaints even when it is unchanged.
    const CString key(name);
    if (getAttrString(name) == text) return nullptr;
    return setAttr(key, text, true);
}

bool CLevelMeterBase::sameTexts(const CStringArray& a, const CStringArray& b)
{
    if (a.count() != b.count()) return false;
    for (int32_t i = 0; i < a.count(); ++i)
        if (a[i] != b[i]) return false;
    return true;
}

// ---- Hold and groups ------------------------------------------------------------------------

CError* CLevelMeterBase::onFreeze(CAttrMap& params)
{
    m_freezeSource.init(this, params.getString("source"));
    bool converted = false;
    const CAttrValue* state = params.findValue("state");
    const bool released = state ? state->getBool(&converted) : false;
    const bool hold = converted ? !released : true;
    for (int32_t i = 0; i < listenerCount(); ++i) listenerAt(i)->setPaused(hold);
    return nullptr;
}

CError* CLevelMeterBase::onGroupChange()
{
    if (!m_freezeSource.getPath().isEmpty()) {
        if (CObject* source = m_freezeSource.resolve()) {
            if (CError* e = source->setAttrInt(CString("is-active"), 0, true)) return QEL_PASS(e, getFullName());
        }
    }
    for (int32_t i = 0; i < listenerCount(); ++i) listenerAt(i)->setPaused(false);
    onChannelGroupsChanged();
    return nullptr;
}

}  // namespace qel
