#include "Platform/CMainLoopService.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Core/CUILock.h"
#include "Platform/CMainLoopThread.h"
#include "Platform/CRunLoopDriver.h"

namespace qel {

namespace {

std::atomic<CMainLoopService*> s_instance{nullptr};

}  // namespace

CMainLoopService::CMainLoopService()
{
    pthread_mutex_init(&m_mutex, nullptr);
    m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    m_ownLoop.setWaitsUnlocked(true);
}

CMainLoopService::~CMainLoopService()
{
    setServiceThreadEnabled(false);
    joinRetired();
    {
        CUILock::CScope ui;
        m_offered.clear();
        switchTo(nullptr);
    }
    if (m_eventFd >= 0) close(m_eventFd);
    pthread_mutex_destroy(&m_mutex);
}

// ---- Timers -------------------------------------------------------------------------------------

int32_t CMainLoopService::addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id)
{
    if (!proc || !(periodSeconds > 0.0) || !std::isfinite(periodSeconds)) return EINVAL;
    CMainLoopThread* retiring = nullptr;
    {
        CUILock::CScope ui;
        CTimer timer{m_nextTimerId++, periodSeconds, proc, user, 0, false};
        if (m_loop) {
            if (const int32_t status = m_loop->addTimer(periodSeconds, proc, user, &timer.loopId)) return status;
            timer.installed = true;
        }
        // A timer that could not be listed could never be removed: it would tick on after its
        // owner had gone. None is made.
        if (!m_timers.append(timer)) {
            if (timer.installed) m_loop->removeTimer(timer.loopId);
            return ENOMEM;
        }
        int32_t stranded = 0;
        retiring = updateServiceThread(&stranded);
        if (stranded) {
            // The service thread was to carry it and could not start: a timer nothing runs
            // would pass for one that ticks. None is made; the next one tries the thread again.
            for (int i = m_timers.count() - 1; i >= 0; --i)
                if (m_timers[i].id == timer.id) m_timers.removeAt(i);
            return stranded;
        }
        *id = timer.id;
        // A waiting service loop computed its wait without this timer.
        if (m_loop == &m_ownLoop) m_ownLoop.wake();
    }
    finishThread(retiring);
    return 0;
}

void CMainLoopService::removeTimer(uint64_t id)
{
    CUILock::CScope ui;
    for (int i = 0; i < m_timers.count(); ++i) {
        if (m_timers[i].id != id) continue;
        const CTimer timer = m_timers[i];
        m_timers.removeAt(i);
        if (timer.installed && m_loop) m_loop->removeTimer(timer.loopId);
        return;
    }
}

void CMainLoopService::installTimers()
{
    for (CTimer& t : m_timers) {
        if (t.installed) continue;
        // A loop that refuses a timer leaves it waiting for the next attachment.
        t.installed = m_loop->addTimer(t.period, t.proc, t.user, &t.loopId) == 0;
    }
}

void CMainLoopService::uninstallTimers()
{
    for (CTimer& t : m_timers) {
        if (!t.installed) continue;
        m_loop->removeTimer(t.loopId);
        t.installed = false;
    }
}

// ---- Descriptors -------------------------------------------------------------------------------

bool CMainLoopService::addFd(int fd, CFdProc proc, void* user)
{
    if (fd < 0 || !proc || fd == m_eventFd) return false;
    CUILock::CScope ui;
    for (const CFdWatch& w : m_fdWatches)
        if (w.fd == fd) return false;
    CFdWatch watch{fd, proc, user, false};
    if (m_loop) {
        if (!m_loop->addFd(fd, proc, user)) return false;
        watch.installed = true;
    }
    m_fdWatches.append(watch);
    if (m_fdWatches.isEmpty() || m_fdWatches.last().fd != fd) {
        if (watch.installed) m_loop->removeFd(fd);
        return false;
    }
    // A waiting service loop polls the descriptors it had.
    if (m_loop == &m_ownLoop) m_ownLoop.wake();
    return true;
}

void CMainLoopService::removeFd(int fd)
{
    CUILock::CScope ui;
    for (int i = 0; i < m_fdWatches.count(); ++i) {
        if (m_fdWatches[i].fd != fd) continue;
        const CFdWatch watch = m_fdWatches[i];
        m_fdWatches.removeAt(i);
        if (watch.installed && m_loop) m_loop->removeFd(fd);
        return;
    }
}

