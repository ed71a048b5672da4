// The project's own run loop for the user-interface thread outside a host and in tests, and
// inside a host's loop: poll() over watched descriptors with timers kept on the monotonic
// clock. The watching and running operations belong to the thread that runs the loop, or to
// whoever holds the UI lock while it waits (`setWaitsUnlocked`); `quit` and `wake` to any thread.
#pragma once

#include <atomic>

#include "Core/CArray.h"
#include "Platform/CRunLoopDriver.h"

namespace qel {

class CRunLoop : public CRunLoopDriver {
public:
    CRunLoop();
    ~CRunLoop() override;
    CRunLoop(const CRunLoop&) = delete;
    CRunLoop& operator=(const CRunLoop&) = delete;

    bool addFd(int fd, CFdProc proc, void* user) override;
    void removeFd(int fd) override;
    int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) override;
    void removeTimer(uint64_t id) override;
    int pump(bool wait, int maxCallbacks) override;

    // The loop's clock: monotonic seconds.
    static double now();

    // Waits at most maxWait seconds for a descriptor or a due timer, then runs what is ready.
    // Returns the number of callbacks run.
    int runOnce(double maxWait);
    // Runs until `quit`.
    void run();
    // Runs until `quit` or until the given seconds have passed.
    void runFor(double seconds);
    // Runs until done(user) is true, `quit`, or the time-out; returns done(user).
    bool runUntil(bool (*done)(void* user), void* user, double timeout);

    // Any thread: ends `run`/`runFor`/`runUntil` after the callback running now.
    void quit();
    // Any thread: ends the current wait early.
    void wake();

    // The running thread holds the UI lock while it runs the loop and lets go of it only while
    // it waits: other threads that take it may then add and remove watches and timers (and
    // `wake` the loop so that a new timer shortens the wait). Off: single-threaded use.
    void setWaitsUnlocked(bool unlocked) { m_waitsUnlocked = unlocked; }

    int timerCount() const;
    int fdCount() const;
    // When the next timer is due (the loop's clock), or infinity without a timer.
    double nextDue() const;

private:
    struct CFdWatch {
        int fd;
        CFdProc proc;
        void* user;
        bool removed;
    };
    struct CTimer {
        uint64_t id;
        double period;
        double due;
        CTimerProc proc;
        void* user;
        bool removed;
    };

    void compact();

    int m_wakeFd = -1;
    bool m_waitsUnlocked = false;
    std::atomic<bool> m_quit{false};
    uint64_t m_nextTimerId = 1;
    int m_depth = 0;  // callbacks in progress; entries are only marked while it is above 0
    CArray<CFdWatch, 8> m_fds;
    CArray<CTimer, 8> m_timers;
};

}  // namespace qel
