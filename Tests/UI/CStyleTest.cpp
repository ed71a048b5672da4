// The style object in a headless editor tree: the style attributes it writes for each mix of
// look switches and palette switch colours, recomputing on a switch or a palette change (the
// palette made after the style), the redraw of every registered window, missing targets and
// a write that fails.
#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColor.h"
#include "UI/CStyle.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace styletest {

// Refuses one value of its "value" attribute, to fail a write of the style through a binding.
class CPickyObject : public CObject {
public:
    CError* attrValue(CAttrValue& v)
    {
        if (str(v.getString()) != str(getAttrString("refused"))) return nullptr;
        return QEL_ERROR(nullptr, getFullName(), "@qelstr_CPickyObject_attrValue_Test Value refused.");
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_ATTR_HANDLER(info, "value", CPickyObject, attrValue);
    }
};

// A switch colour of the palette's "Visual features" group; `brightness` is its default.
DefNode switchColor(const std::string& name, const std::string& brightness)
{
    return DefNode::object("ui:dynamic-color", name,
                           {{"palette", "ui.palette"},
                            {"tone", "808080"},
                            {"brightness", brightness},
                            {"contrast", "0.5"},
                            {"opacity", "1"},
                            {"gradient-size", "1"},
                            {"editable-features", "be"},
                            {"editable-brightness-min", "-5"},
                            {"editable-brightness-max", "60"}});
}

// A palette parameter value giving the three switch colours these brightnesses.
CByteBuffer brightnessValue(double flat, double larger, double meter)
{
    CWriteSeqBuffer out;
    CError::release(CDynamicPalette::writeValueStart(out));
    const std::pair<const char*, double> entries[] = {
        {"FlatPanels", flat}, {"LargerPanelBorder", larger}, {"MeterInnerBorder", meter}};
    for (const auto& [name, brightness] : entries)
        CError::release(CDynamicPalette::writeValueEntry(out, CString(name), {brightness, 0.5, 1.0, 0x808080, -1, -1}));
    CError::release(CDynamicPalette::writeValueEnd(out));
    CByteBuffer bytes;
    CError::release(out.moveTo(bytes));
    return bytes;
}

class CStyleTest : public CViewFixture {
protected:
    void SetUp() override
    {
        CViewFixture::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const CCreatorTableEntry table[] = {
                {"styletest:picky", QEL_CREATOR(CPickyObject), CPickyObject::registerHandlers},
                {"", nullptr, nullptr},
            };
            CError::release(CClassInfo::registerCreators(table));
        });
        // The tests make their own palette, with switch colours, when they need one.
        palette->release();
        palette = nullptr;
    }

    std::string buildStyle(Attrs attrs = {{"ui-shadows", "true"}, {"ui-spotlight", "true"}, {"ui-textures", "true"}})
    {
        const std::string error = build(DefNode::object("ui:style", "style", std::move(attrs)));
        style = at<CStyle>("style");
        return error;
    }
    // The palette with its switch colours at their shipped defaults, not yet built.
    std::string buildPalette()
    {
        const std::string error = build(DefNode::object(
            "ui:dynamic-palette", "palette", {{"color-list", ".color-list"}},
            {DefNode::object("ui:value-list-manual", "color-list"), switchColor("FlatPanels", "60"),
             switchColor("LargerPanelBorder", "-5"), switchColor("MeterInnerBorder", "-5")}));
        palette = at<CDynamicPalette>("palette");
        return error;
    }
    std::string applyBrightness(double flat, double larger, double meter)
    {
        return errorText(palette->applyPaletteValue(brightnessValue(flat, larger, meter)));
    }
    // A root view `name` with its window object, laid out with no redraw pending; registered
    // with the shared window state when asked.
    CView* openWindow(const std::string& name, bool registered)
    {
        EXPECT_EQ(build(DefNode::object("ui:view", name,
                                        {{"is-root-view", "true"},
                                         {"window", "ui." + name + ".window-renderer"},
                                         {"width", "100"},
                                         {"height", "50"}},
                                        {DefNode::object("viewtest:window", "window-renderer")})),
                  "");
        CView* root = at(name.c_str());
        EXPECT_EQ(errorText(root->updateViewArea()), "");
        if (registered) {
            EXPECT_EQ(errorText(shared->addWindow(at<CWindowRenderer>((name + ".window-renderer").c_str()))), "");
        }
        drainRedraws(root);
        return root;
    }
    static bool redrawn(CView* root) { return queuedForRedraw(root) && root->isWhollyDirty(); }

    // The fourteen style attributes: title frame (spread, caption border, overlay spread),
    // meter border (border, spreads), hidden light and shadows, opacities (overlay gradient,
    // scroller shadow, overlay texture and its background), panel colours.
    std::string attrs() const
    {
        char numbers[160];
        std::snprintf(numbers, sizeof numbers, "hidden %d %d | opacity %g %g %g %g",
                      style->getAttrInt("is-global-light-hidden"), style->getAttrInt("is-shadow-hidden"),
                      style->getAttrDouble("overlay-gradient-opacity"), style->getAttrDouble("scroller-shadow-opacity"),
                      style->getAttrDouble("overlay-texture-opacity"),
                      style->getAttrDouble("overlay-texture-opacity-bg"));
        auto text = [this](const char* name) { return str(style->getAttrString(name)); };
        return "frame " + text("title-frame-spread") + " " + text("title-frame-caption-border") + " " +
               text("title-frame-spread-overlays") + " | meter " + text("meter-inner-border") + " " +
               text("meter-inner-border-spread") + " " + text("meter-inner-border-spread2") + " | " + numbers + " | " +
               text("panel-color") + " " + text("panel-gradient-color");
    }

    CStyle* style = nullptr;
};

