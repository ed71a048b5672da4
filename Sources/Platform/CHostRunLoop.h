// Adapter that drives our descriptors and timers through the host's Linux run loop (the
// VST3 IRunLoop the host offers with the editor's frame). The host calls back on its UI
// thread; every operation here belongs to that thread.
#pragma once

#include "Core/CArray.h"
#include "Core/CCheckedObject.h"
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
    // Holds a reference to the host's loop until destroyed.
    explicit CHostRunLoop(Steinberg::Linux::IRunLoop* host);
    // Unregisters every handler still registered, then lets the host's loop go.
    ~CHostRunLoop() override;
    CHostRunLoop(const CHostRunLoop&) = delete;
    CHostRunLoop& operator=(const CHostRunLoop&) = delete;

    // The adapter for the host's loop found behind the editor's frame, or null when the
    // frame offers none.
    static CHostRunLoop* fromFrame(Steinberg::FUnknown* frame);

    bool addFd(int fd, CFdProc proc, void* user) override;
    void removeFd(int fd) override;
    // The host counts whole milliseconds: periods are rounded, to at least 1 ms.
    int32_t addTimer(double periodSeconds, CTimerProc proc, void* user, uint64_t* id) override;
    void removeTimer(uint64_t id) override;
    // The host's loop cannot be entered from inside one of its callbacks, so a nested pump
    // polls our own descriptors and runs our own due timers here; the host's next turn does
    // not tick a timer again that the pump just ran.
    int pump(bool wait, int maxCallbacks) override;

    Steinberg::Linux::IRunLoop* host() const { return m_host; }

private:
    class CFdHandler;
    class CTimerHandler;

    struct CFdEntry {
        int fd;
        CFdHandler* handler;
    };
    struct CTimerEntry {
        uint64_t id;
        CTimerHandler* handler;
    };

    // One turn of the nested pump: waits at most maxWait seconds (less when a timer comes
    // due sooner) and runs at most maxCallbacks callbacks.
    int pumpOnce(double maxWait, int maxCallbacks);

    Steinberg::Linux::IRunLoop* m_host;
    uint64_t m_nextTimerId = 1;
    CArray<CFdEntry, 4> m_fds;
    CArray<CTimerEntry, 8> m_timers;
};

}  // namespace qel
