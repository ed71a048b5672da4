// Rectangle packer for texture pages: places rectangles on pages, searching depth first
// within a budget of steps for the placement with the smallest total page area. A work
// object of one caller; no shared state.
#pragma once

#include "Core/CArray.h"
#include "Core/CQelMemAllocator.h"

namespace qel {

class CAreaFitter : public CQelMemAllocator {
public:
    struct CRect {
        void* payload;
        int32_t width;
        int32_t height;
        int32_t page;  // outputs: page, x, y
        int32_t x;
        int32_t y;
    };
    // The bounding size of what was placed on a page.
    struct CArea {
        int32_t width;
        int32_t height;
        int64_t area;
    };

    void addRect(void* payload, int32_t width, int32_t height);
    void clear();

    // Packs every rectangle; a rectangle larger than a page gets a page of its own size. On
    // success the rectangles are sorted by page, x, y, the areas give each page's size and
    // `fill` the rectangles' share of the total area in percent. Fails only when the budget
    // ends before the first complete placement.
    bool fitAreas(int32_t pageWidth, int32_t pageHeight, int64_t maxArea, int32_t initialPages, int32_t budget,
                  double* fill);

    int32_t rectCount() const { return m_rects.count(); }
    const CRect& rect(int32_t i) const { return m_rects[i]; }
    int32_t areaCount() const { return m_areas.count(); }
    const CArea& area(int32_t i) const { return m_areas[i]; }

private:
    CArray<CRect, 8> m_rects;
    CArray<CArea, 4> m_areas;
};

}  // namespace qel
