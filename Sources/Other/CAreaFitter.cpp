/*
 * Packs rectangles into pages by a depth-first search that keeps the arrangement with the smallest
 * sum of page extents. fitAreas sorts the rectangles widest first and hands them to CSearch, whose
 * run loop drives one frame per placed rectangle; tryRegions places a rectangle in a free region,
 * and the region is then split in two alternative ways before the placement is undone. The
 * rectangle list, the region list, page extents and running cost are shared by all depths, so each
 * change must be undone before the depth above resumes. The best arrangement is copied aside when
 * found and written back to the rectangles at the end.
 */
#include "Other/CAreaFitter.h"

namespace qel {

namespace {

// Stable merge sort, bottom up; false when its buffer cannot be had.
template <class T, int K, class Less>
bool stableSort(CArray<T, K>& items, Less less)
{
    const int32_t n = items.count();
    CArray<T, 1> buffer;
    buffer.resize(n);
    if (buffer.count() != n) return false;
    T* from = items.data();
    T* to = buffer.data();
    for (int32_t width = 1; width < n; width *= 2) {
        for (int32_t lo = 0; lo < n; lo += 2 * width) {
            const int32_t mid = lo + width < n ? lo + width : n, hi = lo + 2 * width < n ? lo + 2 * width : n;
            // On a tie the item of the left run is taken, because the right one goes first only
            // when strictly less; this is what keeps the sort stable.
            int32_t a = lo, b = mid, o = lo;
            while (a < mid && b < hi) to[o++] = less(from[b], from[a]) ? from[b++] : from[a++];
            while (a < mid) to[o++] = from[a++];
            while (b < hi) to[o++] = from[b++];
        }
        T* t = from;
        from = to;
        to = t;
    }
    // After an odd number of passes the sorted items are in the buffer: with n = 5 the widths 1, 2
    // and 4 make three passes, so they are copied back.
    if (from != items.data())
        for (int32_t i = 0; i < n; ++i) items[i] = from[i];
    return true;
}

// A free region of a page; the free list is ordered by height, lowest first.
struct CRegion {
    int32_t page, x, y, width, height;
    CRegion* prev;
    CRegion* next;
};

// The extent used so far on a page, not its limit: it starts at 0 by 0 and grows to enclose what
// is placed. The 64-bit fields keep the product from overflowing.
struct CPage {
    int64_t width, height;
    int64_t area() const { return width * height; }
};

// Where a frame resumes when control returns to it, taking the place of a return address in a
// recursive search.
enum CStage { kNextRect, kRegions, kAfterFirstSplit, kAfterSecondSplit };

// One depth of the search: the rectangle it places, the region it is trying, and what it
// must undo. Its three region slots hold the pieces of a split and a new page's region.
struct CFrame {
    int32_t rect;
    CStage stage;
    CRegion* region;
    // Set once the rectangle was placed somewhere or was refused only for its cost; either one
    // stops a new page from being opened for it.
    bool tried;
    bool onNewPage;
    // Page extent and total cost from before the current placement, put back when it is undone.
    int64_t oldWidth, oldHeight, oldCost;
    int32_t pieceCount;
    // Linked directly into the free list, so a frame must stay at its address while any of its
    // slots is in the list.
    CRegion slots[3];
};

// Depth-first search over an explicit stack. Lists are undone in the reverse order of their
// changes, so every unlinked node can be relinked where it was.
class CSearch {
public:
    CSearch(CArray<CAreaFitter::CRect, 8>& rects, int32_t pageWidth, int32_t pageHeight, int64_t maxArea)
        : m_rects(rects), m_pageWidth(pageWidth), m_pageHeight(pageHeight), m_maxArea(maxArea)
    {
    }

    bool run(int32_t initialPages, int32_t budget, CArray<CAreaFitter::CArea, 4>& areas, int64_t* cost);

private:
    // ---- Unplaced rectangles: a doubly linked list over indices, n = the end marker, in
    // width order, so the narrowest is the last; per distinct height, how many are unplaced.
    void unlinkRect(int32_t r)
    {
        // The removed entry keeps its own links, which is what lets relinkRect put it back,
        // provided later removals have been undone first.
        m_nextRect[m_prevRect[r]] = m_nextRect[r];
        m_prevRect[m_nextRect[r]] = m_prevRect[r];
        const int32_t h = m_heightIndex[r];
        // With heights 10 and 20 counted 1 and 2, removing the 10 moves m_lowest on to the 20.
        // Once nothing is unplaced it equals m_heights.count(), so minHeight must not be called
        // then.
        if (--m_heightCount[h] == 0 && h == m_lowest)
            while (m_lowest < m_heights.count() && m_heightCount[m_lowest] == 0) ++m_lowest;
    }
    void relinkRect(int32_t r)
    {
        m_nextRect[m_prevRect[r]] = r;
        m_prevRect[m_nextRect[r]] = r;
        const int32_t h = m_heightIndex[r];
        if (m_heightCount[h]++ == 0 && h < m_lowest) m_lowest = h;
    }
    // Returns m_n when every rectangle is placed, since the end marker then links to itself.
    int32_t firstRect() const { return m_nextRect[m_n]; }
    // The smallest width and height among the unplaced rectangles (at least one).
    int64_t minWidth() const { return m_rects[m_prevRect[m_n]].width; }
    int64_t minHeight() const { return m_heights[m_lowest]; }
    bool indexHeights();

