// The control surface's drawing: the plot rectangle from the layout, the drawn points of the
// layers (their screen positions and hit rectangles), the segments between them, and a draw
// list of the points' pictures from the surface's image set (tinted in their colours, with
// outlines for the marked ones; plain squares and rings without an image set), the segments
// and the zoom or selection rectangle. UI thread, except `draw`, which render
// workers run on several tiles at once, reading only the list `prepareDraw` built.
#pragma once

#include "Other/CPolyFill.h"
#include "Other/CTintedColor.h"
#include "UI/CPreparedImageLayers.h"
#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

class CBrush;
class CColor;

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override;

    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    CError* updateDrawnPoints() override;
    void redrawChanges() override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // Side of a point's square and of its ring, design pixels.
    static constexpr double kPointSize = 9.0;
    static constexpr double kRingSize = 15.0;

    // A filled region, a line from (x1, y1) to (x2, y2), a prepared picture of the image set
    // drawn around (x1, y1), or a brush stroke between the two vertices; window pixels.
    enum : int32_t { kFill = 0, kLine = 1, kImage = 2, kStroke = 3 };
    struct CDrawItem {
        int32_t kind = kFill;
        int32_t region = -1;
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        CColor* color = nullptr;
        double opacity = 1.0;
        int32_t prepared = -1;  // the picture's index among the frame's prepared ones
        int32_t image = -1;     // the picture's index in the image set
        bool repeatX = false, repeatY = false;  // the picture tiles its region across or down
        CViewRect bounds;       // what the item may touch, window pixels
        CPolyPoint vertex[2] = {{0.0, 0.0}, {0.0, 0.0}};  // a stroke's ends
        const CBrush* brush = nullptr;                   // a stroke's brush

        bool sameAs(const CDrawItem& o) const
        {
            return kind == o.kind && x1 == o.x1 && y1 == o.y1 && x2 == o.x2 && y2 == o.y2 && color == o.color &&
                   brush == o.brush && vertex[0].x == o.vertex[0].x && vertex[0].y == o.vertex[0].y &&
                   vertex[1].x == o.vertex[1].x && vertex[1].y == o.vertex[1].y &&
                   opacity == o.opacity && image == o.image && repeatX == o.repeatX && repeatY == o.repeatY && bounds.x == o.bounds.x && bounds.y == o.bounds.y &&
                   bounds.width == o.bounds.width && bounds.height == o.bounds.height;
        }
    };
    // The number a point shows ("max-point-number-shown" of the first groups), or nothing.
    CString pointNumberText(const CPointRef& ref);
    int32_t pointNumberCount() const { return m_pointNumbers.count(); }
    const CString& pointNumberLabel(int32_t i) const { return m_pointNumbers[i]; }
    int32_t hairlineCount() const { return m_hairlines.count(); }

    int32_t drawItemCount() const { return m_items.count(); }
    const CDrawItem& drawItem(int32_t i) const { return m_items[i]; }
    // Drawn with an outline: selected, inside the selection rectangle being drawn, or current.
    bool isPointMarked(const CDrawnPoint& d);

private:
    // Null for a name the palette lacks only without `fallback`.
    CColor* colorNamed(const CString& name, bool fallback = true);
    CString pointColorName(const CDrawnPoint& d);
    int32_t pointRegion(int32_t i);
    void addRect(double x, double y, double size, CColor* color);
    void addLine(double x1, double y1, double x2, double y2, CColor* color, double opacity);
    // A stroke of the brush of `radius` window pixels from (x1, y1) to (x2, y2), view pixels.
    void addStroke(double x1, double y1, double x2, double y2, double radius, CColor* color);
    void addImage(int32_t image, int32_t x, int32_t y, CColor* tint, double opacity, int32_t region = 1);
    // The edges of the zoom or selection rectangle, each picture repeated along its edge.
    void addRectangleEdges(CColor* tint);
    void addItem(CDrawItem& item, double left, double top, double right, double bottom);
    // The pictures' number for a point, and for its outline when it is marked.
    int32_t pointImage(const CDrawnPoint& d, bool marked) const;
    int32_t outlineImage(const CDrawnPoint& d, bool current) const;
    // The colour of a point's picture turned by the hue of its place across the view; the
    // cache keeps it until the place or the modifier changes.
    CColor* tintAt(CTintedColor& cache, double hue);
    // The tint caches follow the drawn points' count; surplus ones are freed.

    // Shows each drawn point's number in a label made from "point-num-tag"; hidden labels are kept.
    CError* updatePointNumbers();
    // ---- Slider mode (CControlSurfaceVisualSliders.cpp) --------------------------------------
    // The plot inside the view, less half a knob where knobs would stand over its edges.
    void updatePlotRect(const CViewRect& total);
    // The surface's rulers (its own and the hairlines') span the plot.
    void applyRulerRanges();
    void addSliderBar(const CDrawnPoint& d, bool vertical);
    void prepareSliderGrooves();
    // One hairline view per slider bar, made from "hairlines-tag" or released.
    CError* updateHairlines();

    CArray<CDrawItem, 8> m_items;
    CStringArray m_pointNumbers;  // full names of the labels
    CStringArray m_hairlines;     // full names of the hairline views
    CArray<CPreparedImageLayers*, 8> m_prepared;  // kept for reuse; the first m_preparedUsed are this frame's
    int32_t m_preparedUsed = 0;
    CIntArray m_regions;
    int32_t m_regionsUsed = 0;
    CPtrArray m_tints;         // owned CTintedColor, one per drawn point once colorized ones are drawn
    CTintedColor m_ghostTint;  // the snap-add ghost point's
};

}  // namespace qel
