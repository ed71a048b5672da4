// The switch of the fault sweeps: allocations made to fail as they fail when memory runs out,
// every nth of the memory pool's for as long as a guard lives (the pool counts them where it
// asks the system), or one operator new of the calling thread (NewFaults); and the n a sweep
// runs, each traceable. Test threads; the pool's switch is process-wide.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "Core/CMemPool.h"

namespace qeltest {

// Every nth allocation of the pool fails for the guard's life, however the test leaves its scope.
class CFailEveryNth {
public:
    explicit CFailEveryNth(uint64_t n) { qel::CMemPool::failEveryNthAllocation(n); }
    ~CFailEveryNth() { qel::CMemPool::failEveryNthAllocation(0); }
    CFailEveryNth(const CFailEveryNth&) = delete;
    CFailEveryNth& operator=(const CFailEveryNth&) = delete;
};

// Each n from 1 to `dense`, then steps of a twentieth up to `last`: the first failure lands on
// each of the first allocations in turn, and later on one in every part of the work.
inline std::vector<uint64_t> sweepPoints(uint64_t dense, uint64_t last)
{
    std::vector<uint64_t> n;
    for (uint64_t k = 1; k <= dense && k <= last; ++k) n.push_back(k);
    for (uint64_t k = dense + dense / 20 + 1; k <= last; k += k / 20 + 1) n.push_back(k);
    return n;
}

// Whether n of the sweep `what` is to run: all of them, or only QEL_SWEEP_ONLY's; written to
// stderr first with QEL_SWEEP_TRACE set, so that a crash names its n.
inline bool sweepRuns(const char* what, uint64_t n)
{
    const char* only = std::getenv("QEL_SWEEP_ONLY");
    if (only && n != std::strtoull(only, nullptr, 10)) return false;
    if (std::getenv("QEL_SWEEP_TRACE")) std::fprintf(stderr, "%s n=%llu\n", what, (unsigned long long)n);
    return true;
}

}  // namespace qeltest
