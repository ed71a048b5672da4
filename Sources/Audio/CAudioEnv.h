// The instance's audio environment ("plugin.audio-env"): sample rate, time and channel
// fields and the active flag, all under one spin lock that also guards the parameter
// collector's change queue. Any thread, under `lock`; held only for a few instructions.
#pragma once

#include "Core/CObject.h"
#include "Core/CSpinLock.h"

namespace qel {

class CAudioEnv : public CObject {
public:
    CAudioEnv() = default;
    ~CAudioEnv() override = default;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // Sets or clears `isActive` under the lock; false when it already had that state.
    bool setActive(bool active)
    {
        CSpinLock::CGuard guard(lock);
        if (isActive == active) return false;
        isActive = active;
        return true;
    }

    CSpinLock lock;
    bool isActive = false;
    double sampleRate = 44100.0;
    double tempo = 30.0;
    double timeSignature = 30.0;
};

}  // namespace qel
