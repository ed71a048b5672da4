// How much each channel counts in a programme's loudness, by the speaker it carries, as
// BS.1770 weighs the channels before summing them. Pure functions that allocate nothing: any
// thread, the audio thread too.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioParamStorage;
class CString;

class CLoudnessWeights {
public:
    // The internal channels of an instance.
    static constexpr int32_t kMaxChannels = 16;
    static constexpr double kSurround = 1.41;

    // A speaker of that name, case aside: the LFEs left out (0), the surround pairs at ear level
    // 1.41 (the 5.1 pair, which is 7.1's back pair, 7.1's side pair and the pair left and right
    // of the centre surround), any other 1 (the centre surround behind the listener too).
    static double ofSpeaker(const CString& name);

    // The weights of the internal channels 0..count-1 as the routing feeds them: each that of
    // the speaker of the first input routed to it (`names`, one per input, and `routing`, a
    // 1-based internal channel per input, 0 for none: the io-params "in-channel-names" and
    // "in-routing"), as the editor names a channel; 1 for a channel no input feeds. With
    // `pairs` (io-params "ms-pairs", a pair number per internal channel, 0 for none), the
    // channels coded into mid and side (the first two fed channels with one number, as the
    // coder pairs them) each count the sum of the pair's two weights: M² + S² is half L² + R²,
    // so mid and side weighed so sum to the left and right they are coded from (exactly for a
    // pair of like speakers; a pair of unlike ones counts both at their mean).
    static void ofChannels(const CAudioParamStorage* names, const CAudioParamStorage* routing, double* weights,
                           int32_t count, const CAudioParamStorage* pairs = nullptr);
    // The partner of each internal channel 0..count-1 in a mid/side pair as the coder pairs
    // them (see ofChannels), -1 for none; the first of a pair carries mid.
    static void midSidePartners(const CAudioParamStorage* routing, const CAudioParamStorage* pairs, int32_t* partners,
                                int32_t count);
};

}  // namespace qel
