// Reading side of every byte stream of the framework (memory, files, zlib, host state),
// plus the serial forms read from any stream: stream strings, byte blocks, compressed
// data blocks. A stream object is used by one thread at a time.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CError;
class CString;
class CByteBuffer;

class CInputStream {
public:
    virtual ~CInputStream() = default;

    // The unread bytes when they lie in memory that outlives the stream, else null.
    // A caller that reads them in place calls `skip` for what it consumed.
    virtual const uint8_t* getDirectData();
    // Advances past n bytes; n <= 0 does nothing. The default reads and discards.
    virtual CError* skip(int32_t n);
    // Reads exactly n bytes; fewer available is a failure.
    virtual CError* read(void* dest, int32_t n) = 0;
    // Reads up to *count bytes and stores the count read; a short count (0 at the end)
    // is no failure. The default reads the full count.
    virtual CError* readSome(void* dest, int32_t* count);
    // The last n bytes delivered were not the caller's (a reader took them ahead): a stream
    // that can step back delivers them again; the default cannot, and they are gone.
    virtual void giveBack(int32_t n) {}

    // 32-bit byte length (below 61441) and UTF-8 text without terminator.
    CError* readString(CString& out);
    // A fixed-size 8-bit text field of n bytes, cut at its first zero byte.
    CError* readStringFixed(int32_t n, CString& out);
    // 32-bit length and the bytes; the buffer grows as bytes arrive, so a lying length
    // fails at the end of the stream instead of allocating up front.
    CError* readBlock(CByteBuffer& out);
    // Passes over a block written by `COutputStream::writeBlock`; its length is stored when
    // asked for. A negative length fails, as it does for `readBlock`.
    CError* skipBlock(int32_t* length = nullptr);
    // A block written by `COutputStream::writeCompressedData`: identifier, size, Adler-32
    // of the size bytes, zlib stream, whose trailer is checked. May consume up to 32 KB of
    // the stream beyond the block, so a block is always the last thing read from its
    // stream. On failure the output is left alone (header) or emptied (data).
    CError* readCompressedData(CByteBuffer& out, uint32_t expectedId);
    // The same for a block that may hold no more than `maxSize` bytes: a larger size in its
    // header fails before anything is unpacked.
    CError* readCompressedData(CByteBuffer& out, uint32_t expectedId, uint32_t maxSize);
    // The same for a stream that holds one block and nothing else (a host's state): bytes
    // after the zlib stream fail the read, as damage no writer of the block left. Reads the
    // stream to its end.
    CError* readWholeCompressedData(CByteBuffer& out, uint32_t expectedId);
    // The block codec's counterpart; defined with the codec.
    CError* readCompressedDataORBX(CByteBuffer& out, uint32_t expectedId);

    // Largest uncompressed size a compressed data block may declare.
    static constexpr uint32_t kMaxCompressedDataSize = 256u << 20;
    // Longest stream string `readString` accepts, in bytes.
    static constexpr int32_t kMaxStringLength = 61440;

private:
    CError* readCompressed(CByteBuffer& out, uint32_t expectedId, bool whole, uint32_t maxSize);
};

// Four-character identifiers of compressed data blocks: the characters in reading order
// are the little-endian bytes of the value.
constexpr uint32_t qelFourCC(const char (&id)[5])
{
    return uint32_t(uint8_t(id[0])) | uint32_t(uint8_t(id[1])) << 8 | uint32_t(uint8_t(id[2])) << 16 |
           uint32_t(uint8_t(id[3])) << 24;
}

}  // namespace qel
