// Sample positioning, block loads and decoding of CWaveFile.
#include <cstring>

#include "Core/CError.h"
#include "Core/CPosInputStream.h"
#include "Other/CWaveFile.h"

namespace qel {

namespace {

// Each scale is one over 2^(bits - 1), so the lowest integer maps to exactly -1.0 and the highest
// stays just below 1.0: at 16 bits, -32768 gives -1.0 and 32767 about 0.99997.
constexpr double kScale8 = 1.0 / 128.0;
constexpr double kScale16 = 1.0 / 32768.0;
constexpr double kScale24 = 1.0 / 8388608.0;
constexpr double kScale32 = 1.0 / 2147483648.0;

// Copied with memcpy because a sample may start at any byte address. Returning little-endian data
// unswapped relies on a little-endian host.
inline uint32_t load32(const uint8_t* p, bool little)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return little ? v : __builtin_bswap32(v);
}

inline uint64_t load64(const uint8_t* p, bool little)
{
    uint64_t v;
    std::memcpy(&v, p, 8);
    return little ? v : __builtin_bswap64(v);
}

// One tight loop per format and byte order; the stride is the frame size.
void decode(const CWaveFile& f, const uint8_t* src, double* dst, int32_t k)
{
    // `src` starts at one channel's first sample, and a whole-frame stride steps over the other
    // channels to its next one.
    const int32_t stride = f.blockAlign;
    const bool little = f.isLittleEndian;
    // Float samples are passed on as stored, neither scaled nor clipped, so values beyond ±1.0
    // survive.
    if (f.isFloat) {
        if (f.physicalBits == 32) {
            for (int32_t i = 0; i < k; ++i, src += stride) {
                const uint32_t bits = load32(src, little);
                float v;
                std::memcpy(&v, &bits, 4);
                dst[i] = double(v);
            }
        } else {
            for (int32_t i = 0; i < k; ++i, src += stride) {
                const uint64_t bits = load64(src, little);
                std::memcpy(&dst[i], &bits, 8);
            }
        }
        return;
    }
    switch (f.physicalBits) {
        case 8:
            // Unsigned bytes are centred on 128: 0 gives -1.0, 128 gives 0.0 and 255 gives
            // 127/128.
            if (f.isUnsigned8)
                for (int32_t i = 0; i < k; ++i, src += stride) dst[i] = double(int32_t(src[0]) - 128) * kScale8;
            else
                for (int32_t i = 0; i < k; ++i, src += stride) dst[i] = double(int8_t(src[0])) * kScale8;
            break;
        case 16:
            if (little)
                for (int32_t i = 0; i < k; ++i, src += stride) dst[i] = double(int16_t(src[0] | src[1] << 8)) * kScale16;
            else
                for (int32_t i = 0; i < k; ++i, src += stride) dst[i] = double(int16_t(src[1] | src[0] << 8)) * kScale16;
            break;
        case 24:
            // The three bytes fill the top of a 32-bit word, so that the shift back down by 8
            // extends the sign: 00 00 80 becomes 0x80000000, then -8388608, then -1.0.
            if (little)
                for (int32_t i = 0; i < k; ++i, src += stride)
                    dst[i] = double(int32_t(uint32_t(src[0]) << 8 | uint32_t(src[1]) << 16 | uint32_t(src[2]) << 24) >> 8) * kScale24;
            else
                for (int32_t i = 0; i < k; ++i, src += stride)
                    dst[i] = double(int32_t(uint32_t(src[2]) << 8 | uint32_t(src[1]) << 16 | uint32_t(src[0]) << 24) >> 8) * kScale24;
            break;
        default:
            for (int32_t i = 0; i < k; ++i, src += stride) dst[i] = double(int32_t(load32(src, little))) * kScale32;
            break;
    }
}

}  // namespace

