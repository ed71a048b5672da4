// The simple slider's geometry: only the middle 80 % of the thumb takes a press, and the thumb
// travels from half its length into the view by the view's length less its own.
#include <gtest/gtest.h>

#include "ControlsTestSupport.h"
#include "UI/Controls/CSimpleSlider.h"

using namespace qel;
using namespace qeltest;

namespace {

constexpr uint32_t kThumb = 0xE0E0E0, kTrack = 0x404040, kShadow = 0x101010;

class CSliderGeometry : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        // Thumb, pressed thumb, start cap, middle, end cap, shadow.
        addImageSet("sl", {{20, 10, kThumb}, {20, 10, kThumb}, {4, 4, kTrack}, {4, 4, kTrack}, {4, 4, kTrack},
                           {20, 10, kShadow}});
    }
    CSimpleSlider* make()
    {
        EXPECT_EQ(buildWindow({box("ui:simple-slider", "s", 10, 10, 100, 10,
                                   {{"image-set", "ui.sl"}, {"pic-alignment-v", "center"}},
                                   {DefNode::object("ui:ui-param-controller", "ui-param-controller",
                                                    {{"timer-tag", "core:object"}})})},
                              140, 40),
                  "");
        show(140, 40);
        return at<CSimpleSlider>("main.s");
    }
};

}  // namespace

TEST_F(CSliderGeometry, OnlyTheMiddleOfTheThumbTakesAPress)
{
    CSimpleSlider* s = make();
    ASSERT_NE(s, nullptr);
    EXPECT_DOUBLE_EQ(s->travel(), 80.0);
    const double cx = s->thumbCenterX() - s->getTotalRect().x, cy = 5.0;
    EXPECT_TRUE(s->hitsThumb(cx + 0.4 * 20, cy));
    EXPECT_FALSE(s->hitsThumb(cx + 0.45 * 20, cy));
    EXPECT_TRUE(s->hitsThumb(cx, cy - 0.4 * 10));
    EXPECT_FALSE(s->hitsThumb(cx, cy - 0.45 * 10));
}

TEST_F(CSliderGeometry, ValueZeroPutsTheThumbsCentreHalfItsLengthIntoTheView)
{
    CSimpleSlider* s = make();
    EXPECT_DOUBLE_EQ(s->value(), 0.0);
    EXPECT_EQ(s->thumbCenterX(), 10 + 10);
    EXPECT_EQ(s->thumbCenterY(), 10 + 5);
}
