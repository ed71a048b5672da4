// Writing side of CWaveFile: the WAVE/RF64 layout, its chunks, and the conversion of
// doubles into float or dithered integer samples.
#include <cmath>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/CProcessState.h"
#include "Core/CSystem.h"
#include "Core/CVectorForms.h"
#include "Core/CWriteSeqBuffer.h"
#include "Other/CWaveFile.h"

namespace qel {

namespace {

// kK2 is kK1 + 1, and subtracting it modulo 2^64 adds 0xAAAAAAAAAAAAAAAA, which is twice kK1. That
// is why the update of sum can be written as a subtraction.
constexpr uint64_t kK1 = 0x5555555555555555ull;
constexpr uint64_t kK2 = 0x5555555555555556ull;

// One step of a channel's noise generator; all arithmetic wraps modulo 2^64. The statement order
// is part of the result: d uses the old a, count takes the new sum, and the returned word takes
// the new a. Moving a line gives a different noise sequence.
inline uint64_t ditherStep(CWaveFile::CDitherState& s)
{
    // 2 * a + 1 is odd, so the multiplication loses nothing: for a given a, different counts give
    // different products.
    const uint64_t d = s.count * (2 * s.a + 1);
    const uint64_t e = d << 32 | d >> 32;
    // The same sum; subtracting first takes one addition off the chain from one step's
    // multiply to the next.
    s.sum = (s.sum - kK2) + e;
    s.a = s.a + d + kK1;
    s.count = d ^ s.sum;
    return e ^ s.a;
}

// Two-lane vectors of the compiler: the arithmetic after the noise runs two samples an
// instruction.
typedef double CV2d __attribute__((vector_size(16)));
typedef int64_t CV2l __attribute__((vector_size(16)));
typedef int32_t CV2i __attribute__((vector_size(8)));

// Dither values of two generator outputs at once: (low half - high half) * 2^-32, each
// half turned into a double exactly by placing it in the mantissa of 2^52.
inline CV2d ditherValues(uint64_t w0, uint64_t w1)
{
    // Example: a word with low half 0x80000000 and high half 0x40000000 gives (2^31 - 2^30) *
    // 2^-32 = 0.25. The difference of two uniform halves has a triangular distribution strictly
    // between -1 and 1, in units of one output level.
    const CV2l w = {int64_t(w0), int64_t(w1)};
    const CV2l low = {0xFFFFFFFF, 0xFFFFFFFF}, magic = {0x4330000000000000, 0x4330000000000000};
    const CV2d scale = {1.0 / 4294967296.0, 1.0 / 4294967296.0};
    // The cast to unsigned makes the shift fill with zeros. A signed shift would spread the top
    // bit into the exponent that the OR with magic sets up.
    return ((CV2d)((w & low) | magic) - (CV2d)((CV2l)((uint64_t __attribute__((vector_size(16))))w >> 32) | magic)) * scale;
}

// Lane-wise maximum and minimum; x86's instructions where there are any (the compiler does
// not make them of the comparisons, for the sake of signed zeros).
inline CV2d maxOf(CV2d a, CV2d b)
{
#if defined(__SSE2__)
    // When the operands don't compare, or are equal zeros, both this instruction and the
    // comparison below give b.
    return __builtin_ia32_maxpd(a, b);
#else
    return a > b ? a : b;
#endif
}

inline CV2d minOf(CV2d a, CV2d b)
{
#if defined(__SSE2__)
    return __builtin_ia32_minpd(a, b);
#else
    return a < b ? a : b;
#endif
}

// Scaled samples plus noise to integer codes, two at a time: round half away from zero,
// shift into the container, clip. Not-a-number has no level and becomes silence rather than
// a full-scale click. Clamping to the 32-bit range first keeps every conversion defined;
// beyond it every value clips anyway.
struct CCoder {
    // scale takes a full-scale sample to the level count of the valid bits, step moves a level up
    // into the container, and lo and hi are the container's limits. quantize fills both lanes of
    // each with the same value.
    CV2d scale, step, lo, hi;

