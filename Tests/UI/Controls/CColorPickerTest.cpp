// The colour picker against a palette: the tone of a hue, saturation and value, the field and
// strip arithmetic, the selection that fills the controls and shows the rows a colour allows,
// the hex box's commit (and the texts it refuses), the Enable box and the brightness slider
// written on the tick.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CDynamicColor.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParam.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CColorPicker.h"

using namespace qel;
using namespace qeltest;

// The rows agree with mixing the hue towards white as saturation falls, then darkening by value:
// red at saturation 0.5 leaves green and blue at 0.5 × 255 = 127.5, rounded to 0x80, and red at
// value 0.5 gives 0x80 in the red byte.
TEST(CColorPickerTone, ToneOfHueSaturationAndValue)
{
    const struct {
        double hue[3];
        double saturation, value;
        int32_t tone;
    } kCases[] = {
        {{0, 1, 0}, 1.0, 1.0, 0x00FF00}, {{1, 0, 0}, 0.5, 1.0, 0xFF8080},  // 127.5 rounds away from zero
        {{0, 0, 1}, 0.0, 1.0, 0xFFFFFF}, {{1, 1, 0}, 1.0, 0.0, 0x000000},
        {{1, 0, 0}, 1.0, 0.5, 0x800000},
    };
    for (const auto& c : kCases)
        EXPECT_EQ(CColorPicker::toneOf(c.hue, c.saturation, c.value), c.tone) << c.saturation << " " << c.value;
}

