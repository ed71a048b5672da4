// Size query and init of the SSSE3 and SSE4.1 variants: plain scalar code, one implementation
// for both builds, so that specs can be laid out on any processor; only the transforms need
// the builds' instructions.
#include "FFT/SSE/FFTSSE.h"

#include "FFT/FFTDispatch.h"
#include "FFT/FFTTables.h"

#include <algorithm>

namespace qel {

// The rows and block tables run over n = 9 .. 32: zero up to 16, then n = 17, 18, 19, 20, 21 .. 30,
// zero for 31 and 32. The builds part at 19 and 20.
const FFTSSEBuild fftSSSE3Build = {
    fftVariantTagSSSE3, 17,
    {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 6, 7, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 10, 11, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0, 0},
    22, 67108864,
};
const FFTSSEBuild fftSSE41Build = {
    fftVariantTagSSE41, 19,
    {0, 0, 0, 0, 0, 0, 0, 0, 6, 6, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0},
    {0, 0, 0, 0, 0, 0, 0, 0, 10, 10, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0, 0},
    23, 134217728,
};

bool fftSSSE3Available()
{
#if QEL_FFT_SSE_BUILT
    return (fftReadFeatureWordFrom(fftCpuid, fftXgetbv) & fftFeatureSSSE3) != 0;
#else
    return false;
#endif
}

bool fftSSE41Available()
{
#if QEL_FFT_SSE_BUILT
    return (fftReadFeatureWordFrom(fftCpuid, fftXgetbv) & fftFeatureSSE41) != 0;
#else
    return false;
#endif
}

namespace {

int64_t r64(int64_t bytes) { return (bytes + 63) & ~int64_t(63); }

int64_t splitBytes(const FFTSSEBuild& build, int32_t order)
{
    return order < build.twoLevelOrder ? r64(int64_t(4) << order) : r64((int64_t(16) << order) / 2048 + 8192);
}

// Spec and work bytes of a level of 2^m values and, recursively, of its rows.
void levelSizes(const FFTSSEBuild& build, int32_t m, int64_t& tables, int64_t& work)
{
    const int32_t d = m - build.rows(m);
    if (d <= 16) {
        tables = r64((int64_t(16) << d) + 16);
        work = r64(int64_t(16) << d);
    } else {
        levelSizes(build, d, tables, work);
    }
    tables += int64_t(16) << (m - 1);
    work = std::max(work, int64_t(16) << build.block(m));
}

struct LargeInit {
    const FFTSSEBuild& build;
    FFTSpec* spec;
    const FFTSineLookup& sine;
    int32_t order;
    int64_t work = 0;

