// Process-wide values that Core's module steps set up when the library loads: the load time
// and timebase, the processor count, the identifier counter, the build information and the
// author text. The steps run on the loading thread; afterwards every getter may run on any
// thread, and the identifier counter is drawn under its spin lock.
#pragma once

#include "Core/CMap.h"
#include "Core/CString.h"
#include "Core/QelDefs.h"

namespace qel {

class CError;

using CBuildInfoMap = CMap<CString, CString>;

class CProcessState {
public:
    // ---- Module steps (loading and unloading thread) -------------------------------------------
    static CError* initLoadTime();
    // Seeds the identifier counter from the time of day and three addresses (one of a heap
    // byte kept until `releaseRandom` frees it).
    static CError* initRandom();
    static void releaseRandom();
    static CError* initTimebase();
    static CError* initProcessorCount();
    static CError* initBuildInfo();
    static void releaseBuildInfo();
    static CError* initAuthorText();
    static void releaseAuthorText();

    // ---- Time ------------------------------------------------------------------------------------
    // Ticks are nanoseconds of the monotonic clock; the timebase turns tick differences
    // into nanoseconds (numerator / denominator), 1/1 here.
    static uint64_t ticksNow();
    // The ticks at load; a process that never ran the module steps (tools, tests) takes the
    // time of its first call.
    static uint64_t loadTicks();
    static double timebaseNumer();
    static double timebaseDenom();
    static double ticksToSeconds(uint64_t ticks);
    static double secondsSinceLoad();

    // Processors online, at least 1.
    static int32_t processorCount();

    // ---- Identifier counter --------------------------------------------------------------------
    // The counter incremented under its lock: instance numbers and random seeds.
    static uint64_t nextIdentifier();

    // ---- Build information -----------------------------------------------------------------------
    static const char* const kBuildInfoText;
    // Parts between ';' (empty parts skipped), each split at '=' keeping empty pieces: the
    // second piece (empty when there is none) under the first, replacing an earlier value;
    // further pieces are ignored. A null text adds nothing.
    static void parseBuildInfo(CBuildInfoMap& map, const char* text);
    // Null outside the span between `initBuildInfo` and `releaseBuildInfo`.
    static const CBuildInfoMap* buildInfo();
    // The value of a key, or the empty string.
    static CString getBuildInfo(const CString& key);

    // The maker's name for usage texts; the shared empty string outside its step's span.
    static const CString& authorText();
};

}  // namespace qel