    // ---- Free regions
    void insertRegion(CRegion* g)
    {
        // Passes regions of equal height, so a new one goes behind them. Starting from the list
        // head means an empty list needs no special case.
        CRegion* at = &m_regions;
        while (at->next != &m_regions && at->next->height <= g->height) at = at->next;
        g->prev = at;
        g->next = at->next;
        at->next->prev = g;
        at->next = g;
    }
    static void unlinkRegion(CRegion* g)
    {
        g->prev->next = g->next;
        g->next->prev = g->prev;
    }
    static void relinkRegion(CRegion* g)
    {
        g->prev->next = g;
        g->next->prev = g;
    }
    // Cost has to be strictly lower than the bound, while an equal page count is still allowed: a
    // cheaper arrangement on as many pages is worth finding.
    bool withinBounds() const { return m_cost < m_searchBound && m_pageCount <= m_pageBound; }

    void addPiece(CFrame& f, int32_t page, int64_t x, int64_t y, int64_t w, int64_t h)
    {
        CRegion& g = f.slots[f.pieceCount++];
        g = CRegion{page, int32_t(x), int32_t(y), int32_t(w), int32_t(h), nullptr, nullptr};
        insertRegion(&g);
    }
    void removePieces(CFrame& f)
    {
        while (f.pieceCount > 0) unlinkRegion(&f.slots[--f.pieceCount]);
    }
    // Returns whether the frame pushed a child.
    bool tryRegions(CFrame& f);
    void finishRect(CFrame& f);