    // Example for 16 valid bits in 16: scale is 32768 and step 1, so 0.5 without noise gives
    // 16384, while 1.0 gives 32768 and is clipped to hi, 32767.
    CV2i codes(CV2d samples, CV2d noise) const
    {
        const CV2d max = {2147483647.0, 2147483647.0}, min = {-2147483648.0, -2147483648.0}, half = {0.5, 0.5};
        const CV2l sign = {INT64_MIN, INT64_MIN};
        CV2d x = scale * samples + noise;
        // x == x is all ones in an ordinary lane and zero in a not-a-number lane, so the AND turns
        // only the latter into 0.0. This has to precede the clamp, whose result for not-a-number
        // depends on the operand order.
        x = (CV2d)((CV2l)x & (x == x));
        x = minOf(maxOf(x, min), max);
        // floor(x + 0.5) above zero and -floor(0.5 - x) below are both this truncation.
        const CV2d away = (CV2d)(((CV2l)x & sign) | (CV2l)half);
        // The clamp leaves room for the added half: 2147483647.5 still truncates to 2147483647,
        // and -2147483648.5 to -2147483648. The shift is a multiplication in double because a
        // large level times step could overflow 32 bits before the clip.
        CV2d v = __builtin_convertvector(__builtin_convertvector(x + away, CV2i), CV2d) * step;
        v = minOf(maxOf(v, lo), hi);
        return __builtin_convertvector(v, CV2i);
    }
};

// Offset8 moves signed 8-bit codes to the unsigned form, -128 to 0, 0 to 128 and 127 to 255. For
// big-endian output the lowest byte goes last: with three bytes, b = 0 is stored at d[2].
template <int Bytes, bool Little, bool Offset8>
inline void storeCode(int32_t code, uint8_t* d)
{
    const uint32_t u = uint32_t(code) + (Offset8 ? 128u : 0u);
    for (int b = 0; b < Bytes; ++b) d[Little ? b : Bytes - 1 - b] = uint8_t(u >> (8 * b));
}

// Scale, add one step of triangular noise, round, shift and clip. Two neighbouring channels
// go side by side, one in each vector lane: each channel's generator is a serial chain of
// multiplies, and the two chains and the conversion overlap.
template <int Bytes, bool Little, bool Offset8, int Lanes>
void quantize(CWaveFile::CDitherState* const* states, double scale, int shift, const double* const* sources,
              uint8_t* const* dsts, int32_t stride, int32_t count)
{
    // Limits of the container, not of the valid bits: for three bytes, -8388608 to 8388607. A
    // double holds them exactly, even for four bytes.
    const double hi = double((int64_t(1) << (8 * Bytes - 1)) - 1);
    const double lo = -double(int64_t(1) << (8 * Bytes - 1));
    const double step = std::ldexp(1.0, shift);
    const CCoder coder{{scale, scale}, {step, step}, {lo, lo}, {hi, hi}};
    // The generator runs on a local copy that is stored back after the loop. Writes through a
    // uint8_t pointer may alias anything, so working on *states[0] directly would force it to be
    // reloaded and stored around every sample.
    CWaveFile::CDitherState s0 = *states[0];
    const double* src0 = sources[0];
    uint8_t* d0 = dsts[0];
    if constexpr (Lanes == 1) {
        for (int32_t i = 0; i < count; ++i, d0 += stride) {
            // With one channel the second lane carries zeros and its code is ignored; the
            // generator advances once per sample, as it does in the paired loop.
            const CV2i c = coder.codes(CV2d{src0[i], 0.0}, ditherValues(ditherStep(s0), 0));
            storeCode<Bytes, Little, Offset8>(c[0], d0);
        }
    } else {
        CWaveFile::CDitherState s1 = *states[1];
        const double* src1 = sources[1];
        // Only dsts[0] is followed. The second channel is taken to start Bytes after the first, so
        // the caller must pass adjacent channels.
        for (int32_t i = 0; i < count; ++i, d0 += stride) {
            const uint64_t w0 = ditherStep(s0);
            const uint64_t w1 = ditherStep(s1);
            const CV2i c = coder.codes(CV2d{src0[i], src1[i]}, ditherValues(w0, w1));
            if constexpr (Little) {
                // The two channels are neighbours in the frame: one write of both.
                constexpr uint64_t mask = (uint64_t(1) << (8 * Bytes)) - 1;
                // Masking keeps the sign bits of a negative first code out of the second channel's
                // place. With three bytes the first code fills bits 0 to 23 and the second bits 24
                // to 47.
                const uint64_t both = ((uint32_t(c[0]) + (Offset8 ? 128u : 0u)) & mask) |
                                      ((uint64_t(uint32_t(c[1]) + (Offset8 ? 128u : 0u)) & mask) << (8 * Bytes));
                // Copies just the pair's bytes, lowest first on a little-endian host, so further
                // channels of the frame keep their samples.
                std::memcpy(d0, &both, 2 * Bytes);
            } else {
                storeCode<Bytes, Little, Offset8>(c[0], d0);
                storeCode<Bytes, Little, Offset8>(c[1], d0 + Bytes);
            }
        }
        *states[1] = s1;
    }
    *states[0] = s0;
}

#if defined(__x86_64__)
// Lets a single function use AVX2 while the rest is built for the baseline processor. Such a
// function may only be called after avx2Ready has returned true, or it stops on an illegal
// instruction.
#define QEL_WAVE_AVX2 __attribute__((target("avx2")))

// The processor is asked once, on the first call; later calls read the stored answer.
bool avx2Ready()
{
    static const bool ready = processorRunsVectorForm(kVectorAvx2);
    return ready;
}

// A channel pair in little-endian order, two frames a step: CCoder's lane-wise operations on
// four samples at once, so the same bits. The generators still step one sample at a time,
// each channel's in its own order; they are the serial part, and the wider conversion keeps
// up with them. An odd last frame is left to the caller.
template <int Bytes, bool Offset8>
QEL_WAVE_AVX2 void quantizePairAVX2(CWaveFile::CDitherState* const* states, double scale, int shift,
                                     const double* const* sources, uint8_t* d0, int32_t stride, int32_t count)
{
    const __m256d vScale = _mm256_set1_pd(scale), vStep = _mm256_set1_pd(std::ldexp(1.0, shift));
    const __m256d vHi = _mm256_set1_pd(double((int64_t(1) << (8 * Bytes - 1)) - 1));
    const __m256d vLo = _mm256_set1_pd(-double(int64_t(1) << (8 * Bytes - 1)));
    const __m256d vMax = _mm256_set1_pd(2147483647.0), vMin = _mm256_set1_pd(-2147483648.0);
    const __m256d vHalf = _mm256_set1_pd(0.5), vInv = _mm256_set1_pd(1.0 / 4294967296.0);
    const __m256d sign = _mm256_castsi256_pd(_mm256_set1_epi64x(INT64_MIN));
    const __m256i low = _mm256_set1_epi64x(0xFFFFFFFF), magic = _mm256_set1_epi64x(0x4330000000000000);
    // The low Bytes bytes of each 32-bit code, the four codes one after another.
    alignas(16) uint8_t pick[16];
    // Byte numbers for the shuffle. With three bytes they are 0 1 2, 4 5 6, 8 9 10, 12 13 14,
    // which drops the top byte of each code. The value 0x80 makes the shuffle write a zero in the
    // unused places.
    for (int k = 0; k < 16; ++k) pick[k] = k < 4 * Bytes ? uint8_t((k / Bytes) * 4 + k % Bytes) : 0x80;
    const __m128i vPick = _mm_load_si128(reinterpret_cast<const __m128i*>(pick));
    CWaveFile::CDitherState s0 = *states[0], s1 = *states[1];
    const double* a = sources[0];
    const double* b = sources[1];
    for (int32_t i = 0; i + 1 < count; i += 2, d0 += 2 * stride) {
        // Lanes: channel 0 and 1 of frame i, then of frame i + 1.
        const uint64_t w0 = ditherStep(s0), w1 = ditherStep(s1);
        const uint64_t w2 = ditherStep(s0), w3 = ditherStep(s1);
        // The intrinsic takes the highest lane first, hence the reversed arguments: w0 lands in
        // lane 0.
        const __m256i w = _mm256_set_epi64x(int64_t(w3), int64_t(w2), int64_t(w1), int64_t(w0));
        const __m256d noise =
            _mm256_mul_pd(_mm256_sub_pd(_mm256_castsi256_pd(_mm256_or_si256(_mm256_and_si256(w, low), magic)),
                                        _mm256_castsi256_pd(_mm256_or_si256(_mm256_srli_epi64(w, 32), magic))),
                          vInv);
        const __m128d pa = _mm_loadu_pd(a + i), pb = _mm_loadu_pd(b + i);
        // Unpacking interleaves the two channels into frame order: a[i], b[i] in the lower half
        // and a[i + 1], b[i + 1] in the upper half, matching the lanes of the noise.
        const __m256d samples = _mm256_set_m128d(_mm_unpackhi_pd(pa, pb), _mm_unpacklo_pd(pa, pb));
        __m256d x = _mm256_add_pd(_mm256_mul_pd(vScale, samples), noise);
        // The comparison is false for not-a-number, so its mask clears that lane to silence before
        // the clamp.
        x = _mm256_and_pd(x, _mm256_cmp_pd(x, x, _CMP_EQ_OQ));
        x = _mm256_min_pd(_mm256_max_pd(x, vMin), vMax);
        // One half with the sign of x, so that the truncating conversion rounds half away from
        // zero: 2.5 becomes 3 and -2.5 becomes -3.
        const __m256d away = _mm256_or_pd(_mm256_and_pd(x, sign), vHalf);
        __m256d v = _mm256_mul_pd(_mm256_cvtepi32_pd(_mm256_cvttpd_epi32(_mm256_add_pd(x, away))), vStep);
        v = _mm256_min_pd(_mm256_max_pd(v, vLo), vHi);
        __m128i codes = _mm256_cvttpd_epi32(v);
        if constexpr (Offset8) codes = _mm_add_epi32(codes, _mm_set1_epi32(128));
        const __m128i packed = _mm_shuffle_epi8(codes, vPick);
        const uint64_t first = uint64_t(_mm_cvtsi128_si64(packed));
        // After packing, each frame's pair takes 2 * Bytes bytes. For 24 bits, frame i is in bytes
        // 0 to 5 and frame i + 1 in bytes 6 to 11.
        const uint64_t second = uint64_t(_mm_cvtsi128_si64(_mm_srli_si128(packed, 2 * Bytes)));
        // The copy length matters: a full eight-byte store of a narrower pair would run into other
        // channels or the next frame, and past the buffer at the last one.
        std::memcpy(d0, &first, 2 * Bytes);
        std::memcpy(d0 + stride, &second, 2 * Bytes);
    }
    *states[0] = s0;
    *states[1] = s1;
}
#endif

// A little-endian channel pair: the wide loop where the processor has it, the odd last frame
// and other processors through the two-lane loop.
template <int Bytes, bool Offset8>
void quantizePair(CWaveFile::CDitherState* const* states, double scale, int shift, const double* const* sources,
                  uint8_t* const* dsts, int32_t stride, int32_t count)
{
#if defined(__x86_64__)
    if (avx2Ready()) {
        // Clears the lowest bit: 7 frames become 6 for the wide loop and 1 for the two-lane loop
        // below.
        const int32_t even = count & ~1;
        quantizePairAVX2<Bytes, Offset8>(states, scale, shift, sources, dsts[0], stride, even);
        if (even == count) return;
        const double* rest[] = {sources[0] + even, sources[1] + even};
        uint8_t* restDsts[] = {dsts[0] + int64_t(even) * stride, dsts[1] + int64_t(even) * stride};
        // The wide loop has stored the generators back, so the last frame continues the same noise
        // sequence.
        quantize<Bytes, true, Offset8, 2>(states, scale, shift, rest, restDsts, stride, count - even);
        return;
    }
#endif
    quantize<Bytes, true, Offset8, 2>(states, scale, shift, sources, dsts, stride, count);
}

// Little-endian layouts of a channel pair go through quantizePair.
template <int Bytes, bool Little, bool Offset8, int Lanes>
void quantizeLayout(CWaveFile::CDitherState* const* states, double scale, int shift, const double* const* sources,
                    uint8_t* const* dsts, int32_t stride, int32_t count)
{
    // A single channel or big-endian data has no wide loop and goes straight to quantize.
    if constexpr (Lanes == 2 && Little)
        quantizePair<Bytes, Offset8>(states, scale, shift, sources, dsts, stride, count);
    else
        quantize<Bytes, Little, Offset8, Lanes>(states, scale, shift, sources, dsts, stride, count);
}

// Turns the format fields into template arguments once per call, so the sample loops hold no tests
// of the format. Integer formats only; the float ones are handled before this is reached.
template <int Lanes>
void quantizeAny(const CWaveFile& f, CWaveFile::CDitherState* const* states, const double* const* sources,
                 uint8_t* const* dsts, int32_t count)
{
    const double scale = f.ditherScale;
    const int shift = f.ditherShift;
    const int32_t stride = f.blockAlign;
    switch (f.physicalBits) {
        // Single bytes have no byte order. Passing Little as true lets a channel pair use the wide
        // loop.
        case 8:
            if (f.isUnsigned8)
                quantizeLayout<1, true, true, Lanes>(states, scale, shift, sources, dsts, stride, count);
            else
                quantizeLayout<1, true, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            break;
        case 16:
            if (f.isLittleEndian)
                quantizeLayout<2, true, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            else
                quantizeLayout<2, false, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            break;
        case 24:
            if (f.isLittleEndian)
                quantizeLayout<3, true, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            else
                quantizeLayout<3, false, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            break;
        // Takes any width other than 8, 16 and 24 as a four-byte container.
        default:
            if (f.isLittleEndian)
                quantizeLayout<4, true, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            else
                quantizeLayout<4, false, false, Lanes>(states, scale, shift, sources, dsts, stride, count);
            break;
    }
}

// Writes byte by byte, lowest first, so the host's byte order doesn't matter. The result is the
// stream's error, or null.
CError* put32(COutputStream& out, uint32_t v)
{
    const uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    return out.write(b, 4);
}

CError* put16(COutputStream& out, uint32_t v)
{
    const uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    return out.write(b, 2);
}

// The array type accepts only literals of four characters plus the terminator, which isn't
// written. A wrong length fails to compile.
CError* putId(COutputStream& out, const char (&id)[5]) { return out.write(id, 4); }

// The bytes of a text for an 8-bit field; a character above 255 has no byte and becomes '?'.
void textBytes(const CString& text, CByteBuffer& out)
{
    // One byte per character, so the output length equals the text length, which the size fields
    // of the chunks depend on.
    out.resize(text.length());
    for (int i = 0; i < text.length(); ++i) {
        const uint32_t c = text.charAt(i);
        out.data()[i] = c < 256 ? uint8_t(c) : uint8_t('?');
    }
}

// A cue or loop position in the 32 bits of its field: inside the frames written.
uint32_t clampPosition(int64_t position, int64_t frames)
{
    // Example with 1000 frames: -5 gives 0, 1000 gives 999. With no frames at all the result is 0,
    // and an index beyond 32 bits stays at the highest value instead of wrapping.
    if (position < 0 || frames <= 0) return 0;
    if (position > frames - 1) position = frames - 1;
    return position > 0xFFFFFFFFll ? 0xFFFFFFFFu : uint32_t(position);
}

}  // namespace

// Leaves the calling function with the error, so it fits only in functions returning CError*. The
// do-while makes it a single statement, which allows its use after an if without braces.
#define QEL_TRY(call)                                                      \
    do {                                                                   \
        if (CError* tryError = (call)) return QEL_PASS(tryError, CString::empty()); \
    } while (0)

// ---- Conversion ------------------------------------------------------------------------------------

void CWaveFile::initDither()
{
    // Float samples are stored without dither, so they need neither scale nor generators.
    if (isFloat) return;
    // For 20 valid bits in a 24-bit container, scale is 2^19 = 524288 and shift is 4, so each
    // level becomes a step of 16 in the container.
    ditherScale = std::ldexp(1.0, realBits - 1);
    ditherShift = physicalBits - realBits;
    if (ditherStateCount < channelCount) {
        ditherStates.grow(channelCount);
        ditherStates.resize(channelCount);
    }
    ditherStateCount = channelCount;
    for (int32_t c = 0; c < channelCount; ++c) {
        CDitherState& s = ditherStates[c];
        // Each channel takes its own identifier as a seed, so that channels don't share one noise
        // sequence.
        s.count = CProcessState::nextIdentifier();
        s.a = 0;
        s.sum = 0;
        // The first outputs are thrown away. With a and sum at zero, the first word is only the
        // seed with its halves swapped, XORed with the seed plus kK1, so seeds close together
        // would start with related noise.
        for (int i = 0; i < 5; ++i) ditherStep(s);
    }
}

// Converts one channel into interleaved frames. frameStart points to the first byte of a frame,
// and blockAlign leads from one frame to the next; for 24 bits, channel 1 begins at byte 3.
// Integer formats need initDither to have run.
void CWaveFile::convertSamples(int32_t channel, const double* source, uint8_t* frameStart, int32_t count)
{
    uint8_t* dst = frameStart + (physicalBits * channel) / 8;
    const int32_t stride = blockAlign;
    const bool little = isLittleEndian;
    if (isFloat) {
        if (physicalBits == 32) {
            for (int32_t i = 0; i < count; ++i, dst += stride) {
                // Float output isn't clipped, so values beyond full scale survive.
                const float f = float(source[i]);
                uint32_t bits;
                std::memcpy(&bits, &f, 4);
                if (!little) bits = __builtin_bswap32(bits);
                std::memcpy(dst, &bits, 4);
            }
        } else {
            for (int32_t i = 0; i < count; ++i, dst += stride) {
                uint64_t bits;
                std::memcpy(&bits, &source[i], 8);
                if (!little) bits = __builtin_bswap64(bits);
                std::memcpy(dst, &bits, 8);
            }
        }
        return;
    }

    CDitherState* states[] = {&ditherStates[channel]};
    const double* sources[] = {source};
    uint8_t* dsts[] = {dst};
    quantizeAny<1>(*this, states, sources, dsts, count);
}

// channel + 1 must exist as well. Integer results equal those of two convertSamples calls, since
// each channel keeps its own generator; the pair only runs faster.
void CWaveFile::convertChannelPair(int32_t channel, const double* const* sources, uint8_t* frameStart, int32_t count)
{
    if (isFloat) {
        convertSamples(channel, sources[0], frameStart, count);
        convertSamples(channel + 1, sources[1], frameStart, count);
        return;
    }
    CDitherState* states[] = {&ditherStates[channel], &ditherStates[channel + 1]};
    uint8_t* dsts[] = {frameStart + (physicalBits * channel) / 8, frameStart + (physicalBits * (channel + 1)) / 8};
    quantizeAny<2>(*this, states, sources, dsts, count);
}

// ---- Chunk bodies ----------------------------------------------------------------------------------

CError* CWaveFile::writeZeros(COutputStream& out, int32_t count)
{
    // Longer runs go out in pieces: 600 bytes as 256, 256 and 88. A count of zero writes nothing.
    static const uint8_t zeros[256] = {};
    while (count > 0) {
        const int32_t n = count < 256 ? count : 256;
        QEL_TRY(out.write(zeros, n));
        count -= n;
    }
    return nullptr;
}

CError* CWaveFile::writeGUID(COutputStream& out, const CGUID& guid)
{
    // The first three fields are numbers and go out in little-endian order; the last eight are
    // plain bytes in their stored order.
    QEL_TRY(put32(out, guid.data1));
    QEL_TRY(put16(out, guid.data2));
    QEL_TRY(put16(out, guid.data3));
    QEL_TRY(out.write(guid.data4, 8));
    return nullptr;
}

// Fills a field of exactly width bytes: longer text is cut and shorter text padded with zeros.
// Text that fills the field has no terminator.
CError* CWaveFile::writeBWFString(COutputStream& out, const CString& text, int32_t width)
{
    CByteBuffer bytes;
    textBytes(text, bytes);
    const int32_t n = bytes.length() < width ? bytes.length() : width;
    QEL_TRY(out.write(bytes.data(), n));
    QEL_TRY(writeZeros(out, width - n));
    return nullptr;
}

CError* CWaveFile::writeWAVELISTString(COutputStream& out, const CString& key, const CString& text)
{
    // An entry without text, or with wide characters, is left out altogether; finishTail relies on
    // this to see whether there is anything to list.
    if (text.isEmpty() || text.isWide()) return nullptr;
    // Identifiers are four characters; a shorter key is padded with blanks.
    uint8_t id[4] = {' ', ' ', ' ', ' '};
    for (int i = 0; i < 4 && i < key.length(); ++i) id[i] = uint8_t(key.charAt(i));
    QEL_TRY(out.write(id, 4));
    // The size counts the terminator but not the padding. Four characters give size 5 and two
    // zeros, five give size 6 and one zero, so both take six bytes and the next entry starts at an
    // even offset.
    QEL_TRY(put32(out, uint32_t(text.length() + 1)));
    QEL_TRY(out.write(text.data8(), text.length()));
    QEL_TRY(writeZeros(out, (text.length() & 1) ? 1 : 2));
    return nullptr;
}

// Appends to the history and keeps earlier lines, so every call adds one, such as
// "A=PCM,F=48000,W=24,M=stereo". It must run before writeWAVEbext, which writes the history out.
void CWaveFile::makeCodingHistory(CBroadcastExt& ext)
{
    CString line("A=PCM,F=");
    line += CString::fromInt(roundToInt64(sampleRate));
    line += ",W=";
    line += CString::fromInt(physicalBits);
    line += ",M=";
    line += channelCount == 2 ? "stereo" : (channelCount == 1 ? "mono" : "multi");
    if (!software.isEmpty()) {
        line += ",T=";
        line += software;
    }
    line += "\r\n";
    ext.codingHistory.append(line);
}

// The fixed part is 602 bytes: 338 of text fields, 8 of time reference, 2 of version, 64 of
// identifier and 190 reserved. The coding history follows with free length, so createFile measures
// the body before it writes the chunk header.
CError* CWaveFile::writeWAVEbext(COutputStream& out, const CBroadcastExt& ext)
{
    QEL_TRY(writeBWFString(out, ext.description, 256));
    QEL_TRY(writeBWFString(out, ext.originator, 32));
    QEL_TRY(writeBWFString(out, ext.originatorReference, 32));
    QEL_TRY(writeBWFString(out, ext.originationDate, 10));
    QEL_TRY(writeBWFString(out, ext.originationTime, 8));
    // The 64-bit time reference goes out as two halves, the lower one first.
    QEL_TRY(put32(out, uint32_t(uint64_t(ext.timeReference))));
    QEL_TRY(put32(out, uint32_t(uint64_t(ext.timeReference) >> 32)));
    QEL_TRY(put16(out, 1));
    QEL_TRY(out.write(ext.umid, 64));
    QEL_TRY(writeZeros(out, 190));
    CByteBuffer history;
    textBytes(ext.codingHistory, history);
    QEL_TRY(out.write(history.data(), history.length()));
    return nullptr;
}

CError* CWaveFile::writeWAVEFormat(COutputStream& out, bool forceExtensible)
{
    // Only the extensible layout can say that fewer bits than the container's are valid;
    // its bits-per-sample field is the container's width (peers refuse 20 there).
    const bool extensible = forceExtensible || channelMask != 0 || realBits != physicalBits;
    const uint32_t rate = uint32_t(roundToInt64(sampleRate));
    QEL_TRY(putId(out, "fmt "));
    QEL_TRY(put32(out, extensible ? 40 : 16));
    // The format tags are 0xFFFE for extensible, 3 for float and 1 for integer PCM. With the
    // extensible tag, the GUID at the end tells float from integer.
    QEL_TRY(put16(out, extensible ? 0xFFFE : (isFloat ? 3 : 1)));
    QEL_TRY(put16(out, uint32_t(channelCount)));
    QEL_TRY(put32(out, rate));
    QEL_TRY(put32(out, uint32_t(uint64_t(rate) * uint32_t(blockAlign))));
    QEL_TRY(put16(out, uint32_t(blockAlign)));
    QEL_TRY(put16(out, uint32_t(extensible ? physicalBits : realBits)));
    if (extensible) {
        // 22 bytes follow: 2 for the valid bits, 4 for the channel mask and 16 for the GUID. With
        // the 16 basic bytes and this field itself they make the 40 given above.
        QEL_TRY(put16(out, 22));
        QEL_TRY(put16(out, uint32_t(realBits)));
        QEL_TRY(put32(out, uint32_t(channelMask)));
        QEL_TRY(writeGUID(out, isFloat ? kGuidSubFormatFloat : kGuidSubFormatPCM));
    }
    return nullptr;
}

// ---- File ------------------------------------------------------------------------------------------

void CWaveFile::abandonFile()
{
    // The file is closed before it is deleted, and an error on closing is dropped because the
    // content is discarded anyway. A file at the target path isn't touched. With nothing open and
    // no temporary path, only the fields are reset.
    if (fileWriter.isOpen()) CError::release(fileWriter.close());
    if (!m_tempPath.isEmpty()) CSystem::deleteFile(m_tempPath);
    m_tempPath.clear();
    m_targetPath.clear();
    m_blockPending = false;
}

// Writes under a temporary name next to the target, so an existing file there stays intact until
// finishFile renames the new one. The sizes in the header remain zero until finishTail fills them
// in.
CError* CWaveFile::createFile(const CString& path)
{
    abandonFile();
    // The block buffer and the conversion rely on these; a bad format would write past
    // the buffer or produce a file no reader accepts.
    if (CError* e = checkFormat()) return QEL_PASS(e, CString::empty());
    // The frame size has to fit a 16-bit field of the format chunk and hold a sample of every
    // channel; 6 channels of 24 bits need at least 18 bytes.
    if (channelCount < 1 || channelCount > 256 || blockAlign < channelCount * (physicalBits / 8) || blockAlign > 65535)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWaveFile_createFile_FormatError Unsupported format for writing (channels %1, block align %2).",
                         CString::fromInt(channelCount), CString::fromInt(blockAlign));

