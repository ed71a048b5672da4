// Core's narrow window on the loop of the user-interface thread: repeating timers and posts
// that run there. The platform layer implements it and the module initialiser installs it;
// `install` and `installed` may be called from any thread, the operations as each one says.
#pragma once

#include <atomic>

#include "Core/QelDefs.h"

namespace qel {

class CMainLoop {
public:
    using CTimerProc = void (*)(void* user);
    using CPostProc = void (*)(void* user, uint64_t arg);

    virtual ~CMainLoop() = default;

    // UI thread. Installs a repeating timer: the first call one period after installation,
    // then one every period, on the UI thread. Returns 0 and the timer's id on success, or a
    // non-zero status from the system.
    virtual int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) = 0;
    // UI thread. After it returns the timer never fires again; unknown ids are ignored.
    virtual void removeTimer(uint64_t id) = 0;
    // Any thread. Runs proc(user, arg) later on the UI thread, exactly once, after the posts
    // made before it. Posts still waiting when the loop shuts down are discarded.
    virtual void post(CPostProc proc, void* user, uint64_t arg) = 0;

    // The installed loop, or null (then timers cannot be installed).
    static void install(CMainLoop* loop) { s_installed.store(loop, std::memory_order_release); }
    static CMainLoop* installed() { return s_installed.load(std::memory_order_acquire); }

private:
    static inline constinit std::atomic<CMainLoop*> s_installed{nullptr};
};

}  // namespace qel
