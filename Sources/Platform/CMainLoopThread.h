// The private thread that runs our own run loop for the main-loop service while no host loop
// carries its timers and posts: the loop runs holding the UI lock, which it lets go of only
// while it waits. Started and stopped by the service, from any thread but itself.
#pragma once

#include <atomic>

#include "Core/CThread.h"

namespace qel {

class CRunLoop;

class CMainLoopThread : public CThread {
public:
    // `loop` outlives the thread and waits without the UI lock (`CRunLoop::setWaitsUnlocked`).
    explicit CMainLoopThread(CRunLoop* loop);
    ~CMainLoopThread() override;

    CError* run() override;
    // Asks the loop to end after the callback running now, without waiting for it: a thread
    // that holds the UI lock cannot wait, the loop needs the lock to leave its wait.
    void requestStop();
    // Ends the loop after the callback running now and joins the thread. Never while holding
    // the UI lock.
    void stop();
    bool isCurrentThread() const;

private:
    CRunLoop* m_loop;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace qel
