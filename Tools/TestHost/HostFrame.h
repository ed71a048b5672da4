// The host side of an editor view: the plug-in frame with the host's run loop, which runs as
// a host's main loop does (readable descriptors as they come, each timer at its own period),
// and answers the editor's resize requests by resizing the host's window and telling the
// view (or, as some hosts do, keeps its size: `keepsSize`, or never shrinks below a size:
// `minSize`). Objects the host owns: reference counts are kept but never delete. The host's
// main thread, but for `serveFromThread`: then a thread of the host's own serves the loop and
// the handlers may be registered and unregistered from any thread.
#pragma once

#include <poll.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <thread>
#include <utility>
#include <vector>

#include "pluginterfaces/gui/iplugview.h"

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wnon-virtual-dtor"

namespace host {

using namespace Steinberg;

class HostFrame final : public IPlugFrame, public Linux::IRunLoop {
public:
    HostFrame() = default;
    ~HostFrame() { stopServing(); }
    HostFrame(const HostFrame&) = delete;
    HostFrame& operator=(const HostFrame&) = delete;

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
        std::unique_lock<std::recursive_mutex> lock(m_lock);
        try {
            resizes.push_back({size->getWidth(), size->getHeight()});
        } catch (const std::bad_alloc&) {
            return kOutOfMemory;
        }
        if (keepsSize) return kResultFalse;
        ViewRect given(0, 0, std::max(size->getWidth(), minSize.first), std::max(size->getHeight(), minSize.second));
        if (m_serving && std::this_thread::get_id() != m_mainThread) {
            // Asked on the serving thread: the host's window and the view's size follow on the
            // main thread, at its next look.
            m_pendingView = view;
            m_pendingSize = given;
            return kResultTrue;
        }
        lock.unlock();
        if (onResize) onResize(given.getWidth(), given.getHeight());
        return view->onSize(&given);
    }

