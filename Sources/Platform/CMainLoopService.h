// The process's CMainLoop: timers and posts for the user-interface thread, carried by
// whichever loop is attached (the host's run loop while an editor offers it, our own CRunLoop
// outside a host and in tests) or, when enabled, by our own loop on a private service thread
// while nothing else is attached. Posts arrive through an eventfd the loop watches, from any
// thread; the timer and attach operations from any thread but the audio thread, under the UI
// lock, which every callback of every loop runs under too.
#pragma once

#include <pthread.h>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMainLoop.h"
#include "Platform/CRunLoop.h"

namespace qel {

class CError;
class CMainLoopThread;
class CRunLoopDriver;

class CMainLoopService : public CCheckedObject, public CMainLoop {
public:
    CMainLoopService();
    // Joins the service thread and those told to stop: never while holding the UI lock.
    ~CMainLoopService() override;
    CMainLoopService(const CMainLoopService&) = delete;
    CMainLoopService& operator=(const CMainLoopService&) = delete;

    // Timers added while no loop is attached wait and start when one is attached; their first
    // tick then comes one period after attaching. A timer the service thread is to carry and
    // that thread cannot start (EAGAIN, ENOMEM) is not made. After `removeTimer` returns the
    // timer never fires again: a tick running on another thread is waited for (it holds the UI
    // lock).
    int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) override;
    void removeTimer(uint64_t id) override;
    // Posts made while no loop is attached are kept and run once one is.
    void post(CPostProc proc, void* user, uint64_t arg) override;

    // Watches a descriptor on whichever loop carries the timers, moving with them:
    // proc(user, fd) runs there when fd is readable (not while no loop is attached). One watch
    // per descriptor. Same threads as the timer operations.
    using CFdProc = void (*)(void* user, int fd);
    bool addFd(int fd, CFdProc proc, void* user);
    void removeFd(int fd);

    // Hands the timers and the post queue to a loop; the loop attached before it keeps its
    // place behind it and takes them back when this one is detached. The loop must outlive
    // its attachment; every attach is balanced by a detach from its owner.
    bool attach(CRunLoopDriver* loop);
    // Takes them back: to the loop attached before it, else to the service thread when it is
    // enabled, else they wait. Timers and posts are kept.
    void detach(CRunLoopDriver* loop);
    // The loop carrying the timers now (our own loop while the service thread runs them).
    CRunLoopDriver* attached() const { return m_loop; }

    // While enabled and no other loop is attached, a private thread runs our own loop with
    // the timers and posts; it is started by the first timer and stopped when a loop is
    // attached or when disabled: joined then, or, by a caller that holds the UI lock, told to
    // stop and joined by the next caller that does not (or at the service's end).
    void setServiceThreadEnabled(bool enabled);
    bool isServiceThreadRunning();

    // Drops every waiting post without running it (shutdown).
    void discardPosts();
    int pendingPosts();
    // Runs the waiting posts now, on the calling thread, in order; returns how many ran.
    // This is what the loop does when the post descriptor becomes readable.
    int runPosts();
    // A nested pump of the attached loop (CRunLoopDriver::pump); -1 without a loop or when
    // the loop cannot be pumped.
    int pump(bool wait, int maxCallbacks);

    // The process's service, made by `initProcess` and installed as the CMainLoop;
    // `releaseProcess` uninstalls it, discards its waiting posts and frees it.
    static CMainLoopService* instance();
    static CError* initProcess();
    static void releaseProcess();

private:
    struct CPost {
        CPostProc proc;
        void* user;
        uint64_t arg;
    };
    struct CFdWatch {
        int fd;
        CFdProc proc;
        void* user;
        bool installed;
    };
    struct CTimer {
        uint64_t id;
        double period;
        CTimerProc proc;
        void* user;
        uint64_t loopId;  // the attached loop's id for it
        bool installed;
    };
    using CPostQueue = CArray<CPost, 16>;

    static void onPostsReady(void* self, int fd);
    void installTimers();
    void uninstallTimers();
    void installFds();
    void uninstallFds();
    // The following hold the loop mutex.
    bool switchTo(CRunLoopDriver* loop);
    // Starts the service thread when it should run, or hands back the one that must stop, to
    // be joined once the loop mutex is let go. `stranded` receives why a thread that should
    // run could not start (the timers then wait for a loop), and is left alone otherwise.
    CMainLoopThread* updateServiceThread(int32_t* stranded = nullptr);
    void finishThread(CMainLoopThread* thread);
    // Joins the threads told to stop; not while holding the UI lock.
    void joinRetired();

    pthread_mutex_t m_mutex;  // guards the post queue
    // The timers, the attached loops and the service thread are guarded by the UI lock, which
    // the service thread holds except while it waits, so callbacks may add and remove timers.
    CArray<CRunLoopDriver*, 4> m_offered;  // attached loops, the newest last
    CRunLoop m_ownLoop;
    CMainLoopThread* m_thread = nullptr;
    CArray<CMainLoopThread*, 2> m_retired;  // told to stop by a thread that could not join them
    bool m_serviceEnabled = false;
    CPostQueue m_posts;
    int m_eventFd = -1;
    CRunLoopDriver* m_loop = nullptr;
    uint64_t m_nextTimerId = 1;
    CArray<CTimer, 8> m_timers;
    CArray<CFdWatch, 4> m_fdWatches;
};

}  // namespace qel
