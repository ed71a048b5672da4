// A host's main loop as the editor's frame offers it (the frame answers for the run loop and
// keeps the handlers the way a host does, one reference each, run when the test says), and a
// timer that records on which thread each of its ticks ran.
#pragma once

#include <poll.h>
#include <pthread.h>

#include <atomic>
#include <map>
#include <mutex>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

namespace vsttest {

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

class CFakeHostFrame : public Steinberg::IPlugFrame, public Steinberg::Linux::IRunLoop {
public:
    Steinberg::tresult PLUGIN_API queryInterface(const Steinberg::TUID iid, void** obj) override
    {
        using namespace Steinberg;
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid)) {
            addRef();
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid)) {
            addRef();
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    Steinberg::uint32 PLUGIN_API addRef() override { return Steinberg::uint32(++refs); }
    Steinberg::uint32 PLUGIN_API release() override { return Steinberg::uint32(--refs); }
    Steinberg::tresult PLUGIN_API resizeView(Steinberg::IPlugView*, Steinberg::ViewRect*) override
    {
        return Steinberg::kResultOk;
    }

    Steinberg::tresult PLUGIN_API registerEventHandler(Steinberg::Linux::IEventHandler* handler,
                                                       Steinberg::Linux::FileDescriptor fd) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        handler->addRef();
        fds[handler] = fd;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterEventHandler(Steinberg::Linux::IEventHandler* handler) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!fds.erase(handler)) return Steinberg::kInvalidArgument;
        handler->release();
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API registerTimer(Steinberg::Linux::ITimerHandler* handler,
                                                Steinberg::Linux::TimerInterval ms) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        handler->addRef();
        timers[handler] = ms;
        return Steinberg::kResultOk;
    }
    Steinberg::tresult PLUGIN_API unregisterTimer(Steinberg::Linux::ITimerHandler* handler) override
    {
        std::lock_guard<std::mutex> guard(mutex);
        if (!timers.erase(handler)) return Steinberg::kInvalidArgument;
        handler->release();
        return Steinberg::kResultOk;
    }

    // One turn of the host's loop on the calling thread: readable descriptors (with `always`,
    // every descriptor, as hosts that call them from an idle callback do), then every timer
    // once. The handlers are called holding a reference of the turn's own: the plug-in may
    // unregister them meanwhile from another thread.
    void turn(bool always = false)
    {
        std::vector<std::pair<Steinberg::Linux::IEventHandler*, int>> ready;
        std::vector<Steinberg::Linux::ITimerHandler*> due;
        {
            std::lock_guard<std::mutex> guard(mutex);
            for (auto& [handler, fd] : fds) {
                pollfd p{fd, POLLIN, 0};
                if (!always && poll(&p, 1, 0) != 1) continue;
                handler->addRef();
                ready.emplace_back(handler, fd);
            }
            for (auto& [handler, ms] : timers) {
                handler->addRef();
                due.push_back(handler);
            }
        }
        for (auto& [handler, fd] : ready) {
            handler->onFDIsSet(fd);
            handler->release();
        }
        for (auto* h : due) {
            h->onTimer();
            h->release();
        }
    }
    size_t timerCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return timers.size();
    }
    size_t fdCount()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return fds.size();
    }

    std::atomic<int> refs{0};
    std::mutex mutex;
    std::map<Steinberg::Linux::IEventHandler*, int> fds;
    std::map<Steinberg::Linux::ITimerHandler*, Steinberg::Linux::TimerInterval> timers;
};

#pragma GCC diagnostic pop

// Counts ticks per thread: the thread that added the timer (the host's main thread here)
// and any other (the service thread).
struct CTickRecorder {
    static void onTick(void* self)
    {
        auto* r = static_cast<CTickRecorder*>(self);
        if (pthread_equal(pthread_self(), r->owner))
            r->onOwner.fetch_add(1);
        else
            r->onOther.fetch_add(1);
    }
    pthread_t owner = pthread_self();
    std::atomic<int> onOwner{0};
    std::atomic<int> onOther{0};
};

}  // namespace vsttest
