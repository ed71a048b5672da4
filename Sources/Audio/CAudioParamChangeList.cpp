/*
 * Queues owned change copies in a linked list and shortens it by folding later changes into
 * earlier ones. A change may join just the latest item of its entry and group, and not across a
 * whole-parameter item of that entry; otherwise playing the list in order would give a different
 * result. mergeChange finds that item by walking the list, while mergeList, which moves many
 * items, keeps a temporary index that follows the same rule.
 */
#include "Audio/CAudioParamChangeList.h"

#include "Core/CMap.h"

namespace qel {

namespace {

// Index key of mergeList: a parameter entry and one of its groups.
struct CEntryGroup {
    const CAudioParamEntry* entry;
    int32_t group;

    static int compare(const CEntryGroup& a, const CEntryGroup& b)
    {
        // Ordering by entry first puts the groups of one entry side by side, which note relies on
        // when it removes them in one walk.
        const uintptr_t x = reinterpret_cast<uintptr_t>(a.entry), y = reinterpret_cast<uintptr_t>(b.entry);
        if (x != y) return x < y ? -1 : 1;
        return (a.group > b.group) - (a.group < b.group);
    }
};

using CLastItemIndex = CMap<CEntryGroup, CAudioParamChangeItem*>;

// Records an item as the last of its entry and group; a whole-parameter item ends every
// group of its entry, so nothing after it may fold into an item before it.
void note(CLastItemIndex& index, CAudioParamChangeItem* item)
{
    if (item->change.group == CAudioParamChange::kWholeParameter) {
        // INT32_MIN is the lowest possible group, so the walk starts at the entry's first node.
        auto* node = index.lowerBound({item->entry, INT32_MIN});
        while (node && node->key.entry == item->entry) {
            auto* following = CLastItemIndex::next(node);
            index.removeAndFree(node);
            node = following;
        }
        return;
    }
    // If no node can be made, the item is merely not found later, and changes that could have
    // joined it are appended instead.
    if (auto* node = index.findOrInsert({item->entry, item->change.group})) node->value = item;
}

}  // namespace

void CAudioParamChangeList::append(CAudioParamChangeItem* item)
{
    if (!item) return;
    // An item moved over by mergeList still links to its old neighbour.
    item->next = nullptr;
    if (m_last)
        m_last->next = item;
    else
        m_first = item;
    m_last = item;
}

CAudioParamChangeItem* CAudioParamChangeList::appendChange(CAudioParamEntry* entry, const CAudioParamChange& change)
{
    CAudioParamChangeItem* item = new CAudioParamChangeItem(entry, change);
    append(item);
    return item;
}

namespace {

bool foldsInto(const CAudioParamChangeItem* earlier, uint64_t sequence)
{
    // With 7 on the earlier item, changes numbered 7 or 9 may fold and 5 may not; an unnumbered
    // side sets no limit.
    return !earlier->sequence || !sequence || earlier->sequence <= sequence;
}

}  // namespace

bool CAudioParamChangeList::mergeChange(CAudioParamEntry* entry, const CAudioParamChange& change, uint64_t sequence,
                                        CAudioParamChangeItem* from)
{
    if (change.group == CAudioParamChange::kWholeParameter) return false;
    CAudioParamChangeItem* candidate = nullptr;
    for (CAudioParamChangeItem* item = m_first; item; item = item->next) {
        if (item->entry != entry) continue;
        if (item->change.group == change.group)
            candidate = item;
        else if (item->change.group == CAudioParamChange::kWholeParameter)
            candidate = nullptr;
    }
    // merge stands last because it alters the candidate as soon as it succeeds.
    if (!candidate || !foldsInto(candidate, sequence) || !candidate->merge(change)) return false;
    if (sequence) candidate->sequence = sequence;
    if (from) candidate->adoptRoom(*from);
    return true;
}

void CAudioParamChangeList::prepareRooms()
{
    for (CAudioParamChangeItem* item = m_first; item; item = item->next) item->prepareRoom();
}

void CAudioParamChangeList::mergeList(CAudioParamChangeList& source)
{
    if (!source.m_first) return;
    // An empty list takes the source as it is, without folding the source's items into one
    // another.
    if (!m_first) {
        appendList(source);
        return;
    }
    CLastItemIndex index;
    for (CAudioParamChangeItem* item = m_first; item; item = item->next) note(index, item);
    CAudioParamChangeItem* item = source.m_first;
    // The source is emptied first, so that while the items move no item belongs to two lists.
    source.m_first = source.m_last = nullptr;
    while (item) {
        CAudioParamChangeItem* following = item->next;
        const auto* node = item->change.group == CAudioParamChange::kWholeParameter
                               ? nullptr
                               : index.find({item->entry, item->change.group});
        if (node && foldsInto(node->value, item->sequence) && node->value->merge(item->change)) {
            if (item->sequence) node->value->sequence = item->sequence;
            node->value->adoptRoom(*item);
            delete item;
        } else {
            append(item);
            // Indexing the moved item lets later items of the source fold into it.
            note(index, item);
        }
        item = following;
    }
}

void CAudioParamChangeList::appendList(CAudioParamChangeList& source)
{
    if (!source.m_first) return;
    if (m_last)
        m_last->next = source.m_first;
    else
        m_first = source.m_first;
    m_last = source.m_last;
    source.m_first = source.m_last = nullptr;
}

void CAudioParamChangeList::clear()
{
    CAudioParamChangeItem* item = m_first;
    m_first = m_last = nullptr;
    while (item) {
        CAudioParamChangeItem* following = item->next;
        delete item;
        item = following;
    }
}

}  // namespace qel
