#include "Audio/CAudioParamUndoParam.h"

namespace qel {

CAudioParamUndoParam::~CAudioParamUndoParam()
{
    for (int i = snapshots.count(); i-- > 0;) delete snapshot(i);
    snapshots.clear();
}

CAudioParamUndoSnapshot* CAudioParamUndoParam::findSnapshot(int32_t group) const
{
    for (int i = 0; i < snapshots.count(); ++i)
        if (snapshot(i)->group == group) return snapshot(i);
    return nullptr;
}

void CAudioParamUndoParam::assign(const CAudioParamUndoParam& source)
{
    name = source.name;
    for (int i = snapshots.count(); i-- > 0;) delete snapshot(i);
    snapshots.clear();
    for (int i = 0; i < source.snapshotCount(); ++i) {
        CAudioParamUndoSnapshot* copy = new CAudioParamUndoSnapshot();
        if (!copy) continue;
        copy->assign(*source.snapshot(i));
        snapshots.append(copy);
    }
    touched = source.touched;
}

}  // namespace qel
