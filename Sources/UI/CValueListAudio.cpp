#include "UI/CValueListAudio.h"

#include <cstdio>

#include "Audio/CAudioInterfaceClient.h"
#include "Core/CNumberFormat.h"
#include "UI/CParamBridge.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CUIParam.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

struct CModeName {
    const char* text;
    int32_t mode;
};

const CModeName kModes[] = {
    {"manual", CValueListAudio::kManual},
    {"audio-groups", CValueListAudio::kGroups},
    {"audio-curgroup", CValueListAudio::kCurrentGroup},
    {"audio-channels", CValueListAudio::kChannels},
    {"audio-ins", CValueListAudio::kInputs},
    {"audio-min-max", CValueListAudio::kMinMax},
    {"audio-outs", CValueListAudio::kOutputs},
    {"audio-routing-labels", CValueListAudio::kRoutingLabels},
    {"audio-enum-value", CValueListAudio::kEnumValue},
    {"audio-param-values", CValueListAudio::kParamValues},
};

const CModeName kRoutingModes[] = {
    {"full", CValueListAudio::kFull},
    {"active-channels", CValueListAudio::kActiveChannels},
    {"active-channel-names", CValueListAudio::kActiveChannelNames},
    {"active-in-channel-labels", CValueListAudio::kActiveInChannelLabels},
    {"active-groups", CValueListAudio::kActiveGroups},
    {"active-groups-with-channels", CValueListAudio::kActiveGroupsWithChannels},
    {"active-group-per-channel", CValueListAudio::kActiveGroupPerChannel},
};

struct CRoleName {
    const char* name;
    int32_t role;
};

const CRoleName kRoles[] = {
    {"ui-param-grouping", CValueListAudio::kGrouping},
    {"ui-param-group-names", CValueListAudio::kGroupNames},
    {"ui-param-in-channel-names", CValueListAudio::kInChannelNames},
    {"ui-param-in-routing", CValueListAudio::kInRouting},
    {"ui-param-ms-pairs", CValueListAudio::kMidSidePairs},
    {"ui-param-sidechain", CValueListAudio::kSidechain},
    {"ui-param-channel-mute", CValueListAudio::kChannelMute},
    {"ui-param-value", CValueListAudio::kValue},
    {"ui-param-group-color", CValueListAudio::kGroupColor},
};

template <size_t N>
int32_t lookUpName(const CModeName (&table)[N], const CString& text)
{
    for (const CModeName& row : table)
        if (text.equalsCStr(row.text)) return row.mode;
    return -1;
}

// The enumerations of the shipped parameters end at this maximum when they have no values.
constexpr int32_t kEnumUnbounded = 8388608;

}  // namespace

CValueListAudio::CValueListAudio() = default;

CValueListAudio::~CValueListAudio()
{
    m_groupSelector.reset();
    m_client.reset();
}

void CValueListAudio::registerHandlers(CClassInfo* info)
{
    CValueList::registerHandlers(info);
    QEL_ATTR_HANDLER(info, "routing-label-show-all-groups", CValueListAudio, attrRoutingLabelShowAllGroups);
    QEL_ATTR_HANDLER(info, "value-count", CValueListAudio, attrValueCount);
    QEL_EVENT_HANDLER_PARAMS(info, "group-change", CValueListAudio, onGroupChange);
}

bool CValueListAudio::isSingleDoubleFormat(const CString& format)
{
    if (format.isWide()) return false;
    int conversions = 0;
    const int n = format.length();
    for (int i = 0; i < n; ++i) {
        if (format.charAt(i) != '%') continue;
        if (++i < n && format.charAt(i) == '%') continue;
        while (i < n && (format.charAt(i) == '-' || format.charAt(i) == '+' || format.charAt(i) == ' ' ||
                         format.charAt(i) == '#' || format.charAt(i) == '0' || format.charAt(i) == '\''))
            ++i;
        while (i < n && format.charAt(i) >= '0' && format.charAt(i) <= '9') ++i;
        if (i < n && format.charAt(i) == '.') {
            ++i;
            while (i < n && format.charAt(i) >= '0' && format.charAt(i) <= '9') ++i;
        }
        if (i < n && format.charAt(i) == 'l') ++i;
        if (i >= n) return false;
        switch (format.charAt(i)) {
        case 'f': case 'F': case 'e': case 'E': case 'g': case 'G': case 'a': case 'A':
            ++conversions;
            break;
        default:
            return false;  // '*', other types and length modifiers would read what is not there
        }
    }
    return conversions == 1;
}

