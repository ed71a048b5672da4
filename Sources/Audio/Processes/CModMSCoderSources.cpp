/*
 * On a change, picks at most eight pairs of input positions, one per channel group, and declares
 * two outputs for each. Each block then shares the input buffers at those positions, uncoded. Both
 * steps index outputs by the same `chosen` list, so it must not change without the outputs being
 * declared again.
 */
#include "Audio/Processes/CModMSCoderSources.h"

#include "Audio/CAudioProcessPort.h"
#include "Audio/Processes/CModBufferHandOver.h"
#include "Core/CError.h"

namespace qel {

void CModMSCoderSources::update()
{
    // A mode change is not tested: the choice depends on which channels pair, not on the coding
    // direction.
    if (!(isConfigChanged || pairsChanged || bypassChanged)) return;
    rebuildPairs();
    choose();
    describeChosen();
}

void CModMSCoderSources::choose()
{
    chosenCount = 0;
    const int32_t n = mainPort->channelCount < kMaxChannels ? mainPort->channelCount : kMaxChannels;
    uint32_t present = 0;
    // The tag's low five bits are the group: tags 3 and 35 both set bit 3.
    for (int32_t i = 0; i < n; ++i) present |= 1u << (uint32_t(mainPort->slots[i].tag) & 31u);
    for (int32_t g = 0; g < 32 && chosenCount < kMaxGroups; ++g) {
        if (!(present & (1u << uint32_t(g)))) continue;
        int32_t own[2] = {-1, -1};
        for (int32_t i = 0, k = 0; k < 2 && i < n; ++i)
            if ((mainPort->slots[i].tag & 31) == g) own[k++] = i;
        // A mid/side channel among the group's first two stands for the pair it is coded from.
        const CPair* coded = nullptr;
        // Stopping at -1 keeps an absent second channel from matching an open pair's `second`.
        // With own {0, 1} and a pair (1, 4), positions 1 and 4 are chosen.
        for (int32_t m = 0; m < 2 && !coded && own[m] >= 0; ++m)
            for (const CPair& p : pairs)
                if (p.first == own[m] || p.second == own[m]) {
                    coded = &p;
                    break;
                }
        if (coded)
            chosen[chosenCount++] = CChosen{g, {coded->first, coded->second}};
        else if (own[1] >= 0)
            chosen[chosenCount++] = CChosen{g, {own[0], own[1]}};
    }
}

void CModMSCoderSources::describeChosen()
{
    clearOutputChannels();
    for (int32_t k = 0; k < chosenCount; ++k) {
        for (int32_t m = 0; m < 2; ++m) {
            const CAudioChannel& s = mainPort->slots[chosen[k].positions[m]];
            // The same channel under another number: what it carries is the source's.
            const uint32_t origin = CAudioChannelRecord::foldSource(0x4D5350u, s.index, s.origin);
            CError::release(addOutputChannel(2 * k + m, chosen[k].group, s.latency, origin));
        }
    }
    outputRate = rate;
    CError::release(pushOutputChannels());
}

void CModMSCoderSources::process()
{
    processGraph();
    for (int32_t k = 0; k < chosenCount; ++k)
        for (int32_t m = 0; m < 2; ++m)
            CModBufferHandOver::share(this, 2 * k + m, mainPort->channelPointers[chosen[k].positions[m]]->buffer);
    releaseBlockBuffers();
}

}  // namespace qel
