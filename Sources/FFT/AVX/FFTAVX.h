// The AVX variant of the real FFT (dispatch slot 4): size query, init, the two transforms and
// the steps and kernels they are built from. Its code runs on four-double vectors without
// fused multiply-adds, so one build serves every processor with AVX; call the transforms and
// kernels only where fftAVXAvailable() holds. Stateless: any thread, a spec shared freely.
#pragma once

#include "FFT/FFTDispatch.h"
#include "FFT/FFTEntrySupport.h"
#include "FFT/FFTTypes.h"

#include <cmath>

#if (defined(__x86_64__) || defined(__i386__)) && defined(__GNUC__)
#define QEL_FFT_AVX_BUILT 1
#else
#define QEL_FFT_AVX_BUILT 0
#endif

namespace qel {

class FFTSineLookup;

// True when this build carries the variant and the processor and the system run AVX code.
bool fftAVXAvailable();

// From this order on, the split and merge take their twiddles from two-level tables.
constexpr int32_t fftTwoLevelFromOrderAVX = 17;
// The slots of a range the magnitudes' split hands on to a sink: small enough that a range's
// bins (2 KB) are still in the nearest cache for the sink's pass, large enough that the sink's
// call on each costs little beside it, and a divisor of the two-level tables' 512 slots so
// that a range has one coarse twiddle.
constexpr int32_t fftMagnitudeChunkAVX = 128;

int32_t fftScaleAVX(double* p, int32_t count, double factor);

// The magnitudes entry of the middle orders once its arguments are checked, for a variant's
// transform into split blocks (toBlocks(h, area), slot 0's imaginary part `slot0Im` doubles into
// them) and its split of bins 1 .. N/2 - 1 (split(h)): bins 0 and N/2 come from slot 0.
template <class ToBlocks, class Split>
inline int32_t fftMagnitudesOfSplitBlocks(const FFTSpec* spec, uint8_t* work, double* scratch, double* magnitudes,
                                          int32_t slot0Im, ToBlocks toBlocks, Split split)
{
    const FFTWorkBuffer buffer(spec, work);
    if (buffer.failed()) return fftStatusNoMemory;
    const int32_t h = int32_t(1) << (spec->order - 1);
    toBlocks(h, reinterpret_cast<double*>(buffer.get()));
    if (spec->scaleForward) fftScaleAVX(scratch, 2 * h, spec->scale);
    const double a = scratch[0], b = scratch[slot0Im];
    magnitudes[0] = std::fabs(a + b);
    magnitudes[h] = std::fabs(a - b);
    split(h);
    return fftStatusOk;
}

// The magnitudes' split in ranges: split(k0, k1) for slots k0 .. k1 - 1, each range of
// fftMagnitudeChunkAVX slots from 1 to H/2, then its bins to the sink: k0 .. k1 - 1 and the
// mirrors H - k1 + 1 .. H - k0, bins 0 and N/2 (written beforehand) with the first range; bin
// H/2 comes from both sides of the last range and goes on once.
template <class Split>
inline void fftSplitInRanges(int32_t H, const FFTMagnitudeSink& sink, Split split)
{
    const int64_t h = H, last = h / 2;
    for (int64_t k0 = 1; k0 <= last; k0 += fftMagnitudeChunkAVX) {
        const int64_t k1 = k0 + fftMagnitudeChunkAVX < last + 1 ? k0 + fftMagnitudeChunkAVX : last + 1;
        split(k0, k1);
        const int64_t mirrorBegin = h - k1 + 1 > last ? h - k1 + 1 : last + 1;
        sink.take(sink.context, int32_t(k0 == 1 ? 0 : k0), int32_t(k1));
        sink.take(sink.context, int32_t(mirrorBegin), int32_t(k0 == 1 ? h + 1 : h - k0 + 1));
    }
}

int32_t fftGetSizeAVX(int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                      int32_t* initBytes, int32_t* workBytes);
int32_t fftInitAVX(FFTSpec** spec, int32_t order, int32_t flag, int32_t hint, uint8_t* specMemory,
                   uint8_t* initBuffer);
// The same for the AVX-512F variant, whose spec is this one (tagged `variant`) with the middle
// orders' pass twiddles a second time, laid out for eight lanes, after the merge table.
int32_t fftGetSizeAVXWith(bool eightLaneTwiddles, int32_t order, int32_t flag, int32_t hint, int32_t* specBytes,
                          int32_t* initBytes, int32_t* workBytes);
int32_t fftInitAVXWith(int32_t variant, FFTSpec** spec, int32_t order, int32_t flag, int32_t hint,
                       uint8_t* specMemory, uint8_t* initBuffer);
int32_t fftForwardRealToPackedAVX(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedAVX(const double* src, double* dst, const FFTSpec* spec, uint8_t* work);
int32_t fftInverseFromPackedProductAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                       const FFTSpec* spec, uint8_t* work);
int32_t fftForwardProductInverseAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                    const FFTSpec* spec, uint8_t* work);
int32_t fftForwardMagnitudesAVX(const double* src, const double* window, double* scratch, double* magnitudes,
                                const FFTSpec* spec, uint8_t* work);