CError* CValueListAudio::init()
{
    if (CError* e = CValueList::init()) return QEL_PASS(e, getFullName());
    const CString& modeText = getAttrString("mode");
    const int32_t mode = lookUpName(kModes, modeText);
    if (mode < 0)
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CValueListAudio_init_InvalidMode Invalid value list mode specified: %1",
                         modeText);
    m_mode = mode;
    m_hideReserve = getAttrBool("is-hide-reserve");
    m_showAllGroups = getAttrBool("routing-label-show-all-groups");
    m_valueCount = getAttrInt("value-count");

    switch (m_mode) {
    case kGroups:
    case kChannels:
    case kInputs:
    case kOutputs:
    case kRoutingLabels: {
        m_client.init(this, CString("ui.interface-client"));
        m_client.required = true;
        if (!m_client.resolve())
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CValueListAudio_updateValues_NoInterfaceClient Unable to locate interface client.");
        const char* countEvent = m_mode == kGroups     ? "update-group-count"
                                 : m_mode == kChannels ? "update-internal-channel-count"
                                                       : "update-io-channel-counts";
        m_client.listenEvent(CString(countEvent), CString("update-values"));
        if (m_mode == kGroups) m_requiredRoles.add(kGroupNames);
        if (m_mode == kRoutingLabels) {
            m_requiredRoles.add(kInRouting);
            m_requiredRoles.add(kGroupNames);
            m_requiredRoles.add(kInChannelNames);
            m_requiredRoles.add(kGrouping);
            const CString& routingText = getAttrString("routing-label-mode");
            const int32_t routing = lookUpName(kRoutingModes, routingText);
            if (routing < 0)
                return QEL_ERROR(nullptr, getFullName(),
                                 "@qelstr_CValueListAudio_init_InvalidRoutingLabelMode Invalid routing label mode specified: %1",
                                 routingText);
            m_routingLabelMode = routing;
            if (routing != kActiveGroups && routing != kActiveGroupsWithChannels) {
                if (CError* e = initGroupSelector()) return QEL_PASS(e, getFullName());
            }
        }
        break;
    }
    case kCurrentGroup:
        m_requiredRoles.add(kGroupNames);
        if (CError* e = initGroupSelector()) return QEL_PASS(e, getFullName());
        break;
    case kMinMax:
        m_format = getAttrString("format");
        m_maxValue = getAttrDouble("max-value");
        m_minValue = getAttrDouble("min-value");
        {
            const CString& id = getAttrString("format-id");
            m_formatId = id.equalsCStr("knob-circle") ? 1 : (id.equalsCStr("automation-string") || id.equalsCStr("normal")) ? 2 : -1;
            // The whole text of each value: a knob's scale over named states (the knob-circle
            // form keeps three letters of a name).
            if (id.equalsCStr("full-text")) m_formatId = 0;
        }
        // The format goes to snprintf with one double: anything else would read past it.
        if ((!m_format.isEmpty() || getAttrString("bridge").isEmpty()) && !isSingleDoubleFormat(m_format))
            return QEL_ERROR(nullptr, getFullName(),
                             "@qelstr_CValueListAudio_init_InvalidFormat Value format '%1' must convert exactly one floating-point number.",
                             m_format);
        break;
    case kEnumValue:
    case kParamValues:
        m_requiredRoles.add(kValue);
        break;
    default:
        break;
    }

    switch (m_mode) {
    case kGroups:
    case kCurrentGroup:
        return createParam("ui-param-group-names", CString("ui.group-names-bridge"), nullptr);
    case kInputs:
        return createParam("ui-param-in-channel-names", CString("ui.in-channel-names-bridge"), nullptr);
    case kChannels:
        // With the routing and the pairs, a channel that carries mid or side says so.
        if (getAttrString("ui-param-tag").isEmpty() || !findObject(CString("ui.in-routing-bridge")) ||
            !findObject(CString("ui.ms-pairs-bridge")))
            return nullptr;
        if (CError* e = createParam("ui-param-in-routing", CString("ui.in-routing-bridge"), nullptr)) return e;
        return createParam("ui-param-ms-pairs", CString("ui.ms-pairs-bridge"), nullptr);
    case kMinMax:
    case kEnumValue:
    case kParamValues: {
        const CString& bridge = getAttrString("bridge");
        if (bridge.isEmpty()) return nullptr;
        const CString& selector = getAttrString("group-selector");
        return createParam("ui-param-value", bridge, &selector);
    }
    case kRoutingLabels: {
        static const char* const kRequired[][2] = {
            {"ui-param-in-channel-names", "ui.in-channel-names-bridge"},
            {"ui-param-group-names", "ui.group-names-bridge"},
            {"ui-param-grouping", "ui.grouping-bridge"},
            {"ui-param-in-routing", "ui.in-routing-bridge"},
        };
        static const char* const kOptional[][2] = {
            {"ui-param-ms-pairs", "ui.ms-pairs-bridge"},
            {"ui-param-sidechain", "ui.sidechain-bridge"},
            {"ui-param-channel-mute", "ui.sidechain-mute-bridge"},
        };
        for (const auto& row : kRequired)
            if (CError* e = createParam(row[0], CString(row[1]), nullptr)) return e;
        for (const auto& row : kOptional) {
            if (!findObject(CString(row[1]))) continue;
            if (CError* e = createParam(row[0], CString(row[1]), nullptr)) return e;
        }
        return nullptr;
    }
    default:
        return nullptr;
    }
}

