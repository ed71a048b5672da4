/*
 * Makes a self-contained copy of a parameter change that can wait for the audio thread, and folds
 * later changes of the same group into it. Values come in through copyIn, which also gives string
 * and raw items new indices in ownData; pointAtBuffer then aims the record at the item's own
 * memory. merge builds the combined values in a separate array and replaces the buffer once
 * nothing can fail any more. The spare pool block travels beside the values and has no part in
 * them.
 */
#include "Audio/CAudioParamChangeItem.h"

#include <cstring>
#include <utility>

#include "Audio/CAudioParamStorage.h"
#include "Core/CMemPool.h"

namespace qel {

namespace {

int64_t componentsOf(const CAudioParamChange& c)
{
    // Negative counts and sizes count as zero, and the product is formed in 64 bits so that two
    // large 32-bit factors cannot overflow.
    return int64_t(c.elementCount > 0 ? c.elementCount : 0) * (c.elementSize > 0 ? c.elementSize : 0);
}

}  // namespace

CAudioParamChangeItem::CAudioParamChangeItem(CAudioParamEntry* forEntry, const CAudioParamChange& source)
    : entry(forEntry), change(source)
{
    // A failed copy becomes an empty change instead of a half-filled one: with elementCount 0,
    // pointAtBuffer sets the values pointer to null.
    if (!copyIn(source, buffer)) {
        buffer.clear();
        change.elementCount = 0;
    }
    pointAtBuffer();
}

CAudioParamChangeItem::~CAudioParamChangeItem()
{
    if (room) CMemPool::free(room);
}

void CAudioParamChangeItem::prepareRoom()
{
    const int64_t es = change.elementSize > 0 ? change.elementSize : 0;
    // The block must hold the group from element 0 to the change's end, not just the changed run:
    // offset 6 with 2 elements of size 3 gives end 8, 24 components and 192 bytes.
    const int64_t end = int64_t(change.elementOffset) + (change.elementCount > 0 ? change.elementCount : 0);
    const int64_t components = end * es;
    // One component fits any group's first block; a group the store refuses needs none.
    if (components <= 1 || !CAudioParamStorage::fitsGroup(change.elementSize, change.dataType, end)) return;
    const uint64_t bytes = uint64_t(components) * sizeof(double);
    if (room && CMemPool::capacityOf(room) >= bytes) return;
    void* fresh = CMemPool::alloc(bytes);
    if (!fresh) return;  // the audio side grows the group itself then
    if (room) CMemPool::free(room);
    room = fresh;
}

void CAudioParamChangeItem::adoptRoom(CAudioParamChangeItem& other)
{
    if (!other.room) return;
    // Swapping leaves the smaller block with the other item, whose destructor frees it.
    if (!room || CMemPool::capacityOf(other.room) > CMemPool::capacityOf(room)) std::swap(room, other.room);
}

bool CAudioParamChangeItem::copyIn(const CAudioParamChange& from, CDoubleArray& out)
{
    const int64_t n = componentsOf(from);
    out.resize(int(n));
    if (out.count() != n || (n && !from.values)) return false;
    if (!holdsItems()) {
        if (n) std::memcpy(out.data(), from.values, sizeof(double) * size_t(n));
        return true;
    }
    for (int64_t i = 0; i < n; ++i) {
        const int32_t index = CAudioParamData::roundIndex(from.values[i]);
        int32_t copied = from.data ? ownData.copyItem(index, *from.data) : 0;
        // With no source table, or when copyItem returns 0, an empty item of the layout's type
        // takes the component's place.
        if (!copied) copied = ownData.addEmpty(CAudioParamDataItem::typeForData(change.dataType));
        out[int(i)] = double(copied);
    }
    return true;
}

void CAudioParamChangeItem::deleteElements(int32_t from, int32_t to)
{
    if (!holdsItems()) return;
    const int32_t es = change.elementSize;
    // The range is half open and counts elements from the buffer's start, not from the group's;
    // the buffer must still hold the old indices here.
    for (int64_t i = int64_t(from) * es; i < int64_t(to) * es && i < buffer.count(); ++i)
        ownData.remove(CAudioParamData::roundIndex(buffer[int(i)]));
}

void CAudioParamChangeItem::pointAtBuffer()
{
    change.values = change.elementCount > 0 && buffer.count() ? buffer.data() : nullptr;
    change.data = &ownData;
}

bool CAudioParamChangeItem::merge(const CAudioParamChange& later)
{
    if (later.layout() != change.layout() || later.group != change.group ||
        later.group == CAudioParamChange::kWholeParameter)
        return false;
    const int32_t P = change.elementOffset, K = change.elementCount;
    const int32_t Q = later.elementOffset, M = later.elementCount;
    if (P < 0 || K < 0 || Q < 0 || M < 0 || change.elementSize < 1) return false;
    // An item at offset 4 with 3 elements covers 4 to 6. A change at 7 touches it and folds; one
    // at 8 would leave element 7 without a value.
    if (Q > P && Q > P + K) return false;               // gap behind the item
    // A replacing change may lie wholly before the item, because it cuts the group at its own end
    // and the item's elements vanish anyway.
    if (Q <= P && !later.isReplacing && Q + M < P) return false;  // gap before it
    const int32_t es = change.elementSize;

    // The change's values first, copied in: they may even point into this item.
    CDoubleArray incoming;
    if (!copyIn(later, incoming)) return false;

    int32_t newOffset = P, newCount = K;
    bool replacing = change.isReplacing;
    CDoubleArray merged;
    int32_t dropFrom = 0, dropTo = K;  // own elements whose items the fold replaces
    if (Q > P) {
        const int32_t D = Q - P;
        // Item at 2 with 5 elements, change at 4 with 2: D is 2, so old 2 and 3, new 4 and 5 and
        // old 6 make 5 elements. If the change replaces, the count is 4 and element 6 goes too.
        newCount = later.isReplacing ? D + M : (D + M > K ? D + M : K);
        replacing = replacing || later.isReplacing;
        merged.resize(newCount * es);
        if (merged.count() != newCount * es) return false;
        // Own elements before D stay, the change follows, own elements behind it stay
        // unless the change cuts the group there.
        std::memcpy(merged.data(), buffer.data(), sizeof(double) * size_t(D) * es);
        std::memcpy(merged.data() + int64_t(D) * es, incoming.data(), sizeof(double) * size_t(M) * es);
        if (D + M < newCount)
            std::memcpy(merged.data() + int64_t(D + M) * es, buffer.data() + int64_t(D + M) * es,
                        sizeof(double) * size_t(newCount - D - M) * es);
        dropFrom = D;
        dropTo = K < D + M || later.isReplacing ? K : D + M;
    } else if (later.isReplacing) {
        // The cut leaves nothing of the old item, so dropTo stays K and its items are removed as a
        // whole.
        newOffset = Q;
        newCount = M;
        replacing = true;
        merged.assign(incoming);
        if (merged.count() != incoming.count()) return false;
    } else {
        // E is the item's end counted from Q. Item at 5 with 4 elements, change at 3 with 3: E is
        // 6 and keepFrom is 1, so new 3 to 5 are followed by old 6 to 8.
        const int32_t E = P + K - Q;
        newOffset = Q;
        if (E > M) {
            // The change, then the part of the item that reaches past it.
            const int32_t keepFrom = Q + M - P;
            newCount = E;
            merged.resize(E * es);
            if (merged.count() != E * es) return false;
            std::memcpy(merged.data(), incoming.data(), sizeof(double) * size_t(M) * es);
            std::memcpy(merged.data() + int64_t(M) * es, buffer.data() + int64_t(keepFrom) * es,
                        sizeof(double) * size_t(K - keepFrom) * es);
            dropTo = keepFrom;
        } else {
            newCount = M;
            merged.assign(incoming);
            if (merged.count() != incoming.count()) return false;
        }
    }
    // The last step that can fail comes before the old items are removed, so a refused fold leaves
    // the buffer's values and the record's fields as they were.
    buffer.grow(merged.count());
    if (buffer.capacity() < merged.count()) return false;
    deleteElements(dropFrom, dropTo);
    buffer.assign(merged);
    change.elementOffset = newOffset;
    change.elementCount = newCount;
    change.isReplacing = replacing;
    pointAtBuffer();
    return true;
}

}  // namespace qel
