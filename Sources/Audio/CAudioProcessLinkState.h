// A container's run-time record of one link state: the watched audio-side values of its
// parameter and the current integer state value that selects links. Made by the container's
// init; refreshed on the audio thread in its update.
#pragma once

#include "Core/CCheckedObject.h"
#include "Core/QelDefs.h"

namespace qel {

class CAudioParamStorage;
class CAudioProcessLinkStateDef;

class CAudioProcessLinkState : public CCheckedObject {
public:
    // No link uses it as its state identifier, so until the first refresh only the links
    // that are always there exist.
    static constexpr int32_t kNoValue = -99999;

    // True when the rounded value changed (the record then holds it).
    bool refresh();

    int32_t groupIndex = 0;
    int32_t value = kNoValue;
    const CAudioProcessLinkStateDef* def = nullptr;
    const CAudioParamStorage* storage = nullptr;
    int32_t changeMask = 0;
};

}  // namespace qel
