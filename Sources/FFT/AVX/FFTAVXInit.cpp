// Size query and init of the AVX variant: plain scalar code, so that it builds and lays out
// specs on any processor; only the transforms need AVX.
#include "FFT/AVX/FFTAVX.h"
#include "FFT/FFTTables.h"

#include <algorithm>
#include <bit>

namespace qel {

namespace {

constexpr int32_t rowsLog2Table[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 4, 4, 4, 4, 8, 8, 8, 8, 8, 8, 8, 8, 8, 0, 0};
constexpr int32_t blockLog2Table[24] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 9, 9, 9, 9, 13, 13, 13, 13, 13, 13, 13, 13, 13, 0, 0};

// Twiddles of the large orders per level, deepest first: (table bytes, work bytes) of a level
// of complex order nd, its rows and, recursively, theirs.
void largeLevelSizes(int32_t nd, int64_t& tables, int64_t& work)
{
    const int32_t inner = nd - largeOrderRowsLog2(nd);
    if (inner <= 17) {
        tables = (int64_t(16) << inner) + 64;
        work = int64_t(16) << inner;
    } else {
        largeLevelSizes(inner, tables, work);
    }
    tables += int64_t(16) << (nd - 1);
    work = std::max(work, int64_t(16) << largeOrderBlockLog2(nd));
}

// Radix of the first pass and of each later pass of the 2^m-point complex FFT.
int32_t midPassPlan(int32_t m, int32_t radices[8])
{
    int32_t count = 0;
    const int32_t first = (m == 4 || m > 10) ? 4 : 8;
    radices[count++] = first;
    for (int32_t off = std::countr_zero(uint32_t(first)); off < m;) {
        const int32_t rem = m - off;
        const bool eight = rem != 2 && rem != 4 &&
                           (m < 11 || (m % 2 == 1 && ((m == 11 && off < 5) || (m > 11 && (m < 15 || off != 8)))));
        radices[count++] = eight ? 8 : 4;
        off += eight ? 3 : 2;
    }
    return count;
}

struct LargeInit {
    FFTSpec* spec;
    const FFTSineLookup& sine;
    int32_t order;
    int64_t work = 0;

    // Sub-transform twiddles or the deeper level first, then this level's table.
    uint8_t* level(int32_t nd, int32_t depth, uint8_t* cursor)
    {
        const int32_t a = largeOrderRowsLog2(nd);
        const int32_t inner = nd - a;
        if (inner <= 17) {
            spec->twiddles = reinterpret_cast<const double*>(cursor);
            cursor = fftBuildMidTwiddlesAVX(inner, sine, order, cursor);
            work = std::max(work, int64_t(16) << inner);
        } else {
            cursor = level(inner, depth + 1, cursor);
        }
        spec->levelTables[depth] = reinterpret_cast<const double*>(cursor);
        fftBuildLevelTwiddles(reinterpret_cast<double*>(cursor), sine, 4, a, uint64_t(1) << inner, 32,
                              uint64_t(1) << (order - nd));
        cursor += int64_t(16) << (nd - 1);
        work = std::max(work, int64_t(16) << largeOrderBlockLog2(nd));
        return cursor;
    }
};

}  // namespace

int32_t largeOrderRowsLog2(int32_t n) { return n >= 9 && n <= 32 ? rowsLog2Table[n - 9] : 0; }

int32_t largeOrderBlockLog2(int32_t n) { return n >= 9 && n <= 32 ? blockLog2Table[n - 9] : 0; }

uint8_t* fftBuildMidTwiddlesAVX(int32_t m, const FFTSineLookup& sine, int32_t order, uint8_t* destination,
                                int32_t lanes)
{
    int32_t radices[8];
    const int32_t passes = midPassPlan(m, radices);
    const uint64_t n = uint64_t(1) << m;
    auto* out = reinterpret_cast<double*>(destination);
    uint64_t s = uint64_t(radices[0]);
    for (int32_t p = 1; p < passes; ++p) {
        const uint64_t radix = uint64_t(radices[p]);
        const int32_t vectorLanes = s < uint64_t(lanes) ? int32_t(s) : lanes;
        out = fftBuildPassTwiddles(out, sine, vectorLanes, int32_t(radix), s, (uint64_t(1) << order) / (radix * s));
        s *= radix;
    }
    return fftAlignUp(destination + 16 * n);
}

int32_t fftGetSizeAVX(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes, int32_t* initBytes,
                      int32_t* workBytes)
{
    return fftGetSizeAVXWith(false, order, flag, hint, specBytes, initBytes, workBytes);
}

