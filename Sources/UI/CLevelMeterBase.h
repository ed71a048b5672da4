// The view over one or more level-meter listeners ("ui:level-meter-base"): summarises its first
// listener's channels into "sum-peak" and "sum-value", writes one text per channel slot into
// its "out-value-list" (the statistics tables) or the programme's figure once, keeps per-group
// thresholds and holds its listeners on "freeze" (the editor's Hold). Draws nothing itself; the
// segment meter derives from it. User-interface thread only.
#pragma once

#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CLevelMeterListenerOwner.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CView.h"

namespace qel {

class CParamGroupSelector;
class CValueList;

class CLevelMeterBase : public CView, public CLevelMeterListenerOwner, public CUIParamUpdateHandler {
public:
    using CView::operator new;
    using CView::operator delete;

    CLevelMeterBase();
    ~CLevelMeterBase() override;

    CError* init() override;
    CError* initChilds() override;
    void detach() override;
    static void registerHandlers(CClassInfo* info);

    void onUIParamRegister(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    CError* updateValues() override;
    bool isInverted() override { return m_inverted; }
    bool isMultibandDisplay() override { return m_multibandDisplay; }
    bool isRawData() override { return m_rawData; }
    bool isZeroBase() override { return m_zeroBase; }
    // Rebuilds the threshold map.
    void onChannelGroupsChanged() override;

    virtual CError* attrAcceptSingleBand(CAttrValue& value);
    // "source": who asks (its "is-active" is cleared when the hold is let go here); "state":
    // the Hold switch before the press, so false holds and true releases.
    virtual CError* onFreeze(CAttrMap& params);
    virtual CError* onGroupChange();

    // Values below this read as silence, "-inf".
    static constexpr double kInfBelow = -222.1;

    // How the RMS summary (and the test host's weights of a programme's channels) counts a
    // channel of that name: as the statistics weigh the speaker in their programme loudness
    // (CLoudnessWeights::ofSpeaker: the LFEs left out, the surround pairs 1.41, any other 1).
    static double loudnessWeight(const CString& channelName);

    // The text a value is shown with: "-inf" below kInfBelow, "+inf" as far above 0 (a ratio
    // to a silent level, as a balance with one side silent), else "out-format" without a
    // negative zero; empty for a format that is not one conversion of a double.
    CString formatValue(double x) const;

    // What a reading that sets two channels of the group against each other ("is-pair-reading":
    // the correlation, the balance) compares in the selected group, as the audio side chooses:
    // its first two channels, or where one of them carries mid or side the left and right that
    // pair is coded from; none for a group of one other channel (a channel is never set against
    // itself, and the audio side publishes nothing there). The summary then reads "n/a", and
    // "sum-hint" takes "hint-unpaired" (else "hint-pair" or "hint-coded").
    enum class CPairState { kOwn, kCoded, kNone };
    bool isPairMissing() const { return m_pairReading && m_pairState == CPairState::kNone; }

    double sumPeak() const { return m_sumPeak; }
    double sumValue() const { return m_sumValue; }
    bool hasThresholds() const { return m_hasThresholds; }
    bool isThresholdInverse() const { return m_thresholdInverse; }
    // Threshold key (channel slots that have a group, counted in slot order) -> value.
    const CMap<int32_t, double>& thresholds() const { return m_thresholds; }
    int32_t currentThresholdKey() const { return m_currentThresholdKey; }

protected:
    CError* exportValues();

    double m_sumPeak = -300.0;
    double m_sumValue = -300.0;

private:
    // Writes a summary text only when it differs from the one shown.
    CError* setSumText(const char* name, const CString& text);
    // The pair state from the first listener's group-per-channel list (its current group).
    CPairState findPairState();
    // "sum-peak", "sum-value" and, for a pair reading, "sum-hint".
    CError* showSums();
    static bool sameTexts(const CStringArray& a, const CStringArray& b);

    CTarget<CParamGroupSelector*> m_groupSelector;
    CTarget<CObject*> m_freezeSource;
    CTarget<CValueList*> m_outValueList;
    CValueList* m_channelNames = nullptr;
    CString m_outFormat;
    bool m_outFormatSafe = false;
    bool m_inverted = false;
    bool m_multibandDisplay = false;
    bool m_zeroBase = false;
    bool m_rawData = false;
    bool m_thresholdInverse = false;
    bool m_hasThresholds = false;
    bool m_exportPeaks = false;
    // "is-ratio-to-level": the exported peaks are ratios to the levels (the crest factor), and
    // none where the level reads as silence.
    bool m_ratioToLevel = false;
    // "is-group-figure-once": loudness readings (the programme's figure in every channel's record)
    // leave the channel slots empty and go to "group-figure" once.
    bool m_groupFigureOnce = false;
    bool m_surroundCombo = false;
    bool m_alwaysShowAllChannels = false;
    bool m_pairReading = false;
    bool m_programmeMissing = false;
    CPairState m_pairState = CPairState::kOwn;
    CMap<int32_t, double> m_thresholds;
    int32_t m_currentThresholdKey = 0;
    CUIParam* m_uiParamCorrFreqs = nullptr;
    CUIParam* m_uiParamShowAllChannels = nullptr;
    CUIParam* m_uiParamThreshold = nullptr;
    CUIParam* m_uiParamThresholdEnabled = nullptr;
};

}  // namespace qel
