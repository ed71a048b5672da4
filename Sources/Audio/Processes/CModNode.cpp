/*
 * Passes the input straight through: update describes the main port's channels again as the output
 * when the layout changed, and process shares each input buffer under its own channel index.
 */
#include "Audio/Processes/CModNode.h"

#include "Audio/CAudioProcessPort.h"
#include "Audio/Processes/CModBufferHandOver.h"
#include "Core/CError.h"

namespace qel {

void CModNode::describeInputs(CAudioProcessBase* p)
{
    // The loop appends, so the old list goes first; the push comes last, once channels and rate
    // are both set.
    p->clearOutputChannels();
    for (int32_t i = 0; i < p->mainPort->channelCount; ++i) {
        const CAudioChannel& s = p->mainPort->slots[i];
        CError::release(p->addOutputChannel(s.index, s.tag, s.latency, s.origin));
    }
    p->outputRate = p->rate;
    CError::release(p->pushOutputChannels());
}

void CModNode::update()
{
    if (isConfigChanged) describeInputs(this);
}

void CModNode::process()
{
    processGraph();
    for (int32_t i = 0; i < mainPort->channelCount; ++i) {
        const CAudioChannel* channel = mainPort->channelPointers[i];
        CModBufferHandOver::share(this, channel->index, channel->buffer);
    }
    releaseBlockBuffers();
}

}  // namespace qel
