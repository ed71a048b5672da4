#include "Other/CPolyRasterizer.h"

#include <algorithm>
#include <cmath>

#include "Core/QelMath.h"
#include "Other/CBrush.h"
#include "Other/CColor.h"
#include "Other/CCoverageBuffer.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

// Fixed-point position of a coordinate that clipping has already bounded.
int64_t toFixed(double v) { return int64_t(floorInline(v * double(1 << CCoverageBuffer::kFixedBits))); }

// roundHalfAway on floorInline (the sign of a zero goes in the conversion to an integer).
inline double strokeRound(double x) { return x < 0 ? -floorInline(0.5 - x) : floorInline(x + 0.5); }

// Segments within these bounds keep their stamps' places when clipped: coordinates whose
// fixed-point values fit 64 bits with room to spare, and stamp counts over which the steps'
// rounding adds up to at most 1/32 pixel.
constexpr double kLatticeLimit = double(1 << 24);
constexpr double kLatticeStamps = 65536;

int32_t outcode(const CPolyRasterizer::CClipBox& b, double x, double y)
{
    return (x < b.xMin ? 8 : 0) | (x > b.xMax ? 4 : 0) | (y < b.yMin ? 2 : 0) | (y > b.yMax ? 1 : 0);
}

void strokePoints(CLinearBitmap& bitmap, const CPolyFill& fill, const CPolyPoint* points, int32_t count, int32_t dx,
                  int32_t dy, const CPixelRect& clip)
{
    // A clip anywhere in the int32 range is first cut to the bitmap, so its edges are numbers.
    const CPixelRect c = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    if (c.isEmpty()) return;
    CCoverageBuffer* buffer = bitmap.coverage();
    if (!buffer) return;
    // Only what reaches the clip is stamped: a tile painted in part strokes that part.
    CPolyRasterizer::stampPolyline(*buffer, points, count, *fill.brush, dx, dy, &c);
    buffer->composite(bitmap, c, fill.drawColor(), fill.shade, fill.opacity);
}

}  // namespace

void CPolyRasterizer::noFill(CLinearBitmap&, const CPolyFill&, int32_t, int32_t, const CPixelRect&) {}

void CPolyRasterizer::strokePolyline(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                     const CPixelRect& clip)
{
    if (!fill.brush || !fill.points || fill.count < 2) return;
    strokePoints(bitmap, fill, fill.points, fill.count, dx, dy, clip);
}

void CPolyRasterizer::strokeColumnCurve(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                        const CPixelRect& clip)
{
    if (!fill.brush || !fill.points || fill.count < 2) return;
    const CPixelRect c = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    if (c.isEmpty()) return;
    const double first = std::floor(fill.points[0].x);
    if (!(std::fabs(first) < 1e15)) return;
    const int64_t x0 = int64_t(first), size = fill.brush->size();
    const int64_t limit = int64_t(c.right()) + size - dx;
    if (x0 >= limit) return;
    const int64_t skip = (int64_t(c.x) - size - dx) - x0;
    int64_t begin = 0, end = fill.count;
    if (skip > 0) begin = skip;
    if (x0 + end > limit) end = limit - x0;
    if (end - begin < 2) return;
    strokePoints(bitmap, fill, fill.points + begin, int32_t(end - begin), dx, dy, c);
}

void CPolyRasterizer::stampPolyline(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count,
                                    const CBrush& brush, int32_t dx, int32_t dy, const CPixelRect* region)
{
    stampStroke(buffer, points, count, brush, dx, dy, region, true);
}

void CPolyRasterizer::stampPolylineBySegment(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count,
                                             const CBrush& brush, int32_t dx, int32_t dy, const CPixelRect* region)
{
    stampStroke(buffer, points, count, brush, dx, dy, region, false);
}

