// A value list whose items come from the audio side ("ui:value-list"): channel groups,
// channels, inputs and outputs, an enumerated parameter's values, evenly spaced values of a
// range, or routing labels. Follows the counts of the interface client and the UI parameters
// it creates as children, and rebuilds whenever they change. User-interface thread only.
#pragma once

#include "Core/CArray.h"
#include "Core/CMap.h"
#include "Core/CTarget.h"
#include "UI/CUIParamUpdateHandler.h"
#include "UI/CValueList.h"

namespace qel {

class CAudioInterfaceClient;
class CParamGroupSelector;
class CUIParam;

class CValueListAudio : public CValueList, public CUIParamUpdateHandler {
public:
    using CValueList::operator new;
    using CValueList::operator delete;

    enum Mode : int32_t {
        kManual = 0,
        kGroups = 1,
        kCurrentGroup = 2,
        kChannels = 3,
        kInputs = 4,
        kMinMax = 5,
        kOutputs = 6,
        kRoutingLabels = 7,
        kEnumValue = 8,
        kParamValues = 9,
    };
    enum Role : int32_t {
        kGrouping = 0,
        kGroupNames = 1,
        kInChannelNames = 2,
        kInRouting = 3,
        kMidSidePairs = 6,
        kSidechain = 7,
        kChannelMute = 8,
        kValue = 9,
        kGroupColor = 10,
    };
    enum RoutingLabelMode : int32_t {
        kFull = 0,
        kActiveChannels = 1,
        kActiveChannelNames = 2,
        kActiveInChannelLabels = 3,
        kActiveGroups = 4,
        kActiveGroupsWithChannels = 5,
        kActiveGroupPerChannel = 6,
    };

    CValueListAudio();
    ~CValueListAudio() override;

    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    CError* fillValues(CStringArray& values) override;

    void onUIParamRegister(CUIParam* param) override;
    void onUIParamActivate(CUIParam* param) override;
    void onUIParamDeactivate(CUIParam* param) override;
    CError* updateParamState(CUIParam* param, int32_t first, int32_t count) override;

    virtual CError* attrRoutingLabelShowAllGroups(CAttrValue& value);
    virtual CError* attrValueCount(CAttrValue& value);
    virtual CError* onGroupChange(CAttrMap& params);

    // Appends the routing labels of the current routing mode.
    CError* buildRoutingLabels(CStringArray& values);

    // True for a printf format that converts exactly one double: one of %f %F %e %E %g %G %a
    // %A with flags, a width, a precision and at most an 'l'; "%%" anywhere.
    static bool isSingleDoubleFormat(const CString& format);

    int32_t mode() const { return m_mode; }
    int32_t currentGroup() const { return m_currentGroup; }
    bool isReady() const { return m_ready; }
    // The UI parameter bound to a role, null when none is.
    CUIParam* roleParam(int32_t role) const;
    // The channels that carry mid or side, of complete pairs of channels that have inputs: a
    // pair's first channel (mid) with the pair index, its second (side) with it + 1000.
    void midSideRoles(CMap<int32_t, int32_t>& pairRoles);

private:
    struct CBound {
        bool active = false;
        CUIParam* param = nullptr;  // a child of this list
    };

    CError* initGroupSelector();
    CError* createParam(const char* name, const CString& bridge, const CString* groupSelector);
    void setParamActive(CUIParam* param, bool active);
    // The inputs (below `inputCount`) routed to each internal channel, by channel.
    void routedInputs(int32_t inputCount, CMap<int32_t, CIntArray>& channelInputs);
    // The complete mid/side pairs of channels that have inputs; in `pairRoles` a pair's first
    // channel (mid) keeps the pair index, its second (side) gets it + 1000.
    void midSidePairs(const CMap<int32_t, CIntArray>& channelInputs, CMap<int32_t, CIntArray>& pairs,
                      CMap<int32_t, int32_t>& pairRoles);
    // Each internal channel's number, with " M" or " S" after a channel that carries mid or side.
    void fillChannels(CStringArray& values, int32_t internalCount, int32_t inputCount);
    // The text of a role's element in text mode 0; empty without a bound parameter.
    CString roleText(int32_t role, int32_t element);
    // Bound and active.
    CUIParam* activeRoleParam(int32_t role) const;
    void fillEnumValues(CStringArray& values);
    void fillMinMax(CStringArray& values);

    CMap<int32_t, CBound> m_bound;
    int32_t m_currentGroup = -1;
    CString m_format;
    int32_t m_formatId = -1;
    CTarget<CParamGroupSelector*> m_groupSelector;
    bool m_groupSelectorBound = false;
    CTarget<CAudioInterfaceClient*> m_client;
    bool m_ready = true;
    bool m_hideReserve = false;
    bool m_showAllGroups = false;
    int32_t m_mode = kManual;
    CIntArray m_requiredRoles;
    int32_t m_routingLabelMode = kFull;
    int32_t m_valueCount = 0;
    double m_minValue = 0.0;
    double m_maxValue = 0.0;
};

}  // namespace qel
