// Hands an address to the desktop's opener ("xdg-open", found on PATH) without a shell and
// without waiting for it: the opener runs in a session of its own with its output discarded,
// and is reaped from the UI loop when it ends (a process descriptor watched on the loop,
// else a slow poll), so that no zombie stays and the UI thread never blocks. UI thread only.
#pragma once

#include <sys/types.h>

#include "Core/CString.h"

namespace qel {

class CError;

class CDesktopLauncher {
public:
    // What became of a started program, told to `CEndedProc` on the UI loop once it is reaped.
    enum : int32_t {
        kKilled = -1,   // ended by a signal
        kUnknown = -2,  // reaped by someone else (a host that reaps every child), or no longer
                        // watched at module end
    };
    // `status`: the exit status (0 and up) or one of the values above; `user` is the caller's.
    using CEndedProc = void (*)(void* user, int32_t status);

    // Starts the opener with `address` as its one argument; `ended`, unless null, runs once
    // it has ended (also when no longer watched), never when starting fails.
    static CError* openURL(const CString& address, CEndedProc ended = nullptr, void* user = nullptr);
    // Starts `program` (looked up on PATH) with one argument; its process id in `pid`.
    static CError* spawnDetached(const char* program, const char* argument, pid_t* pid, CEndedProc ended = nullptr,
                                 void* user = nullptr);
    // Whether the computer has a network: an interface besides the loopback one that is up,
    // running and has an address. Without one no web page can load.
    static bool isOnline();
    // Replaces the question `isOnline` asks (tests); null restores it.
    static void setOnlineProbe(bool (*probe)());
    // Children started and not reaped yet.
    static int32_t pendingCount();
    // Module end: stops watching the children (those still running are left to the host).
    static void releaseProcess();
};

}  // namespace qel
