// What a window system supplies for the bitmaps of its render tiles: pixel memory in the
// bitmap layout (stride width × 4) that the display can read without a copy, and the drawing
// of a finished rectangle of such a bitmap into the window. Called on the UI thread only.
#pragma once

#include "Other/CPixelRect.h"

namespace qel {

class CLinearBitmap;

class CBitmapSurface {
public:
    virtual ~CBitmapSurface() = default;

    // Memory for width × height pixels, or null when none can be had; `handle` receives what
    // identifies it to `destroyPixels` and `drawPixels`.
    virtual uint8_t* createPixels(int32_t width, int32_t height, void** handle) = 0;
    virtual void destroyPixels(void* handle, uint8_t* pixels) = 0;
    // Shows `source` (bitmap pixels) in the window rectangle `dest` (points; the same size
    // unless the window's scale is not 1). `handle` is null for pixels this surface did not
    // create.
    virtual void drawPixels(void* handle, const CLinearBitmap& bitmap, const CPixelRect& source,
                            const CPixelRect& dest) = 0;
};

}  // namespace qel
