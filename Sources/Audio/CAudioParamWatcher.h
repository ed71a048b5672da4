// Pooled record by which a process follows a group and element of a parameter: the collector
// sets the owner's dirty flag and group mask when a matching change reaches the audio-side
// values. Records come from the collector's pool; lists and pool are under its watcherLock.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioParamEntry;

struct CAudioParamWatcher {
    CAudioParamEntry* entry = nullptr;
    uint8_t* dirty = nullptr;     // owned by the watching process; set to 1, cleared by it
    int32_t* groupMask = nullptr;  // owned by the watching process; groups of the last change
    int32_t group = -1;            // -1: any group
    int32_t element = -1;          // -1: any element
    CAudioParamWatcher* previous = nullptr;
    CAudioParamWatcher* next = nullptr;  // also chains the collector's free list
    CAudioParamWatcher* ownerLink = nullptr;  // the owner's own chain; the collector never touches it
};

}  // namespace qel
