/*
 * Collects written bytes in a chain of blocks and hands them on in order. Writes fill the current
 * block through m_pos and m_free, and openBlock closes it and adds the next one when room runs
 * out. The size is always m_filledBefore plus the fill of the last block, so whatever changes
 * m_free, m_blockSize or the list must keep these in step. Reading out goes block by block through
 * blockFill, because a closed block may hold less than its capacity.
 */
#include "Core/CWriteSeqBuffer.h"

#include <cstdio>
#include <cstring>

#include "Core/CByteBuffer.h"
#include "Core/CError.h"
#include "Core/CMemPool.h"
#include "Core/CString.h"

namespace qel {

CWriteSeqBuffer::CWriteSeqBuffer() : m_pos(m_first) { m_blocks.append(Block{m_first, kFirstBlockSize}); }

CWriteSeqBuffer::~CWriteSeqBuffer() { clear(); }

int32_t CWriteSeqBuffer::getSize() const { return m_filledBefore + (m_blockSize - m_free); }

int32_t CWriteSeqBuffer::blockFill(int i) const
{
    return i == m_blocks.count() - 1 ? m_blockSize - m_free : m_blocks[i].length;
}

void CWriteSeqBuffer::clear()
{
    // Starts at 1 because block 0 is the array inside the object, which the pool must not free.
    for (int i = 1; i < m_blocks.count(); ++i) CMemPool::free(m_blocks[i].data);
    m_blocks.resize(1);
    // Its length is set back to the capacity, since openBlock replaced it with the fill when it
    // closed the block.
    m_blocks[0] = Block{m_first, kFirstBlockSize};
    m_blockSize = kFirstBlockSize;
    m_free = kFirstBlockSize;
    m_pos = m_first;
    m_filledBefore = 0;
}

bool CWriteSeqBuffer::openBlock(int32_t need)
{
    // Counts the blocks before the new one: with 1 to 5 in the list the next has 2,048 bytes, from
    // 6 on 32,768. A larger need gets a block of exactly its size, so one write spans two blocks
    // at most.
    int32_t capacity = m_blocks.count() < kSmallBlockLimit ? kSmallBlockSize : kLargeBlockSize;
    if (need > capacity) capacity = need;
    const int32_t fill = m_blockSize - m_free;
    // getSize() is 32-bit: the buffer refuses to grow past 2 GB rather than wrap.
    if (int64_t(m_filledBefore) + fill + capacity > INT32_MAX) return false;
    // Room in the list first, so that a failure leaves the buffer as it was.
    m_blocks.reserve(m_blocks.count() + 1);
    if (m_blocks.capacity() <= m_blocks.count()) return false;
    uint8_t* block = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(capacity)));
    if (!block) return false;
    // Until now the entry held the block's capacity; from here on it holds the bytes really used,
    // which blockFill returns for every block but the last.
    m_blocks.last().length = fill;
    m_filledBefore += fill;
    m_blocks.append(Block{block, capacity});
    m_blockSize = capacity;
    m_free = capacity;
    m_pos = block;
    return true;
}

CError* CWriteSeqBuffer::write(const void* src, int32_t n)
{
    if (n <= 0) return nullptr;
    const uint8_t* p = static_cast<const uint8_t*>(src);
    // An exact fit ends here with m_free at 0 and opens no block; the next write then has an empty
    // head.
    if (n <= m_free) {
        std::memcpy(m_pos, p, size_t(n));
        m_pos += n;
        m_free -= n;
        return nullptr;
    }
    const int32_t head = m_free;
    const int32_t rest = n - head;
    // The current block is filled only once the new one exists: a failed write appends
    // nothing.
    uint8_t* const pos = m_pos;
    const int32_t oldFree = m_free;
    // openBlock takes the fill from m_free, so zero makes it record the block as full although the
    // head is copied only afterwards. With 1,000 bytes in the first block, a write of 100 has a
    // head of 24 and a rest of 76: the block closes at 1,024 and the new one is left with 1,972
    // free.
    m_free = 0;
    if (!openBlock(rest)) {
        // Restored before the error is built, so that getSize() reports the bytes really held.
        m_free = oldFree;
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWriteSeqBuffer_write_NoMemory Unable to grow the write buffer by %1 bytes (size %2).",
                         CString::fromInt(n), CString::fromInt(getSize()));
    }
    if (head) std::memcpy(pos, p, size_t(head));
    std::memcpy(m_pos, p + head, size_t(rest));
    m_pos += rest;
    m_free -= rest;
    return nullptr;
}

