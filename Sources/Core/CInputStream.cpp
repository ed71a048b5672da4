/*
 * Decodes strings, byte blocks and checksummed compressed blocks on top of the virtual `read`,
 * `readSome`, `skip` and `giveBack` that a derived stream supplies or inherits. Payloads of blocks
 * are fetched in steps that grow with the bytes received. Both `readCompressedData` forms and
 * `readWholeCompressedData` lead to `readCompressed`, which reads the header itself and then lets
 * a `CInputZipStream` pull the rest from this same stream. The decoders do not rewind after a
 * failure, so the position is then wherever the last read stopped.
 */
#include "Core/CInputStream.h"

#include <zlib.h>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputZipStream.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

// Scratch memory from the pool, released on every path.
class CScratch {
public:
    // The allocation may fail, so users test data() for null before reading into it.
    explicit CScratch(int32_t n) : m_data(static_cast<uint8_t*>(CMemPool::alloc(uint64_t(n)))) {}
    // A copy would free the same block a second time.
    CScratch(const CScratch&) = delete;
    CScratch& operator=(const CScratch&) = delete;
    ~CScratch()
    {
        if (m_data) CMemPool::free(m_data);
    }
    uint8_t* data() const { return m_data; }

private:
    uint8_t* m_data;
};

// Widening to 64 bits keeps values from 2^31 up positive in messages: 0xFFFFFFFF prints as
// 4294967295, not -1.
CString decimal(uint32_t v) { return CString::fromInt(int64_t(v)); }

// Grows out to n bytes and confirms that it did: beyond the inline bytes a buffer whose
// pool block could not be had is left without one.
bool growTo(CByteBuffer& out, int32_t n)
{
    out.resize(n);
    return out.length() == n && (n <= CByteBuffer::kInlineBytes || !out.isInline());
}

// Growth step for data whose declared size is not trusted: the buffer at most doubles
// ahead of the bytes that actually arrived.
int32_t nextStep(int32_t have, int32_t total)
{
    // With a total of 200000 the steps are 65536, 65536 and 68928: the third could be 131072 but
    // is cut to what is left. As the result never exceeds total - have, the caller's have + step
    // stays within total and cannot overflow.
    const int32_t step = have < 65536 ? 65536 : have;
    return total - have < step ? total - have : step;
}

}  // namespace

const uint8_t* CInputStream::getDirectData() { return nullptr; }

// Discards through one reused buffer of at most 32768 bytes, so 70000 bytes go as 32768, 32768 and
// 4464. Because `read` is exact, running out of data is a failure here, with the earlier chunks
// already consumed.
CError* CInputStream::skip(int32_t n)
{
    if (n <= 0) return nullptr;
    const int32_t size = n < 32768 ? n : 32768;
    CScratch scratch(size);
    if (!scratch.data())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_skip_NoMemory Out of memory while skipping %1 bytes.",
                         CString::fromInt(n));
    int32_t remaining = n;
    while (remaining > 0) {
        const int32_t chunk = remaining < size ? remaining : size;
        if (CError* e = read(scratch.data(), chunk)) return QEL_PASS(e, CString::empty());
        remaining -= chunk;
    }
    return nullptr;
}

// On success the count stays as requested, so fewer bytes than asked for is a failure in this
// default. A stream that is to report its end as a short count has to override it, which the loop
// in `readCompressed` that reads to the end relies on.
CError* CInputStream::readSome(void* dest, int32_t* count) { return read(dest, *count); }