void CMainLoopService::installFds()
{
    for (CFdWatch& w : m_fdWatches)
        if (!w.installed) w.installed = m_loop->addFd(w.fd, w.proc, w.user);
}

void CMainLoopService::uninstallFds()
{
    for (CFdWatch& w : m_fdWatches) {
        if (!w.installed) continue;
        m_loop->removeFd(w.fd);
        w.installed = false;
    }
}

bool CMainLoopService::switchTo(CRunLoopDriver* loop)
{
    if (loop == m_loop) return true;
    if (m_loop) {
        uninstallTimers();
        uninstallFds();
        m_loop->removeFd(m_eventFd);
        m_loop = nullptr;
    }
    if (!loop || m_eventFd < 0 || !loop->addFd(m_eventFd, &CMainLoopService::onPostsReady, this)) return false;
    m_loop = loop;
    installTimers();
    installFds();
    // Posts that waited for a loop have already counted up the eventfd: the new loop finds
    // it readable at once.
    return true;
}

bool CMainLoopService::attach(CRunLoopDriver* loop)
{
    if (!loop) return false;
    CMainLoopThread* retiring = nullptr;
    bool ok;
    {
        CUILock::CScope ui;
        if (loop == m_loop) return true;
        for (int i = m_offered.count() - 1; i >= 0; --i)
            if (m_offered[i] == loop) m_offered.removeAt(i);
        // The service thread's loop stops carrying anything before the new loop starts: a tick
        // is never run by both.
        ok = switchTo(loop);
        if (ok) m_offered.append(loop);
        else if (m_offered.count()) switchTo(m_offered.last());
        retiring = updateServiceThread();
    }
    finishThread(retiring);
    return ok;
}

void CMainLoopService::detach(CRunLoopDriver* loop)
{
    if (!loop) return;
    CMainLoopThread* retiring = nullptr;
    {
        CUILock::CScope ui;
        bool offered = false;
        for (int i = m_offered.count() - 1; i >= 0; --i) {
            if (m_offered[i] != loop) continue;
            m_offered.removeAt(i);
            offered = true;
        }
        if (!offered || loop != m_loop) return;
        switchTo(nullptr);
        // Back to the loop attached before, if one still is; else to the service thread.
        while (m_offered.count() && !switchTo(m_offered.last())) m_offered.removeAt(m_offered.count() - 1);
        retiring = updateServiceThread();
    }
    finishThread(retiring);
}

// ---- Service thread ----------------------------------------------------------------------------

CMainLoopThread* CMainLoopService::updateServiceThread(int32_t* stranded)
{
    const bool wanted = m_serviceEnabled && m_offered.isEmpty() && m_timers.count() > 0;
    if (wanted) {
        // Our loop refuses the post descriptor only without memory.
        if (!switchTo(&m_ownLoop)) {
            if (stranded) *stranded = ENOMEM;
            return nullptr;
        }
        if (m_thread) return nullptr;
        m_thread = new CMainLoopThread(&m_ownLoop);
        CError* error = m_thread ? m_thread->runThread()
                                 : QEL_ERROR(nullptr, CString::empty(),
                                             "@qelstr_CMainLoopService_updateServiceThread_Memory Out of memory.");
        if (error) {
            CError::print(error);
            CError::release(error);
            if (stranded) *stranded = m_thread ? EAGAIN : ENOMEM;
            delete m_thread;
            m_thread = nullptr;
            switchTo(nullptr);
        }
        return nullptr;
    }
    if (!m_thread) return nullptr;
    if (m_loop == &m_ownLoop) switchTo(nullptr);
    CMainLoopThread* retiring = m_thread;
    m_thread = nullptr;
    return retiring;
}

void CMainLoopService::finishThread(CMainLoopThread* thread)
{
    if (!thread) return;
    // Joined without the UI lock: the thread needs it to leave its wait. A thread cannot join
    // itself, and one that holds the lock (a host's call on the editor, a callback) cannot
    // wait for it: the thread is told to stop and joined later, by a caller that does not
    // hold the lock, or at the service's end. Until it has left it may run one more round of
    // the loop, under the lock as any thread that carries the UI.
    if (thread->isCurrentThread() || CUILock::isHeld()) {
        thread->requestStop();
        CUILock::CScope ui;
        // Without memory to keep it the thread still ends; only its object and its join are lost.
        m_retired.append(thread);
        return;
    }
    delete thread;
    joinRetired();
}

