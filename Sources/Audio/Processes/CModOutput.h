// The end of the graph ("audio:modOutput"): the buffers linked into its input are the
// plug-in's output, which the shell reads after running the graph; it publishes the graph's
// latency to the audio environment. The host binding writes the output format fields
// before every block. Audio thread of the instance.
#pragma once

#include "Audio/CAudioProcessBase.h"

namespace qel {

class CModOutput : public CAudioProcessBase {
public:
    // Writes the input latency into the environment when the layout changed.
    void update() override;
    // Nothing: upstream processes leave their buffers in this process's input.
    void process() override {}

    bool hostOutput64 = false;
    bool hostOutputInterleaved = false;
    int32_t hostOutputChannels = 0;
};

}  // namespace qel
