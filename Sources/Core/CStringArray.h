// Owned list of strings: error lines, split results, name lists. Each string is one
// 48-byte pool block owned by the array. No locking: one thread at a time.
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
    void resize(int n);
    void assign(const CStringArray& other);
    int indexOf(const CString& text) const;

private:
    CArray<CString*, 8> m_items;
};

// `out` becomes the items in order with `separator` between neighbours (its bytes as
// characters of out's width); an empty list gives an empty string.
void joinStrings(CString& out, const CStringArray& items, const char* separator);

}  // namespace qel
