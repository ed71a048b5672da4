// Turns the meter records of one visualisation entry ("ui:level-meter-listener") into the last
// peak and level of every (channel slot, band) for its owner, a CLevelMeterListenerOwner:
// combined across bands per channel and across channels per band by the owner's modes, let
// expire when records stop, reset when the channel lists change or the exchange goes quiet.
// User-interface thread only.
#pragma once

#include "Audio/CVizListener.h"
#include "Core/CArray.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CLevelMeterListenerOwner;
class CParamGroupSelector;
class CValueList;
class CVizExchange;

class CLevelMeterListener : public CObject, public CVizListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Silence: ln(1e-15) in decibels.
    static constexpr double kSilenceDb = -300.0;
    // Records of channels or positions beyond these are malformed and dropped.
    static constexpr int32_t kMaxChannels = 1024;
    static constexpr int32_t kMaxBands = 1024;

    CLevelMeterListener();
    ~CLevelMeterListener() override;

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    static void registerHandlers(CClassInfo* info);

    // The reset: every band and channel invalid, the band count back to its initial one.
    void onVizInactive() override;
    void onVizData(const CString& name, const CAudioVizData& record) override;
    virtual CError* onAudioChannelsListUpdate();
    virtual CError* onGroupPerChannelListUpdate();
    // Each tick of the timer child: expiry at the current time.
    virtual CError* onUpdateTimer();
    // Bands and channels whose last record is `inactive-timeout` or more before `now`
    // (seconds since load) expire; all channels gone resets the listener. Nothing expires
    // while paused.
    CError* expire(double now);

    // ---- Called by the owner ----------------------------------------------------------------
    void attachToOwner(int32_t index, CValueList* channels, CValueList* labels);
    // Whether the count changed.
    bool setChannelCount(int32_t n);
    // `fixed` freezes the count (records beyond it are dropped) until the next reset.
    void setBandCount(int32_t n, bool fixed);
    // Every band back to the reset value and invalid, every channel's band values dropped.
    void clearValues();
    // The channel's valid bands combined (linear); false when the channel has none.
    bool getChannelValues(int32_t slot, double* peak, double* level) const;
    // The band over the valid channels that reached it (linear).
    bool getBandValues(int32_t band, double* peak, double* level) const;
    // The stored combined value of a slot (decibels unless the owner takes raw data) and
    // whether the slot is valid; -300 and false for slot -1 or no channels.
    bool getChannelValue(int32_t slot, bool peak, double* out) const;
    // While paused records are ignored, nothing expires and resets do nothing; resuming resets.
    void setPaused(bool paused);
    // The last record was a loudness reading: the channels' levels sum as powers (BS.1770).
    bool isLoudness() const { return m_loudness; }
    // Of the last loudness record stored since the reset: whether its programme figures (the
    // statistics' integrated loudness, a loudness meter's programme level) hold every channel
    // the instance analyses, of every group; and a loudness meter's programme level (linear).
    bool coversProgramme() const { return m_coversProgramme; }
    double programmeLevel() const { return m_programmeLevel; }

    // ---- Reading ----------------------------------------------------------------------------
    int32_t channelCount() const { return m_channelValid.count(); }
    int32_t bandCount() const { return m_bandValid.count(); }
    bool isChannelValid(int32_t slot) const { return slot >= 0 && slot < channelCount() && m_channelValid[slot]; }
    double channelPeak(int32_t slot) const { return m_channelPeak[slot]; }
    double channelLevel(int32_t slot) const { return m_channelLevel[slot]; }
    bool isBandValid(int32_t band) const { return band >= 0 && band < bandCount() && m_bandValid[band]; }
    double bandPeak(int32_t band) const { return m_bandPeak[band]; }
    double bandLevel(int32_t band) const { return m_bandLevel[band]; }
    // The band entries a channel slot holds (they grow on their own with the positions).
    int32_t channelBandCount(int32_t slot) const;
    // One group per channel slot, from the group-per-channel list.
    const CIntArray& groupPerChannel() const { return m_groupPerChannel; }
    // The group of a slot; -1 beyond the list.
    int32_t groupOfSlot(int32_t slot) const
    {
        return slot >= 0 && slot < m_groupPerChannel.count() ? m_groupPerChannel[slot] : -1;
    }
    // The list the groups per channel come from (one entry per channel), null until bound.
    CValueList* groupPerChannelList();
    CValueList* channelsList() const { return m_channelsList; }
    CValueList* channelLabelsList() const { return m_channelLabelsList; }
    const CString& vizName() const { return m_vizName; }
    int32_t listenerIndex() const { return m_listenerIndex; }
    bool isPaused() const { return m_paused; }
    bool isBandCountFixed() const { return m_bandCountFixed; }
    double inactiveTimeout() const { return m_inactiveTimeout; }
    CObject* intervalTimer() const { return m_intervalTimer; }

    static double toDecibels(double x);
    // The key a channels list holds for an internal channel: its number counted from 1.
    static CString channelKey(int32_t channel);

private:
    struct CChannelBands : public CCheckedObject {
        CDoubleArray peak;
        CDoubleArray level;
    };

    // The selected group; false when the selector is missing.
    bool selectedGroup(int32_t* group);
    void markBandChanged(int32_t band);
    void refreshBands(double time);
    void logUpdateValues();
    CChannelBands* bands(int32_t slot) const { return static_cast<CChannelBands*>(m_channelBands[slot]); }

    CString m_vizName;
    CLevelMeterListenerOwner* m_owner = nullptr;
    int32_t m_listenerIndex = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CValueList*> m_groupPerChannelList;
    CTarget<CVizExchange*> m_vizExchange;
    CValueList* m_channelsList = nullptr;
    CValueList* m_channelLabelsList = nullptr;
    CObject* m_intervalTimer = nullptr;
    double m_inactiveTimeout = 0.0;
    int32_t m_initBandCount = 0;
    bool m_rawMode = false;
    bool m_loudness = false;
    bool m_coversProgramme = false;
    double m_programmeLevel = 0.0;
    bool m_ignoreAllChannelMeters = false;
    bool m_bandCountFixed = false;
    bool m_paused = false;
    bool m_registered = false;
    double m_resetValue = 0.0;

    CArray<bool, 8> m_bandValid;
    CDoubleArray m_bandTime;
    CDoubleArray m_bandPeak;
    CDoubleArray m_bandLevel;
    CArray<bool, 8> m_bandChanged;
    CArray<bool, 8> m_channelValid;
    CDoubleArray m_channelTime;
    CPtrArray m_channelBands;  // owned CChannelBands, one per slot
    CDoubleArray m_channelPeak;
    CDoubleArray m_channelLevel;
    CIntArray m_groupPerChannel;
};

}  // namespace qel
