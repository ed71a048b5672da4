/*
 * Two independent per-thread countdowns decide which allocation fails: one for operator new, one
 * for the C library's allocator. Arming sets a countdown and clears the old result, each
 * allocation then asks the matching strikes function, and the outcome stays readable after
 * disarming. Where the probe does not count, the operators defined at the end ask the first
 * countdown themselves before they reach malloc.
 */
#include "NewFaults.h"

#include <cstdlib>
#include <new>

#include "RealtimeProbe.h"

namespace {

// Trivial thread-locals: no initialisation on first use, usable from inside operator new.
constinit thread_local int64_t t_countdown = -1;
constinit thread_local bool t_struck = false;
constinit thread_local int64_t t_calls = 0;
constinit thread_local int64_t t_libraryCountdown = -1;
constinit thread_local bool t_libraryStruck = false;

}  // namespace

namespace qeltest {

void CNewFaults::failAt(int64_t n)
{
    t_struck = false;
    t_calls = 0;
    t_countdown = n;
}

void CNewFaults::disarm() { t_countdown = -1; }

bool CNewFaults::struck() { return t_struck; }

int64_t CNewFaults::calls() { return t_calls; }

// A negative countdown means unarmed, and such calls are not counted. After failAt(2) two calls
// pass (2 to 1, 1 to 0); the third finds 0, fails and leaves -1, so it strikes once and calls()
// stays at 3.
bool CNewFaults::strikes()
{
    if (t_countdown < 0) return false;
    ++t_calls;
    if (t_countdown-- != 0) return false;
    t_struck = true;
    return true;
}

void CNewFaults::failLibraryAt(int64_t n)
{
    t_libraryStruck = false;
    t_libraryCountdown = n;
}

void CNewFaults::disarmLibrary() { t_libraryCountdown = -1; }

bool CNewFaults::libraryStruck() { return t_libraryStruck; }

bool CNewFaults::libraryStrikes()
{
    if (t_libraryCountdown < 0) return false;
    if (t_libraryCountdown-- != 0) return false;
    t_libraryStruck = true;
    return true;
}

}  // namespace qeltest

#if !QEL_PROBE_COUNTS
namespace {

void* allocate(std::size_t n)
{
    if (qeltest::CNewFaults::strikes()) throw std::bad_alloc();
    // malloc(0) may return null, which would look like exhausted memory, so at least one byte is
    // requested.
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}

}  // namespace

// Every form, so that each block is freed by the allocator that made it (a sanitizer's own
// operators would otherwise meet blocks of the C library's).
void* operator new(std::size_t n) { return allocate(n); }
void* operator new[](std::size_t n) { return allocate(n); }
void* operator new(std::size_t n, const std::nothrow_t&) noexcept
{
    // An exception leaving a noexcept function would terminate the program, so both armed and real
    // failures become null here.
    try {
        return allocate(n);
    } catch (...) {
        return nullptr;
    }
}
void* operator new[](std::size_t n, const std::nothrow_t& tag) noexcept { return operator new(n, tag); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
#endif
