// A workspace that the filter code keeps in a pool set under an integer key, made on first
// use and destroyed with the set. Thread of the set's owner.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CDCDAWContextWorkspace : public CCheckedObject {
public:
    static constexpr int32_t kFilterWorkspaceKey = 65535;
};

}  // namespace qel
