// Captions as views: the compact size measured after the first area update and again after a
// scale change, fixed sizes copied once, one notification per real title change, alignment,
// gap and inner border reaching the glyphs, text and outline colours, and the font errors.
#include <gtest/gtest.h>

#include <mutex>

#include "../TextTestSupport.h"
#include "ControlsTestSupport.h"
#include "UI/Controls/CCaption.h"

using namespace qel;
using namespace qeltest;

namespace {

// Counts the events it is made to listen to.
class CEventCounter : public CObject {
public:
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        info->addEventHandler("count", [](CObject* o) -> CError* {
            ++static_cast<CEventCounter*>(o)->count;
            return nullptr;
        });
    }
    int count = 0;
};

class CCaptionView : public CControlsFixture {
protected:
    void SetUp() override
    {
        CControlsFixture::SetUp();
        // Captions look up their font as shared::font.test, so the text resources have to sit
        // under the shared root before a window is built. A fatal failure here keeps the test body
        // from running.
        ASSERT_NE(addTextResources(CObject::sharedRoot()), nullptr);
        static std::once_flag once;
        std::call_once(once, [] {
            const CCreatorTableEntry table[] = {
                {"controlstest:counter", QEL_CREATOR(CEventCounter), CEventCounter::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError* e = CClassInfo::registerCreators(table);
            EXPECT_EQ(e, nullptr) << errorText(e);
            CError::release(e);
        });
        fore = paletteColor("Fore", 250, 250, 250);
        shade = paletteColor("Shade", 200, 30, 30);
        accent = paletteColor("Accent", 30, 200, 30);
    }
    // A caption at (10, 10) in the font whose regular advance is 7.5 and whose line is 17.75 high.
    static DefNode caption(const char* width, const char* height, Attrs extra = {})
    {
        Attrs a = {{"placement", "overlay"}, {"outer-border", "l10 t10"}, {"width", width}, {"height", height},
                   {"font-name", "shared::font.test"}, {"text-color", "/Fore"}};
        // Extras follow the defaults, so a repeated name comes last. The font error test relies on
        // this: it passes a second font-name, nowhere, and expects the error for that one.
        a.insert(a.end(), extra.begin(), extra.end());
        return DefNode::object("ui:caption", "c", std::move(a));
    }

    CColor *fore = nullptr, *shade = nullptr, *accent = nullptr;
};

}  // namespace

TEST_F(CCaptionView, TheCompactSizeIsMeasuredAfterTheFirstAreaUpdateAndEachScaleChange)
{
    ASSERT_EQ(buildWindow({caption("compact", "compact", {{"title", "abc"}})}, 100, 60), "");
    auto* c = at<CCaption>("main.c");
    CView* main = show(100, 60);
    // 7 + 7 + 8 pixels; 17.75 rounded up to 18.
    EXPECT_EQ(c->getAttrDouble("compact-width"), 22.0);
    EXPECT_EQ(c->getAttrDouble("compact-height"), 18.0);
    EXPECT_EQ(c->getTotalRect().width, 22.0);
    EXPECT_EQ(c->getTotalRect().height, 18.0);
    // At scale 2: 15 + 15 + 15 pixels and 35.5 rounded up to 36, in design units 22.5 and 18.
    layout(main, 200, 120, 2.0);
    EXPECT_EQ(c->getAttrDouble("compact-width"), 22.5);
    EXPECT_EQ(c->getAttrDouble("compact-height"), 18.0);
    EXPECT_EQ(c->getTotalRect().width, 45.0);
    EXPECT_EQ(c->getTotalRect().height, 36.0);
    double w = 0, h = 0;
    // The measured height stays at the raw 17.75 × 2 = 35.5; rounding up to a whole pixel belongs
    // to the compact size.
    c->measureText(w, h, true);
    EXPECT_EQ(w, 45.0);
    EXPECT_EQ(h, 35.5);
}

TEST_F(CCaptionView, AFixedSizeIsItsCompactSizeAndEachRealTitleChangeNotifiesOnce)
{
    ASSERT_EQ(buildWindow({caption("30", "compact", {{"title", "abc"}})}, 100, 60), "");
    ASSERT_EQ(build(DefNode::object("controlstest:counter", "counter")), "");
    auto* counter = at<CEventCounter>("counter");
    auto* c = at<CCaption>("main.c");
    // The counter listens by the caption's full name from here on, after the build, so the title
    // set by the definition is not counted.
    counter->listenObject(c->getFullName(), "title-changed", "count");
    CView* main = show(100, 60);
    // Read as a string to check that the attribute holds the given text, not a measured number
    // such as 22.
    EXPECT_EQ(str(c->getAttrString("compact-width")), "30");
    EXPECT_EQ(c->getAttrDouble("compact-height"), 18.0);

    // The queue is emptied first, so that what it holds after the title change comes from that
    // change alone.
    drainRedraws(main);
    ASSERT_EQ(set(c, "title", "abcdef"), "");
    EXPECT_EQ(counter->count, 1);
    EXPECT_TRUE(queuedForRedraw(c));
    drainRedraws(main);
    ASSERT_EQ(set(c, "title", "abcdef"), "");
    EXPECT_EQ(counter->count, 1) << "the same title again";
    EXPECT_FALSE(queuedForRedraw(c));
    // A new layout is where a compact size would be measured again. The title now has six letters,
    // about 45 pixels at 7.5 each, so a width taken from the text would no longer read 30.
    layout(main, 100, 60);
    EXPECT_EQ(str(c->getAttrString("compact-width")), "30") << "never overwritten from the text";
}

TEST_F(CCaptionView, AlignmentGapAndInnerBorderPlaceTheGlyphs)
{
    // "ab" is 15 pixels wide in a 100 × 30 box at (10, 10); baselines are snapped.
    const struct {
        // The free height is 30 - 17.75 = 12.25: centring moves the baseline by 6.125, from 25 to
        // 31, and bottom alignment by 12.25, to 37. Centring across gives 10 + (100 - 15) / 2 =
        // 52.5, snapped to 53. The values are case sensitive: Center and Bottom fall back to left
        // and top, so those cases expect x 10 and y 25.
        Attrs attrs;
        int x, y;
    } kCases[] = {
        {{}, 10, 25},
        {{{"text-alignment", "right"}, {"right-side-gap", "2"}, {"inner-border", "R3"}}, 10 + 100 - 15 - 2 - 3, 25},
        {{{"text-alignment", "center"}, {"text-alignment-v", "center"}}, 53, 31},
        {{{"text-alignment", "Center"}, {"text-alignment-v", "bottom"}}, 10, 37},
        {{{"text-alignment-v", "Bottom"}}, 10, 25},
    };
    for (const auto& k : kCases) {
        SCOPED_TRACE(std::to_string(k.x) + "," + std::to_string(k.y));
        Attrs attrs = k.attrs;
        attrs.push_back({"title", "ab"});
        ASSERT_EQ(buildWindow({caption("100", "30", attrs)}, 120, 60), "");
        CView* main = show(120, 60);
        const CCaptionText& text = at<CCaption>("main.c")->getCaptionText();
        ASSERT_EQ(text.glyphs.count(), 2);
        EXPECT_EQ(text.glyphs[0].x, k.x);
        EXPECT_EQ(text.glyphs[0].y, k.y);
        // Each glyph is 6 × 10 pixels above its baseline.
        EXPECT_EQ(pixelAt(main, k.x + 2, k.y - 5), rgb(fore));
        EXPECT_EQ(pixelAt(main, k.x - 1, k.y - 5), word(0));
        // Each case builds a window of the same name, so the previous one has to go first.
        main->release();
    }
}

TEST_F(CCaptionView, TextAndOutlineColoursComeFromTheirSlots)
{
    ASSERT_EQ(buildWindow({caption("100", "30", {{"title", "ab"}, {"shadow-color", "/Shade"}})}, 120, 60), "");
    CView* main = show(120, 60);
    // "a" at 10..15 above the baseline 25; the outline's right pass shows at 16.
    EXPECT_EQ(pixelAt(main, 12, 20), rgb(fore));
    // The glyph covers x 10 to 15 and y 15 to 24, so both outline samples lie one pixel outside
    // it: x 16 to the right, y 14 above.
    EXPECT_EQ(pixelAt(main, 16, 20), rgb(shade));
    EXPECT_EQ(pixelAt(main, 12, 14), rgb(shade)) << "the pass one pixel up";
    ASSERT_EQ(set(at("main.c"), "text-color", "/Accent"), "");
    // No new layout is asked for between the attribute change and this frame, so the new colour
    // must show from painting alone.
    paintFrame(main, 0);
    EXPECT_EQ(pixelAt(main, 12, 20), rgb(accent));
}

TEST_F(CCaptionView, FontErrorsNameTheCaptionAndKeepThePreviousFont)
{
    ASSERT_EQ(buildWindow({caption("compact", "compact", {{"title", "abc"}})}, 100, 60), "");
    CView* main = show(100, 60);
    auto* c = at<CCaption>("main.c");
    const struct {
        // ui.main exists but is a view; it gets the same message as a name that leads nowhere.
        const char* value;
        const char* message;
    } kCases[] = {{"", "Attribute 'font-name' is empty"}, {"ui.main", "Font 'ui.main' not found."},
                  {"shared::font.nothing", "Font 'shared::font.nothing' not found."}};
    for (const auto& k : kCases) {
        SCOPED_TRACE(k.value);
        const std::vector<std::string> lines = errorLines(c->setAttr(CString("font-name"), CString(k.value), true));
        ASSERT_GE(lines.size(), 3u);
        EXPECT_EQ(lines[0], k.message);
        EXPECT_TRUE(isLocationLine(lines[1], "Sources/UI/Controls/CCaption", "ui.main.c")) << lines[1];
        EXPECT_TRUE(isLocationLine(lines[2], "Sources/UI/Controls/CCaption", "")) << "the registered handler: " << lines[2];
        double w = 0, h = 0;
        // 22 is the width of abc in the first font, checked after each refused name: a failed
        // change must not leave the caption without a font.
        c->measureText(w, h, false);
        EXPECT_EQ(w, 22.0) << "the font stays";
    }
    // From the definition, the load fails with the same message.
    main->release();
    const std::vector<std::string> lines = buildLines(rootView({caption("compact", "compact", {{"font-name", "nowhere"}})}));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines[0], "Font 'nowhere' not found.");
}

TEST_F(CCaptionView, WithoutAFontNothingIsMeasuredOrDrawn)
{
    // The caption is defined by hand because the helper adds a font-name to each one it makes.
    ASSERT_EQ(build(rootView({DefNode::object("ui:caption", "c",
                                              {{"placement", "overlay"}, {"width", "compact"}, {"height", "compact"},
                                               {"title", "abc"}, {"text-color", "/Fore"}})},
                             {{"width", "100"}, {"height", "60"}, {"color", "Back"}}, "viewtest:swatch")),
              "");
    CView* main = show(100, 60);
    auto* c = at<CCaption>("main.c");
    EXPECT_FALSE(c->hasDrawing());
    EXPECT_EQ(c->getAttrDouble("compact-width"), 0.0);
    EXPECT_EQ(c->getAttrDouble("compact-height"), 0.0);
    // With the caption at the top left and a baseline 15 below its top, the first letter would
    // cover x 0 to 5 and y 5 to 14, so this pixel would be lit if text were drawn.
    EXPECT_EQ(pixelAt(main, 2, 5), word(0));
}