    CString temp = path;
    temp += ".tmp-";
    temp += CString::fromInt(int32_t(getpid()));
    temp += "-";
    temp += CString::fromInt(int64_t(CProcessState::nextIdentifier() & 0x7FFFFFFFFFFFFFFFull));
    if (CError* e = fileWriter.open(temp, false)) return QEL_PASS(e, CString::empty());
    // Recorded only once the file is open, so abandonFile can't delete a file that this object
    // failed to create.
    m_tempPath = temp;
    m_targetPath = path;
    isWave64 = false;
    // WAVE stores little-endian samples and unsigned 8-bit ones. The conversion reads these flags,
    // so they must be set before any samples arrive.
    isLittleEndian = isUnsigned8 = true;

    CWriteSeqBuffer header;
    CError* e = nullptr;
    do {
        // The junk chunk reserves 28 bytes right after the WAVE identifier. finishTail can turn it
        // into a ds64 chunk of the same size without moving the samples.
        if ((e = putId(header, "RIFF")) || (e = put32(header, 0)) || (e = putId(header, "WAVE")) ||
            (e = putId(header, "junk")) || (e = put32(header, 28)) || (e = writeZeros(header, 28)))
            break;
        if (broadcastExt) {
            makeCodingHistory(*broadcastExt);
            CWriteSeqBuffer body;
            if ((e = writeWAVEbext(body, *broadcastExt))) break;
            // The size leaves out the padding byte that follows an odd body.
            const int32_t size = body.getSize();
            if ((e = putId(header, "bext")) || (e = put32(header, uint32_t(size))) || (e = body.writeTo(header)) ||
                (e = writeZeros(header, size & 1)))
                break;
        }
        if ((e = writeWAVEFormat(header, false))) break;
        // The offset of the data chunk's identifier: its size field is at +4 and the samples begin
        // at +8. With the short format chunk and no bext this is 12 + 36 + 24 = 72, so the samples
        // start at 80.
        dataPosition = header.getSize();
        framePosition = 0;
        if ((e = putId(header, "data")) || (e = put32(header, 0))) break;
        e = header.writeTo(fileWriter);
    } while (false);
    if (e) {
        abandonFile();
        return QEL_PASS(e, CString::empty());
    }
    blockBuffer.resize(blockAlign * kBlockFrames);
    bufferIndex = 0;
    initDither();
    return nullptr;
}