CError* CInputStream::readString(CString& out)
{
    out.clear();
    uint8_t head[4];
    if (CError* e = read(head, 4)) return QEL_PASS(e, CString::empty());
    const int32_t length = int32_t(readU32(head));
    // The limit is tested before any memory is taken, so a damaged length cannot ask for a huge
    // scratch block.
    if (length > kMaxStringLength)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readString_StringDataTooLong String length %1 too long in readString().",
                         CString::fromInt(length));
    if (length <= 0) return nullptr;
    CScratch bytes(length);
    if (!bytes.data())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readString_NoMemory Out of memory reading a string of %1 bytes.",
                         CString::fromInt(length));
    if (CError* e = read(bytes.data(), length)) return QEL_PASS(e, CString::empty());
    // The string's own decoder follows the same lenient rules: stray bytes skipped, a zero
    // or a cut sequence ends the text, 8-bit until a code point needs 32 bits.
    if (!out.setUTF8(bytes.data(), length))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readString_NoMemory Out of memory reading a string of %1 bytes.",
                         CString::fromInt(length));
    return nullptr;
}

// Consumes all n bytes wherever the text ends, so the next field starts at the right place. An
// 8-byte field holding A, B, zero and five more bytes gives "AB"; a field without a zero gives all
// n characters.
CError* CInputStream::readStringFixed(int32_t n, CString& out)
{
    out.clear();
    if (n <= 0) return nullptr;
    CScratch bytes(n);
    if (!bytes.data())
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readStringFixed_NoMemory Out of memory reading a text field of %1 bytes.",
                         CString::fromInt(n));
    if (CError* e = read(bytes.data(), n)) return QEL_PASS(e, CString::empty());
    int32_t length = 0;
    while (length < n && bytes.data()[length]) ++length;
    if (!out.assignChars(reinterpret_cast<const char*>(bytes.data()), length))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readStringFixed_NoMemory Out of memory reading a text field of %1 bytes.",
                         CString::fromInt(n));
    return nullptr;
}

CError* CInputStream::readBlock(CByteBuffer& out)
{
    uint8_t head[4];
    if (CError* e = read(head, 4)) return QEL_PASS(e, CString::empty());
    const int32_t length = int32_t(readU32(head));
    if (length < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readBlock_InvalidLength Invalid block length %1.",
                         CString::fromInt(length));
    // Emptied only once the length is accepted: a failure above leaves the caller's buffer as it
    // was, while a length of 0 yields an empty one.
    out.resize(0);
    int32_t have = 0;
    while (have < length) {
        const int32_t step = nextStep(have, length);
        if (!growTo(out, have + step))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CInputStream_readBlock_NoMemory Out of memory reading a block of %1 bytes.",
                             CString::fromInt(length));
        // Drops the steps that did arrive, so a caller never sees part of a block after a failed
        // read.
        if (CError* e = read(out.data() + have, step)) {
            out.resize(0);
            return QEL_PASS(e, CString::empty());
        }
        have += step;
    }
    return nullptr;
}

CError* CInputStream::skipBlock(int32_t* length)
{
    uint8_t head[4];
    if (CError* e = read(head, 4)) return QEL_PASS(e, CString::empty());
    const int32_t n = int32_t(readU32(head));
    if (n < 0)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_skipBlock_InvalidLength Invalid block length %1.", CString::fromInt(n));
    // What happens with a length beyond the end depends on the stream's own `skip`: the default
    // reads the bytes and fails, while `CFileReader` just moves its offset without checking.
    if (CError* e = skip(n)) return QEL_PASS(e, CString::empty());
    // Stored on success only; after a failure the caller's variable keeps its old value.
    if (length) *length = n;
    return nullptr;
}

CError* CInputStream::readCompressedData(CByteBuffer& out, uint32_t expectedId)
{
    return readCompressed(out, expectedId, false, kMaxCompressedDataSize);
}

CError* CInputStream::readCompressedData(CByteBuffer& out, uint32_t expectedId, uint32_t maxSize)
{
    // A caller can lower the limit but not raise it above the general one, which `readCompressed`
    // needs for its conversion of the size to a signed 32-bit value.
    return readCompressed(out, expectedId, false, maxSize < kMaxCompressedDataSize ? maxSize : kMaxCompressedDataSize);
}

CError* CInputStream::readWholeCompressedData(CByteBuffer& out, uint32_t expectedId)
{
    return readCompressed(out, expectedId, true, kMaxCompressedDataSize);
}

