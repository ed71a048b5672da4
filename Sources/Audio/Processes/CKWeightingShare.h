// The loudness weighting of the current sub-block shared by an instance's modules (a channel's
// level meter in loudness mode and its loudness statistics): a block of eight one weights is
// taken by another where samples, state, design, build and floating-point mode are bitwise the
// same, and weighted again otherwise. Reached through the context; audio thread.
#pragma once

#include "Audio/Processes/CKWeightingFilter.h"

namespace qel {

class CKWeightingShare {
public:
    static constexpr int32_t kSlots = 16;
    // The samples of a sub-block from its start that are recorded.
    static constexpr int32_t kSpan = 512;
    static constexpr int32_t kGroups = kSpan / CKWeightingFilter::kBlock;

    // What f.runBlock(x, y, n) gives, bit for bit, with f left as it leaves it: x[0..n) are the
    // samples at `position` of the current sub-block of channel `channel` (which picks the
    // slot). Without a share (null), f.runBlock itself.
    static void weight(CKWeightingShare* share, int32_t channel, int32_t position, CKWeightingFilter& f,
                       const double* x, double* y, int32_t n);
    // The same by the build of `lanes` (see CKWeightingFilter::runBlockBy), which must run here.
    static void weightBy(int32_t lanes, CKWeightingShare* share, int32_t channel, int32_t position,
                         CKWeightingFilter& f, const double* x, double* y, int32_t n);

    // One block of eight as recorded: its samples and weighted samples, the filter's states
    // before and after it, and what else the arithmetic depended on. A cache line each.
    struct alignas(64) CGroup {
        double x[CKWeightingFilter::kBlock];
        double y[CKWeightingFilter::kBlock];
        double before[4];
        double after[4];
        double rate;
        int32_t lanes;
        uint32_t mode;
    };

private:
    CGroup groups[kSlots][kGroups] = {};
};

}  // namespace qel
