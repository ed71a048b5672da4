// What a hosted module asks of the process that hosts it: the audio-side value store of a
// parameter allocation by index. Terminal processes implement it. Called while modules are
// created, on the thread that builds or updates the graph.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

class CAudioParamStorage;

class CAudioModuleHost {
public:
    virtual ~CAudioModuleHost() = default;
    // False when no allocation has that index; *values is then left alone.
    virtual bool findModuleParam(int32_t index, const CAudioParamStorage** values) const = 0;
};

}  // namespace qel
