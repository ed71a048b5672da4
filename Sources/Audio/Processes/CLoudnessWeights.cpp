#include "Audio/Processes/CLoudnessWeights.h"

#include <algorithm>

#include "Audio/CAudioModule.h"
#include "Audio/CAudioParamData.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/Converters/CAudioParamConverter.h"
#include "Core/CString.h"

namespace qel {

namespace {

// `name` spells `lower` (lower-case ASCII), case aside; compared in place, nothing allocated.
bool spells(const CString& name, const char* lower)
{
    int i = 0;
    for (; lower[i]; ++i) {
        if (i >= name.length()) return false;
        uint32_t c = name.charAt(i);
        if (c >= 'A' && c <= 'Z') c += 'a' - 'A';
        if (c != uint32_t(uint8_t(lower[i]))) return false;
    }
    return i == name.length();
}

}  // namespace

double CLoudnessWeights::ofSpeaker(const CString& name)
{
    if (spells(name, "lfe") || spells(name, "lfe2")) return 0.0;
    // Beside and behind the listener: a side pair counts as much as a back pair, as the
    // reference meters count 7.1. A lone centre surround sits at 180 degrees, where BS.1770-4
    // gives 1.0 (ffmpeg's ebur128 filter counts it 1.41).
    for (const char* surround : {"ls", "rs", "sl", "sr", "lcs", "rcs"})
        if (spells(name, surround)) return kSurround;
    return 1.0;
}

namespace {

// The stored inputs of the routing, and those its default names beyond them.
int32_t routedInputs(const CAudioParamStorage* routing)
{
    return std::max(routing->elementCount(0), int32_t(routing->groupTemplate.count()));
}

// The internal channel input i is routed to, -1 for none.
int32_t routedChannel(const CAudioParamStorage* routing, int32_t input)
{
    double to = 0.0;
    CAudioModule::readValue(routing, 0, input, &to);
    return CAudioParamConverter::roundToInt32(to) - 1;
}

}  // namespace

void CLoudnessWeights::midSidePartners(const CAudioParamStorage* routing, const CAudioParamStorage* pairs,
                                       int32_t* partners, int32_t count)
{
    for (int32_t c = 0; c < count; ++c) partners[c] = -1;
    if (!routing || !routing->hasLayout || !pairs || !pairs->hasLayout) return;
    bool fed[kMaxChannels] = {};
    for (int32_t i = 0; i < routedInputs(routing); ++i) {
        const int32_t c = routedChannel(routing, i);
        if (c >= 0 && c < kMaxChannels) fed[c] = true;
    }
    // By pair number: its first channel, -1 while none, -2 once complete.
    int32_t first[kMaxChannels + 1];
    for (int32_t& f : first) f = -1;
    for (int32_t c = 0; c < count && c < kMaxChannels; ++c) {
        double value = 0.0;
        if (!fed[c] || !CAudioModule::readValue(pairs, 0, c, &value)) continue;
        const int32_t k = CAudioParamConverter::roundToInt32(value);
        if (k < 1 || k > kMaxChannels || first[k] == -2) continue;
        if (first[k] == -1) {
            first[k] = c;
            continue;
        }
        partners[c] = first[k];
        partners[first[k]] = c;
        first[k] = -2;
    }
}

void CLoudnessWeights::ofChannels(const CAudioParamStorage* names, const CAudioParamStorage* routing, double* weights,
                                  int32_t count, const CAudioParamStorage* pairs)
{
    for (int32_t c = 0; c < count; ++c) weights[c] = 1.0;
    if (!routing || !routing->hasLayout) return;
    const bool named = names && names->hasLayout && names->dataType == CAudioParamLayout::kString;
    const int32_t inputs = routedInputs(routing);
    bool fed[kMaxChannels] = {};
    for (int32_t i = 0; i < inputs; ++i) {
        const int32_t c = routedChannel(routing, i);
        if (c < 0 || c >= count || c >= kMaxChannels || fed[c]) continue;
        fed[c] = true;
        // An input the names do not reach reads item 0, which is none: its channel counts once.
        double item = 0.0;
        if (named) CAudioModule::readValue(names, 0, i, &item);
        weights[c] = named ? ofSpeaker(names->data.getString(CAudioParamData::roundIndex(item))) : 1.0;
    }
    if (!pairs) return;
    int32_t partners[kMaxChannels];
    const int32_t n = std::min(count, kMaxChannels);
    midSidePartners(routing, pairs, partners, n);
    double own[kMaxChannels];
    for (int32_t c = 0; c < n; ++c) own[c] = weights[c];
    for (int32_t c = 0; c < n; ++c)
        if (partners[c] >= 0) weights[c] = own[c] + own[partners[c]];
}

}  // namespace qel
