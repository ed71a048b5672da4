// What an object implements to be told when the window moves the pointer itself (a warp that
// the user did not make): drag trackers take the new position as their reference so that the
// jump is not counted as movement. UI thread only.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CHIDInfoUpdateHandler : public CCheckedObject {
public:
    ~CHIDInfoUpdateHandler() override = default;
    virtual void onHIDInfoUpdate() = 0;
};

}  // namespace qel
