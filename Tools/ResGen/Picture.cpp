/*
 * Cuts a picture to a box and finds the box of its visible pixels, so that a caller can trim one
 * with the other.
 */
#include "Picture.h"

#include <algorithm>
#include <cstring>

namespace qeltools {

Picture Picture::crop(const PixelBox& box) const
{
    Picture out(std::max(box.width, 0), std::max(box.height, 0));
    for (int y = 0; y < out.height; ++y) {
        const int sy = box.y + y;
        if (sy < 0 || sy >= height) continue;
        // With box.x -3, box width 10 and picture width 5, columns 3 to 7 of the result are
        // copied.
        const int x0 = std::max(0, -box.x), x1 = std::min(out.width, width - box.x);
        if (x1 > x0) std::memcpy(out.at(x0, y), at(box.x + x0, sy), size_t(x1 - x0) * 4);
    }
    return out;
}

PixelBox Picture::opaqueBounds() const
{
    int x0 = width, y0 = height, x1 = -1, y1 = -1;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            if (alpha(x, y)) {
                x0 = std::min(x0, x);
                x1 = std::max(x1, x);
                y0 = std::min(y0, y);
                y1 = std::max(y1, y);
            }
    // x1 is still -1 when no pixel had any alpha.
    if (x1 < 0) return PixelBox{};
    return PixelBox{x0, y0, x1 - x0 + 1, y1 - y0 + 1};
}

}  // namespace qeltools
