// What the test host plays while its editor is open: the instance's bus set up for the signal
// or recording, every channel of a recording through a bus of its own width (a mono one's of
// one channel) as the batch run feeds it, and a recording played whole, again from its start
// when it ends. Main thread; the fill runs on the feed's thread.
#pragma once

#include <cstdint>
#include <string>

#include "RealtimeFeed.h"

namespace host {

struct EditorPlayback {
    // Offers the instance a bus for `channels` channels placed by `speakerMask` (a mono one for
    // one), when the host offers arrangements, and returns the channels of the bus the instance
    // then has: what the feed plays. `note` says why fewer than `channels` play, or why a mono
    // recording plays on each channel of a wider bus.
    static int arrangeBus(Steinberg::Vst::IAudioProcessor* processor, int channels, uint64_t speakerMask,
                          bool offerBuses, std::string& note);
    // Plays the recording at `path` into as many channels as it is given (a mono one into each,
    // a wider one its first channels in order); null with the reason when it cannot be read.
    static RealtimeFeed::Fill recording(const std::string& path, std::string& error);
};

}  // namespace host
