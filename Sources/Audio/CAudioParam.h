// Interface of an audio parameter object that a controller number can be mapped to. No class
// implements it yet; the controller-number table only keeps references. Any thread.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CAudioParam : public CCheckedObject {
public:
    ~CAudioParam() override = default;
};

}  // namespace qel