void CMainLoopService::joinRetired()
{
    if (CUILock::isHeld()) return;
    CArray<CMainLoopThread*, 2> retired;
    {
        CUILock::CScope ui;
        // Taken, not copied: a copy that found no memory would lose the threads unjoined.
        retired.takeFrom(m_retired);
    }
    for (CMainLoopThread* t : retired) delete t;
}

void CMainLoopService::setServiceThreadEnabled(bool enabled)
{
    CMainLoopThread* retiring = nullptr;
    {
        CUILock::CScope ui;
        m_serviceEnabled = enabled;
        retiring = updateServiceThread();
    }
    finishThread(retiring);
    if (!enabled) joinRetired();
}

bool CMainLoopService::isServiceThreadRunning()
{
    CUILock::CScope ui;
    return m_thread != nullptr;
}

// ---- Posts ---------------------------------------------------------------------------------------

void CMainLoopService::post(CPostProc proc, void* user, uint64_t arg)
{
    if (!proc) return;
    bool queued = false;
    {
        CMutexLock lock(&m_mutex);
        queued = m_posts.append(CPost{proc, user, arg});
    }
    if (!queued) {
        // Any thread may post: the failure goes to the log, as nothing waits for an answer.
        CError::report(QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CMainLoopService_post_NoMemory Out of memory: a call posted to the user "
                                 "interface's thread was dropped."));
        return;
    }
    const uint64_t one = 1;
    (void)!write(m_eventFd, &one, sizeof one);
}

void CMainLoopService::onPostsReady(void* self, int fd)
{
    uint64_t count;
    (void)!read(fd, &count, sizeof count);
    static_cast<CMainLoopService*>(self)->runPosts();
}

int CMainLoopService::runPosts()
{
    // The queue is taken whole: posts made by the posts that run now wait for the next round,
    // so one round always ends.
    CPostQueue batch;
    {
        CMutexLock lock(&m_mutex);
        if (m_posts.isEmpty()) return 0;
        // Taken, not copied: a copy that found no memory would drop every waiting post.
        batch.takeFrom(m_posts);
    }
    for (const CPost& p : batch) p.proc(p.user, p.arg);
    return batch.count();
}

void CMainLoopService::discardPosts()
{
    CMutexLock lock(&m_mutex);
    // Read before clearing: a post that lands meanwhile either is cleared with the rest or
    // writes its wake-up after this read.
    uint64_t count;
    (void)!read(m_eventFd, &count, sizeof count);
    m_posts.clear();
}

int CMainLoopService::pendingPosts()
{
    CMutexLock lock(&m_mutex);
    return m_posts.count();
}

// ---- Process-wide ------------------------------------------------------------------------------

CMainLoopService* CMainLoopService::instance() { return s_instance.load(std::memory_order_acquire); }

CError* CMainLoopService::initProcess()
{
    if (instance()) return nullptr;
    CMainLoopService* service = new CMainLoopService();
    if (!service) return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CMainLoopService_initProcess_Memory Out of memory.");
    if (service->m_eventFd < 0) {
        const int err = errno;
        delete service;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CMainLoopService_initProcess_EventFd Cannot create the main-loop event descriptor (error %1).",
                         CString::fromInt(int32_t(err)));
    }
    s_instance.store(service, std::memory_order_release);
    CMainLoop::install(service);
    return nullptr;
}

void CMainLoopService::releaseProcess()
{
    CMainLoopService* service = s_instance.exchange(nullptr, std::memory_order_acq_rel);
    if (!service) return;
    if (CMainLoop::installed() == service) CMainLoop::install(nullptr);
    service->setServiceThreadEnabled(false);
    service->discardPosts();
    delete service;
}

int CMainLoopService::pump(bool wait, int maxCallbacks)
{
    return m_loop ? m_loop->pump(wait, maxCallbacks) : -1;
}

}  // namespace qel
