#include "Core/CStringArray.h"

#include <cstring>
#include <new>

#include "Core/CMemPool.h"

namespace qel {

namespace {

void freeString(CString* s)
{
    s->~CString();
    CMemPool::free(s);
}

// A copy of `text` (whole), or null when out of memory.
CString* newString(const CString& text)
{
    void* block = CMemPool::alloc(sizeof(CString));
    if (!block) return nullptr;
    CString* s = new (block) CString(text);
    if (s->length() == text.length()) return s;
    freeString(s);
    return nullptr;
}

// What the adders return when out of memory: made empty in a room of the pool's for the
// calling thread, and kept inline, so that it never holds a block.
CString& stringStandIn()
{
    CString* s = new (CMemPool::standInRoom([](void* p) { static_cast<CString*>(p)->~CString(); })) CString();
    s->keepInline();
    return *s;
}

// Appends an owned string; the stand-in when either the string or its slot cannot be had.
CString& appendOwned(CArray<CString*, 8>& items, CString* s)
{
    if (s && items.append(s)) return *s;
    if (s) freeString(s);
    return stringStandIn();
}

}  // namespace

// Exactly the other's count of slots; out of memory, empty.
CStringArray::CStringArray(const CStringArray& other)
{
    if (!m_items.setCapacity(other.count())) return;
    for (int i = 0; i < other.count(); ++i) {
        CString* s = newString(other[i]);
        if (!s) {
            clear();
            return;
        }
        m_items.append(s);
    }
}

// The strings change owner; only the pointers move (a pool block of them is taken over).
CStringArray::CStringArray(CStringArray&& other) noexcept : m_items(static_cast<CArray<CString*, 8>&&>(other.m_items)) {}

// As the move constructor: the other's pointer storage is taken over, so nothing is allocated.
CStringArray& CStringArray::operator=(CStringArray&& other) noexcept
{
    if (this == &other) return *this;
    clear();
    using Items = CArray<CString*, 8>;
    m_items.~Items();
    new (&m_items) Items(static_cast<Items&&>(other.m_items));
    return *this;
}

CStringArray::~CStringArray() { clear(); }

CString& CStringArray::add(const CString& text) { return appendOwned(m_items, newString(text)); }

CString& CStringArray::addNew() { return appendOwned(m_items, newString(CString())); }

CString& CStringArray::addCStr(const char* text)
{
    const CString copy(text);
    if (text && copy.length() != int(std::strlen(text))) return stringStandIn();
    return appendOwned(m_items, newString(copy));
}

void CStringArray::remove(int index)
{
    if (index < 0 || index >= m_items.count()) return;
    freeString(m_items[index]);
    m_items.removeAt(index);
}

void CStringArray::clear()
{
    for (int i = m_items.count() - 1; i >= 0; --i) freeString(m_items[i]);
    m_items.clear();
}

bool CStringArray::resize(int n)
{
    if (n < 0) n = 0;
    const int c = m_items.count();
    if (n < c) {
        for (int i = c - 1; i >= n; --i) freeString(m_items[i]);
        m_items.resize(n);
        return true;
    }
    if (!m_items.grow(n)) return false;
    for (int i = c; i < n; ++i) {
        CString* s = newString(CString());
        if (!s) {
            resize(c);
            return false;
        }
        m_items.append(s);
    }
    return true;
}

bool CStringArray::assign(const CStringArray& other)
{
    if (this == &other) return true;
    clear();
    if (!m_items.grow(other.count())) return false;
    for (int i = 0; i < other.count(); ++i) {
        CString* s = newString(other[i]);
        if (!s) {
            clear();
            return false;
        }
        m_items.append(s);
    }
    return true;
}

int CStringArray::indexOf(const CString& text) const
{
    for (int i = 0; i < m_items.count(); ++i)
        if (*m_items[i] == text) return i;
    return -1;
}

bool joinStrings(CString& out, const CStringArray& items, const char* separator)
{
    out = CString();
    for (int i = 0; i < items.count(); ++i) {
        if ((i > 0 && !out.appendCStr(separator)) || !out.append(items[i])) {
            out = CString();
            return false;
        }
    }
    return true;
}

}  // namespace qel
