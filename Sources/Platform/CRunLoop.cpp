#include "Platform/CRunLoop.h"

#include <errno.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <time.h>
#include <unistd.h>

#include <cmath>
#include <limits>

#include "Core/CUILock.h"

namespace qel {

namespace {

void drainEventFd(int fd)
{
    uint64_t count;
    while (read(fd, &count, sizeof count) == sizeof count) {
    }
}

}  // namespace

CRunLoop::CRunLoop() { m_wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC); }

CRunLoop::~CRunLoop()
{
    if (m_wakeFd >= 0) close(m_wakeFd);
}

double CRunLoop::now()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

bool CRunLoop::addFd(int fd, CFdProc proc, void* user)
{
    if (fd < 0 || !proc) return false;
    for (CFdWatch& w : m_fds)
        if (w.fd == fd && !w.removed) return false;
    // A watch that found no memory to be listed is not made: the caller hears it.
    return m_fds.append(CFdWatch{fd, proc, user, false});
}

void CRunLoop::removeFd(int fd)
{
    for (CFdWatch& w : m_fds)
        if (w.fd == fd) w.removed = true;
    compact();
}

int32_t CRunLoop::addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id)
{
    if (!proc || !(periodSeconds > 0.0) || !std::isfinite(periodSeconds)) return EINVAL;
    const uint64_t timerId = m_nextTimerId++;
    if (!m_timers.append(CTimer{timerId, periodSeconds, now() + periodSeconds, proc, user, false})) return ENOMEM;
    *id = timerId;
    return 0;
}

void CRunLoop::removeTimer(uint64_t id)
{
    for (CTimer& t : m_timers)
        if (t.id == id) t.removed = true;
    compact();
}

int CRunLoop::timerCount() const
{
    int n = 0;
    for (const CTimer& t : m_timers) n += t.removed ? 0 : 1;
    return n;
}

double CRunLoop::nextDue() const
{
    double due = std::numeric_limits<double>::infinity();
    for (const CTimer& t : m_timers)
        if (!t.removed && t.due < due) due = t.due;
    return due;
}

int CRunLoop::fdCount() const
{
    int n = 0;
    for (const CFdWatch& w : m_fds) n += w.removed ? 0 : 1;
    return n;
}

void CRunLoop::compact()
{
    // Callbacks may remove entries while the loop walks the arrays: those stay marked until
    // the walk is over.
    if (m_depth > 0) return;
    int k = 0;
    for (int i = 0; i < m_fds.count(); ++i)
        if (!m_fds[i].removed) m_fds[k++] = m_fds[i];
    m_fds.resize(k);
    k = 0;
    for (int i = 0; i < m_timers.count(); ++i)
        if (!m_timers[i].removed) m_timers[k++] = m_timers[i];
    m_timers.resize(k);
}

int CRunLoop::pump(bool wait, int maxCallbacks)
{
    int ran = 0;
    if (wait)
        while (ran == 0 && !m_quit.load(std::memory_order_acquire)) ran = runOnce(1.0);
    while (ran < maxCallbacks) {
        const int n = runOnce(0.0);
        if (n == 0) break;
        ran += n;
    }
    return ran;
}

int CRunLoop::runOnce(double maxWait)
{
    // Counted from here: entries removed by another thread during the wait stay in place
    // (marked), so the poll set keeps matching the watches by index.
    ++m_depth;
    double wait = maxWait < 0.0 ? 0.0 : maxWait;
    const double start = now();
    for (const CTimer& t : m_timers)
        if (!t.removed && t.due - start < wait) wait = t.due - start;
    if (wait < 0.0) wait = 0.0;

    // The wake descriptor first, then the watches as they stand now.
    constexpr int kInlinePolls = 16;
    int watched = m_fds.count();
    CArray<pollfd, kInlinePolls> polls;
    polls.setCapacity(kInlinePolls);  // the array's own room: asks nothing of the pool
    if (!polls.resize(watched + 1)) {
        // Out of memory: this turn polls the watches that fit the array's own room (the others
        // wait for a turn with memory; timers still run), never writing past that room.
        watched = kInlinePolls - 1;
        polls.resize(kInlinePolls);
    }
    polls[0] = pollfd{m_wakeFd, POLLIN, 0};
    for (int i = 0; i < watched; ++i) polls[i + 1] = pollfd{m_fds[i].removed ? -1 : m_fds[i].fd, POLLIN, 0};
    timespec ts;
    ts.tv_sec = time_t(wait);
    ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
    if (m_waitsUnlocked) CUILock::unlock();
    const int ready = ppoll(polls.data(), nfds_t(polls.count()), &ts, nullptr);
    if (m_waitsUnlocked) CUILock::lock();

    int ran = 0;
    if (ready > 0) {
        if (polls[0].revents) drainEventFd(m_wakeFd);
        for (int i = 0; i < watched && !m_quit.load(std::memory_order_acquire); ++i) {
            if (!(polls[i + 1].revents & (POLLIN | POLLHUP | POLLERR))) continue;
            const CFdWatch w = m_fds[i];
            if (w.removed) continue;
            w.proc(w.user, w.fd);
            ++ran;
        }
    }
    const double t = now();
    const int timers = m_timers.count();
    for (int i = 0; i < timers && !m_quit.load(std::memory_order_acquire); ++i) {
        CTimer& timer = m_timers[i];
        if (timer.removed || timer.due > t) continue;
        // The next tick keeps the phase; a loop that fell a whole period behind starts again
        // from now rather than firing a burst of late ticks.
        timer.due += timer.period;
        if (timer.due <= t) timer.due = t + timer.period;
        const CTimerProc proc = timer.proc;
        void* user = timer.user;
        proc(user);  // may add timers: `timer` is not used after this
        ++ran;
    }
    --m_depth;
    compact();
    return ran;
}

void CRunLoop::run()
{
    while (!m_quit.load(std::memory_order_acquire)) runOnce(3600.0);
    m_quit.store(false, std::memory_order_release);
}

void CRunLoop::runFor(double seconds)
{
    const double end = now() + seconds;
    for (double t = now(); t < end && !m_quit.load(std::memory_order_acquire); t = now()) runOnce(end - t);
    m_quit.store(false, std::memory_order_release);
}

bool CRunLoop::runUntil(bool (*done)(void* user), void* user, double timeout)
{
    const double end = now() + timeout;
    bool finished = done(user);
    for (double t = now(); !finished && t < end && !m_quit.load(std::memory_order_acquire); t = now()) {
        runOnce(end - t < 0.05 ? end - t : 0.05);
        finished = done(user);
    }
    m_quit.store(false, std::memory_order_release);
    return finished;
}

void CRunLoop::quit()
{
    m_quit.store(true, std::memory_order_release);
    wake();
}

void CRunLoop::wake()
{
    const uint64_t one = 1;
    if (m_wakeFd >= 0) (void)!write(m_wakeFd, &one, sizeof one);
}

}  // namespace qel
