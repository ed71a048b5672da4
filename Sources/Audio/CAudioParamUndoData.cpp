#include "Audio/CAudioParamUndoData.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamStorage.h"

namespace qel {

CAudioParamUndoData::CAudioParamUndoData(const CString& text, bool mergeable, int32_t gestureId)
    : title(text), isMergeable(mergeable), mergeId(gestureId)
{
}

CAudioParamUndoParam* CAudioParamUndoData::findOrAddParam(const CString& name)
{
    bool inserted = false;
    auto* node = params.findOrInsert(name, &inserted);
    if (!node) return nullptr;
    if (!node->value) {
        CAudioParamUndoParam* param = new CAudioParamUndoParam();
        if (!param) {
            params.erase(name);
            return nullptr;
        }
        param->name = name;
        node->value.reset(param);
    }
    return node->value.get();
}

CAudioParamUndoParam* CAudioParamUndoData::findParam(const CString& name) const
{
    auto* node = params.find(name);
    return node ? node->value.get() : nullptr;
}

bool CAudioParamUndoData::captureBefore(const CString& name, int32_t group, const CAudioParamStorage& store,
                                        bool absent)
{
    CAudioParamUndoParam* param = findOrAddParam(name);
    if (!param) return false;
    if (param->findSnapshot(group)) return true;
    CAudioParamUndoSnapshot* snapshot = new CAudioParamUndoSnapshot();
    if (!snapshot) return false;
    if (!snapshot->captureBefore(group, store, absent) || !param->snapshots.append(snapshot)) {
        delete snapshot;
        return false;
    }
    return true;
}

void CAudioParamUndoData::captureAfter(const CString& name, int32_t group, const CAudioParamStorage& store,
                                       bool absent)
{
    CAudioParamUndoParam* param = findParam(name);
    CAudioParamUndoSnapshot* snapshot = param ? param->findSnapshot(group) : nullptr;
    if (snapshot) snapshot->captureAfter(store, absent);
}

void CAudioParamUndoData::apply(CAudioParamCollector* collector, bool after)
{
    if (!collector) return;
    CAudioParamChangeList list;
    const CAudioParamChangeContext context{nullptr, &list, false};
    for (auto& node : params) {
        const CAudioParamUndoParam* param = node.value.get();
        if (!param) continue;
        CAudioParamEntry* entry = collector->getParam(node.key);
        for (int i = 0; i < param->snapshotCount(); ++i) {
            CAudioParamChange change;
            param->snapshot(i)->describe(after, this, change);
            entry->setValue(change, nullptr, context);
        }
    }
    collector->handOverChanges(list);
}

void CAudioParamUndoData::undo(CAudioParamCollector* collector) { apply(collector, false); }

void CAudioParamUndoData::redo(CAudioParamCollector* collector) { apply(collector, true); }

bool CAudioParamUndoData::merge(const CAudioParamUndoData& newer)
{
    if (params.count() != newer.params.count()) return false;
    auto mine = params.begin();
    auto theirs = newer.params.begin();
    for (; mine != params.end(); ++mine, ++theirs) {
        if (CString::compare(mine->key, theirs->key) != 0) return false;
        const CAudioParamUndoParam* a = mine->value.get();
        const CAudioParamUndoParam* b = theirs->value.get();
        if (!a || !b || a->snapshotCount() != b->snapshotCount()) return false;
        for (int i = 0; i < a->snapshotCount(); ++i) {
            const CAudioParamUndoSnapshot* sa = a->snapshot(i);
            const CAudioParamUndoSnapshot* sb = b->snapshot(i);
            if (sa->group != sb->group || sa->afterCount != sb->afterCount || sa->layout() != sb->layout())
                return false;
        }
    }
    for (mine = params.begin(), theirs = newer.params.begin(); mine != params.end(); ++mine, ++theirs)
        for (int i = 0; i < mine->value->snapshotCount(); ++i)
            mine->value->snapshot(i)->takeAfterState(*theirs->value->snapshot(i));
    return true;
}

void CAudioParamUndoData::collectTouched(CArray<CMap<int64_t, CAudioParamEntry*>*, 8>& out)
{
    out.resize(params.count());
    int i = 0;
    for (auto& node : params)
        if (i < out.count()) out[i++] = node.value ? &node.value->touched : nullptr;
}

int CAudioParamUndoData::snapshotCount() const
{
    int n = 0;
    for (auto& node : params)
        if (node.value) n += node.value->snapshotCount();
    return n;
}

CAudioParamUndoData* CAudioParamUndoData::clone() const
{
    CAudioParamUndoData* copy = new CAudioParamUndoData(title, isMergeable, mergeId);
    if (!copy) return nullptr;
    for (auto& node : params) {
        if (!node.value) continue;
        CAudioParamUndoParam* param = copy->findOrAddParam(node.key);
        if (param) param->assign(*node.value);
    }
    return copy;
}

}  // namespace qel
