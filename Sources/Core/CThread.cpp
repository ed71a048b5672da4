/*
 * A thread object starts a POSIX thread on its own `run` method and later stops it through a flag
 * and a condition variable that share one mutex. `runThread` resets the flags, creates the thread
 * and records its name; `threadMain` names itself, runs the body and reports its error;
 * `stopThread` wakes and joins it. Names sit in a process-wide map under a spin lock, and a flag
 * there turns lookups and edits into no-ops once the map has been released.
 */
#include "Core/CThread.h"

#include <errno.h>
#include <sched.h>

#include <new>

#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CSpinLock.h"
#include "Core/CSystem.h"

namespace qel {

namespace {

using CNameMap = CMap<pthread_t, CString>;

// Constant-initialised; the union keeps exit-time destructors away from the map, whose
// nodes live in the pool. `releaseProcess` frees them.
struct CNameTable {
    CSpinLock lock;
    union {
        CNameMap map;
    };
    // True from the start because the map is constant-initialised; false only between
    // `releaseProcess` and `initProcess`. Read and written under `lock`.
    bool live = true;

    constexpr CNameTable() : map() {}
    ~CNameTable() {}
};
constinit CNameTable s_names;

std::atomic<CThread::CCreateProc> s_create{nullptr};

// The name cut to the system's limit without splitting a UTF-8 sequence.
void setSystemName(const CString& name)
{
    // Out of memory the system keeps the name it gave the thread.
    CByteBuffer utf8;
    if (!name.toUTF8(utf8) || utf8.length() < 1) return;
    char text[CThread::kSystemNameBytes + 1];
    // The last byte of the buffer is not part of the name, so a length of 1 means an empty name.
    int n = utf8.length() - 1;
    const uint8_t* bytes = utf8.data();
    if (n > CThread::kSystemNameBytes) {
        // Steps back while the first dropped byte is a continuation byte. With 14 ASCII letters
        // and a two-byte character, n goes from 16 to 15, byte 15 is a continuation, and n ends at
        // 14: the whole character goes.
        n = CThread::kSystemNameBytes;
        while (n > 0 && (bytes[n] & 0xC0) == 0x80) --n;
    }
    for (int i = 0; i < n; ++i) text[i] = char(bytes[i]);
    text[n] = 0;
    pthread_setname_np(pthread_self(), text);
}

int createThread(pthread_t* thread, const pthread_attr_t* attrs, void* (*entry)(void*), void* arg)
{
    // Loaded once, so the pointer tested is the pointer called even if it is replaced in between.
    CThread::CCreateProc proc = s_create.load(std::memory_order_acquire);
    return proc ? proc(thread, attrs, entry, arg) : pthread_create(thread, attrs, entry, arg);
}

}  // namespace

CThread::CThread()
{
    pthread_mutex_init(&m_mutex, nullptr);
    pthread_cond_init(&m_cond, nullptr);
}

CThread::CThread(const CString& name) : CThread() { m_name = name; }

CThread::~CThread()
{
    // The body may still be using the mutex and condition, so it is joined before they are
    // destroyed.
    stopThread();
    pthread_cond_destroy(&m_cond);
    pthread_mutex_destroy(&m_mutex);
}

CError* CThread::runThread(bool highPriority)
{
    if (isRunning())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CThread_runThread_AlreadyRunning Thread is already running.");
    // A stopped run can leave both flags set; without this reset the new body's first `waitSignal`
    // would return false at once.
    pthread_mutex_lock(&m_mutex);
    m_signal = false;
    m_stopping.store(false, std::memory_order_release);
    pthread_mutex_unlock(&m_mutex);
    // Raised before the thread exists, so the body finds itself running from its first
    // instruction. The failure paths below lower it again.
    m_running.store(true, std::memory_order_release);
    m_realTime = false;

    if (pthread_attr_init(&m_attrs) != 0) {
        m_running.store(false, std::memory_order_release);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CThread_runThread_createThreadAttrsError Error creating thread attributes.");
    }
    pthread_attr_setdetachstate(&m_attrs, PTHREAD_CREATE_JOINABLE);
    int status = -1;
    if (highPriority) {
        sched_param param{};
        param.sched_priority = sched_get_priority_max(SCHED_RR);
        // Without explicit scheduling the new thread would inherit its creator's policy and ignore
        // the one set here.
        if (pthread_attr_setinheritsched(&m_attrs, PTHREAD_EXPLICIT_SCHED) == 0 &&
            pthread_attr_setschedpolicy(&m_attrs, SCHED_RR) == 0 && pthread_attr_setschedparam(&m_attrs, &param) == 0 &&
            pthread_attr_setscope(&m_attrs, PTHREAD_SCOPE_SYSTEM) == 0) {
            status = createThread(&m_handle, &m_attrs, &CThread::threadMain, this);
            m_realTime = status == 0;
        }
        if (status != 0) {
            // Real-time scheduling needs a privilege most systems withhold (EPERM): a
            // normal-priority thread serves instead.
            pthread_attr_destroy(&m_attrs);
            // Fresh attributes drop the round-robin settings, which would otherwise apply to the
            // second attempt too.
            pthread_attr_init(&m_attrs);
            pthread_attr_setdetachstate(&m_attrs, PTHREAD_CREATE_JOINABLE);
        }
    }
    // The status is still nonzero both when normal priority was asked for and when the real-time
    // attempt failed, so one call serves both.
    if (status != 0) status = createThread(&m_handle, &m_attrs, &CThread::threadMain, this);
    if (status != 0) {
        m_running.store(false, std::memory_order_release);
        pthread_attr_destroy(&m_attrs);
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CThread_runThread_createThreadError Error creating thread.");
    }
    if (!m_name.isEmpty()) setThreadName(m_handle, m_name);
    return nullptr;
}

void* CThread::threadMain(void* self)
{
    CThread* thread = static_cast<CThread*>(self);
    if (!thread->m_name.isEmpty()) {
        // Also recorded here, so that the body finds its name even before `runThread` has
        // recorded it on the starting side.
        setThreadName(pthread_self(), thread->m_name);
        setSystemName(thread->m_name);
    }
    CSystem::reportError(thread->run());
    return nullptr;
}

void CThread::stopThread()
{
    // A body that returned by itself still counts as running, because only this method lowers the
    // flag after a start that succeeded. Such a thread must be stopped here before `runThread`
    // accepts a new start.
    if (!isRunning()) return;
    pthread_mutex_lock(&m_mutex);
    // Both flags change under the mutex, so a body between its test and its wait cannot miss the
    // wake-up.
    m_stopping.store(true, std::memory_order_release);
    m_signal = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
    pthread_join(m_handle, nullptr);
    pthread_attr_destroy(&m_attrs);
    // Done after the join because `threadMain` records the name as well and could otherwise put it
    // back.
    if (!m_name.isEmpty()) removeThreadName(m_handle);
    m_running.store(false, std::memory_order_release);
}

bool CThread::waitSignal()
{
    // The loop absorbs spurious wake-ups, and a signal sent before the wait is kept in the flag.
    // Signals do not add up: three sent before one wait wake the body once.
    pthread_mutex_lock(&m_mutex);
    while (!m_signal) pthread_cond_wait(&m_cond, &m_mutex);
    m_signal = false;
    const bool stopping = m_stopping.load(std::memory_order_acquire);
    pthread_mutex_unlock(&m_mutex);
    return !stopping;
}

void CThread::signal()
{
    pthread_mutex_lock(&m_mutex);
    m_signal = true;
    pthread_cond_signal(&m_cond);
    pthread_mutex_unlock(&m_mutex);
}

// ---- Thread-name map ---------------------------------------------------------------------------

void CThread::setThreadName(pthread_t thread, const CString& name)
{
    CSpinLock::CGuard guard(s_names.lock);
    if (!s_names.live) return;
    // Out of memory the thread goes unnamed: no entry is left holding half a name.
    auto* node = s_names.map.findOrInsert(thread);
    if (node && !node->value.assign(name)) s_names.map.erase(thread);
}

void CThread::removeThreadName(pthread_t thread)
{
    CSpinLock::CGuard guard(s_names.lock);
    if (s_names.live) s_names.map.erase(thread);
}

CString CThread::getThreadName(pthread_t thread)
{
    CSpinLock::CGuard guard(s_names.lock);
    if (!s_names.live) return CString();
    const CNameMap::Node* node = s_names.map.find(thread);
    return node ? node->value : CString();
}

CError* CThread::initProcess()
{
    CSpinLock::CGuard guard(s_names.lock);
    if (!s_names.live) {
        // The release ended the map's lifetime, so a new one is built in the same storage. On a
        // first call the table is already live and nothing happens.
        new (&s_names.map) CNameMap();
        s_names.live = true;
    }
    return nullptr;
}

void CThread::releaseProcess()
{
    CSpinLock::CGuard guard(s_names.lock);
    if (!s_names.live) return;
    // Lowered under the same lock that guards the map, so later callers see the flag and leave the
    // destroyed map alone.
    s_names.live = false;
    s_names.map.~CNameMap();
}

void CThread::setCreateProc(CCreateProc proc) { s_create.store(proc, std::memory_order_release); }

}  // namespace qel
