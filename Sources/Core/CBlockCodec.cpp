#include "Core/CBlockCodec.h"

#include <zlib.h>

#include <cstdlib>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"
#include "Core/CString.h"
#include "Core/QelBytes.h"

namespace qel {

namespace {

inline uint32_t load32(const uint8_t* p)
{
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;  // the codec is defined on little-endian words and runs on little-endian machines
}

inline int32_t min3(int32_t a, int32_t b, int32_t c)
{
    const int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

// Copies a match of len bytes from off bytes back. Wide copies may write up to 15 bytes
// past the match, so they are taken only while that much room is left; later blocks
// overwrite the excess. A copy reads only bytes that are already final: a 16-byte step
// needs off >= 16, an 8-byte step off >= 8.
inline void copyMatch(uint8_t* out, uint32_t off, uint32_t len, int64_t room)
{
    const uint8_t* from = out - off;
    if (off >= 16 && room >= int64_t(len) + 15) {
        for (uint32_t i = 0; i < len; i += 16) std::memcpy(out + i, from + i, 16);
    } else if (off >= 8 && room >= int64_t(len) + 7) {
        for (uint32_t i = 0; i < len; i += 8) std::memcpy(out + i, from + i, 8);
    } else if (off >= len) {
        std::memcpy(out, from, len);
    } else {
        for (uint32_t i = 0; i < len; ++i) out[i] = from[i];
    }
}

// The encoder's output cursor and its one piece of cross-block state: a type-3 match
// header whose offset bits are filled in by the next match when no literals separate them.
struct COrbxWriter {
    uint8_t* out;
    int64_t pos = 0;
    int64_t awaiting = -1;

    void literals(const uint8_t* src, int32_t count, uint32_t bits)
    {
        const uint8_t h = uint8_t(bits << 6);
        if (count < 16) {
            out[pos++] = uint8_t(h | count);
        } else if (count < 271) {
            out[pos++] = h;
            out[pos++] = uint8_t(count - 16);
        } else {
            out[pos++] = h;
            out[pos++] = 0xFF;
            out[pos++] = uint8_t(count - 271);
        }
        std::memcpy(out + pos, src, size_t(count));
        pos += count;
    }

    // lc literals from lit, then a match of len bytes at distance d.
    void emit(const uint8_t* lit, int32_t lc, int32_t len, uint32_t d)
    {
        const uint32_t v = d & 3;
        uint32_t m = d >> 2;
        while (lc > 526) {
            awaiting = -1;
            literals(lit, 526, 0);
            lit += 526;
            lc -= 526;
        }
        if (lc == 0) {
            if (awaiting >= 0) {
                out[awaiting] = uint8_t(out[awaiting] | (v << 6));
                awaiting = -1;
            } else {
                m = d;
            }
        } else {
            awaiting = -1;
            literals(lit, lc, v);
        }
        const uint32_t nibble = len <= 19 ? uint32_t(len - 4) : 0;
        if (m < 1024) {
            out[pos++] = uint8_t(((m & 3) << 6) | 0x10 | nibble);
            out[pos++] = uint8_t(m >> 2);
        } else if (m < 262144) {
            out[pos++] = uint8_t(((m & 3) << 6) | 0x20 | nibble);
            out[pos++] = uint8_t(m >> 2);
            out[pos++] = uint8_t(m >> 10);
        } else {
            awaiting = pos;
            out[pos++] = uint8_t(0x30 | nibble);
            out[pos++] = uint8_t(m);
            out[pos++] = uint8_t(m >> 8);
            out[pos++] = uint8_t(m >> 16);
        }
        if (len > 19) out[pos++] = uint8_t(len - 20);
    }

    // The last r bytes: runs that always leave 5 to 15 bytes for a final one-byte-header run.
    void tail(const uint8_t* src, int32_t r)
    {
        while (r > 15) {
            const int32_t count = r - 5 < 526 ? r - 5 : 526;
            awaiting = -1;
            literals(src, count, 0);
            src += count;
            r -= count;
        }
        literals(src, r, 0);
    }
};

struct CMatch {
    int32_t pos = 0;
    int32_t len = 0;
    uint32_t dist = 0;
};

// Literal-count-aware size of a candidate in stream bytes; k accounts for the two offset
// bits that travel in a literal header or an awaiting type-3 header.
inline int64_t matchCost(int32_t lc, uint32_t d, bool awaiting)
{
    const int k = (lc != 0 || awaiting) ? 2 : 0;
    return int64_t(lc) + (lc >= 1) + (lc >= 16) + ((d >> (10 + k)) != 0) + ((d >> (18 + k)) != 0) + 1;
}

}  // namespace

int32_t CBlockCodec::decompressORBX(const uint8_t* src, uint8_t* dst, int32_t srcLen, int32_t dstLen)
{
    if (srcLen < 0) return kBadArguments;
    if (srcLen == 0) return dstLen == 0 ? 0 : kBadArguments;
    if (!src || !dst || dstLen <= 0) return kBadArguments;
    // Overlapping buffers would let the output overwrite bytes still to be decoded.
    const uintptr_t s = uintptr_t(src), d = uintptr_t(dst);
    if (s < d + uintptr_t(dstLen) && d < s + uintptr_t(srcLen)) return kBadArguments;
    if ((src[0] >> 4) != 1) return kBadFormat;
    if (srcLen < 7) return kBadLength;

    const uint32_t minMatch = src[0] & 15;
    const int64_t end = int64_t(srcLen) - 5;
    int64_t ip = 1;
    int64_t op = 0;
    uint32_t carry = 0;
    uint32_t shift = 0;
    // A block header starts before srcLen - 5, and no header with its offset, extension
    // and length bytes is longer than 5 bytes: header fields never lie beyond the source.
    while (ip < end) {
        const uint32_t h = src[ip++];
        const uint32_t nibble = h & 15;
        const uint32_t type = (h >> 4) & 3;
        const uint32_t bits = h >> 6;
        if (type == 0) {
            uint32_t len = nibble;
            if (nibble == 0) {
                const uint32_t e = src[ip++];
                len = e < 255 ? 16 + e : 271 + src[ip++];
            }
            if (int64_t(len) > srcLen - ip) return kSourceOverrun;
            const int64_t room = int64_t(dstLen) - op;
            if (int64_t(len) > room) return kOutputOverrun;
            if (len <= 16 && room >= 16 && srcLen - ip >= 16)
                std::memcpy(dst + op, src + ip, 16);
            else
                std::memcpy(dst + op, src + ip, len);
            ip += len;
            op += len;
            carry = bits;
            shift = 2;
            continue;
        }
        uint32_t off;
        if (type == 1) {
            off = ((uint32_t(src[ip]) * 4 + bits) << shift) | carry;
            ip += 1;
            carry = 0;
            shift = 0;
        } else if (type == 2) {
            off = (((uint32_t(src[ip]) | uint32_t(src[ip + 1]) << 8) * 4 + bits) << shift) | carry;
            ip += 2;
            carry = 0;
            shift = 0;
        } else {
            off = ((uint32_t(src[ip]) | uint32_t(src[ip + 1]) << 8 | uint32_t(src[ip + 2]) << 16) << shift) | carry;
            ip += 3;
            carry = bits;
            shift = 2;
        }
        const uint32_t len = nibble ? minMatch + nibble - 1 : minMatch + 15 + src[ip++];
        // Offset 0 would copy bytes not yet written.
        if (off == 0 || int64_t(off) > op) return kBadOffset;
        const int64_t room = int64_t(dstLen) - op;
        if (int64_t(len) > room) return kOutputOverrun;
        copyMatch(dst + op, off, len, room);
        op += len;
    }
    return op == dstLen ? dstLen : kBadLength;
}

int32_t CBlockCodec::compressORBX(const uint8_t* src, int32_t n, uint8_t* dst)
{
    if (n <= 0) return 0;
    COrbxWriter w{dst};
    w.out[w.pos++] = 0x15;
    if (n <= 5) {
        w.out[w.pos++] = uint8_t(n);
        std::memcpy(w.out + w.pos, src, size_t(n));
        w.pos += n;
        while (w.pos < 7) w.out[w.pos++] = 0;
        return int32_t(w.pos);
    }
    if (n < 16) {
        w.tail(src, n);
        return int32_t(w.pos);
    }

    uint32_t buckets = 256;
    while (uint64_t(buckets) * 8 < uint64_t(n) && buckets < 131072) buckets <<= 1;
    // Each bucket: seven (word, position) pairs in cells 0..13, cell 15 the newest pair.
    uint32_t* table = static_cast<uint32_t*>(std::malloc(size_t(buckets) * 64));
    if (!table) {
        // Without a table the stream is all literals, which every reader decodes.
        w.tail(src, n);
        return int32_t(w.pos);
    }
    const uint32_t seed = load32(src + 6);
    for (uint32_t b = 0; b < buckets; ++b) {
        uint32_t* cell = table + size_t(b) * 16;
        for (int i = 0; i < 14; i += 2) {
            cell[i] = seed;
            cell[i + 1] = 6;
        }
        cell[14] = 0;
        cell[15] = 6;
    }

    const int32_t matchEnd = n - 5;  // no match reaches into the last 5 bytes
    int32_t p = 6;
    int32_t a = 0;
    CMatch pending;
    bool hasPending = false;
    while (p < n - 9) {
        const uint32_t word = load32(src + p);
        const uint64_t x = uint64_t(word ^ 0x243F6A88u) * uint64_t(src[p + 4] ^ 0x85A308D3u);
        const uint32_t bucket = (uint32_t((x >> 32) ^ x) >> 6) & (buckets - 1);
        uint32_t* cell = table + size_t(bucket) * 16;

        int32_t bestLen = 0;
        uint32_t bestDist = 0;
        uint32_t idx = cell[15];
        for (int k = 0; k < 7; ++k) {
            const int32_t q = int32_t(cell[idx + 1]);
            // After the lazy step keeps an earlier pending match, scanning resumes behind
            // positions already entered: such a candidate lies ahead (distance 0 or less,
            // so no length) and must not be compared beyond the input.
            if (cell[idx] == word && q < p) {
                const uint32_t dist = uint32_t(p - q);
                const int32_t limit = min3(int32_t(dist < 275 ? dist : 275), 275, matchEnd - p);
                int32_t len = limit;
                if (limit > 4) {
                    len = 4;
                    while (len < limit && src[p + len] == src[q + len]) ++len;
                }
                if (len > bestLen && (dist <= 0x40000 || len >= bestLen + 2)) {
                    bestLen = len;
                    bestDist = dist;
                }
            }
            idx = idx == 12 ? 0 : idx + 2;
        }
        if (!(bestLen > 0 && bestDist < 276)) {
            const uint32_t ni = cell[15] == 0 ? 12 : cell[15] - 2;
            cell[ni] = word;
            cell[ni + 1] = uint32_t(p);
            cell[15] = ni;
        }
        if (bestDist < 8 || bestDist > 16777215 || bestLen < (bestDist > 262144 ? 6 : 5)) {
            ++p;
            continue;
        }

        CMatch cur{p, bestLen, bestDist};
        int32_t lc = p - a;
        if (lc >= 1 && lc <= 4) {
            // A few literals before the match may belong to it.
            const int32_t from = int32_t(p - int32_t(bestDist)) - lc;
            if (from >= 0) {
                const int32_t limit = min3(int32_t(bestDist < 275 ? bestDist : 275), 275, matchEnd - p);
                int32_t common = 0;
                while (common < limit && src[a + common] == src[from + common]) ++common;
                if (common >= 5) {
                    cur.pos = a;
                    cur.len = common;
                    lc = 0;
                }
            }
        }
        if (!hasPending) {
            pending = cur;
            hasPending = true;
            p = cur.pos + 1;
            continue;
        }
        // One step of lazy matching: keep the earlier match only when it costs less per byte.
        const bool awaiting = w.awaiting >= 0;
        const int64_t costCur = matchCost(lc, cur.dist, awaiting);
        const int64_t costPend = matchCost(pending.pos - a, pending.dist, awaiting);
        const CMatch& win = costCur * pending.len > costPend * cur.len ? pending : cur;
        w.emit(src + a, win.pos - a, win.len, win.dist);
        p = win.pos + win.len;
        a = p;
        hasPending = false;
    }
    std::free(table);
    if (hasPending) {
        w.emit(src + a, pending.pos - a, pending.len, pending.dist);
        p = pending.pos + pending.len;
    } else {
        p = a;
    }
    w.tail(src + p, n - p);
    return int32_t(w.pos);
}

namespace {

CString decimal(int64_t v) { return CString::fromInt(v); }

// Sets the length to n and confirms that the storage is really there: a failed pool
// allocation leaves the buffer claiming n bytes of its 64 inline ones.
bool growBuffer(CByteBuffer& buf, int32_t n)
{
    buf.resize(n);
    if (buf.length() == n && (n <= CByteBuffer::kInlineBytes || !buf.isInline())) return true;
    buf.resize(0);
    return false;
}

// As growBuffer, without copying old contents that are not wanted.
bool sizeBuffer(CByteBuffer& buf, int32_t n)
{
    buf.resize(0);
    return growBuffer(buf, n);
}

}  // namespace

CError* COutputStream::writeCompressedDataORBX(const CByteBuffer& data, uint32_t id)
{
    const int32_t n = data.length();
    // Compressed first, so that nothing is written when the memory is missing.
    CByteBuffer packed;
    if (!sizeBuffer(packed, int32_t(CBlockCodec::outputBound(n))))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_COutputStream_writeCompressedDataORBX_NoMemory Out of memory compressing %1 bytes.",
                         decimal(n));
    const int32_t len = CBlockCodec::compressORBX(data.data(), n, packed.data());

