#include "FFT/FFTLarge.h"

#include "FFT/FFTComplex.h"
#include "FFT/FFTGeneric.h"
#include "FFT/FFTKernels.h"

#include <cstring>

namespace qel {

using fftk::Cx2;

namespace {

constexpr int64_t copyChunkBytes = 8388608;
constexpr int64_t tileSide = 64;
constexpr int64_t tileValues = tileSide * tileSide;
constexpr int64_t secondTileDoubles = 65536 / sizeof(double);

// The last column pass stores W1 and W2 for the first half of the offsets only: the second
// half is W1 e^(-i pi/4) and W2 (-i), and W3 = W1 W2 is never formed.
template <bool Inverse>
void lastColumnPass(double* tile, int64_t u, const double* table)
{
    const int64_t half = u / 2;
    for (int64_t e = 0; e < half; e += 2) {
        const Cx2 w1Low = fftk::loadPairA(table + 4 * e);
        const Cx2 w2Low = fftk::loadPairA(table + 4 * e + 4);
        for (int upper = 0; upper < 2; ++upper) {
            const Cx2 w1 = upper ? fftk::rotEighth<false>(w1Low) : w1Low;
            const Cx2 w2 = upper ? fftk::rotQuarter<false>(w2Low) : w2Low;
            double* base = tile + 2 * (e + upper * half);
            const Cx2 x0 = fftk::loadPairAs<Inverse>(base);
            const Cx2 x2 = fftk::loadPairAs<Inverse>(base + 2 * u);
            const Cx2 x1 = fftk::loadPairAs<Inverse>(base + 4 * u);
            const Cx2 x3 = fftk::loadPairAs<Inverse>(base + 6 * u);
            const Cx2 a = fftk::mulTwiddle<false>(x2, w2);
            const Cx2 b = fftk::mulTwiddle<false>(x3, w2);
            const Cx2 sum = fftk::mulTwiddle<false>(x1 + b, w1);
            const Cx2 dif = fftk::rotQuarter<false>(fftk::mulTwiddle<false>(x1 - b, w1));
            const Cx2 s02 = x0 + a, d02 = x0 - a;
            fftk::storePairAs<Inverse>(base, s02 + sum);
            fftk::storePairAs<Inverse>(base + 2 * u, d02 + dif);
            fftk::storePairAs<Inverse>(base + 4 * u, s02 - sum);
            fftk::storePairAs<Inverse>(base + 6 * u, d02 - dif);
        }
    }
}

// Both column passes of a level of 16 rows (n = 4) in one sweep over the tile: per column
// pair, the radix-4 pass over the four groups of four rows and then the last pass, all in
// registers. Same arithmetic as the two passes one after the other.
template <bool Inverse>
void columnPasses16(double* tile, int64_t o, const double* table)
{
    const double* last = table + 6 * o;  // after the first pass's 3 o entries
    for (int64_t c = 0; c < o; c += 2) {
        Cx2 y[16];
#pragma GCC unroll 16
        for (int r = 0; r < 16; ++r) y[r] = fftk::loadPairAs<Inverse>(tile + 2 * (r * o + c));
        const double* t = table + 6 * c;
        const Cx2 v1 = fftk::loadPairA(t), v2 = fftk::loadPairA(t + 4), v3 = fftk::loadPairA(t + 8);
#pragma GCC unroll 4
        for (int i = 0; i < 4; ++i) {
            // Rows 4i .. 4i+3 hold the sub-transforms 0, 2, 1, 3.
            Cx2* x = y + 4 * i;
            Cx2 a0 = x[0], a1 = fftk::mulTwiddle<false>(x[2], v1);
            Cx2 a2 = fftk::mulTwiddle<false>(x[1], v2), a3 = fftk::mulTwiddle<false>(x[3], v3);
            fftk::dft4<false>(a0, a1, a2, a3);
            x[0] = a0;
            x[1] = a1;
            x[2] = a2;
            x[3] = a3;
        }
        // Offset r o + c of the last pass combines rows r, r + 4, r + 8, r + 12; offsets
        // from 2 o on derive their twiddles as lastColumnPass does.
#pragma GCC unroll 4
        for (int r = 0; r < 4; ++r) {
            const int64_t e = (r & 1) * o + c;
            Cx2 w1 = fftk::loadPairA(last + 4 * e), w2 = fftk::loadPairA(last + 4 * e + 4);
            if (r >= 2) {
                w1 = fftk::rotEighth<false>(w1);
                w2 = fftk::rotQuarter<false>(w2);
            }
            const Cx2 x0 = y[r], x2 = y[4 + r], x1 = y[8 + r], x3 = y[12 + r];
            const Cx2 a = fftk::mulTwiddle<false>(x2, w2);
            const Cx2 b = fftk::mulTwiddle<false>(x3, w2);
            const Cx2 sum = fftk::mulTwiddle<false>(x1 + b, w1);
            const Cx2 dif = fftk::rotQuarter<false>(fftk::mulTwiddle<false>(x1 - b, w1));
            const Cx2 s02 = x0 + a, d02 = x0 - a;
            fftk::storePairAs<Inverse>(tile + 2 * (r * o + c), s02 + sum);
            fftk::storePairAs<Inverse>(tile + 2 * ((4 + r) * o + c), d02 + dif);
            fftk::storePairAs<Inverse>(tile + 2 * ((8 + r) * o + c), s02 - sum);
            fftk::storePairAs<Inverse>(tile + 2 * ((12 + r) * o + c), d02 - dif);
        }
    }
}

// No order recurses twice: the level of depth 1 always has plain rows.
// With firstDone the rows already went through their first pass (fftRowsFirstPass*).
template <bool Inverse, int Depth>
void levelTransform(const FFTSpec* spec, double* data, int32_t a, uint8_t* work,
                    bool firstDone = false)
{
    static_assert(Depth == 0 || Depth == 1);
    const int32_t n = levelSplitOrder(a);
    const int64_t rows = int64_t(1) << n;
    const int64_t rowLength = int64_t(1) << (a - n);
    const bool scaled = Inverse ? spec->scaleInverse == 1 : spec->scaleForward == 1;
    for (int64_t r = 0; r < rows; ++r) {
        double* row = data + 2 * r * rowLength;
        if (Depth == 1 || a - n <= 14) {
            if (firstDone && Inverse)
                fftComplexInverseRowRest(row, int32_t(rowLength), spec->twiddles);
            else if (firstDone)
                fftComplexForwardRowRest(row, int32_t(rowLength), spec->twiddles);
            else if constexpr (Inverse)
                fftComplexInverseInPlace(row, int32_t(rowLength), spec->twiddles, work);
            else
                fftComplexForwardInPlace(row, int32_t(rowLength), spec->twiddles, work);
            // Scaling once on the innermost rows covers every value exactly once.
            if (scaled) fftScaleInPlace(row, int32_t(2 * rowLength), spec->scale);
        } else if constexpr (Depth == 0) {
            levelTransform<Inverse, 1>(spec, row, a - n, work);
        }
    }

    const int64_t columns = int64_t(1) << (columnGroupOrder(a) - n);
    int32_t radices[8];
    const int32_t passes = fftColumnPassPlan(n, radices);
    const double* cursor = spec->levelTables[Depth];
    auto* tile = reinterpret_cast<double*>(work);
    for (int64_t g = 0; g < rowLength / columns; ++g) {
        double* origin = data + 2 * g * columns;
        fftGatherTile(origin, tile, int32_t(rowLength), int32_t(rows), int32_t(columns));
        if (n == 4) {
            // The 16-row levels (orders 16 to 19, and the rows of 24 to 27) in one sweep.
            columnPasses16<Inverse>(tile, columns, cursor);
            cursor += 14 * columns;  // 3 o complex entries for the first pass, 4 o for the last
        } else {
            int64_t u = columns;
            for (int32_t p = 0; p < passes; ++p) {
                const int radix = radices[p];
                if (p + 1 == passes) {
                    lastColumnPass<Inverse>(tile, u, cursor);
                    cursor += 2 * u;
                } else {
                    if (radix == 8)
                        fftPairPass<8, Inverse>(tile, tile, rows * columns, u, cursor);
                    else
                        fftPairPass<4, Inverse>(tile, tile, rows * columns, u, cursor);
                    cursor += 2 * u * (radix - 1);
                }
                u *= radix;
            }
        }
        fftScatterTile(origin, tile, int32_t(rowLength), int32_t(rows), int32_t(columns),
                       Depth == 0 ? 1 : 0);
    }
}

// Group s of the one-level reversal: four consecutive values in each quarter, moved to
// group s' with both 2-bit indices reversed and swapped.
constexpr int reversed2[4] = {0, 2, 1, 3};

QEL_FFT_INLINE void loadGroup(const double* data, int64_t quarter, int64_t s, double v[32])
{
    for (int q = 0; q < 4; ++q)
        for (int l = 0; l < 4; ++l) {
            const double* p = data + 2 * (q * quarter + 4 * s + l);
            v[2 * (4 * q + l)] = p[0];
            v[2 * (4 * q + l) + 1] = p[1];
        }
}

QEL_FFT_INLINE void storeGroupReversed(double* data, int64_t quarter, int64_t s, const double v[32])
{
    for (int q = 0; q < 4; ++q)
        for (int l = 0; l < 4; ++l) {
            double* p = data + 2 * (reversed2[l] * quarter + 4 * s + reversed2[q]);
            p[0] = v[2 * (4 * q + l)];
            p[1] = v[2 * (4 * q + l) + 1];
        }
}

QEL_FFT_INLINE void swapValues(double* tile, int64_t a, int64_t b)
{
    double* x = tile + 2 * a;
    double* y = tile + 2 * b;
    const double r = x[0], i = x[1];
    x[0] = y[0];
    x[1] = y[1];
    y[0] = r;
    y[1] = i;
}

void tiledBitReverse(double* data, int64_t M, const int32_t* bitReverse, uint8_t* work)
{
    const int64_t tiles = M / tileValues;
    const int32_t* pairList = bitReverse + tiles;
    const int32_t stride = int32_t(M / tileSide);
    auto* first = reinterpret_cast<double*>(work);
    double* second = first + secondTileDoubles;
    for (int64_t j = 0; j < tiles; ++j) {
        const int64_t partner = bitReverse[j];
        double* own = data + 2 * tileSide * j;
        if (partner < tileSide * j) continue;  // exchanged when its partner came by
        fftGatherTile(own, first, stride, int32_t(tileSide), int32_t(tileSide));
        fftBitReverseTile(first, int32_t(tileValues), pairList);
        if (partner == tileSide * j) {
            fftScatterTile(own, first, stride, int32_t(tileSide), int32_t(tileSide), 0);
            continue;
        }
        double* other = data + 2 * partner;
        fftGatherTile(other, second, stride, int32_t(tileSide), int32_t(tileSide));
        fftBitReverseTile(second, int32_t(tileValues), pairList);
        fftScatterTile(other, first, stride, int32_t(tileSide), int32_t(tileSide), 0);
        fftScatterTile(own, second, stride, int32_t(tileSide), int32_t(tileSide), 0);
    }
}

template <bool Inverse>
void largeTransform(const FFTSpec* spec, const double* src, double* dst, int32_t m, uint8_t* work)
{
    const int64_t M = int64_t(1) << m;
    if (m <= 18 && src != dst && (reinterpret_cast<uintptr_t>(dst) & 15) == 0) {
        // Out of place the reversal costs no sweep of its own: the rows' first pass reads
        // the source through it.
        if constexpr (Inverse)
            fftRowsFirstPassInverse(src, dst, m, levelSplitOrder(m), spec->bitReverse);
        else
            fftRowsFirstPassForward(src, dst, m, levelSplitOrder(m), spec->bitReverse);
        levelTransform<Inverse, 0>(spec, dst, m, work, true);
        return;
    }
    if (m <= 18) {
        if (src == dst) {
            fftBitReverseInPlace(dst, int32_t(M), spec->bitReverse);
        } else if (m <= 16) {
            fftBitReverseCopy(src, dst, int32_t(M), spec->bitReverse);
        } else {
            fftCopy(reinterpret_cast<const uint8_t*>(src), reinterpret_cast<uint8_t*>(dst),
                    int32_t(16 * M));
            fftBitReverseInPlace(dst, int32_t(M), spec->bitReverse);
        }
    } else {
        if (src != dst) {
            const auto* from = reinterpret_cast<const uint8_t*>(src);
            auto* to = reinterpret_cast<uint8_t*>(dst);
            for (int64_t done = 0; done < 16 * M; done += copyChunkBytes)
                fftCopy(from + done, to + done, int32_t(copyChunkBytes));
        }
        tiledBitReverse(dst, M, spec->bitReverse, work);
    }
    levelTransform<Inverse, 0>(spec, dst, m, work);
}

}  // namespace

void fftLargeForward(const FFTSpec* spec, const double* src, double* dst, int32_t m, uint8_t* work)
{
    largeTransform<false>(spec, src, dst, m, work);
}

void fftLargeInverse(const FFTSpec* spec, const double* src, double* dst, int32_t m, uint8_t* work)
{
    largeTransform<true>(spec, src, dst, m, work);
}

void fftLargeForwardLevel(const FFTSpec* spec, double* data, int32_t a, int32_t depth, uint8_t* work)
{
    if (depth == 0)
        levelTransform<false, 0>(spec, data, a, work);
    else
        levelTransform<false, 1>(spec, data, a, work);
}

void fftLargeInverseLevel(const FFTSpec* spec, double* data, int32_t a, int32_t depth, uint8_t* work)
{
    if (depth == 0)
        levelTransform<true, 0>(spec, data, a, work);
    else
        levelTransform<true, 1>(spec, data, a, work);
}

void fftColumnRadix4Forward(double* tile, int32_t u, int32_t t, const double* table)
{
    if (t == 1)
        lastColumnPass<false>(tile, u, table);
    else
        fftPairPass<4, false>(tile, tile, int64_t(4) * u * t, u, table);
}

void fftColumnRadix4Inverse(double* tile, int32_t u, int32_t t, const double* table)
{
    if (t == 1)
        lastColumnPass<true>(tile, u, table);
    else
        fftPairPass<4, true>(tile, tile, int64_t(4) * u * t, u, table);
}

void fftColumnRadix8Forward(double* tile, int32_t u, int32_t t, const double* table)
{
    fftPairPass<8, false>(tile, tile, int64_t(8) * u * t, u, table);
}

void fftColumnRadix8Inverse(double* tile, int32_t u, int32_t t, const double* table)
{
    fftPairPass<8, true>(tile, tile, int64_t(8) * u * t, u, table);
}

void fftGatherTile(const double* base, double* work, int32_t stride, int32_t rows, int32_t cols)
{
    for (int64_t r = 0; r < rows; ++r)
        std::memcpy(work + 2 * r * cols, base + 2 * r * stride, std::size_t(cols) * 16);
}

void fftScatterTile(double* base, const double* work, int32_t stride, int32_t rows, int32_t cols,
                    int32_t toInterleaved)
{
    for (int64_t r = 0; r < rows; ++r) {
        double* to = base + 2 * r * stride;
        const double* from = work + 2 * r * cols;
        if (!toInterleaved) {
            std::memcpy(to, from, std::size_t(cols) * 16);
            continue;
        }
        for (int64_t c = 0; c < cols; c += 2)
            fftk::storeInterleaved(to + 2 * c, fftk::loadPair(from + 2 * c));
    }
}

void fftBitReverseCopy(const double* src, double* dst, int32_t M, const int32_t* bitReverse)
{
    // The reversal is its own inverse, so each destination group can name its source:
    // walking the destination group by group keeps the stores in four sequential streams
    // and leaves the scattered accesses to the loads, which overlap far better.
    const int64_t quarter = M / 4;
    double v[32];
    for (int64_t s = M / 16 - 1; s >= 0; --s) {
        loadGroup(src, quarter, bitReverse[s] / 8, v);
        storeGroupReversed(dst, quarter, s, v);
    }
}

void fftBitReverseInPlace(double* data, int32_t M, const int32_t* bitReverse)
{
    const int64_t quarter = M / 4;
    double v[32], w[32];
    for (int64_t s = M / 16 - 1; s >= 0; --s) {
        const int64_t target = bitReverse[s] / 8;
        if (target < s) continue;  // the pair was exchanged from the other side
        loadGroup(data, quarter, s, v);
        if (target == s) {
            storeGroupReversed(data, quarter, s, v);
            continue;
        }
        loadGroup(data, quarter, target, w);
        storeGroupReversed(data, quarter, target, v);
        storeGroupReversed(data, quarter, s, w);
    }
}

void fftBitReverseTile(double* tile, int32_t count, const int32_t* pairList)
{
    const int64_t high = count / 2;  // index of the top bit
    for (const int32_t* p = pairList; *p; p += 2) {
        const int64_t i = p[0] / 4, r = p[1] / 4;
        // (h, i, l) moves to (l, r, h): the middle bits reversed, the outer bits exchanged.
        swapValues(tile, 2 * i, 2 * r);
        swapValues(tile, 2 * i + 1, high + 2 * r);
        swapValues(tile, high + 2 * i, 2 * r + 1);
        swapValues(tile, high + 2 * i + 1, high + 2 * r + 1);
    }
    // Self-reversed middle bits (0 among them, which the list leaves out): only the outer
    // bits change places. The list keeps them from its entry count / 4 - 1 downwards.
    swapValues(tile, 1, high);
    for (const int32_t* p = pairList + count / 4 - 1; *p; --p) {
        const int64_t i = *p / 4;
        swapValues(tile, 2 * i + 1, high + 2 * i);
    }
}

int32_t fftCopy(const uint8_t* src, uint8_t* dst, int32_t bytes)
{
    if (!src || !dst) return fftStatusNullPointer;
    if (bytes < 1) return fftStatusBadSize;
    std::memcpy(dst, src, std::size_t(bytes));
    return fftStatusOk;
}

}  // namespace qel
