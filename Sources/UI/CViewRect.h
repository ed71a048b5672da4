// A rectangle of the layout in window pixels: left, top, width, height as doubles. The
// layout reports a view's total and clip rectangles in this form. Plain value; any thread.
#pragma once

namespace qel {

struct CViewRect {
    double x = 0.0;
    double y = 0.0;
    double width = 0.0;
    double height = 0.0;

    // Below 0.00001 in either direction a rectangle covers nothing.
    bool isEmpty() const { return !(width >= 0.00001) || !(height >= 0.00001); }

    // Clamps the edges into `bound`: disjoint rectangles end with a zero extent at the
    // bound's edge, never a negative one.
    void intersect(const CViewRect& bound)
    {
        const double x1 = clamp(x, bound.x, bound.x + bound.width);
        const double y1 = clamp(y, bound.y, bound.y + bound.height);
        const double x2 = clamp(x + width, bound.x, bound.x + bound.width);
        const double y2 = clamp(y + height, bound.y, bound.y + bound.height);
        x = x1;
        y = y1;
        width = x2 - x1;
        height = y2 - y1;
    }

private:
    static double clamp(double v, double lo, double hi) { return v < lo ? lo : (v > hi ? hi : v); }
};

}  // namespace qel
