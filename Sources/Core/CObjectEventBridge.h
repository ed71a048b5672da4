// Thread-bound poster through which events reach objects of another thread: `post` hands a
// copy of the parameters to the bridge's thread, which later passes it, exactly once, to the
// owning bridge object's `runBridgedEvent`. `post` and `isBridgeThread` may be called from any
// thread.
#pragma once

#include <pthread.h>

#include "Core/CCheckedObject.h"

namespace qel {

class CAttrMap;
class CError;

class CObjectEventBridge : public CCheckedObject {
public:
    // The bridge copies the parameters before returning; the caller keeps its map.
    virtual CError* post(const CAttrMap& params) = 0;
    // Whether the calling thread is the bridge's thread now, where events for the objects below
    // it run directly; `recorded` is the thread its owner recorded with it. A bridge whose
    // thread can change says so here.
    virtual bool isBridgeThread(pthread_t recorded) const { return pthread_equal(recorded, pthread_self()) != 0; }
};

}  // namespace qel