int32_t fftInitAVX(FFTSpec** specOut, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                   uint8_t* initBuffer)
{
    return fftInitAVXWith(fftVariantTagAVX, specOut, order, flag, hint, specMemory, initBuffer);
}

int32_t fftGetSizeAVXWith(bool eightLaneTwiddles, int32_t order, int32_t flag, int32_t /*hint*/, int32_t* specBytes,
                          int32_t* initBytes, int32_t* workBytes)
{
    if (uint32_t(order) > 30u) return fftStatusBadOrder;
    if (!specBytes || !initBytes || !workBytes) return fftStatusNullPointer;
    if (flag != 1 && flag != 2 && flag != 4 && flag != 8) return fftStatusBadFlag;
    if (order > fftMaxOrder) return fftStatusBadOrder;

    int64_t spec = 200, work = 0;
    if (order >= 5) {
        const int32_t l = order - 1;
        const int64_t split = order <= 16 ? int64_t(4) << order : (int64_t(1) << (order - 7)) + 8192;
        int64_t tables = 0;
        if (order >= 19) {
            largeLevelSizes(l, tables, work);
            tables += 4 * (int64_t(1) << (l - 10)) + 1088;
            work = std::max(work, int64_t(32768)) + 64;
        } else if (order >= 8) {
            tables = ((int64_t(16) << l) + 64) + ((int64_t(1) << l) + 64);
            work = (int64_t(16) << l) + 64;
        }
        spec = tables + 2 * split + 256;
        if (eightLaneTwiddles && order >= 8 && order <= 18) spec += (int64_t(16) << l) + 64;
    }
    *specBytes = int32_t(spec);
    *initBytes = order <= 10 ? 0 : int32_t((int64_t(2) << order) + 128);
    *workBytes = int32_t(work);
    return fftStatusOk;
}

int32_t fftInitAVXWith(int32_t variant, FFTSpec** specOut, int32_t order, int32_t flag, int32_t hint,
                       uint8_t* specMemory, uint8_t* initBuffer)
{
    if (!specOut) return fftStatusNullPointer;
    if (uint32_t(order) > uint32_t(fftMaxOrder)) return fftStatusBadOrder;
    if (!specMemory) return fftStatusNullPointer;
    FFTSpec* spec = nullptr;
    if (const int32_t status = fftBeginSpec(specMemory, order, flag, hint, variant, &spec)) return status;
    auto* base = reinterpret_cast<uint8_t*>(spec);

    if (order >= 5) {
        bool missingBuffer = false;
        const FFTSineLookup sine = fftSineLookupFor(order, initBuffer, &missingBuffer);
        // The header is left without its identifier: a spec without tables must not run.
        if (missingBuffer) return fftStatusNullPointer;
        const int32_t l = order - 1;
        uint8_t* cursor = base + 192;
        if (order >= 19) {
            spec->bitReverse = reinterpret_cast<const int32_t*>(base + sizeof(FFTSpec));
            cursor = fftAlignUp(
                fftBuildBlockPermutation(reinterpret_cast<int32_t*>(base + sizeof(FFTSpec)), l - 10, 32, 8));
            LargeInit large{spec, sine, order};
            cursor = large.level(l, 0, cursor);
            spec->workBytes = int32_t(std::max(large.work, int64_t(32768)));
        } else if (order >= 8) {
            spec->bitReverse = reinterpret_cast<const int32_t*>(base + sizeof(FFTSpec));
            cursor = fftAlignUp(fftBuildBitReverseTable(reinterpret_cast<int32_t*>(base + sizeof(FFTSpec)), l - 2));
            spec->twiddles = reinterpret_cast<const double*>(cursor);
            cursor = fftBuildMidTwiddlesAVX(l, sine, order, cursor);
            spec->workBytes = int32_t(16) << l;
        }
        spec->splitTable = reinterpret_cast<const double*>(cursor);
        auto* split = reinterpret_cast<double*>(cursor);
        cursor = fftAlignUp(order <= 16 ? fftBuildSplitTable(split, order, sine)
                                        : fftBuildTwoLevelTable(split, order, sine));
        spec->mergeTable = reinterpret_cast<const double*>(cursor);
        auto* merge = reinterpret_cast<double*>(cursor);
        cursor = fftAlignUp(order <= 16 ? fftBuildMergeTable(merge, order, sine)
                                        : fftBuildTwoLevelTable(merge, order, sine));
        if (variant != fftVariantTagAVX && order >= 8 && order <= 18) {
            spec->reservedPointers[0] = cursor;
            fftBuildMidTwiddlesAVX(l, sine, order, cursor, 8);
        }
    }
    spec->id = fftSpecReadyId;
    *specOut = spec;
    return fftStatusOk;
}

}  // namespace qel
