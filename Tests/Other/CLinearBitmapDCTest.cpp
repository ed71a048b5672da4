// The window bitmap of a render tile: pixels in memory a window surface provides (or the
// pool), kept across a resize to the same size and given back, and the part of a dirty
// rectangle inside the tile drawn through the surface, widened to the pixel grid step and
// shown in points at scales other than 1.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "Other/CBitmapSurface.h"
#include "Other/CLinearBitmapDC.h"

using namespace qel;

namespace {

// Hands out its own buffers and notes what it is asked to do.
class CRecordingSurface : public CBitmapSurface {
public:
    // The handle is the address of the heap-allocated vector, which stays put while the outer list
    // grows. The 0x5A fill shows later whether the bitmap cleared the pixels or left them as
    // handed out.
    uint8_t* createPixels(int32_t width, int32_t height, void** handle) override
    {
        buffers.push_back(std::make_unique<std::vector<uint8_t>>(size_t(width) * height * 4, 0x5A));
        *handle = buffers.back().get();
        ++created;
        return buffers.back()->data();
    }
    void destroyPixels(void* handle, uint8_t* pixels) override
    {
        // The buffer is counted but not freed, so a handle given back twice still points at a live
        // vector and shows up as a wrong count instead of a crash.
        ++destroyed;
        EXPECT_EQ(static_cast<std::vector<uint8_t>*>(handle)->data(), pixels);
    }
    void drawPixels(void* handle, const CLinearBitmap&, const CPixelRect& source, const CPixelRect& dest) override
    {
        // Only whether a handle came along is noted: a null handle means the pixels did not come
        // from this surface.
        draws.push_back({handle != nullptr, {source.x, source.y, source.width, source.height},
                         {dest.x, dest.y, dest.width, dest.height}});
    }
    struct Draw {
        bool ownPixels;
        std::vector<int> source, dest;
        bool operator==(const Draw& o) const { return ownPixels == o.ownPixels && source == o.source && dest == o.dest; }
    };
    std::vector<std::unique_ptr<std::vector<uint8_t>>> buffers;
    std::vector<Draw> draws;
    int created = 0;
    int destroyed = 0;
};

}  // namespace

TEST(CLinearBitmapDCTest, PixelsComeFromTheSurfaceAndStayForTheSameSize)
{
    CRecordingSurface surface;
    {
        // The inner scope ends the bitmap's life before the last count is compared, while the
        // surface, declared outside, is still there to take the pixels back.
        CLinearBitmapDC dc;
        dc.setSurface(&surface);
        ASSERT_EQ(dc.resize(240, 144, false), nullptr);
        EXPECT_EQ(surface.created, 1);
        EXPECT_EQ(dc.pixels(), surface.buffers[0]->data());
        EXPECT_EQ(dc.stride(), 960);
        const uint8_t* pixels = dc.pixels();
        ASSERT_EQ(dc.resize(240, 144, true), nullptr);
        EXPECT_EQ(dc.pixels(), pixels) << "the same size keeps the pixels";
        EXPECT_EQ(dc.pixel(0, 0), 0x5A5A5A5Au) << "and does not clear them";
        EXPECT_EQ(surface.created, 1);
        // A new size returns the old buffer and asks for another. That one arrives full of 0x5A,
        // so a zero in its last pixel proves that the clear ran.
        ASSERT_EQ(dc.resize(100, 50, true), nullptr);
        EXPECT_EQ(surface.destroyed, 1);
        EXPECT_EQ(dc.pixel(99, 49), 0u);
        // An empty size gives the buffer back without asking for a new one, which is why the next
        // resize makes only the third creation.
        ASSERT_EQ(dc.resize(0, 50, false), nullptr);
        EXPECT_EQ(surface.destroyed, 2);
        EXPECT_EQ(dc.pixels(), nullptr);
        ASSERT_EQ(dc.resize(10, 10, false), nullptr);
        dc.setSurface(nullptr);
        EXPECT_EQ(surface.destroyed, 3) << "a new surface: the old pixels go back";
        EXPECT_EQ(dc.width(), 0);
        // Without a surface the pixels come from elsewhere, so the creation count stays at 3.
        // Setting the surface again and resizing makes the fourth, which the destructor must
        // return.
        ASSERT_EQ(dc.resize(10, 10, false), nullptr);
        EXPECT_NE(dc.pixels(), nullptr) << "from the pool";
        EXPECT_EQ(surface.created, 3);
        dc.setSurface(&surface);
        ASSERT_EQ(dc.resize(8, 8, false), nullptr);
    }
    EXPECT_EQ(surface.destroyed, surface.created) << "the destructor gives the last ones back";
}

