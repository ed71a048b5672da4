#include "Audio/CAudioParamUndo.h"

#include "Core/CMutex.h"

namespace qel {

CAudioParamUndo::CAudioParamUndo() { initRecursiveMutex(&mutex); }

CAudioParamUndo::~CAudioParamUndo()
{
    delete history;
    history = nullptr;
    pthread_mutex_destroy(&mutex);
}

CError* CAudioParamUndo::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    const int32_t count = getAttrInt("undo-count-max");
    CMutexLock lock(mutex);
    undoCountMax = count < kMinUndoCount ? kFallbackUndoCount : count;
    return nullptr;
}

void CAudioParamUndo::onUndoHistoryChanged() {}

void CAudioParamUndo::addUndoData(CAudioParamUndoData* data)
{
    if (!data) return;
    CMutexLock lock(mutex);
    if (data->snapshotCount() == 0) {
        delete data;
        return;
    }
    if (!history) {
        history = new CAudioParamUndoHistory();
        if (!history) {
            delete data;
            return;
        }
    }
    if (history->position > 0 && data->isMergeable) {
        CAudioParamUndoData* previous = history->record(history->position - 1);
        if (previous && previous->isMergeable && previous->mergeId == data->mergeId && previous->merge(*data)) {
            delete data;
            return;
        }
    }
    history->truncate(history->position);
    if (history->count() >= undoCountMax)
        while (history->count() >= undoCountMax && history->count() > 0) history->dropFirst();
    else
        ++history->position;
    history->append(data);
    if (history->position > history->count()) history->position = history->count();
    onUndoHistoryChanged();
}

void CAudioParamUndo::getHistory(CStringArray& titles, int32_t& position)
{
    CMutexLock lock(mutex);
    titles.clear();
    titles.addCStr(kHistoryStartTitle);
    position = 0;
    if (!history) return;
    for (int i = 0; i < history->count(); ++i) titles.add(history->record(i)->title);
    position = history->position;
}

void CAudioParamUndo::setHistoryPos(int32_t position, bool notify)
{
    CMutexLock lock(mutex);
    if (position < 0 || !history || position > history->count() || position == history->position) return;
    while (history->position < position) {
        history->record(history->position)->redo(collector);
        ++history->position;
    }
    while (history->position > position) {
        --history->position;
        history->record(history->position)->undo(collector);
    }
    if (notify) onUndoHistoryChanged();
}

void CAudioParamUndo::swapHistory(CAudioParamUndoHistory** parkSlot, CAudioParamUndoHistory** takeSlot)
{
    CMutexLock lock(mutex);
    CAudioParamUndoHistory* incoming = *takeSlot;
    *takeSlot = nullptr;
    delete *parkSlot;
    *parkSlot = history;
    history = incoming;
    onUndoHistoryChanged();
}

void CAudioParamUndo::clearHistory()
{
    CMutexLock lock(mutex);
    delete history;
    history = nullptr;
    onUndoHistoryChanged();
}

void CAudioParamUndo::copyHistory(CAudioParamUndoHistory** slot)
{
    CMutexLock lock(mutex);
    delete *slot;
    *slot = history ? history->clone() : nullptr;
}

}  // namespace qel