CError* CWaveFile::setSamplePos(int64_t position)
{
    // A position equal to `sampleCount` is allowed: it is the end, where the next read reports -1.
    if (position < 0 || position > sampleCount)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWaveFile_setSamplePos_BeyondEndError Changing read position (%1) beyond available sample data (%2) is not allowed.",
                         CString::fromInt(position), CString::fromInt(sampleCount));
    if (!stream)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readBytes_NoStream No audio file is open.");
    // `readSamples` refuses to run until the buffer has this size, so this call must come first;
    // opening ends with `setSamplePos(0)` for that.
    blockBuffer.resize(blockAlign * kBlockFrames);
    bufferedFrames = bufferIndex = 0;
    // `framePosition` is the frame the stream stands at, which is past what is buffered. The next
    // frame to deliver is `framePosition - (bufferedFrames - bufferIndex)`.
    framePosition = position;
    if (CError* e = stream->setPosition(dataPosition + position * blockAlign)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

// Alternates between refilling the block and decoding from it until `n` frames are delivered or
// the data ends. Each of the `channelCount` destinations needs room for `n` doubles.
CError* CWaveFile::readSamples(double* const* channels, int32_t n, int32_t& read)
{
    if (!stream || blockBuffer.length() < blockAlign * kBlockFrames || blockAlign <= 0)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readBytes_NoStream No audio file is open.");
    if (n < 0) n = 0;
    const int32_t sampleBytes = physicalBits / 8;
    int32_t done = 0;
    for (;;) {
        // The refill comes before the test for `n == 0`, so a request for no frames still tells
        // the end apart: 0 while frames remain, -1 when none do.
        if (bufferIndex == bufferedFrames) {
            bufferIndex = 0;
            const int64_t left = sampleCount - framePosition;
            int32_t m = left < kBlockFrames ? int32_t(left > 0 ? left : 0) : kBlockFrames;
            bufferedFrames = m;
            if (m == 0) {
                // Frames already delivered by this call are reported first; -1 is left for the
                // next call, which finds nothing.
                read = done ? done : -1;
                return nullptr;
            }
            int32_t got = 0;
            if (CError* e = readUpTo(blockBuffer.data(), m * blockAlign, got)) {
                // Nothing of the block may be delivered: the next call must not take stale bytes.
                bufferedFrames = 0;
                return QEL_PASS(e, CString::empty());
            }
            if (got < m * blockAlign) {
                // The stream ended before the data did (a file cut after it was opened, or a
                // stream that could not tell its size): the data ends with its last whole frame.
                m = got / blockAlign;
                bufferedFrames = m;
                // Lowering the count makes later refills see the end without reading again. With
                // 4-byte frames, 10 bytes got at frame 100 give m = 2 and a count of 102; the 2
                // odd bytes are dropped.
                sampleCount = framePosition + m;
                if (m == 0) {
                    read = done ? done : -1;
                    return nullptr;
                }
            }
            framePosition += m;
        }
        if (n == 0) {
            read = done;
            return nullptr;
        }
        const int32_t k = n < bufferedFrames - bufferIndex ? n : bufferedFrames - bufferIndex;
        const uint8_t* frames = blockBuffer.data() + int64_t(bufferIndex) * blockAlign;
        // Channels are interleaved within a frame: in 24-bit stereo with 6-byte frames, the second
        // channel starts 3 bytes in. `done` appends after what earlier blocks wrote.
        for (int32_t c = 0; c < channelCount; ++c) decode(*this, frames + c * sampleBytes, channels[c] + done, k);
        bufferIndex += k;
        done += k;
        n -= k;
    }
}

// `readSome` may deliver less than asked, so it is repeated until `n` bytes are there. The end of
// the stream is no error: the caller sees it as `got < n`.
CError* CWaveFile::readUpTo(uint8_t* dest, int32_t n, int32_t& got)
{
    got = 0;
    while (got < n) {
        int32_t count = n - got;
        if (CError* e = stream->readSome(dest + got, &count)) return QEL_PASS(e, CString::empty());
        if (count <= 0) break;
        got += count;
    }
    return nullptr;
}

// Reports like `readSamples`: fewer frames than asked near the end, -1 when none are left. With 10
// frames buffered, `framePosition` 500 and `sampleCount` 600, skipping 200 takes 10 from the
// buffer and 100 by seeking, so `skipped` is 110.
CError* CWaveFile::skipSamples(int32_t n, int32_t& skipped)
{
    if (!stream)
        return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CWaveFile_readBytes_NoStream No audio file is open.");
    if (n < 0) n = 0;
    int32_t done = 0;
    if (bufferIndex < bufferedFrames) {
        if (n == 0) {
            skipped = 0;
            return nullptr;
        }
        const int32_t k = n < bufferedFrames - bufferIndex ? n : bufferedFrames - bufferIndex;
        bufferIndex += k;
        done += k;
        n -= k;
        // Still inside the block, so the stream already stands where the next refill needs it.
        if (bufferIndex < bufferedFrames) {
            skipped = done;
            return nullptr;
        }
    }
    const int64_t left = sampleCount - framePosition;
    if (left <= 0) {
        skipped = done ? done : -1;
        return nullptr;
    }
    const int64_t k = n < left ? n : left;
    // Positioned rather than skipped: k frames of a wide format pass 2^31 bytes.
    if (CError* e = stream->setPosition(dataPosition + (framePosition + k) * blockAlign)) return QEL_PASS(e, CString::empty());
    framePosition += k;
    // The buffer is marked empty so that the next read refills from the new position.
    bufferedFrames = bufferIndex = 0;
    // `k` is at most `n`, so the narrowing loses nothing.
    skipped = done + int32_t(k);
    return nullptr;
}

}  // namespace qel