// fftForwardFilterInverse's table and entry (orders 8 to the two-level tables' order; size 0
// outside them). The table is plain scalar code and runs anywhere.
int32_t fftFilterTableSizeAVX(int32_t order);
void fftMakeFilterTableAVX(const double* kernelRe, const double* kernelIm, int32_t order, double* table);
// The same table for a pass that takes binsPerVector bins a vector (2 or 4); the same size.
void fftMakeFilterTableFor(int32_t binsPerVector, const double* kernelRe, const double* kernelIm, int32_t order,
                           double* table);
int32_t fftForwardFilterInverseAVX(const double* src, const double* table, double* dst, const FFTSpec* spec,
                                   uint8_t* work);
// The same handing ranges of bins to `sink` as the split makes them (see fftForwardMagnitudesTo),
// and of the frame a ring holds from `first` on (fftForwardMagnitudesToFromRing).
int32_t fftForwardMagnitudesToAVX(const double* src, const double* window, double* scratch, double* magnitudes,
                                  const FFTMagnitudeSink& sink, const FFTSpec* spec, uint8_t* work);
int32_t fftForwardMagnitudesToFromRingAVX(const double* ring, int32_t first, const double* window, double* scratch,
                                          double* magnitudes, const FFTMagnitudeSink& sink, const FFTSpec* spec,
                                          uint8_t* work);

// --- steps around the half-size complex FFT ---
// Complex slots 1 .. H-1 of the half-size spectrum to bins 1 .. N/2-1, in place.
void fftRealSplitForwardAVX(double* data, int32_t H, const double* splitTable);
// The same split from the split-block layout, writing only the magnitudes of bins 1 .. N/2-1
// (to magnitudes[1 ..]); data is read, not written. With a sink, each chunk of bins goes to it
// once written, bins 0 and N/2 (written beforehand) with the first chunk.
void fftRealSplitMagnitudesAVX(const double* data, int32_t H, const double* splitTable, double* magnitudes,
                               const FFTMagnitudeSink* sink = nullptr);
// Bins 1 .. N/2-1 of a packed spectrum to slots 1 .. H-1 of twice the half-size spectrum.
void fftRealMergeInverseAVX(const double* src, double* dst, int32_t H, const double* mergeTable);
// The same of the spectrum times a kernel (fftInverseFromPackedProduct's layout).
void fftRealMergeInverseProductAVX(const double* src, const double* kernelRe, const double* kernelIm, double* dst,
                                   int32_t H, const double* mergeTable);
// Slots 1 .. H-1 of a half-size spectrum to bins, times a kernel, and merged back, in place: the
// same bits as fftRealSplitForwardAVX then fftRealMergeInverseProductAVX, in one pass (orders
// below the two-level tables only).
void fftRealSplitProductMergeAVX(double* data, int32_t H, const double* splitTable, const double* kernelRe,
                                 const double* kernelIm, const double* mergeTable);
// The same three steps as one two-term product per bin and its mirror, from the table of
// fftMakeFilterTableAVX: within rounding of it, fewer operations, other bits.
void fftRealFilterTwoTermAVX(double* data, int32_t H, const double* table);
int32_t fftScaleAVX(double* p, int32_t count, double factor);
int32_t fftZeroFillAVX(void* p, int32_t byteCount);
int32_t fftZeroFillDoublesAVX(double* p, int32_t count);

