/*
 * Holds a parameter's string and raw values in a table of numbered items, which numeric values
 * refer to by index; 0 stands for no item. The add, copy and take calls all end in insert, which
 * numbers items upwards from m_lastIndex and returns 0 on failure. Lookups go through find and
 * fall back to shared empty objects. Saving writes the index of each item and loading restores it,
 * so stored values keep pointing at the right item.
 */
#include "Audio/CAudioParamData.h"

#include <cmath>
#include <utility>

#include "Audio/CAudioParamDataItemRaw.h"
#include "Audio/CAudioParamDataItemString.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CError.h"
#include "Core/CInputStream.h"
#include "Core/COutputStream.h"

namespace qel {

namespace {

// Smallest data table entry: index, type and an empty payload.
constexpr int64_t kMinDataEntryBytes = 12;

// Gives getRaw something with static lifetime to return by reference when there is no raw item.
const CByteBuffer& emptyBlock()
{
    static const CByteBuffer block;
    return block;
}

}  // namespace

// Rounds halves away from zero: 2.5 gives 3, -2.5 gives -3. NaN fails r == r and becomes 0, "no
// item"; the range checks come before the cast because converting an out-of-range double to
// int32_t is undefined.
int32_t CAudioParamData::roundIndex(double value)
{
    const double r = value < 0 ? -std::floor(0.5 - value) : std::floor(value + 0.5);
    if (!(r == r)) return 0;
    if (r >= 2147483647.0) return INT32_MAX;
    if (r <= -2147483648.0) return INT32_MIN;
    return int32_t(r);
}

// Takes ownership of the item, even on failure, when it deletes it and returns 0. Callers can
// therefore pass a failed allocation or clone straight in. The INT32_MAX test keeps m_lastIndex +
// 1 from overflowing.
int32_t CAudioParamData::insert(CAudioParamDataItem* item)
{
    if (!item || m_lastIndex == INT32_MAX) {
        delete item;
        return 0;
    }
    auto* node = m_items.findOrInsert(m_lastIndex + 1);
    if (!node) {
        delete item;
        return 0;
    }
    node->value.reset(item);
    // Advanced only after the item is stored, so a failed insert uses up no index.
    return ++m_lastIndex;
}

int32_t CAudioParamData::addString(const CString& text)
{
    CAudioParamDataItemString* item = new CAudioParamDataItemString;
    if (item) item->text = text;
    return insert(item);
}

int32_t CAudioParamData::addRaw(CByteBuffer& bytes)
{
    CAudioParamDataItemRaw* item = new CAudioParamDataItemRaw;
    if (item) item->bytes = std::move(bytes);
    return insert(item);
}

int32_t CAudioParamData::addRaw() { return insert(new CAudioParamDataItemRaw); }

int32_t CAudioParamData::addEmpty(int32_t type) { return insert(CAudioParamDataItem::create(type)); }

int32_t CAudioParamData::copyItem(int32_t index, const CAudioParamData& source)
{
    const CAudioParamDataItem* item = source.find(index);
    return item ? insert(item->clone()) : 0;
}

int32_t CAudioParamData::takeItem(int32_t index, CAudioParamData& source)
{
    // Within one table the item stays put and keeps its index.
    if (&source == this) return contains(index) ? index : 0;
    auto* node = source.m_items.find(index);
    if (!node || !node->value) return 0;
    // Released before the node is freed, so that freeing the node does not delete the item insert
    // is about to own.
    CAudioParamDataItem* item = node->value.release();
    source.m_items.removeAndFree(node);
    return insert(item);
}

const CAudioParamDataItem* CAudioParamData::find(int32_t index) const
{
    const auto* node = m_items.find(index);
    return node ? node->value.get() : nullptr;
}

// An absent index or an item of another type yields the empty string. Otherwise the reference
// points into the item and lasts only as long as the item does.
const CString& CAudioParamData::getString(int32_t index) const
{
    const CAudioParamDataItem* item = find(index);
    if (item && item->getType() == CAudioParamDataItem::kTypeString)
        return static_cast<const CAudioParamDataItemString*>(item)->text;
    return CString::empty();
}

const CByteBuffer& CAudioParamData::getRaw(int32_t index) const
{
    const CAudioParamDataItem* item = find(index);
    if (item && item->getType() == CAudioParamDataItem::kTypeRaw)
        return static_cast<const CAudioParamDataItemRaw*>(item)->bytes;
    return emptyBlock();
}

// m_lastIndex stays as it is: after removing 3 of 1 to 3, the next insert gives 4, not a reused 3.
void CAudioParamData::remove(int32_t index) { m_items.erase(index); }

void CAudioParamData::clear()
{
    m_items.clear();
    // Numbering restarts at 1, so indices held from before the clear must not be used afterwards.
    m_lastIndex = 0;
}

// Copies items under their original indices, gaps included, so values copied along with the table
// stay valid. If a copy fails, the table is left empty and false is returned.
bool CAudioParamData::assign(const CAudioParamData& source)
{
    if (this == &source) return true;
    clear();
    for (const auto& node : source.m_items) {
        if (!node.value) continue;
        CAudioParamDataItem* copy = node.value->clone();
        auto* slot = copy ? m_items.findOrInsert(node.key) : nullptr;
        if (!slot) {
            delete copy;
            clear();
            return false;
        }
        slot->value.reset(copy);
    }
    m_lastIndex = source.m_lastIndex;
    return true;
}

void CAudioParamData::swap(CAudioParamData& other) noexcept
{
    std::swap(m_lastIndex, other.m_lastIndex);
    m_items.swap(other.m_items);
}

// Writes the count, then index, type and payload per item; load reads the same order, so both must
// change together.
CError* CAudioParamData::save(COutputStream& stream) const
{
    if (CError* e = CAudioStreamIO::writeInt32(stream, m_items.count())) return QEL_PASS(e, CString::empty());
    for (const auto& node : m_items) {
        const CAudioParamDataItem* item = node.value.get();
        if (CError* e = CAudioStreamIO::writeInt32(stream, node.key)) return QEL_PASS(e, CString::empty());
        if (CError* e = CAudioStreamIO::writeInt32(stream, item->getType())) return QEL_PASS(e, CString::empty());
        if (CError* e = item->save(stream)) return QEL_PASS(e, CString::empty());
    }
    return nullptr;
}

CError* CAudioParamData::load(CInputStream& stream)
{
    // Built aside and swapped in at the end, so a damaged stream leaves the table as it was.
    CAudioParamData fresh;
    int32_t count = 0;
    if (CError* e = CAudioStreamIO::readInt32(stream, count)) return QEL_PASS(e, CString::empty());
    // Checked before any item is allocated: at 12 bytes each, 1000 entries need at least 12000. A
    // count of zero or less skips the loop and loads an empty table.
    if (count > 0 && !CAudioStreamIO::mayHold(stream, count, kMinDataEntryBytes))
        return QEL_ERROR(nullptr, CString::empty(),
                         "@qelstr_CAudioParamData_load_BadCount Item count %1 exceeds the data that remains.",
                         CString::fromInt(count));
    for (int32_t i = 0; i < count; ++i) {
        int32_t index = 0, type = 0;
        if (CError* e = CAudioStreamIO::readInt32(stream, index)) return QEL_PASS(e, CString::empty());
        // Tables number their items from 1; index 0 means "no item" in every value.
        if (index < 1)
            return QEL_ERROR(nullptr, CString::empty(), "@qelstr_CAudioParamData_load_BadIndex Invalid item index %1.",
                             CString::fromInt(index));
        // Indices may have gaps or come unordered: 2, 7, 4 leaves 7 here, and the next insert
        // gives 8.
        if (index > fresh.m_lastIndex) fresh.m_lastIndex = index;
        if (CError* e = CAudioStreamIO::readInt32(stream, type)) return QEL_PASS(e, CString::empty());
        if (type != CAudioParamDataItem::kTypeString && type != CAudioParamDataItem::kTypeRaw)
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamData_load_TypeError Unknown data type %1 encountered",
                             CString::fromInt(type));
        CAudioParamDataItem* item = CAudioParamDataItem::create(type);
        auto* node = item ? fresh.m_items.findOrInsert(index) : nullptr;
        if (!node) {
            delete item;
            return QEL_ERROR(nullptr, CString::empty(),
                             "@qelstr_CAudioParamData_load_NoMemory Out of memory reading a data table.");
        }
        // The table owns the item before its payload is read, so an error return frees it with
        // fresh. A repeated index replaces the earlier item.
        node->value.reset(item);
        if (CError* e = item->load(stream)) return QEL_PASS(e, CString::empty());
    }
    swap(fresh);
    return nullptr;
}

}  // namespace qel
