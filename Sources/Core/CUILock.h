// The user interface's lock: the editors' trees, their windows and the UI's timers and posts
// belong to whichever thread holds it, one thread at a time. Our own loop thread, the host's
// run-loop callbacks and the host's calls on an editor view take it before they touch the UI;
// render and prepare workers never do, and the audio thread never waits for it. Any thread
// but the audio thread.
#pragma once

#include <pthread.h>

namespace qel {

class CUILock {
public:
    // Recursive: the thread that holds it may take it again; each `lock` is balanced by an
    // `unlock`.
    static void lock();
    static void unlock();
    // Whether the calling thread holds it.
    static bool isHeld();
    // Runs `call(user)` on the calling thread once it holds the lock no more (at once when it
    // does not hold it), in the order asked: for calls out of the UI into a host, which may
    // wait on a thread of its own that waits for this lock. One that such a call asks for
    // while it holds the lock again runs as that call lets go, before the rest.
    // However many wait: the list grows (from the memory pool, on the holder's thread) past
    // the first eight. False, and nothing runs, only when it cannot grow for want of
    // memory: the caller keeps its call then.
    static bool afterRelease(void (*call)(void* user), void* user);
    // Whether the calling thread is the UI's thread now: the one that holds the lock, or, while
    // no thread holds it, `home` (the thread that built the object asking), as in a program that
    // runs its UI on one thread and never takes the lock.
    static bool isUIThread(pthread_t home);

    class CScope {
    public:
        CScope() { lock(); }
        ~CScope() { unlock(); }
        CScope(const CScope&) = delete;
        CScope& operator=(const CScope&) = delete;
    };
};

}  // namespace qel
