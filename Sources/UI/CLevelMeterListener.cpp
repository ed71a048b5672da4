#include "UI/CLevelMeterListener.h"

#include <cmath>

#include "Audio/CAudioVizDataLoudness.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CVizExchange.h"
#include "Core/CProcessState.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"

namespace qel {

CLevelMeterListener::CLevelMeterListener() = default;

CLevelMeterListener::~CLevelMeterListener()
{
    for (int i = m_channelBands.count() - 1; i >= 0; --i) delete bands(i);
    m_groupSelector.reset();
    m_groupPerChannelList.reset();
    m_vizExchange.reset();
}

void CLevelMeterListener::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "audio-channels-list-update", CLevelMeterListener, onAudioChannelsListUpdate);
    QEL_EVENT_HANDLER(info, "group-per-channel-list-update", CLevelMeterListener, onGroupPerChannelListUpdate);
    QEL_EVENT_HANDLER(info, "update-timer", CLevelMeterListener, onUpdateTimer);
}

double CLevelMeterListener::toDecibels(double x) { return std::log(std::fabs(x) + 1e-15) * 8.685889638065037; }

CString CLevelMeterListener::channelKey(int32_t channel) { return CString::fromInt(channel + 1); }

// ---- Set-up ---------------------------------------------------------------------------------

CError* CLevelMeterListener::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectChecked(&m_owner, CString("^"))) return QEL_PASS(e, getFullName());
    m_groupSelector.init(this, CString::empty(), CString::empty(), nullptr, CString("group-selector"));
    m_groupSelector.required = true;
    m_resetValue = 0.0;
    m_bandCountFixed = false;
    m_ignoreAllChannelMeters = getAttrBool("is-ignore-all-channel-meters");
    m_rawMode = getAttrBool("is-raw-mode");
    m_initBandCount = getAttrInt("init-band-count");
    if (m_initBandCount < 0) m_initBandCount = 0;
    if (m_initBandCount > kMaxBands) m_initBandCount = kMaxBands;
    m_vizName = getAttrString("viz-name");
    if (m_vizName.isEmpty())
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CLevelMeterListener_init_NoVizName Visual object name is not defined.");
    m_vizExchange.init(this, CString("ui.viz-exchange"));
    m_vizExchange.required = true;
    // Without the exchange no record would ever come: a listener that cannot listen is an error.
    CVizExchange* exchange = m_vizExchange.resolve();
    if (!exchange)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CLevelMeterListener_init_NoVizExchange Visualisation exchange '%1' not found.",
                         m_vizExchange.getPath());
    exchange->addListener(this, m_vizName, -1, -1, -1);
    m_registered = true;

    m_inactiveTimeout = getAttrDouble("inactive-timeout");
    if (m_inactiveTimeout > 0.01) {
        CAttrMap creation;
        creation.setDouble("interval", m_inactiveTimeout);
        CObject* timer = nullptr;
        CError* e = createChild(&timer, getAttrString("interval-timer-tag"), CString("update-timer"), false, &creation, nullptr);
        if (e) {
            if (timer) timer->release();
            return QEL_PASS(e, getFullName());
        }
        m_intervalTimer = timer;
        listenObject(timer->getFullName(), CString("tick"), CString("update-timer"));
    }
    return nullptr;
}

CError* CLevelMeterListener::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_groupPerChannelList.init(this, CString(".group-per-channel-values"), CString("group-per-channel-list-update"));
    m_groupPerChannelList.listenEvent(CString("values-changed"), CString("group-per-channel-list-update"));
    return nullptr;
}

void CLevelMeterListener::detach()
{
    if (m_registered) {
        if (CVizExchange* exchange = m_vizExchange.resolve()) exchange->removeListener(this, m_vizName);
        m_registered = false;
    }
    CObject::detach();
}

