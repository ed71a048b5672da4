#include "Core/CByteBuffer.h"

#include <cstring>

#include "Core/CMemPool.h"

namespace qel {

CByteBuffer::CByteBuffer(const CByteBuffer& other) : CByteBuffer() { assign(other); }

CByteBuffer::CByteBuffer(CByteBuffer&& other) noexcept : m_length(other.m_length), m_data(nullptr)
{
    if (other.isInline()) {
        if (m_length) std::memcpy(m_inline, other.m_inline, size_t(m_length));
    } else {
        m_data = other.m_data;
        other.m_data = nullptr;
    }
    other.m_length = 0;
}

CByteBuffer::~CByteBuffer()
{
    if (!isInline()) CMemPool::free(m_data);
}

CByteBuffer& CByteBuffer::operator=(CByteBuffer&& other) noexcept
{
    if (this == &other) return *this;
    if (other.isInline()) {
        assign(other);
    } else {
        if (!isInline()) CMemPool::free(m_data);
        m_data = other.m_data;
        m_length = other.m_length;
        other.m_data = nullptr;
    }
    other.m_length = 0;
    return *this;
}

bool CByteBuffer::resize(int n)
{
    if (n < 0) n = 0;
    if (isInline()) {
        if (n > kInlineBytes) {
            uint8_t* block = static_cast<uint8_t*>(CMemPool::alloc(uint64_t(n)));
            if (!block) return false;
            if (m_length) std::memcpy(block, m_inline, size_t(m_length));
            m_data = block;
        }
    } else if (uint64_t(n) > CMemPool::capacityOf(m_data)) {
        // Within the block's own capacity nothing needs to move (the pool's realloc would
        // copy into a fresh block even then).
        uint8_t* block = static_cast<uint8_t*>(CMemPool::realloc(m_data, uint64_t(n)));
        if (!block) return false;
        m_data = block;
    }
    m_length = n;
    return true;
}

bool CByteBuffer::assign(const CByteBuffer& other)
{
    if (this == &other) return true;
    return assignBytes(other.data(), other.m_length);
}

bool CByteBuffer::assignBytes(const void* bytes, int n)
{
    if (!bytes || n < 0) n = 0;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    if (n && src >= data() && src < data() + m_length) {
        // A part of this buffer: moving it to the front never needs more storage.
        const int64_t avail = m_length - (src - data());
        if (n > avail) n = int(avail);
        std::memmove(data(), src, size_t(n));
        m_length = n;
        return true;
    }
    // Nothing worth copying when the storage grows; out of memory, as it was.
    const int old = m_length;
    m_length = 0;
    if (!resize(n)) {
        m_length = old;
        return false;
    }
    if (n) std::memmove(data(), bytes, size_t(n));
    return true;
}

bool CByteBuffer::appendBytes(const void* bytes, int n)
{
    if (!bytes || n <= 0) return true;
    const int old = m_length;
    if (int64_t(old) + n > INT32_MAX) return false;
    const uint8_t* src = static_cast<const uint8_t*>(bytes);
    const uint8_t* d = data();
    if (src >= d && src < d + old) {
        // Appending part of this buffer: the storage may move while it grows.
        const int64_t offset = src - d;
        if (!resize(old + n)) return false;
        std::memmove(data() + old, data() + offset, size_t(n));
        return true;
    }
    if (!resize(old + n)) return false;
    std::memcpy(data() + old, src, size_t(n));
    return true;
}

}  // namespace qel
