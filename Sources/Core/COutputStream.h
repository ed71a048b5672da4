// Writing side of every byte stream of the framework, plus the serial forms written to
// any stream: stream strings, byte blocks, compressed data blocks, UTF-8 text.
// A stream object is used by one thread at a time.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CError;
class CString;
class CByteBuffer;

class COutputStream {
public:
    virtual ~COutputStream() = default;

    // Writes all n bytes.
    virtual CError* write(const void* src, int32_t n) = 0;
    // Zero-terminated Latin-1 text written as UTF-8, then a zero byte when asked.
    // The default encodes through a 512-byte buffer on the stack and calls `write`.
    virtual CError* writeTextUTF8(const char* text, bool addZero);
    // Zero-terminated 32-bit code points written as UTF-8; surrogates and code points
    // above 0x10FFFF are skipped.
    virtual CError* writeTextUTF8(const uint32_t* text, bool addZero);

    // 32-bit byte length, then the UTF-8 form up to the string's first zero character.
    CError* writeString(const CString& text);
    // 32-bit length, then the bytes.
    CError* writeBlock(const CByteBuffer& data);
    // Identifier, size, Adler-32 of the four size bytes, zlib stream at level 5.
    CError* writeCompressedData(const CByteBuffer& data, uint32_t id);
    // The block codec's counterpart; defined with the codec.
    CError* writeCompressedDataORBX(const CByteBuffer& data, uint32_t id);

    // UTF-8 form of one 32-bit code point into out (room for 4 bytes); returns the byte
    // count, 0 for surrogates and values above 0x10FFFF.
    static int encodeUTF8(uint32_t c, uint8_t* out)
    {
        if (c < 0x80) {
            out[0] = uint8_t(c);
            return 1;
        }
        if (c < 0x800) {
            out[0] = uint8_t(0xC0 | (c >> 6));
            out[1] = uint8_t(0x80 | (c & 0x3F));
            return 2;
        }
        if (c < 0x10000) {
            if (c >= 0xD800 && c <= 0xDFFF) return 0;
            out[0] = uint8_t(0xE0 | (c >> 12));
            out[1] = uint8_t(0x80 | ((c >> 6) & 0x3F));
            out[2] = uint8_t(0x80 | (c & 0x3F));
            return 3;
        }
        if (c > 0x10FFFF) return 0;
        out[0] = uint8_t(0xF0 | (c >> 18));
        out[1] = uint8_t(0x80 | ((c >> 12) & 0x3F));
        out[2] = uint8_t(0x80 | ((c >> 6) & 0x3F));
        out[3] = uint8_t(0x80 | (c & 0x3F));
        return 4;
    }
};

}  // namespace qel
