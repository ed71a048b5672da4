#include "FFT/FFTTables.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace qel {

FFTSineLookup::FFTSineLookup(const double* table, int32_t tableOrder, int32_t order)
    : s(table), shift(tableOrder - order), quarter(uint64_t(1) << (tableOrder - 2)),
      mask((uint64_t(1) << tableOrder) - 1)
{
}

void FFTSineLookup::cosSin(uint64_t i, double& c, double& sn) const
{
    const uint64_t j = (i << shift) & mask;
    const uint64_t q = j / quarter;
    const uint64_t r = j % quarter;
    switch (q) {
    case 0: c = s[quarter - r]; sn = s[r]; break;
    case 1: c = -s[r]; sn = s[quarter - r]; break;
    case 2: c = -s[quarter - r]; sn = -s[r]; break;
    default: c = s[r]; sn = -s[quarter - r]; break;
    }
}

double* FFTSineLookup::vector(double* out, int32_t lanes, uint64_t first, uint64_t stride) const
{
    for (int32_t l = 0; l < lanes; ++l) {
        double c, sn;
        cosSin(first + uint64_t(l) * stride, c, sn);
        out[l] = c;
        out[lanes + l] = -sn;
    }
    return out + 2 * lanes;
}

FFTSineLookup fftSineLookupFor(int32_t order, uint8_t* initBuffer, bool* missingBuffer)
{
    *missingBuffer = false;
    if (order <= 10) return FFTSineLookup(fftQuarterSineTable, 10, order);
    if (!initBuffer) {
        *missingBuffer = true;
        return FFTSineLookup(fftQuarterSineTable, 10, 10);
    }
    auto* table = reinterpret_cast<double*>(fftAlignUp(initBuffer));
    const int64_t count = int64_t(1) << order;
    const double step = 2.0 * std::numbers::pi / double(count);
    // The sine near 0 and the cosine near a quarter turn: both arguments stay small.
    for (int64_t j = 0; j <= count / 8; ++j) table[j] = std::sin(double(j) * step);
    for (int64_t j = count / 8 + 1; j <= count / 4; ++j) table[j] = std::cos(double(count / 4 - j) * step);
    return FFTSineLookup(table, order, order);
}

uint32_t fftReverseBits(uint32_t v, int32_t bits)
{
    uint32_t r = 0;
    for (int32_t b = 0; b < bits; ++b) r |= ((v >> b) & 1u) << (bits - 1 - b);
    return r;
}

uint8_t* fftBuildBitReverseTable(int32_t* table, int32_t bits)
{
    if (bits < 0) return reinterpret_cast<uint8_t*>(table);
    const int32_t count = 1 << bits;
    for (int32_t i = 0; i < count; ++i) table[i] = int32_t(2 * fftReverseBits(uint32_t(i), bits));
    table[count] = 0;
    return reinterpret_cast<uint8_t*>(table + count + 1);
}

uint8_t* fftBuildBlockPermutation(int32_t* table, int32_t bits, int32_t blockValues, int32_t listBits)
{
    const int32_t blocks = 1 << bits;
    for (int32_t i = 0; i < blocks; ++i) table[i] = int32_t(blockValues * fftReverseBits(uint32_t(i), bits));
    int32_t* list = table + blocks;
    const int32_t entries = 1 << listBits;
    int32_t front = 0;
    int32_t back = entries - 1;
    for (int32_t i = 1; i < entries; ++i) {
        const int32_t r = int32_t(fftReverseBits(uint32_t(i), listBits));
        if (i < r) {
            list[front++] = 4 * i;
            list[front++] = 4 * r;
        } else if (i == r) {
            list[back--] = 4 * i;
        }
    }
    list[front] = 0;
    list[entries] = 0;
    return reinterpret_cast<uint8_t*>(list + entries + 1);
}

double* fftBuildPassTwiddles(double* out, const FFTSineLookup& sine, int32_t lanes, int32_t radix,
                             uint64_t span, uint64_t unit)
{
    for (uint64_t j = 0; j < span; j += uint64_t(lanes))
        for (uint64_t p = 1; p < uint64_t(radix); ++p) out = sine.vector(out, lanes, p * j * unit, p * unit);
    return out;
}

