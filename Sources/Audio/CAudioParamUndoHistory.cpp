#include "Audio/CAudioParamUndoHistory.h"

namespace qel {

CAudioParamUndoHistory::~CAudioParamUndoHistory() { truncate(0); }

void CAudioParamUndoHistory::truncate(int keep)
{
    if (keep < 0) keep = 0;
    while (records.count() > keep) {
        delete record(records.count() - 1);
        records.removeAt(records.count() - 1);
    }
    if (position > records.count()) position = records.count();
}

void CAudioParamUndoHistory::dropFirst()
{
    if (records.isEmpty()) return;
    delete record(0);
    records.removeAt(0);
}

CAudioParamUndoHistory* CAudioParamUndoHistory::clone() const
{
    CAudioParamUndoHistory* copy = new CAudioParamUndoHistory();
    if (!copy) return nullptr;
    for (int i = 0; i < records.count(); ++i)
        if (CAudioParamUndoData* data = record(i)->clone()) copy->records.append(data);
    copy->position = position <= copy->records.count() ? position : copy->records.count();
    return copy;
}

}  // namespace qel
