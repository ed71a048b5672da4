// The private thread that runs our own run loop for the main-loop service while no host loop
// carries its timers and posts: the loop runs holding the service's loop mutex, which it lets
// go of only while it waits. Started and stopped by the service, from any thread but itself.
#pragma once

#include <atomic>

#include "Core/CThread.h"

namespace qel {

class CRunLoop;

class CMainLoopThread : public CThread {
public:
    // `loop` and `lock` outlive the thread; the loop's wait lock must be `lock`.
    CMainLoopThread(CRunLoop* loop, pthread_mutex_t* lock);
    ~CMainLoopThread() override;

    CError* run() override;
    // Ends the loop after the callback running now and joins the thread.
    void stop();
    bool isCurrentThread() const;

private:
    CRunLoop* m_loop;
    pthread_mutex_t* m_lock;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
};

}  // namespace qel
