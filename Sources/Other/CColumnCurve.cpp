#include "Other/CColumnCurve.h"

#include <cmath>

#include "Other/CColor.h"
#include "Other/CLinearBitmap.h"
#include "Other/CPixelBlend.h"

namespace qel {

namespace {

constexpr int32_t kFarRow = 1 << 28;

// The points near the clip: [begin, end) of the fill's points, and the bitmap column of
// point 0. One column of margin on each side lets the edge columns connect to neighbours.
struct CColumnRange {
    int32_t begin = 0;
    int32_t end = 0;
    int64_t column0 = 0;
};

bool trim(const CPolyFill& fill, int32_t dx, const CPixelRect& c, CColumnRange& range)
{
    if (!fill.points || fill.count < 2) return false;
    const double first = std::floor(fill.points[0].x);
    if (!(std::fabs(first) < 1e15)) return false;
    const int64_t x0 = int64_t(first);
    const int64_t limit = int64_t(c.right()) - dx + 1;
    if (x0 >= limit) return false;
    const int64_t skip = int64_t(c.x) - dx - 1 - x0;
    int64_t begin = skip > 0 ? skip : 0, end = fill.count;
    if (x0 + end > limit) end = limit - x0;
    if (end - begin < 2) return false;
    range.begin = int32_t(begin);
    range.end = int32_t(end);
    range.column0 = x0 + dx;
    return true;
}

// Clips [from, to] (inclusive) to the clip rows; false when nothing is left.
bool clipRows(const CPixelRect& c, int32_t& from, int32_t& to)
{
    if (from < c.y) from = c.y;
    if (to > c.bottom() - 1) to = c.bottom() - 1;
    return from <= to;
}

}  // namespace

int32_t CColumnCurve::rowOf(double y, int32_t dy)
{
    const double v = y + 0.5;
    int64_t row = v > -kFarRow ? (v < kFarRow ? int64_t(v) : kFarRow) : (v == v ? -kFarRow : kFarRow);
    row += dy;
    return int32_t(row < -kFarRow ? -kFarRow : row > kFarRow ? kFarRow : row);
}

void CColumnCurve::drawColumnCurve(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                   const CPixelRect& clip)
{
    const CPixelRect c = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    CColumnRange range;
    if (c.isEmpty() || !trim(fill, dx, c, range)) return;
    const uint32_t colour = fill.drawColor().shadePixel(fill.shade);
    const int32_t op = CPixelBlend::opacityFactor(fill.opacity);
    const bool solid = op >= CPixelBlend::kSolidFactor;
    const int32_t pitch = bitmap.stride() / 4;

    CRunWalker walker;
    int32_t row = rowOf(fill.points[range.begin].y, dy);
    walker.start(row);
    for (int32_t i = range.begin; i < range.end; ++i) {
        const int64_t column = range.column0 + i;
        if (column >= c.right()) break;
        const int32_t next = i + 1 < range.end ? rowOf(fill.points[i + 1].y, dy) : row;
        int32_t start, length;
        walker.step(row, next, start, length);
        row = next;
        if (column < c.x) continue;
        int32_t from = start, to = start + length - 1;
        if (!clipRows(c, from, to)) continue;
        uint32_t* p = bitmap.row(from) + column;
        for (int32_t y = from; y <= to; ++y, p += pitch) *p = solid ? colour : CPixelBlend::blend(*p, colour, op);
    }
}

void CColumnCurve::fillColumnGradient(CLinearBitmap& bitmap, const CPolyFill& fill, int32_t dx, int32_t dy,
                                      const CPixelRect& clip)
{
    const CPixelRect c = CPixelRect::clipTo(clip, bitmap.width(), bitmap.height());
    CColumnRange range;
    if (c.isEmpty() || !trim(fill, dx, c, range)) return;
    const bool twoCurves = fill.twoCurves && fill.secondPoints;
    const uint32_t base = fill.drawColor().shadePixel(fill.shade);
    const double edge = fill.gradientEdge, peak = fill.gradientPeak, split = fill.gradientSplit;
    const double above = split > 0 ? (peak - edge) / (fill.viewHeight * split) : 0.0;
    const double below = split < 1 ? (edge - peak) / ((1 - split) * fill.viewHeight) : 0.0;

    // The split row, relative to the clip's top; the factor is the edge value at the view's
    // top and bottom and the peak value at the split row. Whether a curve lies above the
    // split is decided against the split row itself, not against its place clamped to this
    // clip: clamped, a curve crossing a tile's edge was faded and filled one way in one tile
    // and the other way in the next.
    const int32_t b = CPixelBlend::roundClamped(double(dy) - c.y + fill.viewTop + fill.viewHeight * split, -kFarRow,
                                                kFarRow);
    const int32_t splitRow = c.y + b;
    const int32_t op = CPixelBlend::roundClamped(fill.opacity * 32768.0, 0, 32767);

    int32_t* table = bitmap.growScratch(c.height);
    if (!table) return;
    const uint32_t r0 = base & 255, g0 = base >> 8 & 255, b0 = base >> 16 & 255;
    auto factorAt = [&](int32_t r) { return r < b ? peak + above * (r - b) : peak + below * (r - b); };
    for (int32_t r = 0; r < c.height; ++r) {
        const double f = factorAt(r);
        if (fill.opacityGradient) {
            table[r] = CPixelBlend::roundClamped(f * fill.opacity * 32768.0, 0, 32767);
        } else {
            table[r] = int32_t(CPixelBlend::rgb(uint32_t(CPixelBlend::roundClamped(f * r0, 0, 255)),
                                                uint32_t(CPixelBlend::roundClamped(f * g0, 0, 255)),
                                                uint32_t(CPixelBlend::roundClamped(f * b0, 0, 255))));
        }
    }
    const int32_t amplitude = fill.opacityGradient ? 32767 : op;
    const bool solid = op >= CPixelBlend::kSolidFactor;
    const int32_t pitch = bitmap.stride() / 4;
    const int32_t* entry = table;  // entry[y - c.y] for bitmap row y

    // What one column draws: its faded run and the rows of its area (inclusive).
    struct CColumnJob {
        uint32_t* column;
        int32_t s, u;        // the curve's run
        int32_t s2;          // the second curve's run start
        bool aboveSplit;
        int32_t from, to;    // area rows, clipped
        int32_t wantFrom, wantTo;
    };
    // The area's rows as one operation on a span of pixels; columns side by side share the
    // rows they all fill, which are drawn a row of the group at a time.
    auto areaSpan = [&](uint32_t* p, int32_t y, int32_t n) {
        if (!fill.opacityGradient) {
            if (solid)
                CPixelBlend::fillRow(p, uint32_t(entry[y - c.y]), n);
            else
                CPixelBlend::blendRow(p, uint32_t(entry[y - c.y]), op, n);
        } else {
            CPixelBlend::blendRow(p, base, entry[y - c.y], n);
        }
    };
    // One pixel a row: the blend itself, which every build of the row loops equals, without
    // a row loop's call for each pixel.
    auto areaRows = [&](uint32_t* column, int32_t from, int32_t to) {
        uint32_t* p = column + int64_t(from) * pitch;
        for (int32_t y = from; y <= to; ++y, p += pitch) {
            if (!fill.opacityGradient)
                *p = solid ? uint32_t(entry[y - c.y]) : CPixelBlend::blend(*p, uint32_t(entry[y - c.y]), op);
            else
                *p = CPixelBlend::blend(*p, base, entry[y - c.y]);
        }
    };
    auto fade = [&](const CColumnJob& j) {
        int32_t from = j.s, to = j.s + j.u - 1;
        if (!clipRows(c, from, to)) return;
        const int32_t step = amplitude / j.u;
        // Grows toward the area below the curve, shrinks toward an area above it.
        int32_t factor = j.s < splitRow ? (from - j.s) * step : amplitude - (from - j.s) * step;
        const int32_t delta = j.s < splitRow ? step : -step;
        uint32_t* p = j.column + int64_t(from) * pitch;
        for (int32_t y = from; y <= to; ++y, p += pitch, factor += delta) {
            if (fill.opacityGradient)
                *p = CPixelBlend::blend(*p, base, (entry[y - c.y] * factor) >> 15);
            else
                *p = CPixelBlend::blend(*p, uint32_t(entry[y - c.y]), factor);
        }
    };
    // Between two curves in opacity mode: linear from the edge value at the second curve's
    // side to the peak value at the first curve's side, then stepped per row in integers. The
    // end value belongs to the row after the last drawn one, so the step divides by the drawn
    // rows: divided by one row less, every row took a later row's value and the gradient
    // restarted differently in each tile.
    auto betweenRows = [&](const CColumnJob& j) {
        const int32_t steps = j.wantTo - j.wantFrom > 1 ? j.wantTo - j.wantFrom : 1;
        auto factor = [&](int32_t y) {
            const double t = double(j.s2 < j.s ? y - j.wantFrom : j.wantTo - y) / steps;
            return edge + (peak - edge) * t;
        };
        const int32_t startValue = CPixelBlend::roundClamped(factor(j.from) * op, 0, 32767);
        const int32_t endValue = CPixelBlend::roundClamped(factor(j.to + 1) * op, 0, 32767);
        const int32_t step = (endValue - startValue) / (j.to - j.from + 1);
        int16_t value = int16_t(startValue);
        uint32_t* p = j.column + int64_t(j.from) * pitch;
        for (int32_t y = j.from; y <= j.to; ++y, p += pitch, value = int16_t(value + step))
            *p = CPixelBlend::blend(*p, base, value);
    };

    constexpr int32_t kGroup = 16;
    CColumnJob jobs[kGroup];
    int32_t count = 0;
    const bool perRow = !(fill.opacityGradient && twoCurves);
    auto flush = [&] {
        if (fill.fadeCurveRun)
            for (int32_t k = 0; k < count; ++k) fade(jobs[k]);
        if (!perRow) {
            for (int32_t k = 0; k < count; ++k)
                if (jobs[k].from <= jobs[k].to) betweenRows(jobs[k]);
            count = 0;
            return;
        }
        int32_t common = count > 1 ? jobs[0].from : 1, commonTo = count > 1 ? jobs[0].to : 0;
        for (int32_t k = 1; k < count; ++k) {
            if (jobs[k].from > common) common = jobs[k].from;
            if (jobs[k].to < commonTo) commonTo = jobs[k].to;
        }
        for (int32_t k = 0; k < count; ++k) {
            const CColumnJob& j = jobs[k];
            if (j.from > j.to) continue;
            if (common > commonTo) {
                areaRows(j.column, j.from, j.to);
                continue;
            }
            areaRows(j.column, j.from, common - 1);
            areaRows(j.column, commonTo + 1, j.to);
        }
        uint32_t* p = jobs[0].column + int64_t(common) * pitch;
        for (int32_t y = common; y <= commonTo; ++y, p += pitch) areaSpan(p, y, count);
        count = 0;
    };

    CRunWalker walker, walker2;
    int32_t row = rowOf(fill.points[range.begin].y, dy);
    int32_t row2 = twoCurves ? rowOf(fill.secondPoints[range.begin].y, dy) : 0;
    walker.start(row);
    walker2.start(row2);
    uint32_t* const top = bitmap.row(0);
    for (int32_t i = range.begin; i < range.end; ++i) {
        const int64_t column = range.column0 + i;
        if (column >= c.right()) break;
        const bool last = i + 1 >= range.end;
        const int32_t next = last ? row : rowOf(fill.points[i + 1].y, dy);
        CColumnJob& j = jobs[count];
        int32_t u2 = 0;
        j.s2 = 0;
        walker.step(row, next, j.s, j.u);
        j.aboveSplit = row < splitRow;
        row = next;
        if (twoCurves) {
            const int32_t next2 = last ? row2 : rowOf(fill.secondPoints[i + 1].y, dy);
            walker2.step(row2, next2, j.s2, u2);
            row2 = next2;
        }
        if (column < c.x) continue;
        j.column = top + column;
        if (fill.fadeCurveRun) {
            ++j.u;
            if (j.aboveSplit) --j.s;
        }
        if (twoCurves) {
            if (j.s2 < j.s) {
                j.from = j.s2 + 1;
                j.to = j.s + j.u - 1;
            } else {
                j.from = j.s + 1;
                j.to = j.s2 + u2 - 1;
            }
        } else if (!fill.opacityGradient || j.aboveSplit) {
            j.from = j.s + j.u;
            j.to = fill.opacityGradient ? splitRow - 1 : c.bottom() - 1;
        } else {
            j.from = splitRow;
            j.to = j.s;
        }
        j.wantFrom = j.from;
        j.wantTo = j.to;
        if (!clipRows(c, j.from, j.to)) {
            j.from = 1;
            j.to = 0;
        }
        if (++count == kGroup) flush();
    }
    flush();
}

}  // namespace qel