CError* CWaveFile::writeBlockBuffer(int32_t frames)
{
    // After a failed write the file offset is unknown (part of the block may be out).
    if (m_blockPending) QEL_TRY(fileWriter.setPosition(dataPosition + 8 + framePosition * blockAlign));
    // Set before the write and cleared only on success. A failure leaves framePosition and
    // bufferIndex as they were, so the next call seeks back and writes the same frames over the
    // partial ones.
    m_blockPending = true;
    QEL_TRY(fileWriter.write(blockBuffer.data(), frames * blockAlign));
    m_blockPending = false;
    framePosition += frames;
    bufferIndex = 0;
    return nullptr;
}

CError* CWaveFile::writeSamples(const double* const* channels, int32_t count)
{
    if (count <= 0) return nullptr;
    if (!fileWriter.isOpen())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_writeSamples_NotWriting No audio file is open for writing.");
    // A buffer that is full here is one whose earlier write failed. It has to go out first, as
    // there is no room for new samples; if it fails again, none of the new input has been taken.
    if (bufferIndex == kBlockFrames) QEL_TRY(writeBlockBuffer(kBlockFrames));
    int32_t taken = 0;
    while (taken < count) {
        const int32_t room = kBlockFrames - bufferIndex;
        const int32_t n = count - taken < room ? count - taken : room;
        uint8_t* frames = blockBuffer.data() + int64_t(blockAlign) * bufferIndex;
        int32_t c = 0;
        // Channels go in pairs, and an odd last one goes alone: with five channels, 0 and 1, 2 and
        // 3, then 4.
        for (; c + 1 < channelCount; c += 2) {
            const double* pair[] = {channels[c] + taken, channels[c + 1] + taken};
            convertChannelPair(c, pair, frames, n);
        }
        if (c < channelCount) convertSamples(c, channels[c] + taken, frames, n);
        bufferIndex += n;
        taken += n;
        // Writing as soon as the buffer fills keeps room above zero on the next pass, so the loop
        // always advances.
        if (bufferIndex == kBlockFrames) QEL_TRY(writeBlockBuffer(kBlockFrames));
    }
    return nullptr;
}

