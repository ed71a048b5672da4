#include "Platform/CHostRunLoop.h"

#include <cxxabi.h>
#include <errno.h>
#include <sys/epoll.h>
#include <sys/timerfd.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cmath>

#include "Core/CUILock.h"
#include "pluginterfaces/gui/iplugview.h"

namespace qel {

using Steinberg::FUnknown;
using Steinberg::tresult;
using Steinberg::uint32;
namespace SL = Steinberg::Linux;

namespace {

// The host's run loop is C++ too and may throw (out of memory in its own lists): that is its
// refusal, and must not unwind through the code that calls it half way through its work.
template <typename F>
tresult askHost(F&& call)
{
    try {
        return call();
    } catch (abi::__forced_unwind&) {
        throw;
    } catch (...) {
        return Steinberg::kInternalError;
    }
}

}  // namespace

// The SDK's interfaces have no virtual destructor by design: their objects are destroyed
// through `release`, never through an interface pointer.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

// The handler the host holds: reference counted as the SDK wants; runs our loop until
// disarmed. A host may call it on any thread, and may still call it while it drops it: a call
// holds its own reference and finds out under the UI lock whether there is a loop to run.
class CHostRunLoop::CHandler : public CCheckedObject, public SL::IEventHandler {
public:
    explicit CHandler(CHostRunLoop* owner) : m_owner(owner) {}

    tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        if (Steinberg::FUnknownPrivate::iidEqual(iid, Steinberg::FUnknown_iid) ||
            Steinberg::FUnknownPrivate::iidEqual(iid, SL::IEventHandler_iid)) {
            addRef();
            *obj = static_cast<SL::IEventHandler*>(this);
            return Steinberg::kResultOk;
        }
        *obj = nullptr;
        return Steinberg::kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return uint32(m_refs.fetch_add(1, std::memory_order_relaxed) + 1); }
    uint32 PLUGIN_API release() override
    {
        const int32_t left = m_refs.fetch_sub(1, std::memory_order_acq_rel) - 1;
        if (left == 0) delete this;
        return uint32(left);
    }
    void PLUGIN_API onFDIsSet(SL::FileDescriptor) override
    {
        addRef();
        {
            CUILock::CScope ui;
            if (m_owner) m_owner->runReady();
        }
        release();
    }
    // Under the UI lock.
    void disarm() { m_owner = nullptr; }

private:
    CHostRunLoop* m_owner;
    std::atomic<int32_t> m_refs{1};
};

#pragma GCC diagnostic pop

CHostRunLoop::CHostRunLoop(SL::IRunLoop* host) : m_host(host)
{
    if (!m_host) return;
    m_host->addRef();
    m_epollFd = epoll_create1(EPOLL_CLOEXEC);
    m_timerFd = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    if (m_epollFd < 0 || m_timerFd < 0) return;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = m_timerFd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, m_timerFd, &ev) != 0) return;
    CHandler* handler = new CHandler(this);
    if (!handler) return;
    if (askHost([&] { return m_host->registerEventHandler(handler, m_epollFd); }) != Steinberg::kResultOk) {
        handler->disarm();
        handler->release();
        return;
    }
    m_handler = handler;
}

CHostRunLoop::~CHostRunLoop()
{
    CUILock::CScope ui;
    if (m_handler) {
        m_handler->disarm();
        askHost([&] { return m_host->unregisterEventHandler(m_handler); });
        m_handler->release();
        m_handler = nullptr;
    }
    if (m_timerFd >= 0) close(m_timerFd);
    if (m_epollFd >= 0) close(m_epollFd);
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
    if (loop && !loop->registered()) {
        delete loop;
        return nullptr;
    }
    return loop;
}

bool CHostRunLoop::addFd(int fd, CFdProc proc, void* user)
{
    if (!m_handler || !m_loop.addFd(fd, proc, user)) return false;
    epoll_event ev{};
    ev.events = EPOLLIN;
    ev.data.fd = fd;
    if (epoll_ctl(m_epollFd, EPOLL_CTL_ADD, fd, &ev) == 0) return true;
    m_loop.removeFd(fd);
    return false;
}

void CHostRunLoop::removeFd(int fd)
{
    if (fd < 0 || fd == m_timerFd) return;
    m_loop.removeFd(fd);
    // Not watched (or closed already): nothing to take back.
    epoll_ctl(m_epollFd, EPOLL_CTL_DEL, fd, nullptr);
}

int32_t CHostRunLoop::addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id)
{
    if (!m_handler) return ENODEV;
    const int32_t status = m_loop.addTimer(periodSeconds, proc, user, id);
    if (status == 0) armTimer();
    return status;
}

void CHostRunLoop::removeTimer(uint64_t id)
{
    m_loop.removeTimer(id);
    armTimer();
}

void CHostRunLoop::armTimer()
{
    if (m_timerFd < 0) return;
    itimerspec when{};  // all zero: disarmed
    const double due = m_loop.nextDue();
    if (std::isfinite(due)) {
        const double at = due > 0.0 ? due : 0.0;
        when.it_value.tv_sec = time_t(at);
        when.it_value.tv_nsec = long((at - double(when.it_value.tv_sec)) * 1e9);
        // An overdue time rings at once; a time of zero would disarm.
        if (when.it_value.tv_sec == 0 && when.it_value.tv_nsec == 0) when.it_value.tv_nsec = 1;
    }
    timerfd_settime(m_timerFd, TFD_TIMER_ABSTIME, &when, nullptr);
}

int CHostRunLoop::runReady()
{
    uint64_t rings = 0;
    (void)!read(m_timerFd, &rings, sizeof rings);
    const int ran = m_loop.runOnce(0.0);
    armTimer();
    return ran;
}

int CHostRunLoop::pump(bool wait, int maxCallbacks)
{
    if (maxCallbacks < 1) return 0;
    // With nothing of ours to wait for, waiting would never end.
    const bool waits = wait && (m_loop.fdCount() > 0 || m_loop.timerCount() > 0);
    const int ran = m_loop.pump(waits, maxCallbacks);
    armTimer();
    return ran;
}

}  // namespace qel
