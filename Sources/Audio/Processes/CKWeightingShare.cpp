#include "Audio/Processes/CKWeightingShare.h"

#include <xmmintrin.h>

#include <cstring>

#include "Audio/Processes/CAnalysisKernels.h"

namespace qel {

namespace {

constexpr int32_t kBlock = CKWeightingFilter::kBlock;

bool sameBits(const double* a, const double* b, int32_t n) { return std::memcmp(a, b, sizeof(double) * size_t(n)) == 0; }

}  // namespace

void CKWeightingShare::weight(CKWeightingShare* share, int32_t channel, int32_t position, CKWeightingFilter& f,
                              const double* x, double* y, int32_t n)
{
    const int32_t lanes = CAnalysisKernels::lanes();
    // Blocks of eight from the start of the run, as runBlock takes them: recorded only where they
    // fall on the sub-block's blocks of eight.
    const int32_t first = position / kBlock;
    int32_t covered = 0;
    if (share && position >= 0 && position % kBlock == 0 && first < kGroups)
        covered = n / kBlock < kGroups - first ? n / kBlock : kGroups - first;
    int32_t i = 0;
    if (covered > 0) {
        CGroup* slot = share->groups[channel & (kSlots - 1)] + first;
        // The rounding and denormal modes are part of what the arithmetic gives.
        const uint32_t mode = _mm_getcsr();
        double state[4];
        f.readState(state);
        int32_t k = 0;
        for (; k < covered; ++k) {
            const CGroup& g = slot[k];
            if (!(g.rate == f.designedRate && g.lanes == lanes && g.mode == mode && sameBits(g.before, state, 4) &&
                  sameBits(g.x, x + k * kBlock, kBlock)))
                break;
            std::memcpy(y + k * kBlock, g.y, sizeof(g.y));
            std::memcpy(state, g.after, sizeof(state));
        }
        f.writeState(state);
        i = k * kBlock;
        if (k < covered) {
            // The rest weighted here and recorded; the samples first, since y may be x.
            double trace[4 * kGroups];
            for (int32_t j = k; j < covered; ++j) std::memcpy(slot[j].x, x + j * kBlock, sizeof(slot[j].x));
            f.runBlockBy(lanes, x + i, y + i, (covered - k) * kBlock, trace);
            for (int32_t j = k; j < covered; ++j) {
                CGroup& g = slot[j];
                std::memcpy(g.y, y + j * kBlock, sizeof(g.y));
                std::memcpy(g.before, trace + 4 * (j - k), sizeof(g.before));
                if (j + 1 < covered)
                    std::memcpy(g.after, trace + 4 * (j + 1 - k), sizeof(g.after));
                else
                    f.readState(g.after);
                g.rate = f.designedRate;
                g.lanes = lanes;
                g.mode = mode;
            }
            i = covered * kBlock;
        }
    }
    if (i < n) f.runBlockBy(lanes, x + i, y + i, n - i);
}

}  // namespace qel