TEST(CLinearBitmapDCTest, DrawsTheDirtyPartOfTheTileOnItsPixelGrid)
{
    CRecordingSurface surface, other;
    CLinearBitmapDC dc;
    dc.setSurface(&surface);
    ASSERT_EQ(dc.resize(240, 144, false), nullptr);
    using D = CRecordingSurface::Draw;
    // The tile covers pixels 240..479 by 144..287 of the view. Widening follows the view's grid,
    // not the tile's: at scale 1.5 and step 15, x 260..267 becomes 255..270, which is 15..30
    // inside the tile and 170..180 in points. Rows 150..153 become 150..165, hence source y 6 and
    // height 15. A rectangle ending exactly at 240,144 does not touch the tile, since right and
    // bottom edges are exclusive.
    const struct {
        double scale;
        int step;
        CPixelRect dirty;
        bool drawn;
        D expected;
    } kCases[] = {
        {1.0, 1, {250, 150, 10, 10}, true, {true, {10, 6, 10, 10}, {250, 150, 10, 10}}},
        {1.0, 1, {0, 0, 300, 200}, true, {true, {0, 0, 60, 56}, {240, 144, 60, 56}}},
        {1.0, 1, {0, 0, 240, 144}, false, {}},
        {1.0, 1, {600, 150, 10, 10}, false, {}},
        {1.0, 1, {250, 150, 0, 10}, false, {}},
        {2.0, 2, {251, 149, 10, 10}, true, {true, {10, 4, 12, 12}, {125, 74, 6, 6}}},
        {1.5, 15, {260, 150, 7, 3}, true, {true, {15, 6, 15, 15}, {170, 100, 10, 10}}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.dirty.x) + "," + std::to_string(c.dirty.y) + " at scale " + std::to_string(c.scale));
        dc.setPlacement(c.scale, c.step, CPixelRect{240, 144, 240, 144});
        surface.draws.clear();
        dc.drawToView(&surface, c.dirty);
        if (!c.drawn) {
            EXPECT_TRUE(surface.draws.empty());
            continue;
        }
        ASSERT_EQ(surface.draws.size(), 1u);
        EXPECT_EQ(surface.draws[0].source, c.expected.source);
        EXPECT_EQ(surface.draws[0].dest, c.expected.dest);
        EXPECT_TRUE(surface.draws[0].ownPixels);
    }
    dc.setPlacement(1.0, 1, CPixelRect{0, 0, 240, 144});
    // The handle belongs to the surface that made the pixels and means nothing to another one,
    // which gets the bitmap alone.
    dc.drawToView(&other, CPixelRect{0, 0, 10, 10});
    ASSERT_EQ(other.draws.size(), 1u);
    EXPECT_FALSE(other.draws[0].ownPixels) << "another surface gets no handle of this one's pixels";
    dc.drawToView(nullptr, CPixelRect{0, 0, 10, 10});
    // After the release even a valid surface and an overlapping rectangle give no draw, so the
    // count stays at 1.
    dc.release();
    dc.drawToView(&other, CPixelRect{0, 0, 10, 10});
    EXPECT_EQ(other.draws.size(), 1u) << "no pixels, nothing drawn";
}
