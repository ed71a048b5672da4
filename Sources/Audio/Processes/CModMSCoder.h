// Converts channel pairs between left/right and mid/side ("audio:modMSCoder"). Each channel
// names one of four pairs in the "pairs" parameter; the first two channels naming the same
// pair form it, and every other channel passes unchanged, by reference. The pair list changes
// only in update; audio thread of the instance.
#pragma once

#include "Audio/CAudioProcessBase.h"

namespace qel {

class CAudioParamStorage;

class CModMSCoder : public CAudioProcessBase {
public:
    static constexpr int32_t kMaxChannels = 16;

    using CCoder = void (*)(const double* a, const double* b, double* out1, double* out2, int32_t n);

    struct CPair {
        int32_t number;
        int32_t first;   // positions in the main port's channel list
        int32_t second;  // -1 while the pair is open
        int32_t channels[2];  // channel indices of both members
    };

    void bindParams() override;
    void update() override;
    void process() override;

    // Pairs from "pairs" (or none while "bypass" is on) and the list of passing channels.
    void rebuildPairs();
    // The input channels as outputs: a passing channel keeps its origin, a pair's members
    // take one made of both and of the coding, so that what measures them starts again.
    void describeOutputs();

    // out1 = (A + B) / 2 (mid), out2 = (A - B) / 2 (side).
    static void msEncode(const double* a, const double* b, double* out1, double* out2, int32_t n);
    // From mid A and side B: out1 = A + B (left), out2 = A - B (right).
    static void msDecode(const double* a, const double* b, double* out1, double* out2, int32_t n);

    const CAudioParamStorage* pairsParam = nullptr;
    int32_t pairsChanged = 0;
    const CAudioParamStorage* modeParam = nullptr;
    int32_t modeChanged = 0;
    const CAudioParamStorage* bypassParam = nullptr;
    int32_t bypassChanged = 0;
    CCoder coder = msEncode;
    // At most one record per channel: the inline room is never outgrown.
    CArray<CPair, kMaxChannels> pairs;
    int32_t passList[kMaxChannels] = {};
    int32_t passCount = 0;
};

}  // namespace qel
