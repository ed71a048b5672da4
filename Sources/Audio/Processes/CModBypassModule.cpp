#include "Audio/Processes/CModBypassModule.h"

#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioProcessContext.h"
#include "Audio/CAudioProcessTerminalBase.h"
#include "Audio/CBlockBufferPool.h"

namespace qel {

void CModBypassModule::registerParams()
{
    registerSlot(0, enableParam);
    registerSlot(1, soloParam);
}

void CModBypassModule::init() { noise.seed(); }

CAudioChannel** CModBypassModule::findBypassSource()
{
    auto* terminal = dynamic_cast<CAudioProcessTerminalBase*>(hostProcess);
    CAudioChannel** found = nullptr;
    if (terminal && inputCount > 0) terminal->findPortBuffers(&found, inputs, 1, 1);
    return found;
}

void CModBypassModule::update()
{
    if (isConfigChanged) bypassSource = findBypassSource();
    const CAudioParamStorage* enable = enableParam.values;
    const bool bypassed = enable && enable->hasLayout && readParam(enable, 0.0) >= 0.5;
    if (bypassed && !bypassSource) {
        // Nothing to bypass to: silence, whatever the solo switches say.
        passInput = false;
        outputSilence = true;
        soloSilence = false;
        return;
    }
    bool anySoloed = false;
    bool selfSoloed = false;
    const CAudioParamStorage* solo = soloParam.values;
    for (int32_t g = 0; solo && solo->hasLayout && g < solo->groupCount; ++g) {
        if (solo->elementCount(g) < 1 || solo->value(g, 0) < 0.5) continue;
        anySoloed = true;
        selfSoloed = selfSoloed || g == group;
    }
    outputSilence = anySoloed && !selfSoloed;
    soloSilence = outputSilence;
    passInput = !bypassed && !outputSilence;
}

void CModBypassModule::process()
{
    if (outputCount < 1) return;
    double* out = nullptr;
    if (passInput && inputCount > 0) {
        out = inputBuffer(0);
    } else if (!outputSilence && bypassSource && *bypassSource) {
        out = (*bypassSource)->buffer;
    }
    if (out) {
        CBlockBufferPool::addRef(out);
    } else {
        // Silence, or a source that delivered nothing this block.
        out = CBlockBufferPool::acquire(pool, blockLength * int32_t(sizeof(double)));
        if (out) noise.fill(out, blockLength);
        if (soloSilence && context && context->soloSilences) ++*context->soloSilences;
    }
    outputs[0].buffer = out;
}

}  // namespace qel
