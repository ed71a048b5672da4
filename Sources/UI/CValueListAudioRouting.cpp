// The routing labels of an audio value list: inputs routed to internal channels, channels in
// groups, mid/side pairs and side-chain sources, described in words.
#include "Audio/CAudioInterfaceClient.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CUIParam.h"
#include "UI/CValueListAudio.h"
#include "UI/CViewNumbers.h"

namespace qel {

namespace {

// Parameter values are doubles, so an index is read by rounding, with halves going away from zero:
// 1.5 gives 2 and -0.5 gives -1.
int32_t nearestValue(CUIParam* param, int32_t element, int32_t group = -1)
{
    return int32_t(roundHalfAway(param->getValue(element, group)[0]));
}

// Indexes `names` without a range check, so `inputs` must hold indices below `names.count()`.
// Inputs {0, 2} with names L, R, C give "L+C".
CString joinInputs(const CIntArray& inputs, const CStringArray& names)
{
    CString text;
    for (int i = 0; i < inputs.count(); ++i) {
        if (i) text.appendCStr("+");
        text.append(names[inputs[i]]);
    }
    return text;
}

}  // namespace

// A routing value is a channel number counted from 1, and 0 or less means not routed. Values 1, 1,
// 0, 2 give channel 0 the inputs {0, 1} and channel 1 the input {3}. A channel gets a map entry
// only with its first input, so finding one means it has inputs, in ascending order.
void CValueListAudio::routedInputs(int32_t inputCount, CMap<int32_t, CIntArray>& channelInputs)
{
    CUIParam* routing = roleParam(kInRouting);
    if (!routing) return;
    const int32_t routed = inputCount < routing->getElementCount() ? inputCount : routing->getElementCount();
    for (int32_t i = 0; i < routed; ++i) {
        const int32_t r = nearestValue(routing, i);
        if (r > 0) channelInputs[r - 1].add(i);
    }
}

// Channels without inputs are skipped before pairs are counted, so a pair with one unfed channel
// stays incomplete. With values 1, 1, 2 and all three channels fed, `pairs` becomes {0: {0, 1}, 1:
// {2}} and `pairRoles` {0: 0, 1: 1000}. Incomplete pairs remain in `pairs`, so test `pairRoles` to
// learn whether a channel really carries mid or side.
void CValueListAudio::midSidePairs(const CMap<int32_t, CIntArray>& channelInputs, CMap<int32_t, CIntArray>& pairs,
                                   CMap<int32_t, int32_t>& pairRoles)
{
    if (CUIParam* ms = activeRoleParam(kMidSidePairs)) {
        const int32_t count = ms->getElementCount();
        for (int32_t c = 0; c < count; ++c) {
            const int32_t p = nearestValue(ms, c);
            if (p > 0 && channelInputs.find(c)) pairs[p - 1].add(c);
        }
    }
    for (auto& node : pairs) {
        if (node.value.count() != 2) continue;
        pairRoles[node.value[0]] = node.key;
        // Readers undo this with `>= 1000` for side and `% 1000` for the pair, which works while
        // pair indices stay below 1000.
        pairRoles[node.value[1]] = node.key + 1000;
    }
}

void CValueListAudio::midSideRoles(CMap<int32_t, int32_t>& pairRoles)
{
    CAudioInterfaceClient* client = m_client.owner() ? m_client.resolve() : nullptr;
    CMap<int32_t, CIntArray> channelInputs;
    // Without a client the input count is 0, so no channel has inputs and `pairRoles` is left as
    // the caller passed it.
    routedInputs(client ? client->inputChannelCount() : 0, channelInputs);
    CMap<int32_t, CIntArray> pairs;
    midSidePairs(channelInputs, pairs, pairRoles);
}

// With three channels of which the first two form a pair, the values are "1 M", "2 S" and "3".
void CValueListAudio::fillChannels(CStringArray& values, int32_t internalCount, int32_t inputCount)
{
    CMap<int32_t, CIntArray> channelInputs;
    routedInputs(inputCount, channelInputs);
    CMap<int32_t, CIntArray> pairs;
    CMap<int32_t, int32_t> pairRoles;
    midSidePairs(channelInputs, pairs, pairRoles);
    for (int32_t c = 0; c < internalCount; ++c) {
        CString text = CString::fromInt(c + 1);
        if (const auto* role = pairRoles.find(c)) text.appendCStr(role->value >= 1000 ? " S" : " M");
        values.add(text);
    }
}

// Gathers mutes, input names, routing, pairs and side-chain sources first, then walks the channels
// once. Channel modes add their labels during that walk; the two group modes only collect groups
// there and add labels at the end. Without a grouping or routing parameter it adds nothing and
// reports no error.
CError* CValueListAudio::buildRoutingLabels(CStringArray& values)
{
    CUIParam* grouping = roleParam(kGrouping);
    CUIParam* routing = roleParam(kInRouting);
    if (!grouping || !routing) return nullptr;

    CMap<int32_t, bool> muted;
    if (CUIParam* mute = activeRoleParam(kChannelMute)) {
        const int32_t count = mute->getElementCount();
        for (int32_t c = 0; c < count; ++c)
            if (mute->getValue(c)[0] >= 0.5) muted[c] = true;
    }

    CStringArray names;
    CAudioInterfaceClient* client = m_client.owner() ? m_client.resolve() : nullptr;
    for (int32_t i = 0; client && i < client->inputChannelCount(); ++i) {
        const CString text = roleText(kInChannelNames, i);
        // The placeholder keeps a name's position equal to its input index, which `joinInputs`
        // relies on.
        names.add(text.isEmpty() ? CString("?") : text);
    }

    CMap<int32_t, CIntArray> channelInputs;
    // Passing the number of names as the limit keeps every routed input index valid for `names`.
    routedInputs(names.count(), channelInputs);
    CMap<int32_t, CIntArray> pairs;
    CMap<int32_t, int32_t> pairRoles;
    midSidePairs(channelInputs, pairs, pairRoles);

    CMap<int32_t, int32_t> sidechainSources;
    if (CUIParam* sidechain = activeRoleParam(kSidechain)) {
        const int32_t count = sidechain->getElementCount();
        for (int32_t c = 0; c < count; ++c) {
            const int32_t s = nearestValue(sidechain, c);
            // Unlike routing values, a side-chain value is a channel index counted from 0. A
            // negative value or the channel itself means no external source.
            if (s >= 0 && s != c && channelInputs.find(c)) sidechainSources[c] = s;
        }
    }

    const int32_t n = grouping->getElementCount();
    const int32_t mode = m_routingLabelMode;
    if (mode == kActiveGroupPerChannel) {
        for (int32_t c = 0; c < n; ++c) {
            const int32_t g = nearestValue(grouping, c);
            auto* inputs = channelInputs.find(c);
            const bool shown = !muted.find(c) && (g == m_currentGroup || m_showAllGroups) && inputs &&
                               inputs->value.count() > 0;
            // Each channel adds an entry, with "-1" for hidden ones, so an entry's position
            // remains the channel index. The group is written counted from 0.
            values.add(shown ? CString::fromInt(g) : CString("-1"));
        }
        return nullptr;
    }

    CMap<int32_t, int32_t> groupsSeen;
    for (int32_t c = 0; c < n; ++c) {
        if (muted.find(c)) continue;
        const int32_t g = nearestValue(grouping, c);
        if (mode == kActiveGroups || mode == kActiveGroupsWithChannels) {
            // Enters the group even if this channel turns out to have no inputs;
            // `kActiveGroupsWithChannels` later drops groups whose count stayed 0.
            groupsSeen.findOrInsert(g);
        } else if (g != m_currentGroup && !m_showAllGroups) {
            continue;
        }

        const CString number = CString::fromInt(c + 1);
        auto* inputs = channelInputs.find(c);
        CString text;
        bool sum = false;
        if (auto* pairRole = pairRoles.find(c)) {
            // A role of 1002 is the side of pair 2. Both members have inputs, as `midSidePairs`
            // requires, so the lookups below find their entries.
            const int32_t pair = pairRole->value % 1000;
            const CIntArray& members = pairs.find(pair)->value;
            text = pairRole->value >= 1000 ? "s(" : "m(";
            text.append(joinInputs(channelInputs.find(members[0])->value, names));
            text.appendCStr(" & ");
            text.append(joinInputs(channelInputs.find(members[1])->value, names));
            text.appendCStr(")");
        } else if (inputs && inputs->value.count() > 0) {
            text = joinInputs(inputs->value, names);
            // Marks a plain sum that needs brackets in full mode; the mid/side text already has
            // its own.
            sum = inputs->value.count() > 1;
        }

        if (mode == kActiveChannelNames || mode == kActiveInChannelLabels) {
            if (!inputs || inputs->value.count() == 0) continue;
            // A channel of a mid/side pair carries mid or side, not its first input.
            const auto* pairRole = pairRoles.find(c);
            CString item = pairRole ? CString(pairRole->value >= 1000 ? "S" : "M") : names[inputs->value[0]];
            if (mode == kActiveInChannelLabels) {
                item.appendCStr(";");
                item.append(number);
            }
            values.add(item);
            continue;
        }
        if (text.isEmpty()) continue;
        if (mode == kFull) {
            if (sum) {
                text = CString::concatCStrFirst("(", text);
                text.appendCStr(")");
            }
            // Two inputs L and R on channel index 2, keyed by a channel fed from K, give
            // "(L+R):sc(K)[SUP]3[/SUP]". A source without inputs adds no side-chain part.
            if (auto* source = sidechainSources.find(c)) {
                auto* sourceInputs = channelInputs.find(source->value);
                if (sourceInputs && sourceInputs->value.count() > 0) {
                    text.appendCStr(":sc(");
                    text.append(joinInputs(sourceInputs->value, names));
                    text.appendCStr(")");
                }
            }
            text.appendCStr("[SUP]");
            text.append(number);
            text.appendCStr("[/SUP]");
            values.add(text);
        } else if (mode == kActiveChannels) {
            values.add(number);
        } else if (mode == kActiveGroupsWithChannels) {
            ++groupsSeen[g];
        }
    }

    if (mode != kActiveGroups && mode != kActiveGroupsWithChannels) return nullptr;
    if (getAttrBool("routing-label-disable-current") && !m_groupSelectorBound) {
        if (CError* e = initGroupSelector()) return QEL_PASS(e, getFullName());
    }
    CStringArray colors;
    CUIParam* groupColor = activeRoleParam(kGroupColor);
    if (groupColor) {
        CDynListColorSwatch* swatchList = nullptr;
        if (CError* e = findObjectByAttr(&swatchList, CString("group-color-swatch"), true)) return QEL_PASS(e, getFullName());
        swatchList->clearCache(0);
        swatchList->setCompactItems(false);
        swatchList->getItems(0, colors);
    }
    for (auto& node : groupsSeen) {
        const int32_t g = node.key;
        if (mode == kActiveGroupsWithChannels && node.value == 0) continue;
        CString item = roleText(kGroupNames, g);
        if (item.isEmpty()) item = "?";
        // `colors` is filled only when `groupColor` exists, so this test also guards the pointer
        // used below. An index outside the list leaves the item without a color prefix.
        if (colors.count() > 0) {
            const int32_t k = nearestValue(groupColor, 0, g);
            if (k >= 0 && k < colors.count()) {
                CString prefixed = colors[k];
                prefixed.appendCStr(" ");
                prefixed.append(item);
                item = prefixed;
            }
        }
        item.appendCStr(";");
        // The number is the group counted from 1, so group index 2 ends in ";3". It must be
        // appended before the current group is marked, because the marking wraps the finished
        // item.
        item.append(CString::fromInt(g + 1));
        if (g == m_currentGroup) item = CDynList::markNotAvailable(item);
        values.add(item);
    }
    return nullptr;
}

}  // namespace qel
