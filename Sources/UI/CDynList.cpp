/*
 * Gives a list's default answers and the static helpers that read it. Lookups by item or value use
 * slots that getItems records; a helper lists the items first when the list has no cache. An
 * existing cache is used as it is, so changed items need clearCache first.
 */
#include "UI/CDynList.h"

namespace qel {

int32_t CDynList::getSelectedItem(int32_t) { return -1; }

CError* CDynList::getItemEventParams(int32_t, int32_t, CAttrMap& params)
{
    params.clear();
    return nullptr;
}

int32_t CDynList::getChildListId(int32_t parentListId, int32_t) { return parentListId == -1 ? 0 : -1; }

void CDynList::prepareItems(int32_t listId)
{
    CStringArray scratch;
    getItems(listId, scratch);
}

// Uses find, so asking does not create an entry as itemSlot does. The pointer is into the cache
// and must not be kept past clearCache.
const CDynList::CItemSlot* CDynList::findItemSlot(int32_t listId, int32_t item) const
{
    auto* list = m_cache.find(listId);
    if (!list) return nullptr;
    auto* slot = list->value.find(item);
    return slot ? &slot->value : nullptr;
}

CString CDynList::markNotAvailable(const CString& text)
{
    if (!isNormalItem(text)) return text;
    return CString::concatCStrFirst(kNotAvailable, text);
}

bool CDynList::isNormalItem(const CString& text)
{
    if (text.equalsCStr(kSeparatorItem)) return false;
    static const CString mark(kNotAvailable);
    // Only a leading mark counts: "[N/A]Low" is not normal, "Low [N/A]" is.
    return text.length() < mark.length() || CString::substring(text, 0, mark.length()) != mark;
}

bool CDynList::getCachedItemFlag(CDynList* list, int32_t listId, int32_t item)
{
    if (!list->hasCache(listId)) list->prepareItems(listId);
    const CItemSlot* slot = list->findItemSlot(listId, item);
    return slot && slot->notAvailable;
}

CString CDynList::getItemField(CDynList* list, int32_t listId, int32_t index, bool compact)
{
    // The flag stays set on the list after the call.
    list->setCompactItems(compact);
    CStringArray texts;
    list->getItems(listId, texts);
    return index >= 0 && index < texts.count() ? texts[index] : CString();
}

int32_t CDynList::getItemValue(CDynList* list, int32_t listId, int32_t item)
{
    if (!list->hasCache(listId)) list->prepareItems(listId);
    const CItemSlot* slot = list->findItemSlot(listId, item);
    return slot ? slot->value : -1;
}

// Slots start at -1, so a search for -1 can find an item that was never given a value.
int32_t CDynList::findItemByValue(CDynList* list, int32_t listId, int32_t value)
{
    if (!list->hasCache(listId)) list->prepareItems(listId);
    auto* slots = list->m_cache.find(listId);
    if (!slots) return -1;
    for (auto& node : slots->value)
        if (node.value.value == value) return node.key;
    return -1;
}

}  // namespace qel
