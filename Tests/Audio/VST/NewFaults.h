// Makes one allocation of the C++ library's operator new fail on the calling thread, as it fails
// when memory runs out: the SDK's containers and every plain `new` then throw std::bad_alloc.
// The replaced operators serve the whole test program; unarmed they only forward to the C
// library. Any thread; each arms and reads its own.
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
};

}  // namespace qeltest
