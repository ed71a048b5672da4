// Object of the tree that owns an event bridge and runs what it posts: everything below it
// receives posted events on the bridge's thread. `runBridgedEvent` runs on that thread only.
#pragma once

#include "Core/CObject.h"

namespace qel {

class CObjectEventBridgeHandler : public CObject {
public:
    // Runs the posted handler on the listener named in the parameters; a listener that is
    // gone, or whose id no longer matches (the name now belongs to another object), is skipped.
    virtual CError* runBridgedEvent(CAttrMap& params);

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }
};

}  // namespace qel
