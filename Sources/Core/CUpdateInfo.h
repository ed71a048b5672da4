// The record an update announcement hands to every listener it calls: built on the announcing
// thread's stack and valid only during that `notifyUpdate`. Kinds of notifier that carry more
// derive from it and append their fields.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CUpdateInfo {
    void* sender = nullptr;  // the object on whose behalf the update is announced
    int64_t key = 0;         // only listeners registered under this key are called
};

}  // namespace qel
