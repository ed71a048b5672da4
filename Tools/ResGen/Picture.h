// A picture of the generator: 32-bit pixels in memory order blue, green, red, alpha, not
// premultiplied, rows packed top to bottom; the form the image layers are built from.
// Host tool code, one thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace qeltools {

struct PixelBox {
    int x = 0, y = 0, width = 0, height = 0;
    bool empty() const { return width <= 0 || height <= 0; }
};

struct Picture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> bgra;

    Picture() = default;
    Picture(int w, int h) : width(w), height(h), bgra(size_t(w) * size_t(h) * 4, 0) {}

    uint8_t* at(int x, int y) { return bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    const uint8_t* at(int x, int y) const { return bgra.data() + (size_t(y) * size_t(width) + size_t(x)) * 4; }
    uint8_t alpha(int x, int y) const { return at(x, y)[3]; }

    // The part inside `box`; what lies outside the picture stays transparent.
    Picture crop(const PixelBox& box) const;
    // The smallest box holding every pixel that is not fully transparent; empty when none is.
    PixelBox opaqueBounds() const;
};

}  // namespace qeltools