constexpr const char* kDefaultStyle =
    "frame 1 B5.5 -1 | meter 0 2 4 | hidden 0 0 | opacity 0 0.33 0.75 1 | Panel PanelGradient";

}  // namespace styletest

using namespace styletest;

TEST_F(CStyleTest, AttributesFollowTheSwitchesAndTheSwitchColours)
{
    ASSERT_EQ(buildStyle(), "");
    ASSERT_EQ(buildPalette(), "");
    const struct {
        const char* what;
        const char *shadows, *spotlight, *textures;
        double flat, larger, meter;
        const char* expected;
    } rows[] = {
        {"defaults", "1", "1", "1", 60, -5, -5, kDefaultStyle},
        {"all off", "0", "0", "0", -5, -5, -5,
         "frame 1 B5.5 -1 | meter 0 2 4 | hidden 1 1 | opacity 1 0 0.33 0 | RealisticPanel RealisticPanelGradient"},
        {"larger border", "1", "1", "1", 60, 60, -5,
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 0 | opacity 0 0.33 0.75 1 | Panel PanelGradient"},
        {"meter border", "1", "1", "1", 60, -5, 1,
         "frame 1 B5.5 -1 | meter 1 3 5 | hidden 0 0 | opacity 0 0.33 0.75 1 | Panel PanelGradient"},
        {"brightness 0 is off", "1", "1", "1", 0, 0, 0,
         "frame 1 B5.5 -1 | meter 0 2 4 | hidden 0 0 | opacity 0.66 0.33 1 1 | Panel PanelGradient"},
        {"no spotlight, textures on, no flat panels", "1", "0", "1", -5, -5, -5,
         "frame 1 B5.5 -1 | meter 0 2 4 | hidden 1 0 | opacity 1 0.33 1 1 | Panel PanelGradient"},
        {"flat panels without textures or shadows", "0", "1", "0", 60, -5, -5,
         "frame 1 B5.5 -1 | meter 0 2 4 | hidden 0 1 | opacity 0 0 0 0 | Panel RealisticPanelGradient"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        ASSERT_EQ(set(style, "ui-shadows", row.shadows), "");
        ASSERT_EQ(set(style, "ui-spotlight", row.spotlight), "");
        ASSERT_EQ(set(style, "ui-textures", row.textures), "");
        ASSERT_EQ(applyBrightness(row.flat, row.larger, row.meter), "");
        EXPECT_EQ(attrs(), row.expected);
    }
}

TEST_F(CStyleTest, SwitchesAndPaletteChangesRecomputeAndRedrawEveryRegisteredWindow)
{
    // Made before the palette, as in the editor: the style hears the palette by its name.
    ASSERT_EQ(buildStyle({{"ui-shadows", "true"}, {"ui-spotlight", "true"}}), "");
    EXPECT_EQ(attrs(), "frame 1 B5.5 -1 | meter 0 2 4 | hidden 0 0 | opacity 0 0.33 0 0 | Panel RealisticPanelGradient")
        << "the switches set by the definition computed the first style, flat panels on without a palette";
    ASSERT_EQ(buildPalette(), "");
    CView* a = openWindow("a", true);
    CView* b = openWindow("b", true);
    CView* unregistered = openWindow("c", false);
    // Registered names whose owner is no view, or that name nothing any more, are skipped.
    ASSERT_EQ(errorText(shared->addWindow(window)), "");
    openWindow("gone", true)->release();

    // Views redraw themselves on a palette change; after a switch only the style redraws them.
    const struct {
        const char* what;
        bool isSwitch;
        std::function<std::string()> change;
        const char* expected;
    } changes[] = {
        {"the palette's first build", false, [&] { return applyBrightness(60, 20, -5); },
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 0 | opacity 0 0.33 0 0 | Panel RealisticPanelGradient"},
        {"textures on", true, [&] { return set(style, "ui-textures", "true"); },
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 0 | opacity 0 0.33 0.75 1 | Panel PanelGradient"},
        {"flat panels edited off", false,
         [&] { return set(at<CDynamicColor>("palette.FlatPanels"), "brightness", "-5"); },
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 0 | opacity 0.66 0.33 1 1 | Panel PanelGradient"},
        {"shadows off", true, [&] { return set(style, "ui-shadows", "false"); },
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 1 | opacity 0.66 0 1 1 | Panel PanelGradient"},
        {"the flat panels switch changes nothing", true, [&] { return set(style, "ui-flat-panels", "false"); },
         "frame 0 B3 -2 | meter 0 2 4 | hidden 0 1 | opacity 0.66 0 1 1 | Panel PanelGradient"},
    };
    for (const auto& c : changes) {
        SCOPED_TRACE(c.what);
        for (CView* v : {a, b, unregistered}) drainRedraws(v);
        ASSERT_FALSE(redrawn(a) || redrawn(b) || queuedForRedraw(unregistered));
        ASSERT_EQ(c.change(), "");
        EXPECT_EQ(attrs(), c.expected);
        if (!c.isSwitch) continue;
        EXPECT_TRUE(redrawn(a)) << "recomputed and redrawn";
        EXPECT_TRUE(redrawn(b));
        EXPECT_FALSE(queuedForRedraw(unregistered));
    }
}

TEST_F(CStyleTest, MissingTargetsGiveTheDefaultsWithoutComplaint)
{
    // No palette at all: flat panels on, both borders off, and no log line for the colours.
    ASSERT_EQ(buildStyle(), "");
    CCaptureConsole console;
    ASSERT_EQ(set(style, "ui-shadows", "false"), "");
    ASSERT_EQ(set(style, "ui-spotlight", "false"), "");
    ASSERT_EQ(set(style, "ui-textures", "false"), "");
    EXPECT_EQ(attrs(), "frame 1 B5.5 -1 | meter 0 2 4 | hidden 1 1 | opacity 0 0 0 0 | Panel RealisticPanelGradient");
    EXPECT_TRUE(console.lines.empty()) << console.lines.front();

    // Without the shared window state the attributes are still written; only the redraw goes.
    shared->release();
    shared = nullptr;
    ASSERT_EQ(set(style, "ui-textures", "true"), "");
    EXPECT_EQ(attrs(), "frame 1 B5.5 -1 | meter 0 2 4 | hidden 1 1 | opacity 0 0 0.75 1 | Panel PanelGradient");
}

TEST_F(CStyleTest, AFailingWriteStopsTheRecomputationBeforeTheRedraw)
{
    ASSERT_EQ(buildStyle(), "");
    ASSERT_EQ(buildPalette(), "");
    ASSERT_EQ(applyBrightness(-5, -5, -5), "");
    CView* a = openWindow("a", true);
    ASSERT_EQ(build(DefNode::object("styletest:picky", "picky",
                                    {{"refused", "RealisticPanel"}, {"value", "{*/ui.style panel-color}"}})),
              "");

    // Textures off without flat panels asks for "RealisticPanel", which the bound object refuses.
    const std::string error = errorText(style->setAttr("ui-textures", "false", true), true);
    EXPECT_NE(error.find("Value refused."), std::string::npos) << error;
    EXPECT_NE(error.find("Sources/UI/CStyle("), std::string::npos) << "with the style's location lines: " << error;
    EXPECT_EQ(style->getAttrDouble("overlay-texture-opacity-bg"), 0.0) << "written before the refused value";
    EXPECT_EQ(str(style->getAttrString("panel-gradient-color")), "PanelGradient") << "not reached";
    EXPECT_FALSE(queuedForRedraw(a));
}