// Text goes straight into the blocks; a block is closed a few bytes short when a
// character might not fit, so the next character never straddles two blocks.
CError* CWriteSeqBuffer::writeTextUTF8(const char* text, bool addZero)
{
    for (const uint8_t* p = reinterpret_cast<const uint8_t*>(text);; ++p) {
        const uint8_t b = *p;
        if (!b && !addZero) break;
        // Two bytes are asked for even if the character needs one, so a block may close with one
        // byte unused.
        if (m_free < 2 && !openBlock(0))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWriteSeqBuffer_writeTextUTF8_NoMemory Unable to grow the write buffer (size %1).",
                             CString::fromInt(getSize()));
        if (b < 0x80) {
            *m_pos++ = b;
            --m_free;
        } else {
            // Each input byte counts as one character code from 0 to 255, not as part of a UTF-8
            // sequence: 0xE9 becomes 0xC3 0xA9. Text already in UTF-8 would be encoded twice here.
            m_pos[0] = uint8_t(0xC0 + (b >> 6));
            m_pos[1] = uint8_t(0x80 + (b & 0x3F));
            m_pos += 2;
            m_free -= 2;
        }
        if (!b) break;
    }
    return nullptr;
}

CError* CWriteSeqBuffer::writeTextUTF8(const uint32_t* text, bool addZero)
{
    for (const uint32_t* p = text;; ++p) {
        const uint32_t c = *p;
        if (!c && !addZero) break;
        // Four bytes is the longest UTF-8 form, so the encoder can write straight into the block.
        if (m_free < 4 && !openBlock(0))
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CWriteSeqBuffer_writeTextUTF8_NoMemory Unable to grow the write buffer (size %1).",
                             CString::fromInt(getSize()));
        const int n = encodeUTF8(c, m_pos);
        m_pos += n;
        m_free -= n;
        if (!c) break;
    }
    return nullptr;
}

void CWriteSeqBuffer::copyTo(void* dest) const
{
    uint8_t* out = static_cast<uint8_t*>(dest);
    for (int i = 0; i < m_blocks.count(); ++i) {
        const int32_t n = blockFill(i);
        if (n) std::memcpy(out, m_blocks[i].data, size_t(n));
        out += n;
    }
}

CError* CWriteSeqBuffer::moveTo(CByteBuffer& out)
{
    const int32_t size = getSize();
    out.resize(size);
    // resize reports no result here, so failure is read from the outcome: a wrong length, or a
    // size above the inline limit with the bytes still inline.
    if (out.length() != size || (size > CByteBuffer::kInlineBytes && out.isInline()))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CWriteSeqBuffer_moveTo_NoMemory Unable to move %1 bytes into a byte buffer.",
                         CString::fromInt(size));
    copyTo(out.data());
    clear();
    return nullptr;
}

CError* CWriteSeqBuffer::writeTo(COutputStream& stream) const
{
    for (int i = 0; i < m_blocks.count(); ++i) {
        const int32_t n = blockFill(i);
        // An error stops the loop, and the blocks before it have already gone to the stream. Empty
        // blocks are skipped, so an empty buffer makes no call.
        if (n)
            if (CError* e = stream.write(m_blocks[i].data, n)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

void CWriteSeqBuffer::printToStdout() const
{
    for (int i = 0; i < m_blocks.count(); ++i) {
        const int32_t n = blockFill(i);
        if (n) std::fwrite(m_blocks[i].data, 1, size_t(n), stdout);
    }
    std::fflush(stdout);
}

}  // namespace qel
