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
    // Starts the opener with `address` as its one argument.
    static CError* openURL(const CString& address);
    // Starts `program` (looked up on PATH) with one argument; its process id in `pid`.
    static CError* spawnDetached(const char* program, const char* argument, pid_t* pid);
    // Children started and not reaped yet.
    static int32_t pendingCount();
    // Module end: stops watching the children (those still running are left to the host).
    static void releaseProcess();
};

}  // namespace qel
