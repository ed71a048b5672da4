/*
 * Copies the process's latency into the shared environment under its lock, and only when the
 * layout changed.
 */
#include "Audio/Processes/CModOutput.h"

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioProcessContext.h"

namespace qel {

void CModOutput::update()
{
    if (!isConfigChanged || !context || !context->env) return;
    CAudioEnv* env = context->env;
    CSpinLock::CGuard guard(env->lock);
    env->latency = latency;
}

}  // namespace qel
