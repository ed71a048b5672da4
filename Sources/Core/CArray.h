// Growable array with K elements of inline storage, for trivially copyable elements
// (pointers, numbers, small records); storage beyond K comes from the memory pool.
// No locking: an array belongs to one thread at a time or is guarded by its owner. Growth the
// pool cannot give returns false (or null) and leaves the array as it was.
#pragma once

#include <cstring>
#include <new>
#include <type_traits>

#include "Core/CMemPool.h"
#include "Core/QelDefs.h"

namespace qel {

template <typename T, int K>
class CArray {
    static_assert(std::is_trivially_copyable_v<T>, "CArray moves elements with memcpy");
    static_assert(K >= 1, "CArray needs at least one inline element");

public:
    CArray() = default;
    CArray(const CArray& other) { assign(other); }
    // Takes over a pool block; inline contents are copied.
    CArray(CArray&& other) noexcept
    {
        if (other.isInline()) {
            m_capacity = other.m_capacity;
            if (other.m_count) std::memcpy(inlineData(), other.inlineData(), sizeof(T) * other.m_count);
        } else {
            m_capacity = other.m_capacity;
            m_data = other.m_data;
            other.m_data = nullptr;
            other.m_capacity = 0;
        }
        m_count = other.m_count;
        other.m_count = 0;
    }
    CArray& operator=(const CArray& other)
    {
        assign(other);
        return *this;
    }
    // Takes the other's elements as the move constructor does (its own go first); asks for no
    // memory, so what is taken cannot be lost to a failed copy.
    void takeFrom(CArray& other) noexcept
    {
        if (&other == this) return;
        this->~CArray();
        new (this) CArray(static_cast<CArray&&>(other));
    }
    ~CArray()
    {
        if (!isInline()) CMemPool::free(m_data);
    }

    int count() const { return m_count; }
    int capacity() const { return m_capacity; }
    bool isEmpty() const { return m_count == 0; }
    // The pointer is null until the first pool block; it is never made to point at
    // the inline storage, so an array stays valid when its bytes are moved.
    bool isInline() const { return m_data == nullptr; }

    T* data() { return m_data ? m_data : inlineData(); }
    const T* data() const { return m_data ? m_data : inlineData(); }
    T& operator[](int i) { return data()[i]; }
    const T& operator[](int i) const { return data()[i]; }
    T& last() { return data()[m_count - 1]; }
    const T& last() const { return data()[m_count - 1]; }
    T* begin() { return data(); }
    T* end() { return data() + m_count; }
    const T* begin() const { return data(); }
    const T* end() const { return data() + m_count; }

    // Storage never returns to inline once it has moved to a pool block. Elements beyond
    // a smaller capacity are dropped: a count above the capacity would let later appends
    // write past the storage.
    bool setCapacity(int n)
    {
        if (n < 0) n = 0;
        if (isInline()) {
            if (n > K) {
                T* block = static_cast<T*>(CMemPool::alloc(uint64_t(n) * sizeof(T)));
                if (!block) return false;  // out of memory: the old storage stays
                if (m_count) std::memcpy(block, inlineData(), sizeof(T) * m_count);
                m_data = block;
            }
        } else {
            T* block = static_cast<T*>(CMemPool::realloc(m_data, uint64_t(n) * sizeof(T)));
            if (!block) return false;
            m_data = block;
        }
        m_capacity = n;
        if (m_count > n) m_count = n;
        return true;
    }
    bool reserve(int n) { return n <= m_capacity || setCapacity(n); }

    // Room for at least n elements, growing by c + c*10/16 + 1 steps.
    bool grow(int n)
    {
        if (n <= m_capacity) return true;
        int c = m_capacity;
        while (c < n) c = nextCapacity(c);
        return setCapacity(c);
    }
    static int nextCapacity(int c)
    {
        int64_t next = int64_t(c) + int64_t(c) * 10 / 16 + 1;
        return next > INT32_MAX ? INT32_MAX : int(next);
    }