int32_t fftRowCombinePlan(int32_t bits, int32_t radices[8])
{
    int32_t count = 0;
    for (int32_t left = bits; left > 0;) {
        const int32_t radix = (left == 2 || left == 4 || left == 6) ? 4 : 8;
        radices[count++] = radix;
        left -= radix == 4 ? 2 : 3;
    }
    return count;
}

double* fftBuildLevelTwiddles(double* out, const FFTSineLookup& sine, int32_t lanes,
                              int32_t rowsLog2, uint64_t rowLength, uint64_t blockColumns,
                              uint64_t unit)
{
    int32_t radices[8];
    const int32_t passes = fftRowCombinePlan(rowsLog2, radices);
    for (uint64_t c0 = 0; c0 < rowLength; c0 += blockColumns) {
        uint64_t done = 1;
        int32_t bitsLeft = rowsLog2;
        for (int32_t pass = 0; pass < passes; ++pass) {
            const uint64_t radix = uint64_t(radices[pass]);
            bitsLeft -= radix == 8 ? 3 : 2;
            const uint64_t step = unit << bitsLeft;  // 2 pi / (R done rowLength)
            const bool last = bitsLeft == 0;
            const uint64_t rows = last ? done / 2 : done;
            const uint64_t powers = last ? 3 : radix;
            for (uint64_t t = 0; t < rows; ++t)
                for (uint64_t c = c0; c < c0 + blockColumns; c += uint64_t(lanes)) {
                    const uint64_t k = c + rowLength * t;
                    for (uint64_t p = 1; p < powers; ++p)
                        out = sine.vector(out, lanes, p * k * step, p * step);
                }
            done *= radix;
        }
    }
    return out;
}

uint8_t* fftBuildSplitTable(double* out, int32_t order, const FFTSineLookup& sine)
{
    const uint64_t n = uint64_t(1) << order;
    for (uint64_t k = 1; k < n / 4; k += 2) {
        double c0, s0, c1, s1;
        sine.cosSin(k, c0, s0);
        sine.cosSin(k + 1, c1, s1);
        out[0] = 0.5 * c0;
        out[1] = 0.5 * c1;
        out[2] = 0.5 - 0.5 * s0;
        out[3] = 0.5 - 0.5 * s1;
        out += 4;
    }
    return reinterpret_cast<uint8_t*>(out);
}

uint8_t* fftBuildMergeTable(double* out, int32_t order, const FFTSineLookup& sine)
{
    const uint64_t n = uint64_t(1) << order;
    for (uint64_t k = 1; k < n / 4; k += 2) out = sine.vector(out, 2, k, 1);
    return reinterpret_cast<uint8_t*>(out);
}

uint8_t* fftBuildTwoLevelTable(double* out, int32_t order, const FFTSineLookup& sine)
{
    for (uint64_t k = 1; k <= 512; k += 2) out = sine.vector(out, 2, k, 1);
    const uint64_t coarse = (uint64_t(1) << order) / 2048;
    for (uint64_t j = 0; j < coarse; ++j) {
        double c, s;
        sine.cosSin(512 * j, c, s);
        out[0] = c;
        out[1] = -s;
        out += 2;
    }
    return reinterpret_cast<uint8_t*>(out);
}

int32_t fftBeginSpec(uint8_t* specMemory, int32_t order, int32_t flag, int32_t hint,
                     int32_t variant, FFTSpec** specOut)
{
    uint8_t* base = fftAlignUp(specMemory);
    auto* spec = reinterpret_cast<FFTSpec*>(base);
    std::memset(base, 0, sizeof(FFTSpec));
    spec->hint = hint;
    spec->order = order;
    const double n = std::ldexp(1.0, order);
    switch (flag) {
    case 8: break;
    case 4: spec->scaleForward = 1; spec->scaleInverse = 1; spec->scale = 1.0 / std::sqrt(n); break;
    case 1: spec->scaleForward = 1; spec->scale = 1.0 / n; break;
    case 2: spec->scaleInverse = 1; spec->scale = 1.0 / n; break;
    default: return fftStatusBadFlag;
    }
    spec->variant = variant;
    *specOut = spec;
    return fftStatusOk;
}

}  // namespace qel
