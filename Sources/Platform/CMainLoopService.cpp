#include "Platform/CMainLoopService.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "Core/CError.h"
#include "Core/CMutex.h"
#include "Platform/CRunLoopDriver.h"

namespace qel {

namespace {

std::atomic<CMainLoopService*> s_instance{nullptr};

}  // namespace

CMainLoopService::CMainLoopService()
{
    pthread_mutex_init(&m_mutex, nullptr);
    m_eventFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
}

CMainLoopService::~CMainLoopService()
{
    if (m_loop) detach(m_loop);
    if (m_eventFd >= 0) close(m_eventFd);
    pthread_mutex_destroy(&m_mutex);
}

// ---- Timers -------------------------------------------------------------------------------------

int32_t CMainLoopService::addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id)
{
    if (!proc || !(periodSeconds > 0.0) || !std::isfinite(periodSeconds)) return EINVAL;
    CTimer timer{m_nextTimerId++, periodSeconds, proc, user, 0, false};
    if (m_loop) {
        if (const int32_t status = m_loop->addTimer(periodSeconds, proc, user, &timer.loopId)) return status;
        timer.installed = true;
    }
    m_timers.append(timer);
    *id = timer.id;
    return 0;
}

void CMainLoopService::removeTimer(uint64_t id)
{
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

bool CMainLoopService::attach(CRunLoopDriver* loop)
{
    if (loop == m_loop) return true;
    if (m_loop) detach(m_loop);
    if (!loop || m_eventFd < 0 || !loop->addFd(m_eventFd, &CMainLoopService::onPostsReady, this)) return false;
    m_loop = loop;
    installTimers();
    // Posts that waited for a loop have already counted up the eventfd: the new loop finds
    // it readable at once.
    return true;
}

void CMainLoopService::detach(CRunLoopDriver* loop)
{
    if (!loop || loop != m_loop) return;
    uninstallTimers();
    m_loop->removeFd(m_eventFd);
    m_loop = nullptr;
}

// ---- Posts ---------------------------------------------------------------------------------------

void CMainLoopService::post(CPostProc proc, void* user, uint64_t arg)
{
    if (!proc) return;
    {
        CMutexLock lock(&m_mutex);
        m_posts.append(CPost{proc, user, arg});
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
        batch.assign(m_posts);
        m_posts.clear();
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
    service->discardPosts();
    delete service;
}

int CMainLoopService::pump(bool wait, int maxCallbacks)
{
    return m_loop ? m_loop->pump(wait, maxCallbacks) : -1;
}

}  // namespace qel