    // Appends one uninitialised element and returns it; null only when out of memory.
    T* addNew()
    {
        if (m_count >= m_capacity) {
            grow(m_count + 1);
            if (m_count >= m_capacity) return nullptr;
        }
        return data() + m_count++;
    }
    // Appends n uninitialised elements and returns the first; null (and nothing appended)
    // only when out of memory or n is negative.
    T* addNew(int n)
    {
        if (n < 0) return nullptr;
        if (n > m_capacity - m_count) {
            grow(int(int64_t(m_count) + n > INT32_MAX ? INT32_MAX : m_count + n));
            if (n > m_capacity - m_count) return nullptr;
        }
        T* first = data() + m_count;
        m_count += n;
        return first;
    }
    // The value is copied before growing: it may be an element of this array, and a
    // pool block is freed when it moves.
    bool append(const T& value)
    {
        // Inline, without growth, for the common case: the call costs more than the store.
        if (QEL_LIKELY(m_count < m_capacity)) {
            data()[m_count++] = value;
            return true;
        }
        return appendGrowing(value);
    }
    bool add(const T& value) { return append(value); }

    // An index outside 0..count is clamped to the nearest end.
    bool insert(int index, const T& value)
    {
        T copy = value;
        if (index < 0) index = 0;
        if (index > m_count) index = m_count;
        if (!addNew()) return false;
        T* d = data();
        std::memmove(d + index + 1, d + index, sizeof(T) * (m_count - 1 - index));
        d[index] = copy;
        return true;
    }
    // An index outside the array is ignored.
    void removeAt(int index)
    {
        if (index < 0 || index >= m_count) return;
        T* d = data();
        std::memmove(d + index, d + index + 1, sizeof(T) * (m_count - 1 - index));
        --m_count;
    }
    int indexOf(const T& value) const
    {
        const T* d = data();
        for (int i = 0; i < m_count; ++i)
            if (d[i] == value) return i;
        return -1;
    }
    bool contains(const T& value) const { return indexOf(value) >= 0; }

    // New elements are zeroed so that they never hold stale pool contents.
    bool resize(int n)
    {
        if (n < 0) n = 0;
        if (!grow(n)) return false;
        if (n > m_count) std::memset(static_cast<void*>(data() + m_count), 0, sizeof(T) * (n - m_count));
        m_count = n;
        return true;
    }
    void clear() { m_count = 0; }
    bool assign(const CArray& other)
    {
        if (this == &other) return true;
        if (!grow(other.m_count)) return false;
        if (other.m_count) std::memcpy(data(), other.data(), sizeof(T) * other.m_count);
        m_count = other.m_count;
        return true;
    }

private:
    [[gnu::noinline]] bool appendGrowing(const T& value)
    {
        T copy = value;
        T* slot = addNew();
        if (slot) *slot = copy;
        return slot != nullptr;
    }

    T* inlineData() { return reinterpret_cast<T*>(m_inline); }
    const T* inlineData() const { return reinterpret_cast<const T*>(m_inline); }

    int m_capacity = 0;
    T* m_data = nullptr;  // null counts as the inline storage
    alignas(T) unsigned char m_inline[sizeof(T) * K];
    int m_count = 0;
};

// 16-byte record of the write buffer's block list.
struct CPair {
    void* first;
    void* second;
    bool operator==(const CPair& o) const { return first == o.first && second == o.second; }
};

using CPtrArray = CArray<void*, 8>;
using CDoubleArray = CArray<double, 8>;
using CIntArray = CArray<int32_t, 16>;
using CPairArray = CArray<CPair, 4>;

// Brings an array of owned T* to n entries: surplus records deleted from the end, new
// default-made ones appended. Stops short when memory runs out; returns whether n was reached.
template <typename T>
bool resizeOwned(CPtrArray& array, int32_t n)
{
    while (array.count() > n) {
        delete static_cast<T*>(array.last());
        array.removeAt(array.count() - 1);
    }
    while (array.count() < n) {
        T* record = nullptr;
        // A class's own operator new gives null when memory runs out; the global one throws.
        if constexpr (requires { T::operator new(std::size_t(1)); })
            record = new T;
        else
            record = new (std::nothrow) T;
        if (!record) return false;
        if (!array.append(record)) {
            delete record;
            return false;
        }
    }
    return true;
}

}  // namespace qel