// Writes the last frames and the trailing chunks, then goes back to fill in the sizes. The chunks
// are gathered in memory because their headers need lengths known only afterwards.
CError* CWaveFile::finishTail()
{
    if (bufferIndex > 0) QEL_TRY(writeBlockBuffer(bufferIndex));
    const int64_t dataBytes = int64_t(blockAlign) * framePosition;
    // Positioned and cut each time, so that a second attempt after a failure writes the
    // same file as a first attempt would have.
    QEL_TRY(fileWriter.setPosition(dataPosition + 8 + dataBytes));

    CWriteSeqBuffer tail;
    // Chunks start at even offsets. 333 mono frames of 24 bits make 999 bytes, so one zero
    // follows; the data size written at the end stays 999.
    if (dataBytes & 1) QEL_TRY(writeZeros(tail, 1));
    const int cues = cuePoints.count();
    if (cues > 0) {
        CWriteSeqBuffer body;
        bool regions = false;
        for (int i = 0; i < cues; ++i) {
            const CCuePoint& p = *cuePoint(i);
            regions = regions || p.length > 0;
            QEL_TRY(put32(body, uint32_t(p.id)));
            // Each cue point takes six 32-bit fields, 24 bytes. The chunk size below adds 4 for
            // the count, so three cues give 76.
            QEL_TRY(put32(body, clampPosition(p.position, framePosition)));
            QEL_TRY(put32(body, uint32_t(p.chunkId)));
            QEL_TRY(put32(body, 0));
            // Block start and sample offset are held in frames and written as bytes, hence the
            // factor blockAlign.
            QEL_TRY(put32(body, uint32_t(uint64_t(blockAlign) * uint64_t(p.blockStart))));
            QEL_TRY(put32(body, uint32_t(uint64_t(blockAlign) * uint64_t(p.sampleOffset))));
        }
        QEL_TRY(putId(tail, "cue "));
        QEL_TRY(put32(tail, uint32_t(4 + body.getSize())));
        QEL_TRY(put32(tail, uint32_t(cues)));
        QEL_TRY(body.writeTo(tail));

        // The buffer is reused for the adtl entries, after its cue points have been copied to
        // tail.
        body.clear();
        if (regions) {
            for (int i = 0; i < cues; ++i) {
                const CCuePoint& p = *cuePoint(i);
                if (p.length == 0) continue;
                QEL_TRY(putId(body, "ltxt"));
                // 20 bytes: cue id, length and purpose at 4 each, then 8 zero bytes for country,
                // language, dialect and code page.
                QEL_TRY(put32(body, 20));
                QEL_TRY(put32(body, uint32_t(p.id)));
                QEL_TRY(put32(body, uint32_t(uint64_t(p.length))));
                QEL_TRY(putId(body, "rgn "));
                QEL_TRY(put32(body, 0));
                QEL_TRY(put32(body, 0));
            }
        }
        for (int i = 0; i < cues; ++i) {
            const CCuePoint& p = *cuePoint(i);
            CByteBuffer label;
            textBytes(p.label, label);
            QEL_TRY(putId(body, "labl"));
            // The 5 stands for the cue id and the terminator. A four-character label gives size 9
            // and two zeros, the second being padding that isn't counted. Every cue gets an entry,
            // even with an empty label.
            QEL_TRY(put32(body, uint32_t(label.length() + 5)));
            QEL_TRY(put32(body, uint32_t(p.id)));
            QEL_TRY(body.write(label.data(), label.length()));
            QEL_TRY(writeZeros(body, (label.length() & 1) ? 1 : 2));
        }
        QEL_TRY(putId(tail, "LIST"));
        QEL_TRY(put32(tail, uint32_t(4 + body.getSize())));
        QEL_TRY(putId(tail, "adtl"));
        QEL_TRY(body.writeTo(tail));
    }

    // Collected separately so that no empty LIST chunk is written when none of the texts yields an
    // entry.
    CWriteSeqBuffer info;
    QEL_TRY(writeWAVELISTString(info, "INAM", name));
    QEL_TRY(writeWAVELISTString(info, "IENG", engineer));
    QEL_TRY(writeWAVELISTString(info, "ICOP", copyright));
    QEL_TRY(writeWAVELISTString(info, "ICMT", comment));
    QEL_TRY(writeWAVELISTString(info, "ISFT", software));
    for (const auto& entry : infoStrings) QEL_TRY(writeWAVELISTString(info, entry.key, entry.value));
    if (info.getSize() > 0) {
        QEL_TRY(putId(tail, "LIST"));
        QEL_TRY(put32(tail, uint32_t(4 + info.getSize())));
        QEL_TRY(putId(tail, "INFO"));
        QEL_TRY(info.writeTo(tail));
    }

    if (sampler) {
        const CSampler& s = *sampler;
        const uint32_t loops = uint32_t(s.loops.count());
        const uint32_t bytes = uint32_t(s.samplerData.length());
        QEL_TRY(putId(tail, "smpl"));
        // 36 is the nine 32-bit fields before the loops, and each loop adds six more, 24 bytes.
        // Two loops without extra data give 84.
        QEL_TRY(put32(tail, 36 + 24 * loops + bytes));
        for (uint64_t v : {s.manufacturer, s.product, s.samplePeriod, s.unityNote, s.pitchFraction, s.smpteFormat, s.smpteOffset})
            QEL_TRY(put32(tail, uint32_t(v)));
        QEL_TRY(put32(tail, loops));
        QEL_TRY(put32(tail, bytes));
        for (const CSampleLoop& loop : s.loops) {
            QEL_TRY(put32(tail, uint32_t(loop.cuePointId)));
            QEL_TRY(put32(tail, uint32_t(loop.type)));
            QEL_TRY(put32(tail, clampPosition(int64_t(loop.start), framePosition)));
            QEL_TRY(put32(tail, clampPosition(int64_t(loop.end), framePosition)));
            QEL_TRY(put32(tail, uint32_t(loop.fraction)));
            QEL_TRY(put32(tail, uint32_t(loop.playCount)));
        }
        QEL_TRY(tail.write(s.samplerData.data(), int32_t(bytes)));
        QEL_TRY(writeZeros(tail, bytes & 1));
    }
    QEL_TRY(tail.writeTo(fileWriter));
    // An earlier attempt may have left a longer tail. It has to be cut before the size is read,
    // because the RIFF size is derived from it.
    QEL_TRY(fileWriter.truncate());

    int64_t fileSize = 0;
    QEL_TRY(fileWriter.getSize(fileSize));
    // The RIFF size doesn't count its own identifier and size field, 8 bytes.
    const int64_t riffSize = fileSize - 8;
    CWriteSeqBuffer head;
    const bool rf64 = riffSize > maxRiffSize;
    QEL_TRY(putId(head, rf64 ? "RF64" : "RIFF"));
    // In RF64 the value 0xFFFFFFFF in a 32-bit size field sends the reader to the 64-bit size in
    // the ds64 chunk. The data chunk's size gets the same mark below.
    QEL_TRY(put32(head, rf64 ? 0xFFFFFFFFu : uint32_t(riffSize)));
    QEL_TRY(putId(head, "WAVE"));
    QEL_TRY(putId(head, rf64 ? "ds64" : "junk"));
    QEL_TRY(put32(head, 28));
    if (rf64) {
        // Three 64-bit values, low half first, and a zero table length make 24 + 4 = 28 bytes, the
        // same as the junk body. The head is therefore 48 bytes in both forms and ends where the
        // next chunk begins.
        for (uint64_t v : {uint64_t(riffSize), uint64_t(dataBytes), uint64_t(framePosition)}) {
            QEL_TRY(put32(head, uint32_t(v)));
            QEL_TRY(put32(head, uint32_t(v >> 32)));
        }
        QEL_TRY(put32(head, 0));
    } else {
        QEL_TRY(writeZeros(head, 28));
    }
    QEL_TRY(fileWriter.setPosition(0));
    QEL_TRY(head.writeTo(fileWriter));
    // The size field sits 4 bytes after the data identifier. This leaves the file offset at the
    // first sample, far from the end, so further block writes would need a seek first.
    QEL_TRY(fileWriter.setPosition(dataPosition + 4));
    QEL_TRY(put32(fileWriter, rf64 ? 0xFFFFFFFFu : uint32_t(dataBytes)));
    return nullptr;
}

