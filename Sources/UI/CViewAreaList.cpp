#include "UI/CViewAreaList.h"

namespace qel {

int32_t CViewAreaList::append(CViewArea* area)
{
    const int32_t slot = m_items.count();
    CViewArea** entry = m_items.addNew();
    if (!entry) return -1;
    *entry = area;
    ++m_live;
    return slot;
}

void CViewAreaList::removeAt(int32_t slot)
{
    if (slot < 0 || slot >= m_items.count() || !m_items[slot]) return;
    m_items[slot] = nullptr;
    --m_live;
    // Trailing holes go at once, so appends keep reusing the end of the storage.
    int32_t n = m_items.count();
    while (n > 0 && !m_items[n - 1]) --n;
    m_items.resize(n);
    if (m_head > n) m_head = n;
}

int32_t CViewAreaList::firstSlot()
{
    const int32_t n = m_items.count();
    while (m_head < n && !m_items[m_head]) ++m_head;
    return m_head < n ? m_head : -1;
}

int32_t CViewAreaList::lastSlot()
{
    // Trailing holes are trimmed by removeAt, so the last entry is occupied.
    return m_live ? m_items.count() - 1 : -1;
}

}  // namespace qel
