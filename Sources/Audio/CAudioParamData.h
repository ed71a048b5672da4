// Numbered table of owned string and raw items; string and raw parameter values are
// indices into one. Every value store, change buffer, queued change and undo snapshot owns
// its own table, used by its owner's thread only; values cross tables as item copies.
#pragma once

#include "Audio/CAudioParamDataItem.h"
#include "Core/CByteBuffer.h"
#include "Core/CMap.h"
#include "Core/CString.h"

namespace qel {

class CAudioParamData {
public:
    using ItemMap = CMap<int32_t, COwnedPtr<CAudioParamDataItem>>;

    CAudioParamData() = default;
    CAudioParamData(const CAudioParamData&) = delete;
    CAudioParamData& operator=(const CAudioParamData&) = delete;
    ~CAudioParamData() = default;

    // Each add or copy takes index lastIndex + 1; 0 is never handed out and is returned
    // when the pool has run out (or, for copyItem, when the source has no such item).
    int32_t addString(const CString& text);
    // Takes over the buffer's storage and leaves it empty.
    int32_t addRaw(CByteBuffer& bytes);
    // An item holding an empty block: the default of raw values.
    int32_t addRaw();
    int32_t copyItem(int32_t index, const CAudioParamData& source);
    // Moves the item out of `source` into this table: its text or bytes are not copied.
    // 0 when the source has no such item.
    int32_t takeItem(int32_t index, CAudioParamData& source);
    // An empty item of the given type code (string or raw), for values that lost theirs.
    int32_t addEmpty(int32_t type);

    // The text of a string item; the shared empty string for anything else.
    const CString& getString(int32_t index) const;
    // The bytes of a raw item; a shared empty block for anything else.
    const CByteBuffer& getRaw(int32_t index) const;
    const CAudioParamDataItem* find(int32_t index) const;
    bool contains(int32_t index) const { return m_items.find(index) != nullptr; }

    void remove(int32_t index);
    void clear();
    // A clone of every source item under the same index, and the source's last index.
    // Out of memory the table is left empty and false returned.
    bool assign(const CAudioParamData& source);
    void swap(CAudioParamData& other) noexcept;

    // Data table stream: item count, then index, type and payload of every item in
    // ascending index order.
    CError* save(COutputStream& stream) const;
    // Replaces the content with a data table stream. Counts, indices and types are checked
    // as they arrive; on failure the table keeps its previous content.
    CError* load(CInputStream& stream);

    int32_t lastIndex() const { return m_lastIndex; }
    int count() const { return m_items.count(); }
    const ItemMap& items() const { return m_items; }

    // Index held in a component: rounded half away from zero and saturated to int32
    // (not-a-number gives 0, which names no item).
    static int32_t roundIndex(double value);

private:
    int32_t insert(CAudioParamDataItem* item);

    int32_t m_lastIndex = 0;
    ItemMap m_items;
};

}  // namespace qel
