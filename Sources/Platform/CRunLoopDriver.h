// A loop that can watch file descriptors and run repeating timers on the thread that runs it:
// the project's own poll loop (CRunLoop) or the host's run loop (CHostRunLoop). Every
// operation belongs to the loop's thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CRunLoopDriver {
public:
    using CFdProc = void (*)(void* user, int fd);
    using CTimerProc = void (*)(void* user);

    virtual ~CRunLoopDriver() = default;

    // Calls proc(user, fd) on the loop's thread whenever fd is readable. One watch per fd.
    virtual bool addFd(int fd, CFdProc proc, void* user) = 0;
    virtual void removeFd(int fd) = 0;
    // Calls proc(user) every period, the first time one period from now. 0 and the id on
    // success, else a non-zero status.
    virtual int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) = 0;
    // The timer never fires after this returns; unknown ids are ignored.
    virtual void removeTimer(uint64_t id) = 0;
    // Runs ready callbacks from inside a callback (a nested pump), waiting for the first one
    // with `wait`, until maxCallbacks have run or none is ready; returns how many ran. -1 when
    // the loop cannot be pumped.
    virtual int pump(bool wait, int maxCallbacks)
    {
        (void)wait;
        (void)maxCallbacks;
        return -1;
    }
};

}  // namespace qel