// --- codelets: (src, dst) or (src, dst, factor); src may equal dst, any alignment ---
using FFTAVXCodelet = void (*)(const double* src, double* dst);
using FFTAVXScaledCodelet = void (*)(const double* src, double* dst, double factor);
// Real transforms of 2^order points, order 0 .. 4.
extern const FFTAVXCodelet realCodeletFwdAVX[5];
extern const FFTAVXScaledCodelet realCodeletFwdScaledAVX[5];
extern const FFTAVXCodelet realCodeletInvAVX[5];
extern const FFTAVXScaledCodelet realCodeletInvScaledAVX[5];
// Complex transforms of 2^i points (interleaved, natural order), i = 4 .. 6 used.
extern const FFTAVXCodelet complexCodeletFwdAVX[7];
extern const FFTAVXScaledCodelet complexCodeletFwdScaledAVX[7];
extern const FFTAVXCodelet complexCodeletInvAVX[7];
extern const FFTAVXScaledCodelet complexCodeletInvScaledAVX[7];

// The frame a first pass reads: frame value i is values[(first + i) mod size] (size a power of
// two; first 0 for a frame laid out in one piece), times window[i] where there is a window.
struct FFTFrameSource {
    const double* values;
    const double* window;
    int64_t first;
    int64_t size;
    // Where frame values at .. at + lanes - 1 lie in one piece, or -1 where they wrap.
    int64_t placeOf(int64_t at, int64_t lanes) const
    {
        const int64_t p = (at + first) & (size - 1);
        return p + lanes <= size ? p : -1;
    }
    void gather(int64_t at, int64_t lanes, double* out) const
    {
        for (int64_t l = 0; l < lanes; ++l) out[l] = values[(at + first + l) & (size - 1)];
    }
};

// --- complex FFT of the middle orders: n = 128 .. 131072 interleaved values ---
// Its plan, which the AVX-512F variant's passes follow too. Above 1,024 values, after the
// first pass (radix 4), the radices of the passes that run over each 1,024 values in turn
// before the next (their count returned); then, with the butterflies' inputs k values apart
// (k = n / s), the radix of the next pass over all n: 4 or 8, the last pass where k is either.
// Up to 1,024 values the first pass is of radix 8 and no pass runs block by block.
int32_t fftMidBlockPasses(int64_t n, int32_t radices[8]);
int32_t fftMidWholePassRadix(int64_t n, int64_t k);

// The order of the radix-4 first pass's steps (above 1,024 values: n/16 steps, 2^bits): the
// j-th step run. Step k reads line rev(k) of each quarter of the source, in the cache set that
// k's high bits pick (the quarters lie a multiple of 4 KB apart), and writes blocks whose sets
// follow its low bits. In natural order eight steps in a row read one set, and the lines asked
// for ahead push one another out before they are read; here the high and the low three bits
// turn together, so that every run of eight steps reads eight sets and writes eight others.
inline int64_t fftFirstPassStep(int64_t j, int32_t bits)
{
    const int64_t low = j & 7, turn = (j >> 3) & 7, rest = j >> 6;
    return (((low + turn) & 7) << (bits - 3)) | (rest << 3) | low;
}

// The passes of that plan through a variant's steps: steps.first8() (up to 1,024 values) or
// steps.first4(radix of the pass after it), then steps.pass<R>(first value, values, s, twiddles)
// for each pass of radix R whose butterflies' inputs lie s values apart, returning the twiddles
// after its own, and steps.last<R>(twiddles).
template <class Steps>
inline const double* fftMidPass(Steps& steps, int32_t radix, int64_t first, int64_t points, int64_t s,
                                const double* tw)
{
    return radix == 4 ? steps.template pass<4>(first, points, s, tw) : steps.template pass<8>(first, points, s, tw);
}

