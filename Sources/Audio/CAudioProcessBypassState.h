// A container's run-time record of one bypass state: the watched audio-side values of its
// parameter (and and-parameter), their change masks, and the evaluation of the declared
// condition. Made by the container's init; evaluated on the audio thread in its update.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CAudioParamStorage;
class CAudioProcessBypassStateDef;

class CAudioProcessBypassState : public CCheckedObject {
public:
    // The value a state reads from an audio-side store: group 0 of a single-group store,
    // else `group`; element 0 of a single-element store, else `element`; the group
    // template's value when that group or element does not exist (its first when the
    // template is shorter). `noLayout` for a store without layout (or none).
    static double readValue(const CAudioParamStorage* values, int32_t group, int32_t element, double noLayout);

    // True while the state is on: the processes and links that name it are left out.
    bool evaluate(int32_t elementIndex) const;

    int32_t groupIndex = 0;
    const CAudioProcessBypassStateDef* def = nullptr;
    const CAudioParamStorage* storage = nullptr;
    int32_t changeMask = 0;
    const CAudioParamStorage* andStorage = nullptr;
    int32_t andChangeMask = 0;
};

}  // namespace qel
