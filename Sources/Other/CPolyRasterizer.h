// Kernels for polylines: anti-aliased brush strokes (round sub-pixel stamps into the
// bitmap's coverage buffer, then one compositing pass) and one-pixel polylines, with the
// segment clipping and line walking they share. Stateless; each call draws into one bitmap
// on the calling thread.
#pragma once

#include "Other/CPolyFill.h"

namespace qel {

class CBrush;
class CCoverageBuffer;

class CPolyRasterizer {
public:
    // x min, y min, x max, y max.
    struct CClipBox {
        double xMin;
        double yMin;
        double xMax;
        double yMax;
    };

    static void noFill(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy, const CPixelRect& clip);
    static void strokePolyline(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                               const CPixelRect& clip);
    // Point i lies in column floor(x of point 0) + i; only the points near the clip are
    // stroked.
    static void strokeColumnCurve(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                  const CPixelRect& clip);
    static void drawThinPolyline(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                 const CPixelRect& clip);

    // Fills the coverage buffer with the stroke of the points (plus (dx, dy)). With `region`
    // (bitmap coordinates) only the stamps that reach it are made: its coverage is the same,
    // the rest of the buffer may stay empty.
    static void stampPolyline(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count, const CBrush& brush,
                              int32_t dx, int32_t dy, const CPixelRect* region = nullptr);
    // The same stroke with every segment clipped and stamped on its own, as one that leaves
    // the clip box is: stampPolyline must give its coverage byte for byte.
    static void stampPolylineBySegment(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count,
                                       const CBrush& brush, int32_t dx, int32_t dy, const CPixelRect* region = nullptr);
    // Cohen-Sutherland with outcodes 8 (left), 4 (right), 2 (above), 1 (below). True when
    // nothing is left (also for coordinates that are not finite); else the points are moved
    // onto the box.
    static bool clipSegment(const CClipBox& box, double& x0, double& y0, double& x1, double& y1);

    // Bresenham from (x0, y0) to (x1, y1): the start pixel always, the end pixel only when it
    // lies in the first or last column (x-major) or row (y-major) of a surface of the given
    // size, since the next segment starts there. plot(x, y) for each pixel, in order.
    template <typename Plot>
    static void walkSegment(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t width, int32_t height,
                            Plot&& plot)
    {
        const int32_t ax = x1 > x0 ? x1 - x0 : x0 - x1, ay = y1 > y0 ? y1 - y0 : y0 - y1;
        const int32_t sx = x1 >= x0 ? 1 : -1, sy = y1 >= y0 ? 1 : -1;
        const bool xMajor = ax >= ay;
        const int32_t major = xMajor ? ax : ay, minor = xMajor ? ay : ax;
        const bool writeEnd =
            major > 0 && (xMajor ? x1 == 0 || x1 == width - 1 : y1 == 0 || y1 == height - 1);
        int32_t x = x0, y = y0;
        int32_t e = 2 * minor - major;
        plot(x, y);
        const int32_t steps = writeEnd ? major : major - 1;
        for (int32_t i = 0; i < steps; ++i) {
            if (e >= 0) {
                if (xMajor)
                    y += sy;
                else
                    x += sx;
                e += 2 * minor - 2 * major;
            } else {
                e += 2 * minor;
            }
            if (xMajor)
                x += sx;
            else
                y += sy;
            plot(x, y);
        }
    }

private:
    static void stampStroke(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count, const CBrush& brush,
                            int32_t dx, int32_t dy, const CPixelRect* region, bool batched);
};

}  // namespace qel
