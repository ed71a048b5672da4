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
    // "in-routing"), as the editor names a channel; 1 for a channel no input feeds.
    static void ofChannels(const CAudioParamStorage* names, const CAudioParamStorage* routing, double* weights,
                           int32_t count);
};

}  // namespace qel
