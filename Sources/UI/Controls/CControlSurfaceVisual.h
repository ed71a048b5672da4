// The control surface's drawing: the plot rectangle from the layout, the drawn points of the
// layers (their screen positions and hit rectangles), the segments between them, and a draw
// list of filled regions and lines for the points, their selection and hover rings, the
// segments and the zoom or selection rectangle. UI thread, except `draw`, which render
// workers run on several tiles at once, reading only the list `prepareDraw` built.
#pragma once

#include "UI/Controls/CControlSurfaceEvents.h"

namespace qel {

class CColor;

class CControlSurfaceVisual : public CControlSurfaceEvents {
public:
    CControlSurfaceVisual() = default;
    ~CControlSurfaceVisual() override = default;

    CError* handleViewAreaUpdate(const CViewRect& total, const CViewRect& clip) override;
    CError* updateDrawnPoints() override;
    bool prepareDraw() override;
    void draw(CRenderJob& job) override;

    // Side of a point's square and of its ring, design pixels.
    static constexpr double kPointSize = 9.0;
    static constexpr double kRingSize = 15.0;

    struct CDrawItem {
        bool isLine = false;
        int32_t region = -1;
        int32_t x1 = 0, y1 = 0, x2 = 0, y2 = 0;
        CColor* color = nullptr;
        double opacity = 1.0;
    };
    int32_t drawItemCount() const { return m_items.count(); }
    const CDrawItem& drawItem(int32_t i) const { return m_items[i]; }

private:
    CColor* colorNamed(const CString& name);
    CString pointColorName(const CDrawnPoint& d);
    int32_t pointRegion(int32_t i);
    void addRect(double x, double y, double size, CColor* color);
    void addLine(double x1, double y1, double x2, double y2, CColor* color, double opacity);

    CArray<CDrawItem, 8> m_items;
    CIntArray m_regions;
    int32_t m_regionsUsed = 0;
};

}  // namespace qel
