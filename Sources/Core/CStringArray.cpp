#include "Core/CStringArray.h"

#include <new>

#include "Core/CMemPool.h"

namespace qel {

namespace {

template <typename... Args>
CString* newString(Args&&... args)
{
    return new (CMemPool::alloc(sizeof(CString))) CString(static_cast<Args&&>(args)...);
}

void freeString(CString* s)
{
    s->~CString();
    CMemPool::free(s);
}

}  // namespace

CStringArray::CStringArray(const CStringArray& other)
{
    m_items.setCapacity(other.count());
    for (int i = 0; i < other.count(); ++i) m_items.append(newString(other[i]));
}

// The strings change owner; only the pointers are copied.
CStringArray::CStringArray(CStringArray&& other) noexcept
{
    m_items.assign(other.m_items);
    other.m_items.clear();
}

CStringArray& CStringArray::operator=(CStringArray&& other) noexcept
{
    if (this == &other) return *this;
    clear();
    m_items.assign(other.m_items);
    other.m_items.clear();
    return *this;
}

CStringArray::~CStringArray() { clear(); }

CString& CStringArray::add(const CString& text)
{
    CString* s = newString(text);
    m_items.append(s);
    return *s;
}

CString& CStringArray::addNew()
{
    CString* s = newString();
    m_items.append(s);
    return *s;
}

CString& CStringArray::addCStr(const char* text)
{
    CString* s = newString(text);
    m_items.append(s);
    return *s;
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

void CStringArray::resize(int n)
{
    if (n < 0) n = 0;
    const int c = m_items.count();
    if (n < c) {
        for (int i = c - 1; i >= n; --i) freeString(m_items[i]);
        m_items.resize(n);
        return;
    }
    m_items.grow(n);
    for (int i = c; i < n; ++i) m_items.append(newString());
}

void CStringArray::assign(const CStringArray& other)
{
    if (this == &other) return;
    clear();
    m_items.grow(other.count());
    for (int i = 0; i < other.count(); ++i) m_items.append(newString(other[i]));
}

int CStringArray::indexOf(const CString& text) const
{
    for (int i = 0; i < m_items.count(); ++i)
        if (*m_items[i] == text) return i;
    return -1;
}

void joinStrings(CString& out, const CStringArray& items, const char* separator)
{
    out = CString();
    for (int i = 0; i < items.count(); ++i) {
        if (i > 0) out.appendCStr(separator);
        out.append(items[i]);
    }
}

}  // namespace qel
