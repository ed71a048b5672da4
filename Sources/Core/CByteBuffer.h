// Byte buffer with 64 bytes inline and a pool block beyond: UTF-8 text for C interfaces
// and raw data items. No locking: a buffer belongs to one thread at a time. What needs a
// block the pool cannot give returns false and leaves the buffer as it was (a copy made by
// the constructor: empty).
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CByteBuffer {
public:
    static constexpr int kInlineBytes = 64;

    CByteBuffer() noexcept : m_length(0), m_data(nullptr) {}
    CByteBuffer(const CByteBuffer& other);
    CByteBuffer(CByteBuffer&& other) noexcept;
    ~CByteBuffer();
    CByteBuffer& operator=(const CByteBuffer& other)
    {
        assign(other);
        return *this;
    }
    CByteBuffer& operator=(CByteBuffer&& other) noexcept;

    int length() const { return m_length; }
    bool isEmpty() const { return m_length == 0; }
    uint8_t* data() { return m_data ? m_data : m_inline; }
    const uint8_t* data() const { return m_data ? m_data : m_inline; }
    bool isInline() const { return m_data == nullptr || m_data == m_inline; }

    // Sets the length; the bytes up to the smaller of the old and new lengths are kept.
    // Once in a pool block the bytes never move back inline.
    bool resize(int n);
    void clear() { m_length = 0; }
    bool assign(const CByteBuffer& other);
    bool assignBytes(const void* bytes, int n);
    bool appendBytes(const void* bytes, int n);

private:
    int32_t m_length;
    uint8_t* m_data;  // null counts as the inline storage
    uint8_t m_inline[kInlineBytes];
};

}  // namespace qel