void CPolyRasterizer::stampStroke(CCoverageBuffer& buffer, const CPolyPoint* points, int32_t count,
                                  const CBrush& brush, int32_t dx, int32_t dy, const CPixelRect* region, bool batched)
{
    buffer.beginStroke(brush);
    if (count < 2 || !points || brush.size() <= 0) return;
    const int32_t size = brush.size(), margin = 2 * CCoverageBuffer::kMargin;
    CClipBox box{0.00001, 0.00001, buffer.width() - size + margin - 0.00001, buffer.height() - size + margin - 0.00001};
    if (region) {
        // A stamp's corner at c covers buffer columns c to c + size, bitmap columns 16 less:
        // the corners that reach the region, a pixel wider for the sub-pixel phases. Stamps
        // keep their places on their segments, so the region's coverage does not change.
        const double k = CCoverageBuffer::kMargin;
        box.xMin = std::max(box.xMin, double(region->x) + k - size - 1.0);
        box.yMin = std::max(box.yMin, double(region->y) + k - size - 1.0);
        box.xMax = std::min(box.xMax, double(region->right()) + k + 1.0);
        box.yMax = std::min(box.yMax, double(region->bottom()) + k + 1.0);
        if (!(box.xMin < box.xMax && box.yMin < box.yMax)) return;
    }
    const double offset = CCoverageBuffer::kMargin - brush.centreOffset();
    const double one = double(1 << CCoverageBuffer::kFixedBits);
    // 3.7 stamps per brush width. More than 16 per pixel of length only repeat the kernel's
    // 1/16-pixel phases, so degenerate brushes are held to that.
    auto stampCount = [&](double length) {
        double stamps = brush.width() > 0 ? floorInline(length * 3.7 / brush.width()) : 1.0;
        const double most = floorInline(length * 16.0) + 1.0;
        if (!(stamps >= 1)) stamps = 1;
        return stamps > most ? most : stamps;
    };
    // A segment inside the clip box (a curve's usual one) is stamped whole, n = its stamp
    // count, from its start. Those runs are gathered and stamped in batches: without a call
    // and its unpredictable branches after each, the segments' divisions and roots overlap.
    // Inside the box every value below is positive and far under 2^52, where floorInline is
    // the conversion to an integer; a brush narrower than 1/64 pixel (none the editor uses)
    // takes the general path, which keeps its stamp counts in range.
    const bool fast = batched && brush.width() >= 1.0 / 64.0;
    const double width = brush.width();
    constexpr int32_t kBatch = 64;
    CCoverageBuffer::CStampRun runs[kBatch];
    int32_t pending = 0;
    auto inside = [&](double x, double y) { return x >= box.xMin && x <= box.xMax && y >= box.yMin && y <= box.yMax; };
    double endX = 0, endY = 0;
    double bx = points[0].x + dx + offset, by = points[0].y + dy + offset;
    bool bInside = inside(bx, by);
    for (int32_t i = 0; i + 1 < count; ++i) {
        const double ax = bx, ay = by;
        const bool aInside = bInside;
        bx = points[i + 1].x + dx + offset;
        by = points[i + 1].y + dy + offset;
        bInside = inside(bx, by);
        if (fast && aInside && bInside) {
            // What the general path below does for a segment the clip leaves as it was.
            const double ddx = bx - ax, ddy = by - ay;
            const double length = std::sqrt(ddx * ddx + ddy * ddy);
            int64_t n = int64_t(length * 3.7 / width);
            const int64_t most = int64_t(length * 16.0) + 1;
            n = n < 1 ? 1 : n > most ? most : n;
            // strokeRound without a branch on the sign: 0.5 − v is 0.5 + |v| for v < 0.
            const double vx = ddx * one / double(n), vy = ddy * one / double(n);
            const int64_t rx = int64_t(std::fabs(vx) + 0.5), ry = int64_t(std::fabs(vy) + 0.5);
            runs[pending++] = {int64_t(ax * one), int64_t(ay * one), vx < 0 ? -rx : rx, vy < 0 ? -ry : ry, int32_t(n)};
            if (pending == kBatch) {
                buffer.stampRuns(runs, pending);
                pending = 0;
            }
            endX = bx;
            endY = by;
            continue;
        }
        double x0 = ax, y0 = ay, x1 = bx, y1 = by;
        if (clipSegment(box, x0, y0, x1, y1)) {
            if (i + 2 == count) {
                // The last segment is gone: no end stamp either.
                buffer.stampRuns(runs, pending);
                return;
            }
            continue;
        }
        endX = x1;
        endY = y1;
        // The stamps keep the places they have on the whole segment, so a segment cut by a
        // tile's edge stamps the same pixels in each tile as it would at once; stamped from
        // the cut, the phases moved and the stroke's edge changed by up to an eighth of
        // full coverage at every seam. A segment of more stamps than the fixed-point steps
        // stay exact for (their rounding adds up along it) is stamped from the cut.
        const double fullLength = std::sqrt((bx - ax) * (bx - ax) + (by - ay) * (by - ay));
        const double fullStamps = stampCount(fullLength);
        const bool whole = std::fabs(ax) < kLatticeLimit && std::fabs(ay) < kLatticeLimit &&
                           std::fabs(bx) < kLatticeLimit && std::fabs(by) < kLatticeLimit && fullStamps <= kLatticeStamps;
        // A segment the clip left as it was: its stamps are the whole segment's either way,
        // all of them kept (the steps below give 0 and n − 1 for it).
        const bool uncut = x0 == ax && y0 == ay && x1 == bx && y1 == by;
        const double sx = whole ? ax : x0, sy = whole ? ay : y0;
        const double ddx = (whole ? bx : x1) - sx, ddy = (whole ? by : y1) - sy;
        const int64_t n = int64_t(uncut ? fullStamps : stampCount(std::sqrt(ddx * ddx + ddy * ddy)));
        const int64_t stepX = int64_t(strokeRound(ddx * one / double(n))), stepY = int64_t(strokeRound(ddy * one / double(n)));
        // Stamps 0 to n − 1 (the end belongs to the next segment); of these, the ones on the
        // part the clip kept.
        int64_t first = 0, last = n - 1;
        if (whole && !uncut) {
            const bool alongX = std::fabs(ddx) >= std::fabs(ddy);
            const double span = alongX ? ddx : ddy;
            if (span != 0) {
                const double t0 = ((alongX ? x0 : y0) - (alongX ? sx : sy)) / span;
                const double t1 = ((alongX ? x1 : y1) - (alongX ? sx : sy)) / span;
                const double k0 = std::ceil(t0 * double(n) - 1e-9), k1 = std::floor(t1 * double(n) + 1e-9);
                if (k0 > first) first = int64_t(k0);
                if (k1 < last) last = int64_t(k1);
            }
        }
        if (last < first) continue;
        buffer.stampKernel(toFixed(sx) + first * stepX, toFixed(sy) + first * stepY, stepX, stepY,
                           int32_t(last - first + 1));
    }
    buffer.stampRuns(runs, pending);
    buffer.stampKernel(toFixed(endX), toFixed(endY), 0, 0, 1);
}

