// A thread that sleeps between tasks: `startTask` hands it the next one. The worker pool's
// threads derive from it. Same threading rules as CThread.
#pragma once

#include "Core/CThread.h"

namespace qel {

class CPersistentThreadBase : public CThread {
public:
    using CThread::CThread;

    // Starts the task the thread holds; called by whoever owns the thread's current pool.
    virtual void startTask() = 0;
};

}  // namespace qel
