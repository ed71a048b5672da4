// A junction of the graph ("audio:modNode"): hands every input channel, by reference and
// unchanged, to every process linked to its output. Audio thread of the instance.
#pragma once

#include "Audio/CAudioProcessBase.h"

namespace qel {

class CModNode : public CAudioProcessBase {
public:
    // Copies the main port's channels (code, tag, latency) and rate into the output
    // description when the layout changed.
    void update() override;
    void process() override;

    // The main port's channels and rate as the process's output description, pushed to its
    // consumers: what a process that keeps its channels describes.
    static void describeInputs(CAudioProcessBase* process);
};

}  // namespace qel
