/*
 * Routes the errors of the process-wide Xlib handler by connection. enterDisplay gives a
 * connection a slot in g_slots, and the first one entered installs onXError. From then on onXError
 * finds the slot of a failing connection, counts the error there and logs it when no trap is open.
 * A CX11ErrorTrap raises the slot's depth for its scope and measures failures as the growth of the
 * slot's count. leaveDisplay frees the slot, and the last one to leave starts the handler's
 * removal.
 */
#include "Platform/CX11ErrorTrap.h"

#include <X11/Xlib.h>
#include <pthread.h>

#include <atomic>
#include <cstdio>

#include "Core/CConsole.h"

namespace qel {

namespace {

constexpr int kMaxDisplays = 8;

// The handler and the traps read these fields without taking g_mutex, so they are atomics. A null
// `display` marks a free slot.
struct CDisplaySlot {
    std::atomic<Display*> display{nullptr};
    std::atomic<int32_t> trapDepth{0};
    std::atomic<int32_t> errors{0};
    std::atomic<int32_t> lastCode{0};
};

constinit CDisplaySlot g_slots[kMaxDisplays];
constinit std::atomic<int32_t> g_unexpected{0};
constinit std::atomic<XErrorHandler> g_previous{nullptr};
constinit std::atomic<XErrorHandler> g_default{nullptr};

// Installing and taking back the handler, and the slots' owners.
pthread_mutex_t g_mutex = PTHREAD_MUTEX_INITIALIZER;
// Counts the connections that got a slot, under g_mutex. A connection that found no slot is not
// counted, and leaveDisplay does not count it down either.
int g_entered = 0;
bool g_installed = false;

CDisplaySlot* slotOf(Display* display)
{
    for (CDisplaySlot& s : g_slots)
        if (s.display.load(std::memory_order_acquire) == display) return &s;
    return nullptr;
}

void logError(const char* where, const XErrorEvent* e)
{
    char line[160];
    std::snprintf(line, sizeof line, "X error %d (request %d.%d, resource 0x%lx) %s", int(e->error_code),
                  int(e->request_code), int(e->minor_code), static_cast<unsigned long>(e->resourceid), where);
    CConsole::print(line);
}

int onXError(Display* display, XErrorEvent* event)
{
    // Both counters change even inside a trap, because sync() works from them; the depth decides
    // only about logging. Returning 0 lets the program go on, as Xlib ignores the handler's
    // result.
    if (CDisplaySlot* s = slotOf(display)) {
        s->errors.fetch_add(1, std::memory_order_acq_rel);
        s->lastCode.store(event->error_code, std::memory_order_release);
        if (s->trapDepth.load(std::memory_order_acquire) == 0) {
            g_unexpected.fetch_add(1, std::memory_order_acq_rel);
            logError("on the editor's connection", event);
        }
        return 0;
    }
    XErrorHandler previous = g_previous.load(std::memory_order_acquire);
    // Xlib's default handler would end the process, so an error it would have received is logged
    // instead.
    if (previous && previous != g_default.load(std::memory_order_acquire)) return previous(display, event);
    logError("on another connection", event);
    return 0;
}

void install()
{
    if (g_installed) return;
    // Setting null restores Xlib's default and returns what was there; the next call returns
    // the default itself, which must never see an error (it exits).
    XErrorHandler current = XSetErrorHandler(nullptr);
    XErrorHandler fallback = XSetErrorHandler(&onXError);
    g_previous.store(current, std::memory_order_release);
    g_default.store(fallback, std::memory_order_release);
    g_installed = true;
}

void uninstall()
{
    if (!g_installed) return;
    XErrorHandler now = XSetErrorHandler(g_previous.load(std::memory_order_acquire));
    if (now != &onXError) {
        // Someone installed a handler over ours and may chain to it: theirs stays, and so
        // does ours behind it.
        XSetErrorHandler(now);
        // g_installed stays true here, so a later install() returns at once. Installing again
        // would record the newer handler as g_previous, and if that one chains to ours, a foreign
        // error would go round between the two without end.
        return;
    }
    g_installed = false;
}

}  // namespace

CX11ErrorTrap::CX11ErrorTrap(Display* display) : m_display(display)
{
    if (CDisplaySlot* s = slotOf(display)) {
        s->trapDepth.fetch_add(1, std::memory_order_acq_rel);
        // The count at the start serves as the zero mark: with 3 errors now and 5 at sync(), the
        // trap reports 2. An outer trap also counts what failed inside an inner one.
        m_startCount = s->errors.load(std::memory_order_acquire);
    }
}

CX11ErrorTrap::~CX11ErrorTrap()
{
    CDisplaySlot* s = slotOf(m_display);
    if (!s) return;
    // The answers to the requests of the scope arrive while the trap still holds.
    XSync(m_display, False);
    s->trapDepth.fetch_sub(1, std::memory_order_acq_rel);
}

int32_t CX11ErrorTrap::sync()
{
    CDisplaySlot* s = slotOf(m_display);
    if (!s) return 0;
    XSync(m_display, False);
    return s->errors.load(std::memory_order_acquire) - m_startCount;
}

int32_t CX11ErrorTrap::lastErrorCode() const
{
    CDisplaySlot* s = slotOf(m_display);
    return s ? s->lastCode.load(std::memory_order_acquire) : 0;
}

void CX11ErrorTrap::enterDisplay(Display* display, bool quiet)
{
    pthread_mutex_lock(&g_mutex);
    // More connections than slots: the extra ones are treated as foreign.
    for (CDisplaySlot& s : g_slots) {
        if (s.display.load(std::memory_order_acquire)) continue;
        // A quiet connection starts at depth 1, which no destructor takes back. A trap on it goes
        // to 2 and returns to 1, so the logging branch of onXError is not reached.
        s.trapDepth.store(quiet ? 1 : 0, std::memory_order_relaxed);
        s.errors.store(0, std::memory_order_relaxed);
        s.lastCode.store(0, std::memory_order_relaxed);
        // Stored last, with release order: a thread that finds the slot through slotOf also sees
        // the counters already reset.
        s.display.store(display, std::memory_order_release);
        if (g_entered++ == 0) install();
        break;
    }
    pthread_mutex_unlock(&g_mutex);
}

void CX11ErrorTrap::leaveDisplay(Display* display)
{
    pthread_mutex_lock(&g_mutex);
    if (CDisplaySlot* s = slotOf(display)) {
        s->display.store(nullptr, std::memory_order_release);
        if (--g_entered == 0) uninstall();
    }
    pthread_mutex_unlock(&g_mutex);
}

int32_t CX11ErrorTrap::unexpectedErrors() { return g_unexpected.load(std::memory_order_acquire); }

}  // namespace qel
