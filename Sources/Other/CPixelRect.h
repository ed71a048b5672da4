// Integer rectangle in bitmap pixel coordinates: the fill, clip, repaint and copy
// rectangles of the rasteriser. A plain value; any thread.
#pragma once

#include "Core/QelDefs.h"

namespace qel {

struct CPixelRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;

    bool isEmpty() const { return width <= 0 || height <= 0; }
    int32_t right() const { return x + width; }
    int32_t bottom() const { return y + height; }

    // The part of `r` inside {0, 0, width, height}, computed in 64 bits so that no
    // rectangle a caller passes can wrap; empty (all zero) when nothing is left.
    static CPixelRect clipTo(const CPixelRect& r, int32_t width, int32_t height)
    {
        const int64_t l = r.x < 0 ? 0 : r.x;
        const int64_t t = r.y < 0 ? 0 : r.y;
        int64_t rr = int64_t(r.x) + r.width;
        int64_t bb = int64_t(r.y) + r.height;
        if (rr > width) rr = width;
        if (bb > height) bb = height;
        if (rr <= l || bb <= t) return CPixelRect{};
        return CPixelRect{int32_t(l), int32_t(t), int32_t(rr - l), int32_t(bb - t)};
    }
};

}  // namespace qel