namespace {

// The letters in features decide which rows the picker shows: t the tone row, b and c brightness
// and contrast, e the Enable row. Entries in more replace these defaults, as FlatPanels does with
// its brightness of 60.
DefNode color(const std::string& name, const std::string& features, Attrs more = {})
{
    Attrs a = {{"palette", "ui.palette"}, {"title", name},           {"tone", "808080"},
               {"brightness", "0"},       {"contrast", "0.5"},       {"opacity", "1"},
               {"gradient-size", "1"},    {"editable-features", features}, {"editable-brightness-min", "-25"},
               {"editable-brightness-max", "25"}};
    return DefNode::object("ui:dynamic-color", name, withAttrs(a, more));
}

// Starts at 0.5, the middle of the track, which stands for brightness 0 in the default range from
// -25 to 25.
DefNode slider(const std::string& name)
{
    return DefNode::object("ui:button-base", name, {},
                           {DefNode::object("ui:ui-param", "ui-param", {{"is-simple-attr", "true"}, {"shared-attribute-value", "0.5"}})});
}

class CColorPickerTest : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        // The base fixture has already built a palette under this name; it is released so that the
        // one below can take its place.
        at<CObject>("ui.palette")->release();
        // The order of the children fixes the paragraph numbers that select takes: the heading is
        // 0, Tone 1, Slider 2 and FlatPanels 3. Inserting a child before them shifts the numbers
        // used in the tests.
        ASSERT_EQ(load(DefNode::object(
                      "ui:dynamic-palette", "palette", {{"color-list", ".color-list"}},
                      {DefNode::object("ui:value-list-manual", "color-list"),
                       DefNode::object("core:object", "heading", {{"title", "Base colors"}}), color("Tone", "t"),
                       color("Slider", "bc"),
                       color("FlatPanels", "be", {{"brightness", "60"}, {"editable-brightness-min", "-5"}, {"editable-brightness-max", "60"}})})),
                  "");
        std::vector<DefNode> groups;
        for (const char* g : {"g-b", "g-c", "g-e", "g-o", "g-t"}) groups.push_back(DefNode::object("ui:view", g));
        // The names have to match the dotted paths given to the picker below. The field is 256 ×
        // 256 and the strip 256 high, the scale on which the point tests rest.
        std::vector<DefNode> children = {
            DefNode::object("ui:textview", "list", {{"text-source", "ui.palette.color-list"}, {"selected-paragraph", "1"}, {"is-paragraph-selectable", "true"}}),
            DefNode::object("ui:textview", "readout"),
            DefNode::object("ui:picture", "grad", {{"width", "256"}, {"height", "256"}},
                            {DefNode::object("ui:picture", "selector"), DefNode::object("ui:color-fill", "fill")}),
            DefNode::object("ui:picture", "spec", {{"width", "32"}, {"height", "256"}}, {DefNode::object("ui:picture", "selector")}),
            slider("brightness"), slider("contrast"), slider("opacity"),
            DefNode::object("ui:view", "checkbox", {}, {DefNode::object("ui:button-base", "button")}),
            DefNode::object("core:object", "timer")};
        for (DefNode& g : groups) children.push_back(std::move(g));
        // Paths with a leading dot start at the picker, while ui.palette.color-list is a full path
        // to the palette loaded above.
        ASSERT_EQ(load(rootView({DefNode::object("ui:color-picker", "picker",
                                                 {{"color-fill", ".grad.fill"},
                                                  {"color-list", "ui.palette.color-list"},
                                                  {"color-list-object", ".list"},
                                                  {"color-readout", ".readout"},
                                                  {"grad", ".grad"},
                                                  {"grad-selector", ".grad.selector"},
                                                  {"spec", ".spec"},
                                                  {"spec-selector", ".spec.selector"},
                                                  {"update-timer", ".timer"},
                                                  {"brightness-param", ".brightness.ui-param"},
                                                  {"contrast-param", ".contrast.ui-param"},
                                                  {"enabled-checkbox", ".checkbox.button"},
                                                  {"opacity-param", ".opacity.ui-param"},
                                                  {"edit-group-brightness", ".g-b"},
                                                  {"edit-group-contrast", ".g-c"},
                                                  {"edit-group-enabled", ".g-e"},
                                                  {"edit-group-opacity", ".g-o"},
                                                  {"edit-group-tone", ".g-t"}},
                                                 std::move(children))})),
                  "");
        picker = at<CColorPicker>("ui.main.picker");
        ASSERT_NE(picker, nullptr);
    }
    CDynamicColor* colorAt(const char* name) { return at<CDynamicColor>((std::string("ui.palette.") + name).c_str()); }
    // Moves the selection in the list and then runs the picker's handler directly, so the controls
    // are filled when it returns. The result is the error text, empty on success.
    std::string select(int32_t paragraph)
    {
        at<CTextView>("ui.main.picker.list")->getWrapper()->setSelectedParagraph(paragraph);
        return run(picker, "color-index-update");
    }
    // Which rows show: opacity 1 and not hidden.
    std::string rows()
    {
        std::string out;
        // The fixed order lets tests compare the result with one string, such as g-b g-c.
        for (const char* g : {"g-b", "g-c", "g-e", "g-o", "g-t"}) {
            CView* v = at<CView>((std::string("ui.main.picker.") + g).c_str());
            if (v->getAttrDouble("opacity") > 0.5 && !v->getAttrBool("is-hidden")) out += std::string(out.empty() ? "" : " ") + g;
        }
        return out;
    }
    std::string commit(const char* text)
    {
        // A fatal assertion needs a function returning void, so this check is an EXPECT. The title
        // is set first because the handler run next works on the text in the readout.
        EXPECT_EQ(set(at<CObject>("ui.main.picker.readout"), "title", text), "");
        return run(picker, "color-readout-changed");
    }

    CColorPicker* picker = nullptr;
};

}  // namespace

TEST_F(CColorPickerTest, FieldAndStripPoints)
{
    const struct {
        // Saturation is x / 256 and value is 1 - y / 256, both clamped to the range 0 to 1: (128,
        // 64) gives 0.5 and 0.75, and (-40, -40) gives 0 and 1.
        double x, y, saturation, value;
    } kField[] = {{0, 0, 0, 1}, {256, 256, 1, 0}, {-40, -40, 0, 1}, {128, 64, 0.5, 0.75}, {999, 999, 1, 0}};
    for (const auto& f : kField) {
        picker->setFieldFromPoint(f.x, f.y);
        EXPECT_DOUBLE_EQ(picker->saturation(), f.saturation) << f.x;
        EXPECT_DOUBLE_EQ(picker->value(), f.value) << f.y;
    }
    const struct {
        // The strip runs from 1 at the top to 0 at the bottom, clamped: y = 213.33 gives 1 -
        // 213.33 / 256, about 1 / 6.
        double y, hue;
    } kStrip[] = {{0, 1}, {256, 0}, {256 - 256.0 / 6, 1.0 / 6}, {-5, 1}};
    for (const auto& s : kStrip) {
        picker->setHueFromPoint(s.y);
        EXPECT_NEAR(picker->hue(), s.hue, 1e-12) << s.y;
    }
    // Yellow at one sixth up, at full saturation and value.
    ASSERT_EQ(select(1), "");
    picker->setHueFromPoint(256 - 256.0 / 6);
    picker->setFieldFromPoint(256, 0);
    ASSERT_EQ(errorText(picker->writeToneFromField()), "");
    EXPECT_EQ(str(picker->readoutText()), "ffff00");
    // Saturation 0 drops the hue, so this corner gives white although the strip still stands on
    // yellow.
    picker->setFieldFromPoint(0, 0);
    ASSERT_EQ(errorText(picker->writeToneFromField()), "");
    EXPECT_EQ(str(picker->readoutText()), "ffffff");
}