bool CPolyRasterizer::clipSegment(const CClipBox& box, double& x0, double& y0, double& x1, double& y1)
{
    if (!std::isfinite(x0) || !std::isfinite(y0) || !std::isfinite(x1) || !std::isfinite(y1)) return true;
    int32_t c0 = outcode(box, x0, y0), c1 = outcode(box, x1, y1);
    // Each move puts a point onto an edge; four per point suffice, and the bound keeps a
    // rounding ping-pong from looping.
    for (int guard = 0; (c0 | c1) != 0; ++guard) {
        if ((c0 & c1) != 0 || guard >= 8) return true;
        const bool firstPoint = c0 != 0;
        double& x = firstPoint ? x0 : x1;
        double& y = firstPoint ? y0 : y1;
        int32_t& code = firstPoint ? c0 : c1;
        const double ddx = x1 - x0, ddy = y1 - y0;
        if (code & 12) {
            const double edge = (code & 8) ? box.xMin : box.xMax;
            y += (edge - x) * (ddy / ddx);
            x = edge;
            code = (y < box.yMin ? 2 : 0) | (y > box.yMax ? 1 : 0);
        } else {
            const double edge = (code & 2) ? box.yMin : box.yMax;
            x += (edge - y) * (ddx / ddy);
            y = edge;
            code = (x < box.xMin ? 8 : 0) | (x > box.xMax ? 4 : 0);
        }
        if (!std::isfinite(x) || !std::isfinite(y)) return true;
    }
    return false;
}

void CPolyRasterizer::drawThinPolyline(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                       const CPixelRect& clip)
{
    if (!fill.points || fill.count < 2) return;
    const CPixelRect c = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    if (c.isEmpty()) return;
    const CClipBox box{c.x + 0.00001, c.y + 0.00001, c.right() - 0.00001, c.bottom() - 0.00001};
    const uint32_t colour = fill.drawColor().shadePixel(fill.shade);
    const int32_t op = CPixelBlend::opacityFactor(fill.opacity);
    const int32_t w = bitmap.width(), h = bitmap.height();
    auto plot = [&](int32_t x, int32_t y) {
        uint32_t* p = bitmap.row(y) + x;
        *p = op >= CPixelBlend::kSolidFactor ? colour : CPixelBlend::blendTruncated(*p, colour, op, 15);
    };
    bool lastDrawn = false;
    int32_t lastX = 0, lastY = 0;
    for (int32_t i = 0; i + 1 < fill.count; ++i) {
        double x0 = fill.points[i].x + dx, y0 = fill.points[i].y + dy;
        double x1 = fill.points[i + 1].x + dx, y1 = fill.points[i + 1].y + dy;
        lastDrawn = !clipSegment(box, x0, y0, x1, y1);
        if (!lastDrawn) continue;
        lastX = int32_t(std::floor(x1));
        lastY = int32_t(std::floor(y1));
        walkSegment(int32_t(std::floor(x0)), int32_t(std::floor(y0)), lastX, lastY, w, h, plot);
    }
    if (lastDrawn) plot(lastX, lastY);
}

}  // namespace qel