    CArray<CAreaFitter::CRect, 8>& m_rects;
    const int32_t m_pageWidth, m_pageHeight;
    const int64_t m_maxArea;
    int32_t m_n = 0;
    CIntArray m_prevRect, m_nextRect;
    CIntArray m_heights;  // distinct heights, ascending
    CIntArray m_heightIndex, m_heightCount;
    int32_t m_lowest = 0;
    CArray<CFrame, 1> m_frames;
    int32_t m_depth = 0;
    CArray<CRegion, 4> m_initialRegions;
    CRegion m_regions{};  // list head
    CArray<CPage, 4> m_pages;
    int32_t m_pageCount = 0;
    // Sum of the extents' areas over all open pages for the current partial arrangement.
    int64_t m_cost = 0;
    // Both bounds start near the 32-bit limit and drop to the cost and page count of each
    // arrangement that is kept.
    int64_t m_searchBound = 2147483646;
    int64_t m_pageBound = 2147483647;
    bool m_found = false;
    CIntArray m_best;  // page, x, y per rectangle
    CArray<CPage, 4> m_bestPages;
    int32_t m_bestPageCount = 0;
    int64_t m_bestCost = 0;
};

// Maps each rectangle to its distinct height and counts them. Heights 30, 10, 30 give m_heights
// {10, 30}, m_heightIndex {1, 0, 1} and m_heightCount {1, 2}.
bool CSearch::indexHeights()
{
    m_heights.resize(m_n);
    m_heightIndex.resize(m_n);
    if (m_heights.count() != m_n || m_heightIndex.count() != m_n) return false;
    for (int32_t i = 0; i < m_n; ++i) m_heights[i] = m_rects[i].height;
    if (!stableSort(m_heights, [](int32_t a, int32_t b) { return a < b; })) return false;
    int32_t distinct = 0;
    for (int32_t i = 0; i < m_n; ++i)
        if (distinct == 0 || m_heights[distinct - 1] != m_heights[i]) m_heights[distinct++] = m_heights[i];
    m_heights.resize(distinct);
    m_heightCount.resize(distinct);
    if (m_heightCount.count() != distinct) return false;
    for (int32_t i = 0; i < m_n; ++i) {
        // Binary search for the first entry not below the height; it is an exact match because
        // each height was put in the table above.
        int32_t lo = 0, hi = distinct - 1;
        while (lo < hi) {
            const int32_t mid = (lo + hi) / 2;
            if (m_heights[mid] < m_rects[i].height)
                lo = mid + 1;
            else
                hi = mid;
        }
        m_heightIndex[i] = lo;
        ++m_heightCount[lo];
    }
    m_lowest = 0;
    return true;
}

// Carries on from f.region until the rectangle is placed with others still to come (true, and run
// pushes the child) or no region is left (false, with the frame already moved to its next
// rectangle by finishRect).
bool CSearch::tryRegions(CFrame& f)
{
    const CAreaFitter::CRect& r = m_rects[f.rect];
    for (;;) {
        CRegion* g = f.region;
        // A rectangle that opened a page is tried only in that page's region, as the other regions
        // have already been gone through.
        const bool exhausted = g == &m_regions || !withinBounds() || (f.onNewPage && g != &f.slots[2]);
        if (exhausted) {
            if (!f.tried && !f.onNewPage && m_pageCount < m_pageBound) {
                // Nothing held it: a page of its own, as large as it needs.
                f.onNewPage = true;
                CRegion& fresh = f.slots[2];
                fresh = CRegion{m_pageCount,
                                0,
                                0,
                                r.width > m_pageWidth ? r.width : m_pageWidth,
                                r.height > m_pageHeight ? r.height : m_pageHeight,
                                nullptr,
                                nullptr};
                // The extent starts at zero, so opening a page adds no cost until something is
                // placed on it.
                m_pages[m_pageCount++] = CPage{0, 0};
                insertRegion(&fresh);
                f.region = &fresh;
                continue;
            }
            finishRect(f);
            return false;
        }
        if (g->width < r.width || g->height < r.height) {
            f.region = g->next;
            continue;
        }
        // Only growth of the page's extent costs anything. On a 100 by 50 extent, a 40 by 60
        // rectangle at x = 100, y = 0 makes it 140 by 60, so the cost rises by 8400 - 5000 = 3400.
        CPage& p = m_pages[g->page];
        const int64_t right = int64_t(g->x) + r.width, bottom = int64_t(g->y) + r.height;
        int64_t cost = m_cost;
        if (right > p.width || bottom > p.height) {
            const int64_t w = right > p.width ? right : p.width, h = bottom > p.height ? bottom : p.height;
            // Skipping for the area limit leaves f.tried alone, so the rectangle may still get a
            // page of its own.
            if (w * h > m_maxArea) {
                f.region = g->next;
                continue;
            }
            cost += w * h - p.area();
            if (cost >= m_searchBound) {
                f.tried = true;
                f.region = g->next;
                continue;
            }
        }
        // The old values must be saved before the page grows, because the undo steps restore from
        // them.
        f.tried = true;
        f.oldWidth = p.width;
        f.oldHeight = p.height;
        f.oldCost = m_cost;
        if (right > p.width) p.width = right;
        if (bottom > p.height) p.height = bottom;
        m_cost = cost;
        // Positions are written straight into the rectangles and overwritten by later attempts;
        // only the copy in m_best lasts.
        CAreaFitter::CRect& placed = m_rects[f.rect];
        placed.page = g->page;
        placed.x = g->x;
        placed.y = g->y;

        if (firstRect() == m_n) {
            // Complete: kept when smaller without using more pages.
            if (!m_found || (m_cost < m_bestCost && m_pageCount <= m_bestPageCount)) {
                m_found = true;
                m_bestCost = m_cost;
                m_bestPageCount = m_pageCount;
                for (int32_t i = 0; i < m_n; ++i) {
                    m_best[3 * i] = m_rects[i].page;
                    m_best[3 * i + 1] = m_rects[i].x;
                    m_best[3 * i + 2] = m_rects[i].y;
                }
                for (int32_t i = 0; i < m_pageCount; ++i) m_bestPages[i] = m_pages[i];
                // Tightening both bounds here prunes the rest of the search to arrangements that
                // are strictly cheaper and use no more pages.
                m_searchBound = m_cost;
                m_pageBound = m_pageCount;
            }
            // The region was not unlinked for a final placement, so restoring the extent and cost
            // undoes it completely.
            p.width = f.oldWidth;
            p.height = f.oldHeight;
            m_cost = f.oldCost;
            f.region = g->next;
            continue;
        }

        // Split the region around the rectangle and descend; pieces that cannot hold the
        // smallest width and height still to come are never made.
        const int64_t minW = minWidth(), minH = minHeight();
        // The region leaves the list before its pieces enter and keeps its links for relinkRegion.
        // This first split gives the right piece the full height: a 60 by 30 rectangle in a 100 by
        // 80 region leaves 40 by 80 on the right and 60 by 50 below.
        unlinkRegion(g);
        if (g->width - r.width >= minW && g->height >= minH)
            addPiece(f, g->page, int64_t(g->x) + r.width, g->y, g->width - r.width, g->height);
        if (r.width >= minW && g->height - r.height >= minH)
            addPiece(f, g->page, g->x, int64_t(g->y) + r.height, r.width, g->height - r.height);
        // The child is visited even when no piece was made, since other regions or a new page may
        // take the next rectangle.
        f.stage = kAfterFirstSplit;
        return true;
    }
}

// Puts the rectangle back and moves this depth on to the next one in the list, so each unplaced
// rectangle gets a turn at being placed here.
void CSearch::finishRect(CFrame& f)
{
    if (f.onNewPage) {
        unlinkRegion(&f.slots[2]);
        // The page closed is the last one, because pages opened by deeper frames are already
        // closed.
        --m_pageCount;
        f.onNewPage = false;
    }
    relinkRect(f.rect);
    f.rect = m_nextRect[f.rect];
    f.stage = kNextRect;
}

// Runs the search until the stack empties or the budget is spent, then writes out the best
// arrangement. Returns false when a buffer cannot be had or no complete arrangement was found.
bool CSearch::run(int32_t initialPages, int32_t budget, CArray<CAreaFitter::CArea, 4>& areas, int64_t* bestCost)
{
    m_n = m_rects.count();
    m_prevRect.resize(m_n + 1);
    m_nextRect.resize(m_n + 1);
    // Sized before the search starts, because the free list and the frame references point into
    // this storage.
    m_frames.resize(m_n + 1);
    m_pages.resize(initialPages + m_n);
    m_bestPages.resize(initialPages + m_n);
    m_best.resize(3 * m_n);
    m_initialRegions.resize(initialPages);
    if (m_prevRect.count() != m_n + 1 || m_nextRect.count() != m_n + 1 || m_frames.count() != m_n + 1 ||
        m_pages.count() != initialPages + m_n || m_bestPages.count() != initialPages + m_n ||
        m_best.count() != 3 * m_n || m_initialRegions.count() != initialPages)
        return false;
    // Builds a ring through the end marker: for three rectangles next is 1, 2, 3, 0 and previous
    // is 3, 0, 1, 2.
    for (int32_t i = 0; i <= m_n; ++i) {
        m_nextRect[i] = i == m_n ? 0 : i + 1;
        m_prevRect[i] = i == 0 ? m_n : i - 1;
    }
    if (m_n == 0) m_nextRect[0] = m_prevRect[0] = 0;
    if (!indexHeights()) return false;
    m_regions.prev = m_regions.next = &m_regions;
    for (int32_t i = 0; i < initialPages; ++i) {
        // Initial pages count towards the page total from the start; one that stays empty costs
        // nothing but is still reported, with an area of 0.
        m_pages[i] = CPage{0, 0};
        m_initialRegions[i] = CRegion{i, 0, 0, m_pageWidth, m_pageHeight, nullptr, nullptr};
        insertRegion(&m_initialRegions[i]);
    }
    m_pageCount = initialPages;

    m_depth = 0;
    m_frames[0].rect = firstRect();
    m_frames[0].stage = kNextRect;
    while (m_depth >= 0) {
        CFrame& f = m_frames[m_depth];
        switch (f.stage) {
            case kNextRect:
                // Popping returns control to the frame above, which resumes at the stage it set
                // before pushing.
                if (f.rect == m_n || !withinBounds()) {
                    --m_depth;
                    continue;
                }
                // One unit is spent per rectangle taken up at any depth, so n rectangles need a
                // budget of at least n. Running out keeps the best arrangement found so far.
                if (budget-- <= 0) {
                    m_depth = -1;
                    continue;
                }
                unlinkRect(f.rect);
                f.tried = false;
                f.onNewPage = false;
                f.pieceCount = 0;
                f.region = m_regions.next;
                f.stage = kRegions;
                [[fallthrough]];
            case kRegions:
                if (tryRegions(f)) {
                    CFrame& child = m_frames[++m_depth];
                    child.rect = firstRect();
                    child.stage = kNextRect;
                }
                continue;
            case kAfterFirstSplit: {
                // The first split's pieces go, but the rectangle stays placed and its region stays
                // unlinked for the second split.
                removePieces(f);
                const CAreaFitter::CRect& r = m_rects[f.rect];
                CRegion* g = f.region;
                if (withinBounds()) {
                    const int64_t minW = minWidth(), minH = minHeight();
                    // The second split gives the lower piece the full width instead: the same 60
                    // by 30 rectangle in 100 by 80 leaves 40 by 30 on the right and 100 by 50
                    // below.
                    if (g->width - r.width >= minW && r.height >= minH)
                        addPiece(f, g->page, int64_t(g->x) + r.width, g->y, g->width - r.width, r.height);
                    if (g->width >= minW && g->height - r.height >= minH)
                        addPiece(f, g->page, g->x, int64_t(g->y) + r.height, g->width, g->height - r.height);
                    if (f.pieceCount > 0) {
                        f.stage = kAfterSecondSplit;
                        CFrame& child = m_frames[++m_depth];
                        child.rect = firstRect();
                        child.stage = kNextRect;
                        continue;
                    }
                }
                [[fallthrough]];
            }
            case kAfterSecondSplit: {
                // The pieces have to be unlinked before the region is relinked, as they may have
                // been inserted next to it. This does nothing when the second split made none.
                removePieces(f);
                CRegion* g = f.region;
                relinkRegion(g);
                CPage& p = m_pages[g->page];
                p.width = f.oldWidth;
                p.height = f.oldHeight;
                m_cost = f.oldCost;
                f.region = g->next;
                f.stage = kRegions;
                continue;
            }
        }
    }
    if (!m_found) return false;
    // The rectangles hold whatever was tried last, so the best positions replace them.
    for (int32_t i = 0; i < m_n; ++i) {
        m_rects[i].page = m_best[3 * i];
        m_rects[i].x = m_best[3 * i + 1];
        m_rects[i].y = m_best[3 * i + 2];
    }
    areas.clear();
    for (int32_t i = 0; i < m_bestPageCount; ++i) {
        const CPage& p = m_bestPages[i];
        areas.append(CAreaFitter::CArea{int32_t(p.width), int32_t(p.height), p.area()});
    }
    *bestCost = m_bestCost;
    // A count that falls short means an append failed.
    return areas.count() == m_bestPageCount;
}

}  // namespace

// The payload travels with its rectangle, which matters because fitAreas reorders the list.
void CAreaFitter::addRect(void* payload, int32_t width, int32_t height)
{
    m_rects.append(CRect{payload, width, height, 0, 0, 0});
}

void CAreaFitter::clear()
{
    m_rects.clear();
    m_areas.clear();
}

// Fills m_areas and each rectangle's page and position; fill receives the percentage of the page
// areas covered. On failure the areas are empty, fill stays at 100 and the rectangles may have
// been reordered.
bool CAreaFitter::fitAreas(int32_t pageWidth, int32_t pageHeight, int64_t maxArea, int32_t initialPages, int32_t budget,
                           double* fill)
{
    m_areas.clear();
    if (fill) *fill = 100.0;
    if (m_rects.count() == 0) return true;
    // A single rectangle gets an area of exactly its own size; the page size, area limit and
    // budget are not consulted.
    if (m_rects.count() == 1) {
        CRect& r = m_rects[0];
        r.page = r.x = r.y = 0;
        m_areas.append(CArea{r.width, r.height, int64_t(r.width) * r.height});
        return m_areas.count() == 1;
    }
    if (initialPages < 0) initialPages = 0;
    // CSearch relies on this order: minWidth reads the last unplaced rectangle as the narrowest.
    if (!stableSort(m_rects, [](const CRect& a, const CRect& b) { return a.width > b.width; })) return false;
    int64_t total = 0;
    for (const CRect& r : m_rects) total += int64_t(r.width) * r.height;

    CSearch search(m_rects, pageWidth, pageHeight, maxArea);
    int64_t cost = 0;
    if (!search.run(initialPages, budget, m_areas, &cost)) {
        m_areas.clear();
        return false;
    }
    // Leaves the rectangles grouped by page, then from left to right and top down by y within it.
    if (!stableSort(m_rects, [](const CRect& a, const CRect& b) {
            return a.page != b.page ? a.page < b.page : a.x != b.x ? a.x < b.x : a.y < b.y;
        })) {
        m_areas.clear();
        return false;
    }
    // Rectangles totalling 9000 on pages with a cost of 10000 give 90. The test avoids dividing by
    // zero when the cost is 0.
    if (fill) *fill = cost > 0 ? double(total) * 100.0 / double(cost) : 100.0;
    return true;
}

}  // namespace qel