// Completes the file and gives it its final name. If writing the tail or flushing fails, the file
// stays open and the call can be repeated; if closing or renaming fails, the temporary file is
// discarded.
CError* CWaveFile::finishFile()
{
    if (!fileWriter.isOpen())
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_writeSamples_NotWriting No audio file is open for writing.");
    if (bufferIndex == kBlockFrames) QEL_TRY(writeBlockBuffer(kBlockFrames));
    CError* e = finishTail();
    // A file that replaces another one reaches the disk before it takes the other's name,
    // or a crash could leave neither.
    if (!e && CSystem::fileExists(m_targetPath)) e = fileWriter.flush();
    if (e) {
        // finishTail may have stopped at any offset, even inside the header. The flag makes the
        // next block write seek to its proper place first.
        m_blockPending = true;
        return QEL_PASS(e, CString::empty());
    }
    if ((e = fileWriter.close())) {
        abandonFile();
        return QEL_PASS(e, CString::empty());
    }
    if (!CSystem::renameFile(m_tempPath, m_targetPath)) {
        // errno is put into the message before abandonFile runs, since closing and deleting could
        // change it.
        e = QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_finishFile_RenameError Unable to replace file '%1' (error %2).",
                      m_targetPath, CString::fromInt(int32_t(errno)));
        abandonFile();
        return e;
    }
    // The temporary name no longer belongs to this object. Clearing it keeps the abandonFile call
    // of a later createFile from deleting anything.
    m_tempPath.clear();
    m_targetPath.clear();
    return nullptr;
}

}  // namespace qel
