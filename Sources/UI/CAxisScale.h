// What a view that draws a value scale (a ruler) offers the views drawn along it, such as
// level meters and response graphs: the mapping of a value to a coordinate of its scale, and
// the placing of the scale's ends by a view that lays out its own drawing. Also the mapping
// itself, for views that keep a scale of their own. User-interface thread only.
#pragma once

#include "Core/CCheckedObject.h"

namespace qel {

class CAxisScale : public CCheckedObject {
public:
    // The geometry and range of a scale: the value `max` lies at `pos0`, `min` at `pos1`.
    struct CRange {
        double min = 0.0;
        double max = 1.0;
        bool isLog = false;
        // Exponent of the power curve; 1 (or 0 and below, which a range object leaves when
        // it sets none) is none.
        double power = 1.0;
        double pos0 = 0.0;
        double pos1 = 0.0;
    };

    ~CAxisScale() override = default;

    // The coordinate of `value` in the scale's own pixels, or with `absolute` false its
    // distance from the lower end of the covered extent; `invert` mirrors the normalised
    // position (after the power curve).
    virtual double mapValueToPos(double value, bool invert, bool absolute) = 0;
    // Puts the maximum's end at `pos0` and the other end at `pos1`, keeps them through the
    // scale's own layout and lays the scale out again.
    virtual void setScaleEnds(double pos0, double pos1) = 0;

    // The mapping every scale uses: t = (v - min)/(max - min), or ln(v/min)/ln(max/min) on a
    // log scale (0 when the range is empty or not positive), bent by the power curve,
    // mirrored with `invert`; then pos0 + (pos1 - pos0)·(1 - t).
    static double map(const CRange& range, double value, bool invert, bool absolute);
};

}  // namespace qel
