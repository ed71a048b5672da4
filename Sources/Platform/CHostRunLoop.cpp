#include "Platform/CHostRunLoop.h"

#include <errno.h>
#include <poll.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <new>

#include "Platform/CRunLoop.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qel {

using Steinberg::FUnknown;
using Steinberg::tresult;
using Steinberg::uint32;
namespace SL = Steinberg::Linux;

namespace {

// Reference counting shared by the two handler kinds: the adapter holds one reference, the
// host takes its own while the handler is registered.
class CRefCount {
public:
    uint32 add() { return uint32(m_count.fetch_add(1, std::memory_order_relaxed) + 1); }
    uint32 drop() { return uint32(m_count.fetch_sub(1, std::memory_order_acq_rel) - 1); }

private:
    std::atomic<int32_t> m_count{1};
};

}  // namespace

// The SDK's interfaces have no virtual destructor by design: their objects are destroyed
// through `release`, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// A handler object handed to the host: reference counted as the SDK wants, forwarding to a
// plain callback until disarmed (a host may still call a handler it is about to drop).
template <typename Interface, typename Proc>
class CHostHandler : public CCheckedObject, public Interface {
public:
    CHostHandler(const Steinberg::TUID iid, Proc proc, void* user) : m_proc(proc), m_user(user), m_iid(iid) {}

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown_iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, m_iid)) {
            addRef();
            *obj = static_cast<Interface*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return m_refs.add(); }
    uint32 PLUGIN_API release() override
    {
        const uint32 left = m_refs.drop();
        if (left == 0) delete this;
        return left;
    }
    void disarm() { m_proc = nullptr; }
    bool armed() const { return m_proc != nullptr; }

protected:
    Proc m_proc;
    void* m_user;

private:
    const void* m_iid;
    CRefCount m_refs;
};

class CHostRunLoop::CFdHandler : public CHostHandler<SL::IEventHandler, CFdProc> {
public:
    CFdHandler(CFdProc proc, void* user) : CHostHandler(SL::IEventHandler_iid, proc, user) {}
    void PLUGIN_API onFDIsSet(SL::FileDescriptor fd) override
    {
        if (m_proc) m_proc(m_user, fd);
    }
};

class CHostRunLoop::CTimerHandler : public CHostHandler<SL::ITimerHandler, CTimerProc> {
public:
    CTimerHandler(CTimerProc proc, void* user, double period)
        : CHostHandler(SL::ITimerHandler_iid, proc, user), m_period(period), m_due(CRunLoop::now() + period)
    {
    }
    void PLUGIN_API onTimer() override
    {
        // A tick the nested pump ran moments ago stands for this one.
        const bool pumpedJustNow = m_pumpedAt >= 0.0 && CRunLoop::now() - m_pumpedAt < 0.5 * m_period;
        m_pumpedAt = -1.0;
        if (!pumpedJustNow) fire(false);
    }
    // Seconds until the next tick is due (negative when overdue).
    double dueIn(double now) const { return m_due - now; }
    void fire(bool byPump)
    {
        const double now = CRunLoop::now();
        m_due = now + m_period;
        m_pumpedAt = byPump ? now : -1.0;
        if (m_proc) m_proc(m_user);
    }

private:
    double m_period;
    double m_due;
    double m_pumpedAt = -1.0;
};

#pragma GCC diagnostic pop

CHostRunLoop::CHostRunLoop(SL::IRunLoop* host) : m_host(host)
{
    if (m_host) m_host->addRef();
}

CHostRunLoop::~CHostRunLoop()
{
    while (m_timers.count()) removeTimer(m_timers.last().id);
    while (m_fds.count()) removeFd(m_fds.last().fd);
    if (m_host) m_host->release();
}

CHostRunLoop* CHostRunLoop::fromFrame(FUnknown* frame)
{
    if (!frame) return nullptr;
    void* found = nullptr;
    if (frame->queryInterface(SL::IRunLoop_iid, &found) != Steinberg::kResultOk || !found) return nullptr;
    SL::IRunLoop* host = static_cast<SL::IRunLoop*>(found);
    CHostRunLoop* loop = new CHostRunLoop(host);
    host->release();  // queryInterface's reference; the adapter holds its own
    return loop;
}

