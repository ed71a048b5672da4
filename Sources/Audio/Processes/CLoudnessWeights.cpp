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

void CLoudnessWeights::ofChannels(const CAudioParamStorage* names, const CAudioParamStorage* routing, double* weights,
                                  int32_t count)
{
    for (int32_t c = 0; c < count; ++c) weights[c] = 1.0;
    if (!routing || !routing->hasLayout) return;
    const bool named = names && names->hasLayout && names->dataType == CAudioParamLayout::kString;
    // The stored inputs, and those the default routing names beyond them.
    const int32_t inputs = std::max(routing->elementCount(0), int32_t(routing->groupTemplate.count()));
    bool fed[kMaxChannels] = {};
    for (int32_t i = 0; i < inputs; ++i) {
        double to = 0.0;
        CAudioModule::readValue(routing, 0, i, &to);
        const int32_t c = CAudioParamConverter::roundToInt32(to) - 1;
        if (c < 0 || c >= count || c >= kMaxChannels || fed[c]) continue;
        fed[c] = true;
        // An input the names do not reach reads item 0, which is none: its channel counts once.
        double item = 0.0;
        if (named) CAudioModule::readValue(names, 0, i, &item);
        weights[c] = named ? ofSpeaker(names->data.getString(CAudioParamData::roundIndex(item))) : 1.0;
    }
}

}  // namespace qel
