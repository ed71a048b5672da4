// Recursive mutex that needs no constructor call (usable as a constant-initialised global
// from any static constructor), and the scoped lock used throughout the framework.
// Any thread.
#pragma once

#include <pthread.h>

namespace qel {

#if defined(PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP)
#define QEL_RECURSIVE_MUTEX_INIT PTHREAD_RECURSIVE_MUTEX_INITIALIZER_NP
#else
#define QEL_RECURSIVE_MUTEX_INIT PTHREAD_RECURSIVE_MUTEX_INITIALIZER
#endif

// Scoped lock over any pthread mutex.
class CMutexLock {
public:
    explicit CMutexLock(pthread_mutex_t* mutex) : m_mutex(mutex) { pthread_mutex_lock(m_mutex); }
    explicit CMutexLock(pthread_mutex_t& mutex) : CMutexLock(&mutex) {}
    ~CMutexLock() { pthread_mutex_unlock(m_mutex); }
    CMutexLock(const CMutexLock&) = delete;
    CMutexLock& operator=(const CMutexLock&) = delete;

private:
    pthread_mutex_t* m_mutex;
};

// Makes `mutex` a fresh recursive mutex (for mutexes that live in heap objects).
inline void initRecursiveMutex(pthread_mutex_t* mutex)
{
    pthread_mutexattr_t attr;
    pthread_mutexattr_init(&attr);
    pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
    pthread_mutex_init(mutex, &attr);
    pthread_mutexattr_destroy(&attr);
}

}  // namespace qel
