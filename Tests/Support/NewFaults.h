// Makes one allocation of the C++ library's operator new fail on the calling thread, as it fails
// when memory runs out: the SDK's containers and every plain `new` then throw std::bad_alloc.
// Where the real-time probe replaces operator new it asks `strikes` first; in sanitizer builds
// this file replaces the operators itself for the programs that use it (unarmed they only
// forward to the C library). Any thread; each arms and reads its own.
#pragma once

#include <cstdint>

namespace qeltest {

class CNewFaults {
public:
    // The n-th operator new from now on this thread fails (0: the next); the others succeed.
    static void failAt(int64_t n);
    static void disarm();
    // Whether the armed allocation was reached (and failed) since `failAt`.
    static bool struck();
    // The allocations this thread asked for since `failAt` (the one that failed included):
    // `failAt(INT64_MAX)` counts a piece of work without failing any.
    static int64_t calls();
    // For the replaced operator new: whether this allocation is the one to fail (counts down).
    static bool strikes();

    // The same for the C library's allocator (malloc, calloc, realloc and the aligned forms),
    // which then answers null, as it does out of memory: counted and struck apart from operator
    // new. Only where the real-time probe replaces the allocator (`CRealtimeProbe::available`).
    static void failLibraryAt(int64_t n);
    static void disarmLibrary();
    static bool libraryStruck();
    static bool libraryStrikes();
};

}  // namespace qeltest
