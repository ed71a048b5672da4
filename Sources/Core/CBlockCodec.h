// ORBX: the framework's byte-oriented LZ77 block codec, tuned for decoding speed; it
// carries the pixel data of image-set texture pages. Stateless: every call works on its
// own arguments only, so any thread may call it.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CBlockCodec {
public:
    // Decoder results below 0.
    enum : int32_t {
        kBadArguments = -1,
        kSourceOverrun = -2,   // a literal run reaches beyond the compressed bytes
        kOutputOverrun = -3,   // a block would write beyond the output capacity
        kBadOffset = -4,       // a match reaches before the start of the output
        kBadLength = -5,       // too short a stream, or not exactly N bytes produced
        kBadFormat = -6,       // the format byte's high nibble is not 1
    };

    // Room compressORBX needs for n input bytes: the worst case is runs of 526 literals
    // behind 3-byte headers.
    static int64_t outputBound(int32_t n) { return n < 1 ? 8 : int64_t(n) + int64_t(n) * 3 / 526 + 8; }

    // Decodes srcLen bytes into exactly dstLen bytes; returns dstLen or a negative code.
    // Never reads outside the source nor writes outside the destination, whatever the
    // input holds.
    static int32_t decompressORBX(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t dstLen);
    // Encodes n bytes into dst (at least outputBound(n) bytes); returns the compressed size.
    static int32_t compressORBX(const uint8_t* src, int32_t n, uint8_t* dst);

    // Uncompressed sizes a block may declare when read from a stream: texture pages are a
    // few MB, and anything near this limit is damage, not data.
    static constexpr uint32_t kMaxBlockSize = 256u << 20;
    // No stream expands by more than this factor: the longest match (M + 15 + 255 bytes,
    // M at most 15) costs 3 stream bytes.
    static constexpr uint32_t kMaxExpansion = 96;
};

}  // namespace qel
