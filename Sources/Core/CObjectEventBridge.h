// Thread-bound poster through which events reach objects of another thread: `post` hands a
// copy of the parameters to the bridge's thread, which later passes it, exactly once, to the
// owning bridge object's `runBridgedEvent`. `post` may be called from any thread.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CAttrMap;
class CError;

class CObjectEventBridge : public CCheckedObject {
public:
    // The bridge copies the parameters before returning; the caller keeps its map.
    virtual CError* post(const CAttrMap& params) = 0;
};

}  // namespace qel
