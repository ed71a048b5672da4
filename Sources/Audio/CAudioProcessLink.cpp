/*
 * Keeps a link's channel layout in step with what its producer describes. An update first compares
 * the records with the stored layout and writes only on a difference, so a producer can repeat the
 * same description without making the consumer react. Records that do not fit are skipped in both
 * passes by the same test, which keeps the entry numbers of the two passes aligned.
 */
#include "Audio/CAudioProcessLink.h"

#include "Audio/CAudioProcessDelayLine.h"
#include "Core/CError.h"

namespace qel {

CAudioProcessLink::~CAudioProcessLink()
{
    for (int i = delayLines.count() - 1; i >= 0; --i) delete delayLines[i];
}

namespace {

const CAudioChannelRecord& recordAt(const CAudioChannelRecord* records, int32_t k, int32_t stride)
{
    // The step is in bytes, so record 2 at a stride of 40 starts 80 bytes in. Widening k first
    // keeps the product from overflowing 32 bits.
    return *reinterpret_cast<const CAudioChannelRecord*>(reinterpret_cast<const char*>(records) + int64_t(k) * stride);
}

// The code is used directly as an index into codeTable, so this test must come before any such
// use.
bool fits(const CAudioChannelRecord& r) { return r.code >= 0 && r.code <= CAudioChannelRecord::kMaxCode; }

}  // namespace

CError* updateChannelConfig(CAudioProcessLink* link, const CAudioChannelRecord* records, int32_t count, double rate,
                            int32_t stride)
{
    if (count < 0 || !records) count = 0;
    // Equal unless one rate is really below the other: a NaN rate compares equal.
    bool same = !(rate < link->rate || rate > link->rate);
    int32_t taken = 0;
    for (int32_t k = 0; k < count && taken < CAudioProcessLink::kMaxChannels; ++k) {
        const CAudioChannelRecord& r = recordAt(records, k, stride);
        if (!fits(r)) continue;
        const CAudioChannel& e = link->channels[taken++];
        if (same && (e.index != CAudioChannelRecord::indexOf(r.code) || e.group != CAudioChannelRecord::groupOf(r.code) ||
                     e.tag != r.tag || e.latency != r.latency || e.origin != r.origin))
            same = false;
    }
    // Catches a layout that only lost channels: if 2 of 4 stored channels are described again
    // unchanged, every comparison above succeeds.
    if (taken != link->channelCount) same = false;

    if (!same) {
        ++*link->ownerChangeCounter;
        link->rate = rate;
        link->channelCount = taken;
        taken = 0;
        for (int32_t k = 0; k < count && taken < CAudioProcessLink::kMaxChannels; ++k) {
            const CAudioChannelRecord& r = recordAt(records, k, stride);
            if (!fits(r)) continue;
            CAudioChannel& e = link->channels[taken++];
            e.index = CAudioChannelRecord::indexOf(r.code);
            e.group = CAudioChannelRecord::groupOf(r.code);
            e.tag = r.tag;
            e.latency = r.latency;
            e.origin = r.origin;
            // If two records carry the same code, both take an entry and the table points to the
            // later one.
            link->codeTable[r.code] = &e;
        }
    }
    // The count comes from whichever pass ran last, so an unchanged layout that does not fit
    // returns the error again on each call. With 34 usable records, 32 are taken.
    if (taken == count) return nullptr;
    return QEL_ERROR(nullptr, CString::empty(),
                     "@qelstr_CAudioProcessLink_updateChannelConfig_LayoutTooLarge A link holds at most 32 channels "
                     "with codes 0 to 31; %1 of %2 channel records were taken.",
                     CString::fromInt(taken), CString::fromInt(count));
}

}  // namespace qel