TEST_F(CColorPickerTest, ASelectedColourFillsTheControlsAndTheHexBoxCommitsItsTone)
{
    ASSERT_EQ(select(1), "");
    CDynamicColor* tone = colorAt("Tone");
    ASSERT_EQ(picker->currentColor(), tone);
    EXPECT_EQ(str(picker->readoutText()), "808080");
    EXPECT_EQ(rows(), "g-t");

    ASSERT_EQ(commit("FF0000"), "");
    EXPECT_EQ(str(tone->getAttrString("tone")), "FF0000");
    // Texts that are no colour are not taken.
    for (const char* bad : {"", "GG0000", "FF00001"}) {
        // GG0000 has letters outside hex and FF00001 has seven digits. A refused text is no error:
        // the handler succeeds and the tone keeps its last good value.
        ASSERT_EQ(commit(bad), "") << bad;
        EXPECT_EQ(str(tone->getAttrString("tone")), "FF0000") << bad;
    }
    // A heading selects nothing: the colour stays.
    ASSERT_EQ(select(0), "");
    EXPECT_EQ(picker->currentColor(), tone);

    // Without the tone feature the hex box writes nothing.
    ASSERT_EQ(select(2), "");
    EXPECT_EQ(rows(), "g-b g-c");
    // The commit reports success here too, so the unchanged tone is what shows that nothing was
    // written.
    ASSERT_EQ(commit("00FF00"), "");
    EXPECT_EQ(str(colorAt("Slider")->getAttrString("tone")), "808080");
}

TEST_F(CColorPickerTest, TheTickWritesTheSliderAndTheEnableBox)
{
    ASSERT_EQ(select(2), "");
    CDynamicColor* slider = colorAt("Slider");
    auto* brightness = at<CUIParam>("ui.main.picker.brightness.ui-param");
    const struct {
        // The position maps to -25 + 50 × position, then to a whole number: 0.51 gives 0.5, which
        // is written as 1, and the ends give -25 and 25.
        const char* position;
        int32_t written;
    } kPositions[] = {{"0.5", 0}, {"0.51", 1}, {"0", -25}, {"1", 25}};
    for (const auto& p : kPositions) {
        ASSERT_EQ(set(brightness, "shared-attribute-value", p.position), "");
        // The slider's own handler runs before the tick, and the colour is checked only after the
        // tick, which does the writing.
        ASSERT_EQ(run(picker, "brightness-update"), "");
        ASSERT_EQ(run(picker, "update-timer"), "");
        EXPECT_EQ(slider->getAttrInt("brightness"), p.written) << p.position;
    }

    ASSERT_EQ(select(3), "");
    CDynamicColor* flat = colorAt("FlatPanels");
    EXPECT_EQ(rows(), "g-e") << "the Enable row stands in for the brightness row";
    auto* box = at<CButton>("ui.main.picker.checkbox.button");
    // The colour's brightness of 60 equals its editable maximum, which shows as a ticked box.
    EXPECT_TRUE(box->getAttrBool("is-active"));
    EXPECT_TRUE(at<CObject>("ui.main.picker.checkbox")->getAttrBool("checked"));
    const struct {
        // An unticked box writes the minimum of the editable range, -5, and a ticked one the
        // maximum, 60.
        int active;
        double brightness;
    } kBox[] = {{0, -5}, {1, 60}};
    for (const auto& b : kBox) {
        ASSERT_EQ(errorText(box->setAttrInt(CString("is-active"), b.active)), "");
        ASSERT_EQ(run(picker, "enabled-update"), "");
        ASSERT_EQ(run(picker, "update-timer"), "");
        EXPECT_DOUBLE_EQ(flat->getAttrDouble("brightness"), b.brightness) << b.active;
    }
}
