#include "Audio/Processes/CModNode.h"

#include "Audio/CAudioProcessPort.h"
#include "Audio/Processes/CModBufferHandOver.h"
#include "Core/CError.h"

namespace qel {

void CModNode::update()
{
    if (!isConfigChanged) return;
    clearOutputChannels();
    for (int32_t i = 0; i < mainPort->channelCount; ++i) {
        const CAudioChannel& s = mainPort->slots[i];
        CError::release(addOutputChannel(s.index, s.tag, s.latency));
    }
    outputRate = rate;
    CError::release(pushOutputChannels());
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
