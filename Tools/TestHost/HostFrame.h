// The host side of an editor view: the plug-in frame with the host's run loop, which runs as
// a host's main loop does (readable descriptors as they come, each timer at its own period),
// and answers the editor's resize requests by resizing the host's window and telling the
// view (or, as some hosts do, keeps its size: `keepsSize`, or never shrinks below a size:
// `minSize`). Objects the host owns: reference counts are kept but never delete. The host's
// main thread only.
#pragma once

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <map>
#include <new>
#include <utility>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace host {

using namespace Steinberg;

class HostFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    tresult PLUGIN_API queryInterface(const TUID iid, void** obj) override
    {
        if (FUnknownPrivate::iidEqual(iid, Linux::IRunLoop_iid)) {
            *obj = static_cast<Linux::IRunLoop*>(this);
            return kResultOk;
        }
        if (FUnknownPrivate::iidEqual(iid, IPlugFrame::iid) || FUnknownPrivate::iidEqual(iid, FUnknown_iid)) {
            *obj = static_cast<IPlugFrame*>(this);
            return kResultOk;
        }
        *obj = nullptr;
        return kNoInterface;
    }
    uint32 PLUGIN_API addRef() override { return 1; }
    uint32 PLUGIN_API release() override { return 1; }

    tresult PLUGIN_API resizeView(IPlugView* view, ViewRect* size) override
    {
        if (!view || !size) return kInvalidArgument;
        try {
            resizes.push_back({size->getWidth(), size->getHeight()});
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        if (keepsSize) return kResultFalse;
        ViewRect given(0, 0, std::max(size->getWidth(), minSize.first), std::max(size->getHeight(), minSize.second));
        if (onResize) onResize(given.getWidth(), given.getHeight());
        return view->onSize(&given);
    }

    // A host that finds no memory for its own records answers so (an exception must not
    // cross into the plug-in's code).
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (!handler) return kInvalidArgument;
        try {
            fds[handler] = fd;
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        handler->addRef();
        return kResultOk;
    }
    tresult PLUGIN_API unregisterEventHandler(Linux::IEventHandler* handler) override
    {
        if (!fds.erase(handler)) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (!handler) return kInvalidArgument;
        try {
            timers[handler] = Timer{double(ms) / 1000.0, now() + double(ms) / 1000.0};
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        handler->addRef();
        return kResultOk;
    }
    tresult PLUGIN_API unregisterTimer(Linux::ITimerHandler* handler) override
    {
        if (!timers.erase(handler)) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }

    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Runs the loop until `done` (checked after every turn) or the time-out; whether it was done.
    bool runUntil(const std::function<bool()>& done, double seconds = 10.0)
    {
        const double end = now() + seconds;
        while (!done()) {
            if (now() > end) return false;
            turn(std::min(0.01, std::max(0.0, end - now())));
        }
        return true;
    }
    // Runs the loop for that long, waking only for descriptors and timers, as a host's main
    // loop does (nothing to check between turns).
    void runFor(double seconds)
    {
        const double end = now() + seconds;
        for (double left = seconds; left > 0.0; left = end - now()) turn(left);
    }

    struct Timer {
        double period;
        double due;
    };
    std::map<Linux::IEventHandler*, int> fds;
    std::map<Linux::ITimerHandler*, Timer> timers;
    // Every size the view asked for, whether given or not.
    std::vector<std::pair<int32, int32>> resizes;
    bool keepsSize = false;
    // A window that never gets smaller than this (some hosts fix a plug-in window's first size
    // as its minimum): a smaller size is answered with the window's own.
    std::pair<int32, int32> minSize{0, 0};
    // Serves the loop as some hosts do from their idle callback: every `idlePeriod` seconds each
    // descriptor's handler is called whether or not it is readable, and each due timer runs at
    // most once (0: as a main loop does, on readiness and at each timer's own time).
    double idlePeriod = 0.0;
    // Resizes the host's window before the view hears of its new size.
    std::function<void(int32, int32)> onResize;

private:
    // One turn: waits at most `maxWait` seconds for a descriptor or the next timer, then runs
    // what is ready. A handler may unregister others: each is looked up again before it runs.
    void turn(double maxWait)
    {
        if (idlePeriod > 0.0) {
            idleTurn(maxWait);
            return;
        }
        double wait = maxWait;
        for (auto& [handler, t] : timers) wait = std::min(wait, std::max(0.0, t.due - now()));
        // The turn's lists keep their room from turn to turn: a host's loop asks for no memory
        // of its own while the plug-in's handlers run (a test that makes allocations fail on
        // this thread means the plug-in's).
        std::vector<pollfd>& polled = m_polled;
        std::vector<Linux::IEventHandler*>& handlers = m_handlers;
        polled.clear();
        handlers.clear();
        polled.reserve(fds.size() + 8);
        handlers.reserve(fds.size() + 8);
        for (auto& [handler, fd] : fds) {
            polled.push_back({fd, POLLIN, 0});
            handlers.push_back(handler);
        }
        // To the microsecond: a wait cut to whole milliseconds would turn the last one before
        // every tick into a spin of zero-length polls.
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        ppoll(polled.data(), polled.size(), &ts, nullptr);
        for (size_t i = 0; i < polled.size(); ++i)
            if ((polled[i].revents & POLLIN) && fds.count(handlers[i])) handlers[i]->onFDIsSet(polled[i].fd);
        std::vector<Linux::ITimerHandler*>& due = m_due;
        due.clear();
        due.reserve(timers.size() + 8);
        for (auto& [handler, t] : timers)
            if (t.due <= now()) due.push_back(handler);
        for (Linux::ITimerHandler* handler : due) {
            auto it = timers.find(handler);
            if (it == timers.end()) continue;
            it->second.due = std::max(it->second.due + it->second.period, now());
            handler->onTimer();
        }
    }
    void idleTurn(double maxWait)
    {
        const double wait = std::min(maxWait, idlePeriod);
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        nanosleep(&ts, nullptr);
        std::vector<std::pair<Linux::IEventHandler*, int>> handlers(fds.begin(), fds.end());
        for (auto& [handler, fd] : handlers)
            if (fds.count(handler)) handler->onFDIsSet(fd);
        std::vector<Linux::ITimerHandler*> due;
        for (auto& [handler, t] : timers)
            if (t.due <= now()) due.push_back(handler);
        for (Linux::ITimerHandler* handler : due) {
            auto it = timers.find(handler);
            if (it == timers.end()) continue;
            it->second.due = now() + it->second.period;
            handler->onTimer();
        }
    }

    std::vector<pollfd> m_polled;
    std::vector<Linux::IEventHandler*> m_handlers;
    std::vector<Linux::ITimerHandler*> m_due;
};

}  // namespace host

#pragma GCC diagnostic pop