void CLevelMeterListener::attachToOwner(int32_t index, CValueList* channels, CValueList* labels)
{
    m_listenerIndex = index;
    m_channelsList = channels;
    m_channelLabelsList = labels;
    if (channels) listenObject(channels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    if (labels) listenObject(labels->getFullName(), CString("values-changed"), CString("audio-channels-list-update"));
    if (channels || labels || m_initBandCount > 0) onVizInactive();
}

// ---- Sizes ----------------------------------------------------------------------------------

bool CLevelMeterListener::setChannelCount(int32_t n)
{
    if (n < 0) n = 0;
    const int32_t old = channelCount();
    if (n == old) return false;
    for (int32_t i = old - 1; i >= n; --i) delete bands(i);
    m_channelBands.resize(n);
    for (int32_t i = old; i < n && i < m_channelBands.count(); ++i) m_channelBands[i] = new CChannelBands();
    m_channelValid.resize(n);
    m_channelTime.resize(n);
    m_channelPeak.resize(n);
    m_channelLevel.resize(n);
    const double silence = toDecibels(m_resetValue);
    for (int32_t i = old; i < n && i < m_channelPeak.count() && i < m_channelLevel.count(); ++i) {
        m_channelPeak[i] = silence;
        m_channelLevel[i] = silence;
    }
    m_owner->setLayoutChanged(true);
    m_owner->onChannelCountChanged(m_listenerIndex);
    return true;
}

int32_t CLevelMeterListener::channelBandCount(int32_t slot) const
{
    if (slot < 0 || slot >= m_channelBands.count() || !bands(slot)) return 0;
    return bands(slot)->peak.count();
}

void CLevelMeterListener::setBandCount(int32_t n, bool fixed)
{
    if (n < 0) n = 0;
    const int32_t old = bandCount();
    m_bandValid.resize(n);
    m_bandTime.resize(n);
    m_bandPeak.resize(n);
    m_bandLevel.resize(n);
    for (int32_t i = old; i < n && i < m_bandPeak.count() && i < m_bandLevel.count(); ++i) {
        m_bandPeak[i] = m_resetValue;
        m_bandLevel[i] = m_resetValue;
    }
    const int32_t changed = m_bandChanged.count();
    m_bandChanged.resize(n);
    for (int32_t i = changed; i < m_bandChanged.count(); ++i) m_bandChanged[i] = true;
    if (fixed) {
        m_initBandCount = n;
        m_bandCountFixed = true;
    }
    m_owner->setLayoutChanged(true);
}

void CLevelMeterListener::markBandChanged(int32_t band)
{
    if (band >= m_bandChanged.count()) {
        const int32_t old = m_bandChanged.count();
        m_bandChanged.resize(band + 1);
        for (int32_t i = old; i < m_bandChanged.count(); ++i) m_bandChanged[i] = true;
    }
    if (band < m_bandChanged.count()) m_bandChanged[band] = true;
}

void CLevelMeterListener::clearValues()
{
    for (int32_t b = 0; b < bandCount(); ++b) {
        m_bandPeak[b] = m_resetValue;
        m_bandLevel[b] = m_resetValue;
        m_bandValid[b] = false;
    }
    for (int32_t b = 0; b < m_bandChanged.count(); ++b) m_bandChanged[b] = false;
    for (int32_t c = 0; c < m_channelBands.count(); ++c) {
        if (CChannelBands* list = bands(c)) {
            list->peak.clear();
            list->level.clear();
        }
    }
}

// ---- Combination ----------------------------------------------------------------------------

bool CLevelMeterListener::getChannelValues(int32_t slot, double* peak, double* level) const
{
    *peak = *level = m_resetValue;
    if (!isChannelValid(slot) || !bands(slot)) return false;
    const CChannelBands& list = *bands(slot);
    CDoubleArray peaks, levels;
    for (int32_t b = 0; b < list.peak.count(); ++b) {
        if (!isBandValid(b)) continue;
        peaks.append(list.peak[b]);
        levels.append(list.level[b]);
    }
    if (!CLevelMeterListenerOwner::combineValues(peaks.data(), peaks.count(), m_owner->comboModePeak(), m_resetValue, peak))
        return false;
    return CLevelMeterListenerOwner::combineValues(levels.data(), levels.count(), m_owner->comboMode(), m_resetValue, level);
}

bool CLevelMeterListener::getBandValues(int32_t band, double* peak, double* level) const
{
    *peak = *level = m_resetValue;
    if (!isBandValid(band)) return false;
    CDoubleArray peaks, levels;
    for (int32_t c = 0; c < channelCount(); ++c) {
        const CChannelBands* list = bands(c);
        if (!list || list->peak.count() <= band || !m_channelValid[c]) continue;
        peaks.append(list->peak[band]);
        levels.append(list->level[band]);
    }
    if (!CLevelMeterListenerOwner::combineValues(peaks.data(), peaks.count(), m_owner->comboModePeak(), m_resetValue, peak))
        return false;
    return CLevelMeterListenerOwner::combineValues(levels.data(), levels.count(), m_owner->comboMode(), m_resetValue, level);
}

bool CLevelMeterListener::getChannelValue(int32_t slot, bool peak, double* out) const
{
    if (slot < 0 || slot >= channelCount()) {
        *out = toDecibels(m_resetValue);
        return false;
    }
    *out = peak ? m_channelPeak[slot] : m_channelLevel[slot];
    return m_channelValid[slot];
}

void CLevelMeterListener::refreshBands(double time)
{
    for (int32_t b = 0; b < m_bandChanged.count() && b < bandCount(); ++b) {
        if (!m_bandChanged[b]) continue;
        double peak = 0.0, level = 0.0;
        if (!getBandValues(b, &peak, &level)) continue;
        m_bandPeak[b] = peak;
        m_bandLevel[b] = level;
        m_bandChanged[b] = false;
        m_owner->onMeterValues(m_listenerIndex, b, time);
    }
}

void CLevelMeterListener::logUpdateValues()
{
    if (CError* e = m_owner->updateValues()) CError::report(QEL_PASS(e, getFullName()));
}

// ---- Records --------------------------------------------------------------------------------

bool CLevelMeterListener::selectedGroup(int32_t* group)
{
    CParamGroupSelector* selector = m_groupSelector.resolve();
    if (!selector) return false;
    *group = selector->getIndex();
    return true;
}

void CLevelMeterListener::onVizData(const CString& name, const CAudioVizData& record)
{
    if (m_paused || name != m_vizName || (record.typeCode != CAudioVizData::kTypeMeter && record.typeCode != CAudioVizData::kTypeLoudness)) return;
    const auto& meter = static_cast<const CAudioVizDataMeter&>(record);
    m_loudness = record.typeCode == CAudioVizData::kTypeLoudness;

    // Without a selector there is no selected group to hold records to.
    int32_t selected = 0;
    if (selectedGroup(&selected) && record.group != selected) {
        if (m_ignoreAllChannelMeters || !m_owner->isAcceptingOtherGroups()) return;
    }
    int32_t band = record.position;
    const int32_t filter = m_owner->positionFilter();
    if (filter >= 0) {
        if (record.position != filter) return;
        band = 0;
    }
    if (band < 0 || band >= kMaxBands || record.channel < 0 || record.channel >= kMaxChannels) return;

    int32_t slotCount = record.channel + 1 > channelCount() ? record.channel + 1 : channelCount();
    if (m_channelsList) slotCount = m_channelsList->count();
    setChannelCount(slotCount);
    if (slotCount <= 0) return;
    const double now = CProcessState::secondsSinceLoad();

    int32_t slot = -1;
    if (m_channelsList) {
        const CString key = channelKey(record.channel);
        const CStringArray& keys = m_channelsList->entries();
        for (int32_t i = 0; i < keys.count() && i < channelCount() && slot < 0; ++i)
            if (keys[i] == key) slot = i;
    } else if (record.channel < channelCount()) {
        slot = record.channel;
    }
    if (slot < 0) return;

    if (m_rawMode) {
        m_owner->onMeterValuesDirect(m_listenerIndex, slot, record.time, meter.value1, meter.value2);
        return;
    }
    CChannelBands* list = bands(slot);
    if (!list) return;
    if (list->peak.count() <= band) {
        list->peak.resize(band + 1);
        list->level.resize(band + 1);
        if (list->peak.count() <= band || list->level.count() <= band) return;
    }
    if (band >= bandCount()) {
        if (m_bandCountFixed) return;
        setBandCount(band + 1, false);
        if (band >= bandCount()) return;
    }
    list->peak[band] = meter.value2;
    list->level[band] = meter.value1;
    if (const auto* loudness = dynamic_cast<const CAudioVizDataLoudness*>(&record)) {
        m_coversProgramme = loudness->coversProgramme;
        m_programmeLevel = loudness->programmeLevel;
    }
    markBandChanged(band);
    m_channelValid[slot] = true;
    m_channelTime[slot] = now;
    m_bandValid[band] = true;
    m_bandTime[band] = now;

    double peak = 0.0, level = 0.0;
    if (getChannelValues(slot, &peak, &level)) {
        const bool raw = m_owner->isRawData();
        m_channelPeak[slot] = raw ? peak : toDecibels(peak);
        m_channelLevel[slot] = raw ? level : toDecibels(level);
        if (m_listenerIndex >= 0) m_owner->onMeterValue(m_listenerIndex, slot, record.time);
    }
    if (m_listenerIndex >= 0) {
        refreshBands(record.time);
        logUpdateValues();
    }
}

void CLevelMeterListener::onVizInactive()
{
    if (m_paused) return;
    m_bandCountFixed = false;
    m_coversProgramme = false;
    m_programmeLevel = 0.0;
    for (int32_t b = 0; b < bandCount(); ++b) m_bandValid[b] = false;
    for (int32_t c = 0; c < channelCount(); ++c) m_channelValid[c] = false;
    if (m_channelsList) setChannelCount(m_channelsList->count());
    setBandCount(m_initBandCount, false);
    clearValues();
    if (m_listenerIndex < 0) return;
    if (m_rawMode) {
        m_owner->onMeterValuesDirect(m_listenerIndex, -1, 0.0, 0.0, 0.0);
        return;
    }
    m_owner->onMeterValue(m_listenerIndex, -1, 0.0);
    m_owner->onMeterValues(m_listenerIndex, -1, -1.0);
    logUpdateValues();
}

void CLevelMeterListener::setPaused(bool paused)
{
    if (paused == m_paused) return;
    m_paused = paused;
    if (!paused) onVizInactive();
}

// ---- Events ---------------------------------------------------------------------------------

CError* CLevelMeterListener::onAudioChannelsListUpdate()
{
    onVizInactive();
    return nullptr;
}

CValueList* CLevelMeterListener::groupPerChannelList() { return m_groupPerChannelList.resolve(); }

CError* CLevelMeterListener::onGroupPerChannelListUpdate()
{
    CValueList* list = m_groupPerChannelList.resolve();
    if (!list) return nullptr;
    m_groupPerChannel.clear();
    const CStringArray& values = list->entries();
    for (int32_t i = 0; i < values.count(); ++i) {
        const int32_t g = values[i].toInt(-1);
        if (g >= 0) m_groupPerChannel.append(g);
    }
    m_owner->onChannelGroupsChanged();
    if (!m_ignoreAllChannelMeters && m_owner->isAcceptingOtherGroups()) return nullptr;
    int32_t selected = 0;
    if (!selectedGroup(&selected)) return nullptr;
    bool changed = false;
    for (int32_t k = 0; k < m_groupPerChannel.count(); ++k) {
        if (m_groupPerChannel[k] == selected) continue;
        changed = true;
        if (k < channelCount()) m_channelValid[k] = false;
    }
    if (changed && m_listenerIndex >= 0) m_owner->onMeterValues(m_listenerIndex, -1, 0.0);
    return nullptr;
}

CError* CLevelMeterListener::onUpdateTimer()
{
    if (CError* e = expire(CProcessState::secondsSinceLoad())) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CLevelMeterListener::expire(double now)
{
    CVizExchange* exchange = m_vizExchange.resolve();
    if (m_inactiveTimeout <= 0.01 || !exchange || !exchange->isVizActive()) return nullptr;
    // A hold keeps what it shows however long it lasts: no record can come to refresh it.
    if (m_paused) return nullptr;
    bool alive = false, expired = false;
    for (int32_t b = 0; b < bandCount(); ++b) {
        if (!m_bandValid[b]) continue;
        if (now - m_bandTime[b] >= m_inactiveTimeout) {
            m_bandValid[b] = false;
            expired = true;
        } else {
            alive = true;
        }
    }
    if (!alive && expired && m_listenerIndex >= 0) {
        m_owner->onMeterValues(m_listenerIndex, -1, -1.0);
        if (CError* e = m_owner->updateValues()) return QEL_PASS(e, getFullName());
    }
    alive = expired = false;
    for (int32_t c = 0; c < channelCount(); ++c) {
        if (!m_channelValid[c]) continue;
        if (now - m_channelTime[c] >= m_inactiveTimeout) {
            m_channelValid[c] = false;
            expired = true;
        } else {
            alive = true;
        }
    }
    if (!alive && expired) onVizInactive();
    return nullptr;
}

}  // namespace qel
