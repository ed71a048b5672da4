// One joinable POSIX thread with a wake-up signal and start/stop flags, and the process-wide
// map from thread handle to name. `runThread`, `stopThread` and destruction belong to the
// controlling thread; `signal` may come from any thread; `waitSignal` is for the body only.
#pragma once

#include <pthread.h>

#include <atomic>

#include "Core/CCheckedObject.h"
#include "Core/CString.h"

namespace qel {

class CError;

class CThread : public CCheckedObject {
public:
    // The longest name the system shows for a thread, in bytes; longer names are cut there
    // (at a character boundary) for the system and kept whole in the name map.
    static constexpr int kSystemNameBytes = 15;

    CThread();
    // Out of memory the thread runs unnamed.
    explicit CThread(const CString& name);
    // Stops and joins the thread. A subclass whose body uses the subclass's own members must
    // call `stopThread` in its own destructor, before those members go.
    ~CThread() override;
    CThread(const CThread&) = delete;
    CThread& operator=(const CThread&) = delete;

    // The thread body. An error it returns is logged and freed.
    virtual CError* run() = 0;

    // Starts the body. With highPriority the thread asks for round-robin real-time scheduling
    // at the policy's top priority; when the system refuses that, it starts at normal
    // priority instead (`isRealTime` tells which).
    CError* runThread(bool highPriority = false);
    // Asks the body to stop, wakes it and joins it; nothing when not running. Never from the
    // thread itself.
    void stopThread();
    // Body side: sleeps until signalled; false when the thread is asked to stop.
    bool waitSignal();
    // Wakes the body's `waitSignal`.
    void signal();

    bool isRunning() const { return m_running.load(std::memory_order_acquire); }
    bool isStopping() const { return m_stopping.load(std::memory_order_acquire); }
    bool isRealTime() const { return m_realTime; }
    pthread_t handle() const { return m_handle; }
    const CString& name() const { return m_name; }

    // ---- Thread-name map (any thread) ---------------------------------------------------------
    static void setThreadName(pthread_t thread, const CString& name);
    static void removeThreadName(pthread_t thread);
    // A copy of the recorded name, or an empty string.
    static CString getThreadName(pthread_t thread);

    // The name map is constant-initialised; `releaseProcess` frees its entries at unload and
    // `initProcess` makes it usable again after that.
    static CError* initProcess();
    static void releaseProcess();

    // How threads are created; tests replace it to stand for a system that refuses real-time
    // scheduling. Null restores pthread_create.
    using CCreateProc = int (*)(pthread_t* thread, const pthread_attr_t* attrs, void* (*entry)(void*), void* arg);
    static void setCreateProc(CCreateProc proc);

private:
    static void* threadMain(void* self);

    pthread_t m_handle{};
    pthread_mutex_t m_mutex;
    pthread_cond_t m_cond;
    bool m_signal = false;
    pthread_attr_t m_attrs;
    std::atomic<bool> m_running{false};
    std::atomic<bool> m_stopping{false};
    bool m_realTime = false;
    CString m_name;
};

}  // namespace qel
