#include "Audio/CAudioParamUndoSnapshot.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamStorage.h"

namespace qel {

int32_t CAudioParamUndoSnapshot::capturedCount(int32_t forGroup, const CAudioParamStorage& store, bool absent)
{
    if (absent || !store.hasLayout || forGroup < 0 || forGroup >= store.groupCount) return 0;
    return store.elementCount(forGroup);
}

bool CAudioParamUndoSnapshot::copyRun(const CAudioParamStorage& store, int32_t count, CDoubleArray& out)
{
    out.clear();
    const int64_t components = int64_t(count) * elementSize;
    if (components <= 0) return true;
    if (components > INT32_MAX || !out.resize(int(components))) {
        out.clear();
        return false;
    }
    const double* source = store.groupData(group);
    for (int64_t k = 0; k < components; ++k) {
        const double v = source ? source[k] : 0.0;
        // Items cross tables as copies: the snapshot must outlive the store's items.
        const int32_t index = holdsItems() ? data.copyItem(CAudioParamData::roundIndex(v), store.data) : 0;
        if (holdsItems() && !index && store.data.find(CAudioParamData::roundIndex(v))) {
            out.resize(int(k));
            dropItems(out);
            out.clear();
            return false;
        }
        out[int(k)] = holdsItems() ? double(index) : v;
    }
    return true;
}

void CAudioParamUndoSnapshot::dropItems(const CDoubleArray& values)
{
    if (!holdsItems()) return;
    for (double v : values) data.remove(CAudioParamData::roundIndex(v));
}

bool CAudioParamUndoSnapshot::captureBefore(int32_t forGroup, const CAudioParamStorage& store, bool absent)
{
    group = forGroup;
    elementSize = store.elementSize;
    dataType = store.dataType;
    isSingleGroup = store.isSingleGroup;
    isSingleElement = store.isSingleElement;
    afterCount = 0;
    afterValues.clear();
    beforeCount = capturedCount(forGroup, store, absent);
    if (copyRun(store, beforeCount, beforeValues)) return true;
    beforeCount = 0;
    return false;
}

void CAudioParamUndoSnapshot::captureAfter(const CAudioParamStorage& store, bool absent)
{
    if (store.layout() != layout()) return;
    dropItems(afterValues);
    afterCount = capturedCount(group, store, absent);
    copyRun(store, afterCount, afterValues);
    if (afterValues.count() != int64_t(afterCount) * elementSize) afterCount = 0;
}

void CAudioParamUndoSnapshot::takeAfterState(const CAudioParamUndoSnapshot& newer)
{
    dropItems(afterValues);
    afterValues.clear();
    afterCount = newer.afterCount;
    afterValues.resize(newer.afterValues.count());
    for (int k = 0; k < newer.afterValues.count(); ++k) {
        const double v = newer.afterValues[k];
        afterValues[k] = holdsItems() ? double(data.copyItem(CAudioParamData::roundIndex(v), newer.data)) : v;
    }
}

void CAudioParamUndoSnapshot::assign(const CAudioParamUndoSnapshot& source)
{
    group = source.group;
    elementSize = source.elementSize;
    dataType = source.dataType;
    isSingleGroup = source.isSingleGroup;
    isSingleElement = source.isSingleElement;
    beforeCount = source.beforeCount;
    afterCount = source.afterCount;
    beforeValues.assign(source.beforeValues);
    afterValues.assign(source.afterValues);
    // Same indices: the values name the items by them.
    data.assign(source.data);
}

void CAudioParamUndoSnapshot::describe(bool after, void* source, CAudioParamChange& out) const
{
    out.group = group;
    out.elementOffset = 0;
    out.elementCount = after ? afterCount : beforeCount;
    out.isReplacing = true;
    out.source = source;
    out.setLayout(layout());
    const CDoubleArray& values = after ? afterValues : beforeValues;
    out.values = out.elementCount ? values.data() : nullptr;
    out.data = &data;
}

}  // namespace qel
