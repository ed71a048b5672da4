// What a dynamic list offers the controls that show it: item texts per list id, child lists,
// the current item, extra event parameters for a chosen item, and a per-item cache of values
// and not-available flags recorded while the items are listed. User-interface thread only.
#pragma once

#include "Core/CAttrMap.h"
#include "Core/CCheckedObject.h"
#include "Core/CError.h"
#include "Core/CMap.h"
#include "Core/CStringArray.h"

namespace qel {

class CDynList : public CCheckedObject {
public:
    // A horizontal rule: shown, never chosen.
    static constexpr const char* kSeparatorItem = "[IMG=is.button#HR:Action]";
    static constexpr const char* kNotAvailable = "[N/A]";

    struct CItemSlot {
        int32_t value = -1;
        bool notAvailable = false;
    };
    using CSlotMap = CMap<int32_t, CItemSlot>;

    CDynList() = default;
    CDynList(const CDynList&) = delete;
    CDynList& operator=(const CDynList&) = delete;
    ~CDynList() override = default;

    virtual int32_t getSelectedItem(int32_t listId);
    virtual CError* getItemEventParams(int32_t listId, int32_t item, CAttrMap& params);
    // The root (-1) opens list 0; nothing else opens a list.
    virtual int32_t getChildListId(int32_t parentListId, int32_t parentItem);
    // Appends the items of a list in order and records their slots.
    virtual void getItems(int32_t listId, CStringArray& texts) = 0;
    // Fills the cache of a list without keeping its texts.
    virtual void prepareItems(int32_t listId);

    // ---- Item cache ---------------------------------------------------------------------
    void clearCache() { m_cache.clear(); }
    void clearCache(int32_t listId) { m_cache.erase(listId); }
    bool hasCache(int32_t listId) const { return m_cache.find(listId) != nullptr; }
    CItemSlot& itemSlot(int32_t listId, int32_t item) { return m_cache[listId][item]; }
    const CItemSlot* findItemSlot(int32_t listId, int32_t item) const;

    void setCompactItems(bool compact) { m_compactItems = compact; }
    bool isCompactItems() const { return m_compactItems; }

    // ---- Reading, for every consumer -------------------------------------------------------
    // "[N/A]" + text; the separator item and texts already marked come back unchanged.
    static CString markNotAvailable(const CString& text);
    // False for the separator item and for texts marked not available.
    static bool isNormalItem(const CString& text);
    static bool getCachedItemFlag(CDynList* list, int32_t listId, int32_t item);
    // The text of one item listed with the compact flag given; empty when out of range.
    static CString getItemField(CDynList* list, int32_t listId, int32_t index, bool compact);
    // The slot value of an item; -1 when it has none.
    static int32_t getItemValue(CDynList* list, int32_t listId, int32_t item);
    // The first item whose slot value is `value`; -1 when none.
    static int32_t findItemByValue(CDynList* list, int32_t listId, int32_t value);

private:
    bool m_compactItems = false;
    CMap<int32_t, CSlotMap> m_cache;
};

}  // namespace qel
