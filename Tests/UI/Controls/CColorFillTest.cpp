// The colour fill paints its rectangle in shade 255 of its own colour, white while that
// colour was never built.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CColorFill.h"

using namespace qel;
using namespace qeltest;

namespace {

class CColorFillTest : public CControlsFixture {};

}  // namespace

TEST_F(CColorFillTest, FillsWithItsColourOrWhite)
{
    ASSERT_EQ(buildWindow({box("ui:color-fill", "fill", 20, 10, 40, 30)}), "");
    CView* main = show();
    auto* fill = at<CColorFill>("main.fill");
    ASSERT_NE(fill, nullptr);
    EXPECT_EQ(pixelAt(main, 30, 20), 0xFFFFFFu) << "never built";
    EXPECT_EQ(pixelAt(main, 10, 5), rgb(back));

    CColor::buildGradient(fill->color(), 0, 255, 0, 0.5, 1.0, 0.0);
    fill->invalidate();
    paintFrame(main, 2);
    const uint32_t green = rgb(&fill->color());
    EXPECT_EQ(pixelAt(main, 21, 11), green);
    EXPECT_EQ(pixelAt(main, 59, 39), green);
    EXPECT_EQ(pixelAt(main, 60, 40), rgb(back)) << "nothing beyond its rectangle";
    EXPECT_GT(int(green >> 8 & 0xFF), 200);
}
