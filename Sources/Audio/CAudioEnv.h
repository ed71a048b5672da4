// The instance's audio environment ("plugin.audio-env"): the run-time state the wrapper, the
// graph, the modules and the visualisation code share. Every field is read and written under
// `lock`, from any thread; the lock is held only for copies and pointer swaps, never while
// another lock is taken. It also guards the parameter collector's change queue and the
// visualisation collector's pending listener changes.
#pragma once

#include <atomic>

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

    static constexpr double kDefaultVizRate = 30.0;

    CSpinLock lock;
    bool isActive = false;
    double sampleRate = 44100.0;
    // Samples; written by the output process, reported to the host by the wrapper.
    int32_t latency = 0;
    // Stream time in seconds: every processed sub-block adds its length / sample rate.
    double time = 0.0;
    // End of the first sub-block of the latest host block: the time line of viz-data replies.
    double vizTime = 0.0;
    // Display frame rate the modules publish at during a host block, and the rate the user
    // interface last asked for, copied into `vizRate` at the start of each host block. The
    // copy is written under the lock by the thread that processes, whose modules read it on
    // every block without the lock.
    std::atomic<double> vizRate{kDefaultVizRate};
    double requestedVizRate = kDefaultVizRate;
};

}  // namespace qel