bool CHostRunLoop::addFd(int fd, CFdProc proc, void* user)
{
    if (!m_host || fd < 0 || !proc) return false;
    for (const CFdEntry& e : m_fds)
        if (e.fd == fd) return false;
    CFdHandler* handler = new (std::nothrow) CFdHandler(proc, user);
    if (!handler) return false;
    if (m_host->registerEventHandler(handler, fd) != Steinberg::kResultOk) {
        handler->release();
        return false;
    }
    // A watch this loop could not list could never be removed: none is made.
    if (!m_fds.append(CFdEntry{fd, handler})) {
        handler->disarm();
        m_host->unregisterEventHandler(handler);
        handler->release();
        return false;
    }
    return true;
}

void CHostRunLoop::removeFd(int fd)
{
    for (int i = 0; i < m_fds.count(); ++i) {
        if (m_fds[i].fd != fd) continue;
        CFdHandler* handler = m_fds[i].handler;
        m_fds.removeAt(i);
        handler->disarm();
        m_host->unregisterEventHandler(handler);
        handler->release();
        return;
    }
}

int32_t CHostRunLoop::addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id)
{
    if (!m_host) return ENODEV;
    if (!proc || !(periodSeconds > 0.0) || !std::isfinite(periodSeconds)) return EINVAL;
    double ms = std::round(periodSeconds * 1000.0);
    if (ms < 1.0) ms = 1.0;
    CTimerHandler* handler = new (std::nothrow) CTimerHandler(proc, user, ms / 1000.0);
    if (!handler) return ENOMEM;
    const tresult status = m_host->registerTimer(handler, SL::TimerInterval(ms));
    if (status != Steinberg::kResultOk) {
        handler->release();
        return status != 0 ? int32_t(status) : -1;
    }
    const uint64_t timerId = m_nextTimerId++;
    if (!m_timers.append(CTimerEntry{timerId, handler})) {
        handler->disarm();
        m_host->unregisterTimer(handler);
        handler->release();
        return ENOMEM;
    }
    *id = timerId;
    return 0;
}

void CHostRunLoop::removeTimer(uint64_t id)
{
    for (int i = 0; i < m_timers.count(); ++i) {
        if (m_timers[i].id != id) continue;
        CTimerHandler* handler = m_timers[i].handler;
        m_timers.removeAt(i);
        handler->disarm();
        m_host->unregisterTimer(handler);
        handler->release();
        return;
    }
}

int CHostRunLoop::pump(bool wait, int maxCallbacks)
{
    if (!m_host || maxCallbacks < 1) return 0;
    int ran = 0;
    // With nothing of ours to wait for, waiting would never end.
    if (wait)
        while (ran == 0 && (m_fds.count() || m_timers.count())) ran = pumpOnce(1.0, maxCallbacks);
    while (ran < maxCallbacks) {
        const int n = pumpOnce(0.0, maxCallbacks - ran);
        if (n == 0) break;
        ran += n;
    }
    return ran;
}

int CHostRunLoop::pumpOnce(double maxWait, int maxCallbacks)
{
    double wait = maxWait;
    const double start = CRunLoop::now();
    for (const CTimerEntry& t : m_timers) wait = std::min(wait, t.handler->dueIn(start));
    if (wait < 0.0) wait = 0.0;

    // Callbacks may remove any watch or timer, their own included: the handlers to run are
    // held (and checked for being armed) while the set they came from changes.
    CArray<pollfd, 8> polls;
    CArray<CFdHandler*, 8> watched;
    for (const CFdEntry& e : m_fds) {
        polls.append(pollfd{e.fd, POLLIN, 0});
        watched.append(e.handler);
        e.handler->addRef();
    }
    timespec ts;
    ts.tv_sec = time_t(wait);
    ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
    const int ready = ppoll(polls.data(), nfds_t(polls.count()), &ts, nullptr);
    int ran = 0;
    for (int i = 0; i < watched.count(); ++i) {
        if (ready > 0 && ran < maxCallbacks && (polls[i].revents & (POLLIN | POLLERR | POLLHUP)) &&
            watched[i]->armed()) {
            watched[i]->onFDIsSet(polls[i].fd);
            ++ran;
        }
        watched[i]->release();
    }

    const double now = CRunLoop::now();
    CArray<CTimerHandler*, 8> due;
    for (const CTimerEntry& t : m_timers)
        if (t.handler->dueIn(now) <= 0.0) {
            due.append(t.handler);
            t.handler->addRef();
        }
    for (CTimerHandler* h : due) {
        if (ran < maxCallbacks && h->armed()) {
            h->fire(true);
            ++ran;
        }
        h->release();
    }
    return ran;
}

}  // namespace qel