    uint8_t head[16];
    putU32(head, id);
    putU32(head + 4, uint32_t(n));
    putU32(head + 8, uint32_t(len));
    putU32(head + 12, uint32_t(adler32(1, head + 4, 8)));
    if (CError* e = write(head, 16)) return QEL_PASS(e, CString::empty());
    if (len > 0)
        if (CError* e = write(packed.data(), len)) return QEL_PASS(e, CString::empty());
    return nullptr;
}

CError* CInputStream::readCompressedDataORBX(CByteBuffer& out, uint32_t expectedId)
{
    uint8_t head[16];
    if (CError* e = read(head, 4)) return QEL_PASS(e, CString::empty());
    const uint32_t id = readU32(head);
    if (id != expectedId)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedDataORBX_InvalidData Invalid ID encountered when reading compressed data (expected %1, read %2).",
                         decimal(expectedId), decimal(id));
    if (CError* e = read(head + 4, 12)) return QEL_PASS(e, CString::empty());
    const uint32_t size = readU32(head + 4);
    const uint32_t packedSize = readU32(head + 8);
    const uint32_t stored = readU32(head + 12);
    const uint32_t computed = uint32_t(adler32(1, head + 4, 8));
    if (stored != computed)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedDataORBX_HeadCRC Invalid CRC encountered when reading compressed data (expected %1, read %2).",
                         decimal(stored), decimal(computed));
    // The checksum guards against damage, not against a forged header: neither size is
    // trusted with an allocation before the compressed bytes are in hand, and no stream
    // can expand beyond the codec's largest ratio.
    if (size > CBlockCodec::kMaxBlockSize || packedSize > CBlockCodec::kMaxBlockSize ||
        uint64_t(size) > uint64_t(packedSize) * CBlockCodec::kMaxExpansion)
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedDataORBX_InvalidSize Invalid compressed data sizes (uncompressed %1 bytes, compressed %2 bytes).",
                         decimal(size), decimal(packedSize));
    const int32_t n = int32_t(size);
    const int32_t len = int32_t(packedSize);

    CByteBuffer scratch;
    const uint8_t* packed = getDirectData();
    if (packed && len > 0) {
        // In place: the skip proves that all len bytes lie inside the exposed memory
        // before the decoder touches them.
        if (CError* e = skip(len)) return QEL_PASS(e, CString::empty());
    } else {
        // Grown in steps as the bytes arrive, so a lying length ends at the end of the
        // stream, not in one huge allocation.
        int32_t have = 0;
        while (have < len) {
            int32_t step = have < 65536 ? 65536 : have;
            if (step > len - have) step = len - have;
            if (!growBuffer(scratch, have + step))
                return QEL_ERROR(nullptr, CString::empty(),
                                 "@qelstr_CInputStream_readCompressedDataORBX_NoMemory Out of memory reading compressed data of %1 bytes.",
                                 decimal(len));
            if (CError* e = read(scratch.data() + have, step)) return QEL_PASS(e, CString::empty());
            have += step;
        }
        packed = scratch.data();
    }

    if (!sizeBuffer(out, n))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedDataORBX_NoMemory Out of memory reading compressed data of %1 bytes.",
                         decimal(n));
    const int32_t result = CBlockCodec::decompressORBX(packed, out.data(), len, n);
    if (result != n) {
        out.resize(0);
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CInputStream_readCompressedDataORBX_InvalidData2 Invalid uncompressed data (expected %1 bytes, read %2).",
                         decimal(n), decimal(result));
    }
    return nullptr;
}

}  // namespace qel