    // A host that finds no memory for its own records answers so (an exception must not
    // cross into the plug-in's code).
    tresult PLUGIN_API registerEventHandler(Linux::IEventHandler* handler, Linux::FileDescriptor fd) override
    {
        if (!handler) return kInvalidArgument;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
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
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!fds.erase(handler)) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }
    tresult PLUGIN_API registerTimer(Linux::ITimerHandler* handler, Linux::TimerInterval ms) override
    {
        if (!handler) return kInvalidArgument;
        std::lock_guard<std::recursive_mutex> lock(m_lock);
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
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        if (!timers.erase(handler)) return kInvalidArgument;
        handler->release();
        return kResultOk;
    }

    // As hosts that run their plug-ins' idle work on an engine thread: from now on a thread of
    // the host's own serves the loop (every `idlePeriod`, or every 1/60 s without one), while
    // the calling thread, the host's main thread, goes on calling the view. Waiting for the
    // loop (`runUntil`, `runFor`) then only waits, and answers the view's resize requests.
    void serveFromThread()
    {
        if (m_serving) return;
        m_mainThread = std::this_thread::get_id();
        if (!(idlePeriod > 0.0)) idlePeriod = 1.0 / 60.0;
        m_serving = true;
        m_stop = false;
        m_server = std::thread([this] {
            while (!m_stop.load()) {
                std::lock_guard<std::mutex> turnLock(m_turn);
                idleTurn(idlePeriod);
            }
        });
    }
    // The main thread serves the loop again (the thread is joined).
    void stopServing()
    {
        if (!m_serving) return;
        m_stop = true;
        m_server.join();
        m_serving = false;
        answerResize();
    }
    bool serving() const { return m_serving; }
    // Runs `what` on the calling thread between two turns of the serving thread (the host
    // looks at the instance while its loop stands still); at once when no thread serves it.
    template <typename What>
    auto betweenTurns(What&& what)
    {
        std::unique_lock<std::mutex> turnLock(m_turn, std::defer_lock);
        if (m_serving) turnLock.lock();
        return what();
    }

    static double now()
    {
        return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
    }

    // Runs the loop until `done` (checked after every turn) or the time-out; whether it was done.
    // Served from a thread, `done` is asked between two of its turns.
    bool runUntil(const std::function<bool()>& done, double seconds = 10.0)
    {
        const double end = now() + seconds;
        while (!(m_serving ? betweenTurns(done) : done())) {
            if (now() > end) return false;
            if (m_serving)
                waitServed(std::min(0.01, std::max(0.0, end - now())));
            else
                turn(std::min(0.01, std::max(0.0, end - now())));
        }
        return true;
    }
    // Runs the loop for that long, waking only for descriptors and timers, as a host's main
    // loop does (nothing to check between turns).
    void runFor(double seconds)
    {
        const double end = now() + seconds;
        for (double left = seconds; left > 0.0; left = end - now()) {
            if (m_serving)
                waitServed(std::min(left, 0.01));
            else
                turn(left);
        }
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
    // The main thread's share while another serves the loop: the window and the view follow
    // the last size the view asked for.
    void waitServed(double seconds)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
        answerResize();
    }
    void answerResize()
    {
        IPlugView* view = nullptr;
        ViewRect given;
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            std::swap(view, m_pendingView);
            given = m_pendingSize;
        }
        if (!view) return;
        if (onResize) onResize(given.getWidth(), given.getHeight());
        view->onSize(&given);
    }

    // One turn: waits at most `maxWait` seconds for a descriptor or the next timer, then runs
    // what is ready. A handler may unregister others: each is looked up again before it runs.
    void turn(double maxWait)
    {
        if (idlePeriod > 0.0) {
            idleTurn(maxWait);
            return;
        }
        double wait = maxWait;
        // The turn's lists keep their room from turn to turn: a host's loop asks for no memory
        // of its own while the plug-in's handlers run (a test that makes allocations fail on
        // this thread means the plug-in's). One thread turns the loop at a time.
        std::vector<pollfd>& polled = m_polled;
        std::vector<Linux::IEventHandler*>& handlers = m_handlers;
        polled.clear();
        handlers.clear();
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            polled.reserve(fds.size() + 8);
            handlers.reserve(fds.size() + 8);
            for (auto& [handler, t] : timers) wait = std::min(wait, std::max(0.0, t.due - now()));
            for (auto& [handler, fd] : fds) {
                polled.push_back({fd, POLLIN, 0});
                handlers.push_back(handler);
            }
        }
        // To the microsecond: a wait cut to whole milliseconds would turn the last one before
        // every tick into a spin of zero-length polls.
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        ppoll(polled.data(), polled.size(), &ts, nullptr);
        for (size_t i = 0; i < polled.size(); ++i)
            if ((polled[i].revents & POLLIN) && held(handlers[i])) callHandler(handlers[i], polled[i].fd);
        std::vector<Linux::ITimerHandler*>& due = m_due;
        due.clear();
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            due.reserve(timers.size() + 8);
            for (auto& [handler, t] : timers)
                if (t.due <= now()) due.push_back(handler);
        }
        for (Linux::ITimerHandler* handler : due) fireTimer(handler, false);
    }
    // Whether the handler is still registered: a handler may unregister others.
    bool held(Linux::IEventHandler* handler)
    {
        std::lock_guard<std::recursive_mutex> lock(m_lock);
        return fds.count(handler) != 0;
    }
    // Called without the host's lock (the plug-in may register or unregister meanwhile, from
    // any thread), holding its own reference.
    void callHandler(Linux::IEventHandler* handler, int fd)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            if (!fds.count(handler)) return;
            handler->addRef();
        }
        handler->onFDIsSet(fd);
        handler->release();
    }
    void fireTimer(Linux::ITimerHandler* handler, bool fromNow)
    {
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            auto it = timers.find(handler);
            if (it == timers.end()) return;
            it->second.due = fromNow ? now() + it->second.period : std::max(it->second.due + it->second.period, now());
            handler->addRef();
        }
        handler->onTimer();
        handler->release();
    }
    void idleTurn(double maxWait)
    {
        const double wait = std::min(maxWait, idlePeriod);
        timespec ts;
        ts.tv_sec = time_t(wait);
        ts.tv_nsec = long((wait - double(ts.tv_sec)) * 1e9);
        nanosleep(&ts, nullptr);
        std::vector<std::pair<Linux::IEventHandler*, int>>& handlers = m_idleHandlers;
        std::vector<Linux::ITimerHandler*>& due = m_due;
        handlers.clear();
        due.clear();
        {
            std::lock_guard<std::recursive_mutex> lock(m_lock);
            handlers.reserve(fds.size() + 8);
            due.reserve(timers.size() + 8);
            for (auto& entry : fds) handlers.push_back(entry);
            for (auto& [handler, t] : timers)
                if (t.due <= now()) due.push_back(handler);
        }
        for (auto& [handler, fd] : handlers) callHandler(handler, fd);
        for (Linux::ITimerHandler* handler : due) fireTimer(handler, true);
    }

    // Guards the handler tables and the resize waiting for the main thread.
    std::recursive_mutex m_lock;
    // Held by the serving thread through each turn.
    std::mutex m_turn;
    std::thread m_server;
    std::atomic<bool> m_stop{false};
    bool m_serving = false;
    std::thread::id m_mainThread;
    IPlugView* m_pendingView = nullptr;
    ViewRect m_pendingSize;
    // The turns' lists (see `turn`).
    std::vector<pollfd> m_polled;
    std::vector<Linux::IEventHandler*> m_handlers;
    std::vector<std::pair<Linux::IEventHandler*, int>> m_idleHandlers;
    std::vector<Linux::ITimerHandler*> m_due;
};

}  // namespace host

#pragma GCC diagnostic pop
