// One channel's switch of the bypass and solo family ("audio:modBypass"): outputs the
// channel's own input, the same channel of port 1 (the bypass source) or anti-denormal
// noise, after "enable" and the per-group "group-solo" switches. Passing never copies.
// Called by its terminal process: audio thread, or while the graph is built.
#pragma once

#include "Audio/CAudioModule.h"
#include "Audio/CDenormNoise.h"

namespace qel {

class CModBypassModule : public CAudioModule {
public:
    // Seeds the module's own noise.
    void init() override;
    void update() override;
    void process() override;
    void registerParams() override;

    // The port-1 channel of this channel's index and group, else the last one of its group,
    // as the hosting terminal finds it.
    CAudioChannel** findBypassSource();

    CParamSlot enableParam;
    CParamSlot soloParam;
    bool passInput = true;
    bool outputSilence = false;
    // Silent because another group is soloed: the user is listening, so the shell lets the
    // host hear this.
    bool soloSilence = false;
    CDenormNoise noise;
    CAudioChannel** bypassSource = nullptr;
};

}  // namespace qel
