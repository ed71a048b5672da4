// Adapter that drives our descriptors and timers through the host's Linux run loop (the VST3
// IRunLoop the host offers with the editor's frame): they live in a loop of our own, which the
// host sees as one descriptor, registered once for the adapter's life. Whichever thread the
// host calls it on runs our callbacks holding the UI lock; the other operations under it too.
#pragma once

#include "Core/CCheckedObject.h"
#include "Platform/CRunLoop.h"
#include "Platform/CRunLoopDriver.h"

namespace Steinberg {
class FUnknown;
namespace Linux {
class IRunLoop;
}
}  // namespace Steinberg

namespace qel {

class CHostRunLoop : public CCheckedObject, public CRunLoopDriver {
public:
    // Holds a reference to the host's loop until destroyed, and registers the loop's
    // descriptor with it (`registered` says whether the host took it).
    explicit CHostRunLoop(Steinberg::Linux::IRunLoop* host);
    // Unregisters the descriptor, then lets the host's loop go. A call the host is making on
    // another thread meanwhile finds nothing to run.
    ~CHostRunLoop() override;
    CHostRunLoop(const CHostRunLoop&) = delete;
    CHostRunLoop& operator=(const CHostRunLoop&) = delete;

    // The adapter for the host's loop found behind the editor's frame, or null when the
    // frame offers none or the host refuses our descriptor.
    static CHostRunLoop* fromFrame(Steinberg::FUnknown* frame);

    bool registered() const { return m_handler != nullptr; }
    // The descriptor the host watches: readable while a watched descriptor is, or a timer due.
    int descriptor() const { return m_epollFd; }

    // Our watches and timers never reach the host one by one: hosts that keep their handlers in
    // lists, or call them from a thread of their own, see the same single handler from the
    // first attach to the last removal.
    bool addFd(int fd, CFdProc proc, void* user) override;
    void removeFd(int fd) override;
    int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) override;
    void removeTimer(uint64_t id) override;
    // The host's loop cannot be entered from inside one of its callbacks: a nested pump runs
    // our own loop here.
    int pump(bool wait, int maxCallbacks) override;

    // What the host's callback does: runs what is ready and due, without waiting; returns how
    // many callbacks ran. Holding the UI lock.
    int runReady();

    Steinberg::Linux::IRunLoop* host() const { return m_host; }

private:
    class CHandler;

    // The timer descriptor rings at the loop's next due timer.
    void armTimer();

    Steinberg::Linux::IRunLoop* m_host;
    CRunLoop m_loop;
    int m_epollFd = -1;
    int m_timerFd = -1;
    CHandler* m_handler = nullptr;
};

}  // namespace qel
