// What the master registry tells after every application of values to the current values:
// the plug-in shell recomputes its routing-derived parameters inside the same undo record
// and change list. Called on the thread applying the values, with the registry's
// parameter mutex held.
#pragma once

namespace qel {

class CAudioParamChangeList;
class CAudioParamUndoData;

class CAudioRoutingInfoProvider {
public:
    virtual ~CAudioRoutingInfoProvider() = default;
    virtual void updateRouting(CAudioParamUndoData* undo, CAudioParamChangeList* list) = 0;
};

}  // namespace qel