template <class Steps>
inline void fftMidComplexPasses(int64_t n, const double* tw, Steps& steps)
{
    int64_t s;
    if (n <= 1024) {
        steps.first8();
        s = 8;
    } else {
        // Every 16 KB block runs the same passes on the same twiddles before the next block.
        int32_t radices[8];
        const int32_t passes = fftMidBlockPasses(n, radices);
        steps.first4(radices[0]);
        const double* end = tw;
        s = 4;
        for (int64_t block = 0; block < n; block += 1024) {
            const double* w = tw;
            int64_t bs = 4;
            for (int32_t p = 0; p < passes; ++p) {
                w = fftMidPass(steps, radices[p], block, 1024, bs, w);
                bs *= radices[p];
            }
            end = w;
            s = bs;
        }
        tw = end;
    }
    for (;;) {
        const int64_t k = n / s;
        if (k == 4) return steps.template last<4>(tw);
        if (k == 8) return steps.template last<8>(tw);
        const int32_t radix = fftMidWholePassRadix(n, k);
        tw = fftMidPass(steps, radix, 0, n, s, tw);
        s *= radix;
    }
}
void fftMidComplexForwardAVX(const double* src, double* dst, int64_t n, const double* twiddles,
                             const int32_t* permutation, double* work);
// The forward one of window[i] src[(first + i) mod 2n] (src when window is null; the same bits as
// on a source windowed and laid out beforehand), its result in the split-block layout.
void fftMidComplexForwardToBlocksAVX(const double* src, const double* window, double* dst, int64_t n,
                                     const double* twiddles, const int32_t* permutation, double* work,
                                     int64_t first = 0);
void fftMidComplexInverseAVX(const double* src, double* dst, int64_t n, const double* twiddles,
                             const int32_t* permutation, double* work);

// --- large orders: 2^n complex values, n = 18 .. 27 ---
void fftLargeOrderForwardAVX(const FFTSpec* spec, const double* src, double* dst, int32_t n,
                             uint8_t* work);
void fftLargeOrderInverseAVX(const FFTSpec* spec, const double* src, double* dst, int32_t n,
                             uint8_t* work);
// Bit-reversed interleaved row of L = 2^14 .. 2^17 values to its DFT in natural order, in
// the split-block layout (four real parts, then four imaginary parts), in place.
void fftSubTransformForwardAVX(double* data, int64_t L, const double* twiddles, double* work);
void fftSubTransformInverseAVX(double* data, int64_t L, const double* twiddles, double* work);
// The last 2^rowsLog2-point stages of a level whose 2^rowsLog2 rows of rowLength values
// (split-block layout, each row transformed) lie one after another at data; column blocks of
// 32 through work; the result is written interleaved when toInterleaved is set. Returns the
// end of the level twiddles read.
const double* fftLargeCombineForwardAVX(double* data, int32_t rowsLog2, int64_t rowLength,
                                        const double* twiddles, double* work, bool toInterleaved);
const double* fftLargeCombineInverseAVX(double* data, int32_t rowsLog2, int64_t rowLength,
                                        const double* twiddles, double* work, bool toInterleaved);
// One decimation-in-time stage over f groups of R g values (split-block layout) in place;
// radix 4 with f = 1 is the last-pass form.
void fftCombineRadix4ForwardAVX(double* buffer, int64_t g, int64_t f, const double* twiddles);
void fftCombineRadix4InverseAVX(double* buffer, int64_t g, int64_t f, const double* twiddles);
void fftCombineRadix8ForwardAVX(double* buffer, int64_t g, int64_t f, const double* twiddles);
void fftCombineRadix8InverseAVX(double* buffer, int64_t g, int64_t f, const double* twiddles);

// Rows of a level by complex order n (9 .. 32; 0 outside 18 .. 30) and values per column block.
int32_t largeOrderRowsLog2(int32_t n);
int32_t largeOrderBlockLog2(int32_t n);

// --- init steps, exposed for the layout checks; each returns the end of what it reserved ---
// The mid-size twiddle table of 2^m points, angles from the sine lookup of a spec of `order`:
// vectors of `lanes` lanes, or of fewer where a pass's butterflies are fewer values apart.
uint8_t* fftBuildMidTwiddlesAVX(int32_t m, const FFTSineLookup& sine, int32_t order, uint8_t* destination,
                                int32_t lanes = 4);

}  // namespace qel
