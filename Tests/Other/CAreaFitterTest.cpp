/*
 * Packs lists of rectangle sizes into pages and checks the result, first against layouts known in
 * advance, then against rules that hold for random sets. The tests share one helper, which adds
 * the rectangles, runs the packer with a step budget and copies pages, positions and fill out of
 * it. The packer reorders its rectangles, so each carries a pointer to its index as payload, and
 * that index puts the positions back in input order.
 */
#include "Other/CAreaFitter.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

using namespace qel;

namespace {

struct Placed {
    int page, x, y;
    bool operator==(const Placed& o) const { return page == o.page && x == o.x && y == o.y; }
};

struct Fit {
    bool ok = false;
    std::vector<std::pair<int, int>> pages;
    std::vector<Placed> placed;  // in the order the rectangles were added
    double fill = 0;
};

Fit fit(const std::vector<std::pair<int, int>>& sizes, int budget = 15000)
{
    CAreaFitter fitter;
    // Sized in full before the loop, because the fitter is given pointers to the elements and a
    // vector that grew would move them.
    std::vector<int> ids(sizes.size());
    for (size_t i = 0; i < sizes.size(); ++i) {
        ids[i] = int(i);
        fitter.addRect(&ids[i], sizes[i].first, sizes[i].second);
    }
    Fit out;
    out.ok = fitter.fitAreas(1024, 1024, 2147483647, 1, budget, &out.fill);
    for (int i = 0; i < fitter.areaCount(); ++i) {
        out.pages.emplace_back(fitter.area(i).width, fitter.area(i).height);
        EXPECT_EQ(fitter.area(i).area, int64_t(fitter.area(i).width) * fitter.area(i).height);
    }
    out.placed.resize(sizes.size());
    for (int i = 0; i < fitter.rectCount(); ++i) {
        const CAreaFitter::CRect& r = fitter.rect(i);
        // rect(i) follows the fitter's own order; the payload leads back to the index in sizes.
        out.placed[size_t(*static_cast<int*>(r.payload))] = Placed{r.page, r.x, r.y};
        // The order is checked only after a successful fit, and from the second rectangle on,
        // since each is compared with the one before it.
        if (out.ok && i > 0) {
            const CAreaFitter::CRect& p = fitter.rect(i - 1);
            EXPECT_TRUE(p.page < r.page || (p.page == r.page && (p.x < r.x || (p.x == r.x && p.y <= r.y))))
                << "sorted by page, x, y";
        }
    }
    return out;
}

TEST(CAreaFitterTest, PlacesTheKnownCases)
{
    struct Case {
        const char* name;
        std::vector<std::pair<int, int>> sizes;
        std::vector<std::pair<int, int>> pages;
        std::vector<Placed> placed;
    };
    const Case cases[] = {
        {"nothing", {}, {}, {}},
        {"one rectangle", {{105, 55}}, {{105, 55}}, {{0, 0, 0}}},
        // The bottom piece is lower than the right one and is tried first; side by side has
        // the same area and is not strictly smaller.
        {"two equal rectangles stack", {{105, 55}, {105, 55}}, {{105, 110}}, {{0, 0, 0}, {0, 0, 55}}},
        {"wider than a page", {{2005, 15}}, {{2005, 15}}, {{0, 0, 0}}},
        {"too large to share a page", {{600, 600}, {600, 600}}, {{600, 600}, {600, 600}}, {{0, 0, 0}, {1, 0, 0}}},
        {"all wider than a page: page 0 stays empty",
         {{2005, 15}, {2005, 15}},
         {{0, 0}, {2005, 30}},
         {{1, 0, 0}, {1, 0, 15}}},
        {"widest first", {{10, 10}, {50, 20}}, {{60, 20}}, {{0, 50, 0}, {0, 0, 0}}},
    };
    for (const Case& c : cases) {
        const Fit f = fit(c.sizes);
        EXPECT_TRUE(f.ok) << c.name;
        EXPECT_EQ(f.pages, c.pages) << c.name;
        EXPECT_EQ(f.placed, c.placed) << c.name;
    }
    EXPECT_DOUBLE_EQ(fit({{105, 55}, {105, 55}}).fill, 100.0);
    // The fill is a percentage of the page area: 10 × 10 plus 50 × 20 is 1100, on a page of 60 ×
    // 20 = 1200, about 91.7.
    EXPECT_DOUBLE_EQ(fit({{10, 10}, {50, 20}}).fill, 1100.0 * 100 / 1200);
}

TEST(CAreaFitterTest, FailsOnlyWhenTheBudgetEndsBeforeAnyPlacement)
{
    const std::vector<std::pair<int, int>> three = {{30, 30}, {20, 20}, {10, 10}};
    EXPECT_FALSE(fit(three, 2).ok);
    EXPECT_TRUE(fit(three, 3).ok) << "one step per rectangle finds the first placement";
}

// Whatever the sizes: nothing overlaps, everything lies in its page, each page is the
// bounding box of what it holds.
TEST(CAreaFitterTest, PlacementsAreSoundForRandomSets)
{
    // The fixed seed repeats the same sequence of numbers on each run, so a failing round can be
    // reproduced.
    std::mt19937 random(7);
    for (int round = 0; round < 40; ++round) {
        std::vector<std::pair<int, int>> sizes;
        // Between 2 and 31 rectangles. In every fourth round the widths reach 1305, beyond the
        // 1024 page limit, so oversized rectangles are mixed with ordinary ones.
        const int n = 2 + int(random() % 30);
        for (int i = 0; i < n; ++i)
            sizes.emplace_back(6 + int(random() % (round % 4 == 0 ? 1300 : 300)), 6 + int(random() % 200));
        const Fit f = fit(sizes);
        ASSERT_TRUE(f.ok);
        // Grows to the furthest right and bottom edge of the rectangles on each page; a page that
        // holds none stays 0 by 0.
        std::vector<std::pair<int, int>> box(f.pages.size(), {0, 0});
        int64_t total = 0, cost = 0;
        for (size_t i = 0; i < sizes.size(); ++i) {
            const Placed& p = f.placed[i];
            ASSERT_GE(p.page, 0);
            ASSERT_LT(size_t(p.page), f.pages.size());
            box[size_t(p.page)].first = std::max(box[size_t(p.page)].first, p.x + sizes[i].first);
            box[size_t(p.page)].second = std::max(box[size_t(p.page)].second, p.y + sizes[i].second);
            total += int64_t(sizes[i].first) * sizes[i].second;
            for (size_t j = 0; j < i; ++j) {
                const Placed& q = f.placed[j];
                // Edges may touch: a rectangle at x 0 with width 50 and one at x 50 count as
                // apart.
                const bool apart = p.page != q.page || p.x + sizes[i].first <= q.x || q.x + sizes[j].first <= p.x ||
                                   p.y + sizes[i].second <= q.y || q.y + sizes[j].second <= p.y;
                ASSERT_TRUE(apart) << "round " << round << ": rectangles " << i << " and " << j << " overlap";
            }
        }
        EXPECT_EQ(box, f.pages);
        for (const auto& p : f.pages) cost += int64_t(p.first) * p.second;
        EXPECT_DOUBLE_EQ(f.fill, double(total) * 100 / double(cost));
    }
}

}  // namespace
