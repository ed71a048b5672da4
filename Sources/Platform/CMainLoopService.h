// The process's CMainLoop: timers and posts for the user-interface thread, carried by
// whichever loop is attached (the host's run loop inside a host, our own CRunLoop outside
// one and in tests). Posts arrive through an eventfd the loop watches, from any thread; the
// timer and attach operations belong to the UI thread.
#pragma once

#include <pthread.h>

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
#include "Core/CMainLoop.h"

namespace qel {

class CError;
class CRunLoopDriver;

class CMainLoopService : public CCheckedObject, public CMainLoop {
public:
    CMainLoopService();
    ~CMainLoopService() override;
    CMainLoopService(const CMainLoopService&) = delete;
    CMainLoopService& operator=(const CMainLoopService&) = delete;

    // Timers added while no loop is attached wait and start when one is attached; their first
    // tick then comes one period after attaching.
    int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) override;
    void removeTimer(uint64_t id) override;
    // Posts made while no loop is attached are kept and run once one is.
    void post(CPostProc proc, void* user, uint64_t arg) override;

    // Hands the timers and the post queue to a loop (detaching the previous one). The loop
    // must outlive its attachment.
    bool attach(CRunLoopDriver* loop);
    // Takes them back when `loop` is the attached one; timers and posts are kept.
    void detach(CRunLoopDriver* loop);
    CRunLoopDriver* attached() const { return m_loop; }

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

    pthread_mutex_t m_mutex;  // guards the post queue
    CPostQueue m_posts;
    int m_eventFd = -1;
    CRunLoopDriver* m_loop = nullptr;
    uint64_t m_nextTimerId = 1;
    CArray<CTimer, 8> m_timers;
};

}  // namespace qel
