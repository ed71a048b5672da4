// The update record the collector hands to the listeners of an entry for every value change:
// who made it, the entry, the change, the lock under which it runs and its context. Built on
// the changing thread's stack; valid only during the notification.
#pragma once

#include "Core/CUpdateInfo.h"

namespace qel {

class CAudioParamChange;
class CAudioParamEntry;
class CAudioParamLock;
struct CAudioParamChangeContext;

struct CAudioParamUpdate : CUpdateInfo {
    // `sender` is the change's source; `key` the entry's address.
    CAudioParamEntry* entry = nullptr;
    const CAudioParamChange* change = nullptr;
    CAudioParamLock* lock = nullptr;
    const CAudioParamChangeContext* context = nullptr;
};

}  // namespace qel
