// Owned list of strings: error lines, split results, name lists. Each string is one
// 48-byte pool block owned by the array. No locking: one thread at a time. Out of memory
// nothing is added (the count tells), and the adders return a stand-in of the calling
// thread's that nobody keeps, so that a caller's write into it goes nowhere.
#pragma once

#include "Core/CArray.h"
#include "Core/CString.h"

namespace qel {

class CStringArray {
public:
    CStringArray() = default;
    CStringArray(const CStringArray& other);
    CStringArray(CStringArray&& other) noexcept;
    ~CStringArray();
    CStringArray& operator=(const CStringArray& other)
    {
        assign(other);
        return *this;
    }
    CStringArray& operator=(CStringArray&& other) noexcept;

    int count() const { return m_items.count(); }
    bool isEmpty() const { return m_items.count() == 0; }
    int capacity() const { return m_items.capacity(); }
    CString& operator[](int i) { return *m_items[i]; }
    const CString& operator[](int i) const { return *m_items[i]; }

    CString& add(const CString& text);
    CString& addNew();
    CString& addCStr(const char* text);
    // Out-of-range indexes are ignored.
    void remove(int index);
    // Frees every string, last first; the pointer storage stays.
    void clear();
    // Out of memory the array keeps what it had; assign then leaves it empty.
    bool resize(int n);
    bool assign(const CStringArray& other);
    int indexOf(const CString& text) const;

private:
    CArray<CString*, 8> m_items;
};

// `out` becomes the items in order with `separator` between neighbours (its bytes as
// characters of out's width); an empty list gives an empty string, as does running out of memory.
bool joinStrings(CString& out, const CStringArray& items, const char* separator);

}  // namespace qel
