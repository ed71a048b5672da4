// A rectangle in screen points: origin at the top-left corner of the main screen, y growing
// downwards (window positions, screens and their visible parts). A plain value; any thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CScreenRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool contains(double px, double py) const { return px >= x && px < x + width && py >= y && py < y + height; }
};

}  // namespace qel
