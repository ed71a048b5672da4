// The bitmap of one render tile that reaches the screen: its pixels may live in memory that
// the window's surface provides, and the finished part of it is drawn into the window by
// `drawToView`. The tile grid places it; render workers write its pixels during a frame;
// resizing and drawing belong to the UI thread between frames.
#pragma once

#include "Other/CLinearBitmap.h"

namespace qel {

class CBitmapSurface;

class CLinearBitmapDC : public CLinearBitmap {
public:
    CLinearBitmapDC() = default;
    ~CLinearBitmapDC() override;

    // Same size: nothing. Otherwise the old pixels go and new ones come from the surface
    // (from the pool without one); 0 in either dimension leaves the bitmap empty.
    CError* resize(int32_t width, int32_t height, bool clear) override;
    // Gives the pixels back (the tile grid, when it frees its tiles).
    void release();

    // Where later resizes take their pixels; the current pixels are given back first.
    void setSurface(CBitmapSurface* surface);
    CBitmapSurface* surface() const { return m_surface; }

    // Draws the part of the tile inside `dirty` (window pixels) through `view`: the part is
    // widened outward to the pixel grid step and, at a scale other than 1, shown in points.
    // Nothing without a view, without pixels, or when the rectangle misses the tile.
    void drawToView(CBitmapSurface* view, const CPixelRect& dirty);

    // The placement the tile grid gives the tile.
    void setPlacement(double scale, int32_t gridStep, const CPixelRect& tileRect)
    {
        m_scale = scale;
        m_gridStep = gridStep;
        m_tileRect = tileRect;
    }
    double scale() const { return m_scale; }
    int32_t gridStep() const { return m_gridStep; }
    const CPixelRect& tileRect() const { return m_tileRect; }

private:
    void freeSurfacePixels();

    double m_scale = 1.0;
    int32_t m_gridStep = 1;
    CPixelRect m_tileRect;
    CBitmapSurface* m_surface = nullptr;
    void* m_handle = nullptr;
    uint8_t* m_surfacePixels = nullptr;
};

}  // namespace qel
