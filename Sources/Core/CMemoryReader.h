// Input stream over a block of bytes that the creator keeps alive for the reader's life.
// Held by value (stack, message members), so the operations are inline; only failures
// leave the header. Used by one thread at a time; readers may share a block.
#pragma once

#include <cstring>

#include "Core/CPosInputStream.h"

namespace qel {

class CMemoryReader : public CPosInputStream {
public:
    CMemoryReader() = default;
    CMemoryReader(const void* data, int32_t size) : m_data(static_cast<const uint8_t*>(data)), m_size(size) {}
    CMemoryReader(const CMemoryReader&) = default;
    CMemoryReader& operator=(const CMemoryReader&) = default;
    ~CMemoryReader() override = default;

    // A new block; reading starts again at its first byte.
    void setData(const void* data, int32_t size)
    {
        m_data = static_cast<const uint8_t*>(data);
        m_size = size;
        m_position = 0;
    }
    const uint8_t* data() const { return m_data; }
    int32_t size() const { return m_size; }
    int32_t position() const { return m_position; }

    // Counts are checked in 64 bits so that neither a huge nor a negative count moves
    // the position outside 0..size.
    CError* skip(int32_t n) override
    {
        const int64_t next = int64_t(m_position) + n;
        if (QEL_UNLIKELY(next > m_size || next < 0)) return failSkip(n);
        m_position = int32_t(next);
        return nullptr;
    }
    CError* read(void* dest, int32_t n) override
    {
        if (QEL_UNLIKELY(n < 0 || int64_t(m_position) + n > m_size)) return failRead(n);
        if (n) std::memcpy(dest, m_data + m_position, size_t(n));
        m_position += n;
        return nullptr;
    }
    CError* readSome(void* dest, int32_t* count) override
    {
        int32_t n = *count;
        const int32_t left = m_position < m_size ? m_size - m_position : 0;
        if (n > left) n = left;
        if (n < 0) n = 0;
        if (n) std::memcpy(dest, m_data + m_position, size_t(n));
        m_position += n;
        *count = n;
        return nullptr;
    }
    CError* getPosition(int64_t& pos) override
    {
        pos = m_position;
        return nullptr;
    }
    CError* setPosition(int64_t pos) override
    {
        // Judged in 64 bits: a position above 4 GB must not wrap into the block.
        if (QEL_UNLIKELY(pos > m_size || pos < 0)) return failSeek(pos);
        m_position = int32_t(pos);
        return nullptr;
    }
    CError* getSize(int64_t& size) override
    {
        size = m_size;
        return nullptr;
    }

protected:
    const uint8_t* m_data = nullptr;
    int32_t m_size = 0;
    int32_t m_position = 0;

private:
    CError* failSkip(int32_t n) const;
    CError* failRead(int32_t n) const;
    CError* failSeek(int64_t pos) const;
};

}  // namespace qel
