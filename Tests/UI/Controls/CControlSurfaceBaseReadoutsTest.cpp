// The control surface's cursor readouts: note names with their detune, and the "curpos-"
// attributes for a hovered band (its frequency as its bridge writes it, its note, its gain
// only while shown, the spectrum level on the level range), hidden when the pointer leaves;
// the row stays at the top when fixed.
#include <gtest/gtest.h>

#include "ControlSurfaceTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

TEST(ControlSurfaceNoteNames, NearestNoteAndCents)
{
    const struct {
        double hz;
        const char* note;
        int32_t cents;
    } kCases[] = {{440.0, "A4", 0},    {450.0, "A4", 39},   {430.0, "A4", -40}, {261.6, "C4", 0},  {246.9, "B3", 0},
                  {27.5, "A0", 0},     {16.35, "C0", 0},    {8.0, "C-1", -38},  {466.2, "A#4", 0}, {1000.0, "B5", 21},
                  {12543.9, "G9", 0}};
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hz);
        CString text;
        int32_t cents = 99;
        CControlSurfaceBase::formatNoteName(c.hz, text, &cents);
        EXPECT_EQ(str(text), c.note);
        EXPECT_EQ(cents, c.cents);
    }
}

class ControlSurfaceReadouts : public ControlSurfaceFixture {
protected:
    std::string attr(const char* name) { return str(surface->getAttrString(name)); }
    std::string update()
    {
        CAttrMap none;
        return errorText(surface->runEvent("update-exported-readouts", none));
    }
};

TEST_F(ControlSurfaceReadouts, AHoveredBandShowsItsFrequencyNoteGainAndLevel)
{
    for (const char* name : {"is-export-x", "is-export-y", "is-export-bw", "is-readout-position-fixed"})
        ASSERT_EQ(errorText(surface->setAttr(CString(name), CString("true"), true)), "");
    ASSERT_EQ(errorText(at<CObject>("ui.main.cs.main")->setAttr(CString("min-max-y-alt"), CString("ui.range-gain"), true)), "");
    setBands({{1000.0, 6.0}});
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "1") << "nothing to show while the pointer is away";
    EXPECT_EQ(attr("curpos-x"), "");

    ASSERT_EQ(errorText(surface->onMouseEnter()), "");
    CAttrMap hover = mouse(px(0), py(0));
    ASSERT_EQ(errorText(surface->onMouseMove(hover)), "");
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "0");
    EXPECT_EQ(attr("curpos-hide-spectrum"), "0");
    EXPECT_EQ(attr("curpos-x"), "1.00k");
    EXPECT_EQ(attr("curpos-note"), "B5");
    EXPECT_EQ(attr("curpos-detune"), "21");
    EXPECT_EQ(attr("curpos-y"), "") << "the gain only while shown";
    EXPECT_EQ(surface->getAttrDouble("curpos-y-opacity"), 0.0);
    EXPECT_EQ(attr("curpos-y-alt"), "6.0") << "the level range at the band's height";
    EXPECT_EQ(attr("curpos-alignment"), "top") << "a fixed row stays at the top";
    EXPECT_NE(attr("curpos-bw"), "");
    EXPECT_EQ(surface->getAttrDouble("curpos-bw-opacity"), 1.0);

    ASSERT_EQ(errorText(surface->setAttr(CString("is-gain-shown"), CString("true"), true)), "");
    ASSERT_EQ(update(), "");
    EXPECT_NEAR(std::atof(attr("curpos-y").c_str()), 6.0, 0.05) << attr("curpos-y");
    EXPECT_EQ(surface->getAttrDouble("curpos-y-opacity"), 1.0);

    ASSERT_EQ(errorText(surface->onMouseExit()), "");
    ASSERT_EQ(update(), "");
    EXPECT_EQ(attr("curpos-hide-labels"), "1");
    EXPECT_EQ(attr("curpos-hide-spectrum"), "1");
    EXPECT_EQ(attr("curpos-x"), "1.00k") << "the texts keep their last values";
}

}  // namespace
