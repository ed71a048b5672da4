// What a window's frame takes on each side of what it holds, in screen points: a host's own
// bars and borders around an editor, and the window manager's title and borders around the
// host's window. A plain value; any thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CFrameInsets {
    int32_t left = 0;
    int32_t top = 0;
    int32_t right = 0;
    int32_t bottom = 0;

    bool operator==(const CFrameInsets& o) const
    {
        return left == o.left && top == o.top && right == o.right && bottom == o.bottom;
    }
};

}  // namespace qel
