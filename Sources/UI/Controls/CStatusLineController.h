// The frame of the editor's hint line ("ui:status-line-controller"): it sits along the
// window's bottom edge and jumps to the top edge when the pointer enters it, and back again,
// so that it never covers what the user is about to point at. UI thread only.
#pragma once

#include "UI/Controls/CFrame.h"

namespace qel {

class CStatusLineController : public CFrame {
public:
    CStatusLineController() = default;
    ~CStatusLineController() override = default;

    // The frame's handling, then "placement" swapped between "bottom" and "top".
    CError* onMouseEnter() override;
};

}  // namespace qel
