// The undo history of one plug-in instance ("undo-count-max" records at most): adding and
// folding finished records, the title list, undo and redo by position, and the parking of
// whole histories for the registries' programs and shadow preset. Main and user-interface
// threads; every operation takes the recursive `mutex`, never the audio thread.
#pragma once

#include <pthread.h>

#include "Audio/CAudioParamUndoHistory.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamCollector;

class CAudioParamUndo : public CObject {
public:
    // The title list always starts with this line.
    static constexpr const char* kHistoryStartTitle = "Undo history start";
    static constexpr int32_t kMinUndoCount = 5;
    static constexpr int32_t kFallbackUndoCount = 4;

    CAudioParamUndo();
    ~CAudioParamUndo() override;

    // Reads "undo-count-max" (below 5, or missing: 4).
    CError* init() override;

    // Told after every change of the title list or the position that the user interface
    // should show; the base does nothing. Runs with `mutex` held.
    virtual void onUndoHistoryChanged();

    // Takes ownership in every case: a record that touched nothing is deleted, a record of
    // the same gesture as the one before the position is folded into it.
    void addUndoData(CAudioParamUndoData* data);
    // "Undo history start" and every record's title; the position (0 without history).
    void getHistory(CStringArray& titles, int32_t& position);
    // Undoes or redoes records until the position equals the request; out-of-range requests
    // and the current position are ignored.
    void setHistoryPos(int32_t position, bool notify);

    // ---- Parked histories (registries) -----------------------------------------------------
    // Deletes the history in `parkSlot`, parks the live one there, makes the history in
    // `takeSlot` live (none: no history) and empties that slot; both slots may be the same.
    // Ends with `onUndoHistoryChanged`.
    void swapHistory(CAudioParamUndoHistory** parkSlot, CAudioParamUndoHistory** takeSlot);
    // Deletes the live history; ends with `onUndoHistoryChanged`.
    void clearHistory();
    // Replaces the parked history in `slot` by a deep copy of the live one (none without a
    // live history). Announces nothing.
    void copyHistory(CAudioParamUndoHistory** slot);

    void setCollector(CAudioParamCollector* c) { collector = c; }
    CAudioParamCollector* getCollector() const { return collector; }
    int32_t getUndoCountMax() const { return undoCountMax; }
    // Held by the protocol end around its pending records as well.
    pthread_mutex_t& getMutex() { return mutex; }

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

protected:
    pthread_mutex_t mutex;
    CAudioParamCollector* collector = nullptr;
    int32_t undoCountMax = kFallbackUndoCount;
    CAudioParamUndoHistory* history = nullptr;
};

}  // namespace qel