CError* CInputStream::readCompressed(CByteBuffer& out, uint32_t expectedId, bool whole, uint32_t maxSize)
{
    uint8_t head[12];
    // The identifier is read on its own, so a mismatch costs the stream four bytes and leaves the
    // output untouched.
    if (CError* e = read(head, 4)) return QEL_PASS(e, CString::empty());
    const uint32_t id = readU32(head);
    if (id != expectedId)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedData_InvalidData Invalid ID encountered when reading compressed data (expected %1, read %2).",
                         decimal(expectedId), decimal(id));
    if (CError* e = read(head + 4, 8)) return QEL_PASS(e, CString::empty());
    const uint32_t size = readU32(head + 4);
    const uint32_t stored = readU32(head + 8);
    // Adler-32 starts from 1 and covers just the four size bytes, not the identifier. A size of 0
    // gives 0x00040001: the low sum stays 1 and the high sum adds it four times.
    const uint32_t computed = uint32_t(adler32(1, head + 4, 4));
    if (stored != computed)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedData_HeadCRC Invalid CRC encountered when reading compressed data (expected %1, read %2).",
                         decimal(stored), decimal(computed));
    // The checksum only guards the size against damage, not against a forged header.
    if (size > maxSize)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedData_TooLarge Compressed data too large (%1 bytes, at most %2 allowed).",
                         decimal(size), decimal(maxSize));

    CInputZipStream zip;
    // Opening already fetches a first chunk from this stream, so the whole header has to be read
    // before it. On the early returns below, the destructor of zip closes it.
    if (CError* e = zip.open(this)) return QEL_PASS(e, CString::empty());
    out.resize(0);
    const int32_t total = int32_t(size);
    int32_t have = 0;
    // A size of 0 skips the loop, yet the zlib stream is still run to its trailer by `finish`.
    while (have < total) {
        const int32_t step = nextStep(have, total);
        if (!growTo(out, have + step)) {
            out.resize(0);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CInputStream_readCompressedData_NoMemory Out of memory reading compressed data of %1 bytes.",
                             decimal(size));
        }
        if (CError* e = zip.read(out.data() + have, step)) {
            out.resize(0);
            return QEL_PASS(e, CString::empty());
        }
        have += step;
    }
    // Only the trailer's checksum shows that the bytes are the ones that were written.
    if (CError* e = zip.finish()) {
        out.resize(0);
        return QEL_PASS(e, CString::empty());
    }
    if (whole) {
        // What the zlib stream's last chunk held after its end, then the rest of the source;
        // counted up to the largest block, which is all the message needs.
        int64_t after = zip.unreadInput();
        uint8_t rest[4096];
        for (int32_t got = int32_t(sizeof rest); got > 0 && after <= int64_t(kMaxCompressedDataSize);) {
            // Reset each round because `readSome` overwrites it with the count delivered; a count
            // of 0 ends the loop.
            got = int32_t(sizeof rest);
            if (CError* e = readSome(rest, &got)) {
                out.resize(0);
                return QEL_PASS(e, CString::empty());
            }
            after += got > 0 ? got : 0;
        }
        if (after > 0) {
            out.resize(0);
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CInputStream_readWholeCompressedData_Trailing Trailing data after the compressed block (%1 bytes).",
                             CString::fromInt(after));
        }
    }
    // What the zlib stream's last chunk held after its end belongs to whatever follows.
    const int32_t after = whole ? 0 : zip.unreadInput();
    // The unread count was taken before this, since `unreadInput` reports 0 once the stream is
    // closed.
    if (CError* e = zip.close()) {
        out.resize(0);
        return QEL_PASS(e, CString::empty());
    }
    // Zlib's input is refilled only when empty, so the leftover lies wholly in the last chunk
    // delivered, as `giveBack` requires. If that chunk had 32768 bytes and the zlib stream ended
    // after 5000 of them, 27768 go back.
    if (after > 0) giveBack(after);
    return nullptr;
}

}  // namespace qel