CError* CValueListAudio::createParam(const char* name, const CString& bridge, const CString* groupSelector)
{
    CAttrMap attrs;
    attrs.setString("bridge", bridge);
    if (groupSelector) attrs.setString("group-selector", *groupSelector);
    CUIParam* param = nullptr;
    if (CError* e = createChild(&param, getAttrString("ui-param-tag"), CString(name), false, nullptr, &attrs))
        return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueListAudio::initGroupSelector()
{
    m_groupSelector.init(this, CString::empty(), CString::empty(), nullptr, CString("group-selector"));
    m_groupSelector.required = true;
    m_groupSelector.listenEvent(CString("group-change"), CString("group-change"));
    m_groupSelectorBound = true;
    CParamGroupSelector* selector = m_groupSelector.resolve();
    m_currentGroup = selector ? selector->getIndex() : -1;
    return nullptr;
}

CUIParam* CValueListAudio::roleParam(int32_t role) const
{
    auto* node = m_bound.find(role);
    return node ? node->value.param : nullptr;
}

CUIParam* CValueListAudio::activeRoleParam(int32_t role) const
{
    auto* node = m_bound.find(role);
    return node && node->value.active ? node->value.param : nullptr;
}

void CValueListAudio::onUIParamRegister(CUIParam* param)
{
    const CString name = param->getShortName();
    for (const CRoleName& row : kRoles) {
        if (!name.equalsCStr(row.name)) continue;
        CBound& bound = m_bound[row.role];
        bound.param = param;
        bound.active = param->isActive();
        return;
    }
}

void CValueListAudio::onUIParamActivate(CUIParam* param) { setParamActive(param, true); }

void CValueListAudio::onUIParamDeactivate(CUIParam* param) { setParamActive(param, false); }

void CValueListAudio::setParamActive(CUIParam* param, bool active)
{
    for (int i = 0; i < m_requiredRoles.count(); ++i) {
        if (!roleParam(m_requiredRoles[i])) {
            m_ready = false;
            return;
        }
    }
    auto allActive = [this] {
        for (auto& node : m_bound)
            if (node.value.param && !node.value.active) return false;
        return true;
    };
    const bool wasReady = allActive();
    for (auto& node : m_bound)
        if (node.value.param == param) node.value.active = active;
    m_ready = allActive();
    if (m_ready != wasReady) CError::report(updateValues());
}

CError* CValueListAudio::updateParamState(CUIParam*, int32_t, int32_t)
{
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueListAudio::attrRoutingLabelShowAllGroups(CAttrValue& value)
{
    const bool on = value.getBool();
    if (on == m_showAllGroups) return nullptr;
    m_showAllGroups = on;
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueListAudio::attrValueCount(CAttrValue& value)
{
    const int32_t count = value.getInt();
    if (count == m_valueCount) return nullptr;
    m_valueCount = count;
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CError* CValueListAudio::onGroupChange(CAttrMap& params)
{
    const int32_t index = params.findValue("index") ? params.getInt("index", -1) : -1;
    if (index == m_currentGroup) return nullptr;
    m_currentGroup = index;
    if (CError* e = updateValues()) return QEL_PASS(e, getFullName());
    return nullptr;
}

CString CValueListAudio::roleText(int32_t role, int32_t element)
{
    CString text;
    if (CUIParam* param = roleParam(role)) param->getValueText(element, text, 0);
    return text;
}

CError* CValueListAudio::fillValues(CStringArray& values)
{
    if (!m_ready) {
        values.clear();
        return nullptr;
    }
    CAudioInterfaceClient* client = m_client.owner() ? m_client.resolve() : nullptr;
    switch (m_mode) {
    case kManual:
        if (!getAttrBool("is-add-manual-items")) appendChildText(this, values);
        break;
    case kGroups:
        for (int32_t g = 0; client && g < client->groupCount(); ++g) {
            const CString text = roleText(kGroupNames, g);
            values.add(text.isEmpty() ? CString("?") : text);
        }
        break;
    case kCurrentGroup: {
        const CString text = m_currentGroup < 0 ? CString() : roleText(kGroupNames, m_currentGroup);
        values.add(text.isEmpty() ? CString("?") : text);
        break;
    }
    case kChannels:
        if (client) fillChannels(values, client->internalChannelCount(), client->inputChannelCount());
        break;
    case kInputs: {
        const int32_t n = client ? client->inputChannelCount() : 0;
        const int32_t s = client ? client->sidechainChannelCount() : 0;
        for (int32_t i = 0; i < n; ++i) {
            CString text = roleText(kInChannelNames, i);
            if (text.isEmpty()) text = "?";
            if (i >= n - s) {
                text = CString::concatCStrFirst("(", text);
                text.appendCStr(")");
            }
            values.add(text);
        }
        break;
    }
    case kMinMax:
        fillMinMax(values);
        break;
    case kOutputs:
        for (int32_t o = 0; client && o < client->outputChannelCount(); ++o)
            values.add(CString::concatCStrFirst("OUT", CString::fromInt(o + 1)));
        break;
    case kRoutingLabels:
        if (CError* e = buildRoutingLabels(values)) return QEL_PASS(e, getFullName());
        break;
    case kEnumValue:
        fillEnumValues(values);
        break;
    case kParamValues:
        if (CUIParam* param = roleParam(kValue)) {
            const int32_t count = param->getElementCount();
            for (int32_t i = 0; i < count; ++i) {
                CString text;
                param->getValueText(i, text, 1);
                values.add(text);
            }
        }
        break;
    default:
        break;
    }
    return nullptr;
}

void CValueListAudio::fillMinMax(CStringArray& values)
{
    if (m_valueCount <= 0) return;
    CUIParam* param = roleParam(kValue);
    for (int32_t i = 0; i < m_valueCount; ++i) {
        const double x = m_valueCount == 1 ? 0.5 : double(i) / double(m_valueCount - 1);
        CString text;
        if (param && m_formatId != -1) {
            if (param->bridge()) param->bridge()->formatNormalized(text, 0, m_formatId, x);
        } else if (param) {
            param->getValueText(i, text, 0);
        } else {
            char buffer[128];
            CNumberFormat::print(buffer, sizeof buffer, m_format.cstr(), m_minValue + (m_maxValue - m_minValue) * x);
            text = buffer;
        }
        values.add(text);
    }
}

void CValueListAudio::fillEnumValues(CStringArray& values)
{
    CUIParam* param = roleParam(kValue);
    if (!param) return;
    const bool indexMode = getAttrBool("is-enum-index-mode");
    int32_t lo = getAttrInt("enum-min-index");
    int32_t hi = getAttrInt("enum-max-index");
    if (!indexMode) {
        lo = int32_t(roundHalfAway(param->getMinValue(0)));
        hi = int32_t(roundHalfAway(param->getMaxValue(0)));
    }
    if (hi == kEnumUnbounded || hi <= lo) return;
    const bool addEmpty = getAttrBool("add-empty-value");
    bool numbering = false;
    for (int32_t v = lo; v <= hi; ++v) {
        if (indexMode) {
            CString text;
            param->getValueText(v, text, 0);
            values.add(text);
            continue;
        }
        for (;;) {
            CString text;
            if (numbering) {
                if (v == 0 && addEmpty) break;
                text = CString::fromInt(v);
                if (!separator().isEmpty() && addEmpty) {
                    text.append(separator());
                    text.append(CString::fromInt(v));
                }
            } else if (param->bridge()) {
                param->bridge()->formatPlain(text, 0, 0, double(v));
            }
            if (!numbering && text.equalsCStr("Reserve")) {
                if (v == lo) {
                    // A leading placeholder: the enumeration has no names, list it by number.
                    numbering = true;
                    continue;
                }
                if (m_hideReserve) return;
            }
            values.add(text);
            break;
        }
    }
}

}  // namespace qel