    // The innermost rows' twiddles (or the deeper level) first, then this level's table.
    uint8_t* level(int32_t m, int32_t depth, uint8_t* cursor)
    {
        const int32_t a = build.rows(m), d = m - a;
        if (d <= 16) {
            spec->twiddles = reinterpret_cast<const double*>(cursor);
            cursor = fftBuildMidTwiddlesSSE(d, sine, order, cursor);
            work = std::max(work, r64(int64_t(16) << d));
        } else {
            cursor = level(d, depth + 1, cursor);
        }
        spec->levelTables[depth] = reinterpret_cast<const double*>(cursor);
        fftBuildLevelTwiddles(reinterpret_cast<double*>(cursor), sine, 2, a, uint64_t(1) << d,
                              uint64_t(1) << (build.block(m) - a), uint64_t(1) << (order - m));
        work = std::max(work, int64_t(16) << build.block(m));
        return cursor + (int64_t(16) << (m - 1));
    }
};

}  // namespace

int32_t fftMidPassPlanSSE(int32_t m, int32_t radices[8])
{
    const int64_t n = int64_t(1) << m;
    int32_t count = 0;
    radices[count++] = (n == 128 || n == 256 || n == 1024) ? 4 : 8;
    for (int64_t left = n / radices[0]; left > 1;) {
        const int32_t radix = left == 8 ? 8 : (left == 16 || left == 32 || left == 128) ? 4 : 8;
        radices[count++] = radix;
        left /= radix;
    }
    return count;
}

uint8_t* fftBuildMidTwiddlesSSE(int32_t m, const FFTSineLookup& sine, int32_t order, uint8_t* destination)
{
    int32_t radices[8];
    const int32_t passes = fftMidPassPlanSSE(m, radices);
    auto* out = reinterpret_cast<double*>(destination);
    uint64_t length = uint64_t(radices[0]);
    for (int32_t p = 1; p < passes; ++p) {
        const uint64_t radix = uint64_t(radices[p]);
        out = fftBuildPassTwiddles(out, sine, 2, int32_t(radix), length, (uint64_t(1) << order) / (radix * length));
        length *= radix;
    }
    return fftAlignUp(destination + (int64_t(16) << m));
}

int32_t fftGetSizeSSE(const FFTSSEBuild& build, int32_t order, int32_t flag, int32_t* specBytes,
                      int32_t* initBytes, int32_t* workBytes)
{
    if (uint32_t(order) > 30u) return fftStatusBadOrder;
    if (!specBytes || !initBytes || !workBytes) return fftStatusNullPointer;
    if (flag != 1 && flag != 2 && flag != 4 && flag != 8) return fftStatusBadFlag;
    if (order > fftMaxOrder) return fftStatusBadOrder;

    const int64_t n = order >= 1 ? int64_t(1) << (order - 1) : 0;
    const int32_t m = order - 1;
    int64_t spec = 200, init = 0, work = 0;
    if (order == 6) {
        spec = 2 * splitBytes(build, order) + 256;
    } else if (order >= 7 && order <= 17) {
        spec = (16 * n + 64) + (n + 64) + 2 * splitBytes(build, order) + 256;
        work = 16 * n + 64;
    } else if (order >= 18) {
        int64_t tables = 0, levelWork = 0;
        levelSizes(build, m, tables, levelWork);
        if (m >= 18) {
            tables += 4 * (int64_t(1) << (m - 10)) + 1088;
            levelWork = std::max(levelWork, int64_t(32768));
        } else {
            tables += r64(4 * ((int64_t(1) << 15) + 1));
        }
        spec = tables + 2 * splitBytes(build, order) + 256;
        work = levelWork + 64;
    }
    if (order > 10) init = 4 * n + 128;
    *specBytes = int32_t(spec);
    *initBytes = int32_t(init);
    *workBytes = int32_t(work);
    return fftStatusOk;
}

int32_t fftInitSSE(const FFTSSEBuild& build, FFTSpec** specOut, int32_t order, int32_t flag, int32_t hint,
                   uint8_t* specMemory, uint8_t* initBuffer)
{
    if (!specOut) return fftStatusNullPointer;
    if (uint32_t(order) > uint32_t(fftMaxOrder)) return fftStatusBadOrder;
    if (!specMemory) return fftStatusNullPointer;
    FFTSpec* spec = nullptr;
    // The identifier stays 0 until every table is built: a refused or failed init never leaves
    // a header that claims to be ready, also over memory that held a ready spec before.
    if (const int32_t status = fftBeginSpec(specMemory, order, flag, hint, build.tag, &spec)) return status;
    auto* base = reinterpret_cast<uint8_t*>(spec);

    if (order >= 6) {
        bool missingBuffer = false;
        const FFTSineLookup sine = fftSineLookupFor(order, initBuffer, &missingBuffer);
        if (missingBuffer) return fftStatusNullPointer;
        const int32_t m = order - 1;
        uint8_t* cursor = fftAlignUp(base + sizeof(FFTSpec));
        auto* permutation = reinterpret_cast<int32_t*>(base + sizeof(FFTSpec));
        if (order >= 7 && order <= 17) {
            spec->bitReverse = permutation;
            cursor = fftAlignUp(fftBuildBitReverseTable(permutation, m - 2));
            spec->twiddles = reinterpret_cast<const double*>(cursor);
            cursor = fftBuildMidTwiddlesSSE(m, sine, order, cursor);
            spec->workBytes = int32_t(16) << m;
        } else if (order >= 18) {
            spec->bitReverse = permutation;
            cursor = fftAlignUp(m >= 18 ? fftBuildBlockPermutation(permutation, m - 10, 32, 8)
                                        : fftBuildBitReverseTable(permutation, m - 2));
            LargeInit large{build, spec, sine, order};
            cursor = large.level(m, 0, cursor);
            if (m >= 18) large.work = std::max(large.work, int64_t(32768));
            spec->workBytes = int32_t(large.work);
        }
        auto* split = reinterpret_cast<double*>(cursor);
        spec->splitTable = split;
        const bool twoLevel = order >= build.twoLevelOrder;
        cursor = fftAlignUp(twoLevel ? fftBuildTwoLevelTable(split, order, sine) : fftBuildSplitTable(split, order, sine));
        auto* merge = reinterpret_cast<double*>(cursor);
        spec->mergeTable = merge;
        if (twoLevel)
            fftBuildTwoLevelTable(merge, order, sine);
        else
            fftBuildMergeTable(merge, order, sine);
    }
    spec->id = fftSpecReadyId;
    *specOut = spec;
    return fftStatusOk;
}

}  // namespace qel
