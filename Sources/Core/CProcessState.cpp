/*
 * Holds process-wide values in file-level statics that the init steps fill and the getters read.
 * The map and the author string live in raw storage with a flag each, so their init and release
 * steps alone decide when they exist, and the getters fall back to null or empty text outside that
 * span. Time values build on the monotonic clock, while the identifier counter starts from a mix
 * of wall-clock time and addresses and then counts up by one.
 */
#include "Core/CProcessState.h"

#include <sys/time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <new>

#include "Core/CArguments.h"
#include "Core/CSpinLock.h"
#include "Core/CStringArray.h"

namespace qel {

#if defined(__x86_64__)
#define QEL_BUILD_ARCH "x86_64"
#elif defined(__aarch64__)
#define QEL_BUILD_ARCH "arm64"
#else
#define QEL_BUILD_ARCH "unknown"
#endif

// The adjacent literals join into one string at compile time, so each piece must keep its ';'
// where the next one begins; `parseBuildInfo` reads the result.
const char* const CProcessState::kBuildInfoText =
    "_build-arch-list=" QEL_BUILD_ARCH ";_build-plat=Linux;_bundle-id=com.kestrum.virn;"
    "_is-release-version=true;_plugin-format=VST3";

namespace {

// Everything here is constant-initialised, and the objects with storage are built and
// destroyed only by the module steps: a destructor run at exit would come after the pool
// has released its chunks.
struct CRandomState {
    CSpinLock lock;
    uint64_t counter = 0;
    // Only its address matters, as seed material; the byte is not read or written.
    void* heapByte = nullptr;
};
constinit CRandomState s_random;

// Zero means not set yet, which `loadTicks` relies on.
constinit std::atomic<uint64_t> s_loadTicks{0};
constinit double s_timebaseNumer = 1.0;
constinit double s_timebaseDenom = 1.0;
constinit int32_t s_processorCount = 1;

// Raw bytes instead of real members, so that no constructor or destructor runs on its own. A flag
// is true exactly while the matching object may be used.
struct CStringState {
    alignas(CBuildInfoMap) unsigned char buildInfo[sizeof(CBuildInfoMap)];
    alignas(CString) unsigned char author[sizeof(CString)];
    bool buildInfoLive;
    bool authorLive;
};
constinit CStringState s_strings{};

// Valid only while `buildInfoLive` is set, except for the destructor call in `releaseBuildInfo`.
CBuildInfoMap& buildInfoMap() { return *std::launder(reinterpret_cast<CBuildInfoMap*>(s_strings.buildInfo)); }
CString& authorString() { return *std::launder(reinterpret_cast<CString*>(s_strings.author)); }

// Full 128-bit product in two halves: 2^63 times 4 is 2^65, which gives low 0 and high 2.
void multiply(uint64_t a, uint64_t b, uint64_t& low, uint64_t& high)
{
    const unsigned __int128 p = static_cast<unsigned __int128>(a) * b;
    low = uint64_t(p);
    high = uint64_t(p >> 64);
}

// Each round multiplies, then folds the high half back into the operands of the next, so that both
// inputs affect the whole result. Equal inputs give equal results; the variation comes from the
// clock.
uint64_t mixTime(uint64_t seconds, uint64_t micros)
{
    uint64_t low, high;
    multiply(seconds ^ 0x01D2EE0AE40A48DCull, micros ^ 0x4EF2E8526FEA8BC9ull, low, high);
    const uint64_t d = high + 0x4EF2E8526FEA8BC9ull;
    multiply(low ^ d ^ 1, d, low, high);
    const uint64_t e = high + d;
    multiply(low ^ e, e, low, high);
    return low ^ (high + e);
}

// Splits `v` into its odd and even bits as the two factors and mixes in the address before the
// second product. The address is used as a number and not dereferenced, so null is allowed.
uint64_t mixAddress(uint64_t v, const void* address)
{
    const uint64_t c = (v & 0xAAAAAAAAAAAAAAAAull) ^ 0x452821E638D01377ull;
    const uint64_t a = (v & 0x5555555555555555ull) ^ 0x243F6A8885A308D3ull;
    uint64_t low, high;
    multiply(a, c, low, high);
    const uint64_t d = c + high;
    multiply(low ^ reinterpret_cast<uintptr_t>(address) ^ d, d ^ 1, low, high);
    const uint64_t e = d + high;
    multiply(low ^ e, e, low, high);
    return low ^ (e + high);
}

}  // namespace

// ---- Module steps ------------------------------------------------------------------------------

CError* CProcessState::initLoadTime()
{
    s_loadTicks.store(ticksNow(), std::memory_order_release);
    return nullptr;
}

CError* CProcessState::initRandom()
{
    s_random.lock.unlock();
    timeval now{};
    gettimeofday(&now, nullptr);
    uint64_t v = mixTime(uint64_t(now.tv_sec), uint64_t(now.tv_usec));
    // Without the byte the other two addresses still mix in.
    if (!s_random.heapByte) s_random.heapByte = std::malloc(1);
    v = mixAddress(v, s_random.heapByte);
    v = mixAddress(v, &s_random.heapByte);
    // Adds an address on the loading thread's stack to the heap and static ones.
    const int local = 0;
    v = mixAddress(v, &local);
    s_random.counter = v;
    return nullptr;
}

void CProcessState::releaseRandom()
{
    std::free(s_random.heapByte);
    // Nulled so that a later `initRandom` allocates a new byte and a second release does nothing.
    s_random.heapByte = nullptr;
}

CError* CProcessState::initTimebase()
{
    // The monotonic clock counts nanoseconds already.
    s_timebaseNumer = 1.0;
    s_timebaseDenom = 1.0;
    return nullptr;
}

CError* CProcessState::initProcessorCount()
{
    const long online = sysconf(_SC_NPROCESSORS_ONLN);
    // `sysconf` returns -1 on failure, which also ends up as 1.
    s_processorCount = online > 0 ? int32_t(online) : 1;
    return nullptr;
}

CError* CProcessState::initBuildInfo()
{
    // A repeated call keeps the existing map and parses into it again; constructing over a live
    // map would lose what it holds.
    if (!s_strings.buildInfoLive) {
        new (s_strings.buildInfo) CBuildInfoMap();
        s_strings.buildInfoLive = true;
    }
    parseBuildInfo(buildInfoMap(), kBuildInfoText);
    return nullptr;
}

void CProcessState::releaseBuildInfo()
{
    if (!s_strings.buildInfoLive) return;
    // The flag drops first, so the getters stop handing out the map before it is destroyed.
    s_strings.buildInfoLive = false;
    buildInfoMap().~CBuildInfoMap();
}

CError* CProcessState::initAuthorText()
{
    if (!s_strings.authorLive) {
        new (s_strings.author) CString(CArguments::kAuthorText);
        s_strings.authorLive = true;
    }
    return nullptr;
}

void CProcessState::releaseAuthorText()
{
    if (!s_strings.authorLive) return;
    s_strings.authorLive = false;
    authorString().~CString();
}

// ---- Time --------------------------------------------------------------------------------------

uint64_t CProcessState::ticksNow()
{
    timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // 2 s and 5 ns give 2000000005.
    return uint64_t(ts.tv_sec) * 1000000000u + uint64_t(ts.tv_nsec);
}

uint64_t CProcessState::loadTicks()
{
    uint64_t load = s_loadTicks.load(std::memory_order_acquire);
    if (QEL_LIKELY(load != 0)) return load;
    const uint64_t now = ticksNow();
    // When two threads make the first call together, one stores its time; the failed exchange
    // loads that value into `load`, so both return the same ticks.
    return s_loadTicks.compare_exchange_strong(load, now, std::memory_order_acq_rel) ? now : load;
}

double CProcessState::timebaseNumer() { return s_timebaseNumer; }
double CProcessState::timebaseDenom() { return s_timebaseDenom; }

// With the 1/1 timebase, 1500000000 ticks give 1.5.
double CProcessState::ticksToSeconds(uint64_t ticks) { return double(ticks) * s_timebaseNumer / s_timebaseDenom * 1e-9; }

double CProcessState::secondsSinceLoad()
{
    const uint64_t load = loadTicks();
    // Read after the load time, since on a first call `loadTicks` itself sets it. The comparison
    // below keeps the unsigned difference from wrapping.
    const uint64_t now = ticksNow();
    return now > load ? ticksToSeconds(now - load) : 0.0;
}

int32_t CProcessState::processorCount() { return s_processorCount; }

// ---- Identifier counter ----------------------------------------------------------------------

uint64_t CProcessState::nextIdentifier()
{
    CSpinLock::CGuard guard(s_random.lock);
    return ++s_random.counter;
}

// ---- Build information -------------------------------------------------------------------------

void CProcessState::parseBuildInfo(CBuildInfoMap& map, const char* text)
{
    if (!text) return;
    CStringArray parts;
    // For example, "a=1;;b=x=y;c" stores "1" under a, "x" under b and an empty value under c.
    CString(text).split(';', parts, true, true);
    CStringArray pieces;
    for (int i = 0; i < parts.count(); ++i) {
        parts[i].split('=', pieces, false, true);
        if (pieces.count() == 0) continue;
        if (auto* node = map.findOrInsert(pieces[0])) node->value = pieces.count() > 1 ? pieces[1] : CString::empty();
    }
}

// The pointer ends with `releaseBuildInfo`, so callers must not keep it beyond that.
const CBuildInfoMap* CProcessState::buildInfo() { return s_strings.buildInfoLive ? &buildInfoMap() : nullptr; }

CString CProcessState::getBuildInfo(const CString& key)
{
    if (!s_strings.buildInfoLive) return CString();
    const auto* node = buildInfoMap().find(key);
    return node ? node->value : CString();
}

// Refers to the stored string itself, so a caller that needs the text past `releaseAuthorText`
// must copy it.
const CString& CProcessState::authorText() { return s_strings.authorLive ? authorString() : CString::empty(); }

}  // namespace qel
