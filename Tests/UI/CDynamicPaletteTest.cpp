// The palette and its colours in an editor connected to an instance: colours stay unbuilt
// until the palette parameter brings data, lookups by name and hover name, the colour list,
// applying and storing the parameter, and the cache that lets a start-up skip rebuilding.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "Core/CWriteSeqBuffer.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CValueList.h"
#include "ColorTestSupport.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace palettetest {

// Saving and loading in the cache helpers below both pass this id, so the two must stay in step.
constexpr uint32_t kCacheId = qelFourCC("adat");

// A colour as the editor declares one: scheme-wide values through live bindings from the
// palette, hover brightness from its modifiers; `attrs` add or replace.
DefNode color(const std::string& name, Attrs attrs, std::vector<DefNode> children = {})
{
    Attrs all = {{"palette", "{palette-path}"},
                 {"brightness", "{*/^ brightness}"},
                 {"contrast", "{*/^ contrast}"},
                 {"opacity", "{*/^ opacity}"},
                 {"gradient-size", "{*/^ gradient-size}"},
                 {"hover-brightness", "{*/{cmods-path} hover-brightness}"},
                 {"editable-features", "tco"},
                 {"editable-brightness-min", "-25"},
                 {"editable-brightness-max", "25"}};
    // An attribute already in the defaults gets the new value in its place, and an unknown one is
    // appended. For Alarm, gradient-size 16 replaces the live binding, while tone is added, since
    // the defaults have none.
    for (const auto& [key, value] : attrs) {
        bool replaced = false;
        for (auto& a : all)
            if (a.first == key) a.second = value, replaced = true;
        if (!replaced) all.push_back({key, value});
    }
    return DefNode::object("ui:dynamic-color", name, all, std::move(children));
}
// A copy has no tone or size of its own and uses the record of the colour it is nested in. Placed
// directly under the palette it is refused, as one of the tests below checks.
DefNode copyColor(const std::string& name)
{
    return DefNode::object("ui:dynamic-color", name, {{"palette", "{palette-path}"}, {"is-copy-parent-color", "true"}});
}

// The scheme of most tests: a heading, plain and hoverable colours, a 16-entry one, a switch,
// copy colours sharing one name, and a colour taking its defaults from another.
std::vector<DefNode> scheme()
{
    // Holds nine colours with a record of their own, the number the cache tests expect, and two
    // copies that do not count. Panel must stay at index 2, because the cache test replaces it by
    // position.
    return {DefNode::object("core:object", "base", {{"title", "Base colors"}}),
            color("Border", {{"title", "Window border"}, {"tone", "3f3e2b"}, {"editable-features", "tco-o"}}),
            color("Panel", {{"title", "Panel"}, {"tone", "{*/^ tone}"}}),
            color("PanelText", {{"title", "Panel text"}, {"tone", "d0d0d0"}}),
            color("SimpleFrame", {{"title", "Simple frame"}, {"tone", "222222"}, {"copy-default-from", "PanelText"}}),
            color("Action", {{"title", "Action"}, {"tone", "40a0ff"}, {"is-hoverable", "true"}},
                  {copyColor("Custom1Text")}),
            color("Alarm", {{"title", "Alarm"}, {"tone", "fe5555"}, {"tone2", "000000"}, {"gradient-size", "16"}},
                  {copyColor("Custom1Text")}),
            color("ToneOpacity", {{"title", "Tone and opacity"}, {"tone", "808080"}, {"editable-features", "to"}}),
            DefNode::object("core:object", "features", {{"title", "Visual features"}}),
            color("FlatPanels", {{"title", "Flat panels"}, {"brightness", "60"}, {"editable-features", "be"},
                                 {"editable-brightness-min", "-5"}, {"editable-brightness-max", "60"}}),
            color("Switch", {{"title", "Switch"}, {"brightness", "-5"}, {"editable-features", "e"}})};
}

// A palette parameter value of these entries; another version is written as given.
struct Entry {
    std::string name;
    double brightness, contrast, opacity;
    // A tone of -1 means there is none.
    int32_t tone, tone2, tone3;
};
// Writes a version, the entries and the end mark. With no entries only the version and the end
// mark remain, which is a valid value that puts every colour at its defaults. Clearing the last
// argument gives a value that breaks off after its last whole entry.
CByteBuffer paletteValue(const std::vector<Entry>& entries, int32_t version = 1, bool terminated = true)
{
    CWriteSeqBuffer out;
    // The palette's own writer puts out the current version only, so any other number is written
    // directly as four bytes.
    CError::release(version == CDynamicPalette::kParamVersion ? CDynamicPalette::writeValueStart(out)
                                                              : out.write(&version, 4));
    for (const Entry& e : entries)
        CError::release(CDynamicPalette::writeValueEntry(
            out, CString(e.name.c_str()), {e.brightness, e.contrast, e.opacity, e.tone, e.tone2, e.tone3}));
    if (terminated) CError::release(CDynamicPalette::writeValueEnd(out));
    CByteBuffer bytes;
    CError::release(out.moveTo(bytes));
    return bytes;
}
// Passes the length, because the values contain zero bytes that would otherwise end the string
// early.
std::string paletteBytes(const CByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length())); }

class CDynamicPaletteTest : public UIParamFixture {
protected:
    // One group with one element of raw data, which is why the helpers below address the value as
    // group 0, element 0.
    std::vector<ExtraParam> moreParams() const override
    {
        return {{"palette", "Palette",
                 {{"element-size", "1"},
                  {"data-type", "raw"},
                  {"converter", "shared::audio.paramcvt.text"},
                  {"is-single-group", "true"},
                  {"is-single-element", "true"}}}};
    }
    // The sandbox has to stand before the application data is started, so that the cache is saved
    // and loaded inside it. The bridge is made here because the palette's parameter child refers
    // to it by name.
    void SetUp() override
    {
        UIParamFixture::SetUp();
        sandbox.setUp();
        ASSERT_EQ(errorText(CAppData::initProcess()), "");
        // Tests start without a cache unless they store one.
        storeCache(std::string("\x03\0\0\0\0\0\0\0", 8));
        bridgeTo("palette");
        log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    }
    // The order is the reverse of SetUp. The palette goes first, since closing it may write the
    // cache and needs the application data and the sandbox to be there still.
    void TearDown() override
    {
        closePalette();
        UIParamFixture::TearDown();
        CAppData::releaseProcess();
        sandbox.tearDown();
    }

    // Builds the palette with `colors`; its error's first line, or "".
    std::string openPalette(std::vector<DefNode> colors = scheme())
    {
        // The fixed children come before the colours: the modifiers that hover-brightness is bound
        // to, the parameter and the list that the palette fills.
        std::vector<DefNode> children = {
            DefNode::object("core:object", "cmods", {{"hover-brightness", "6"}}),
            DefNode::object("ui:ui-param", "ui-param-palette", {{"bridge", "ui.palette-bridge"}, {"element", "0"}}),
            DefNode::object("ui:value-list-manual", "color-list")};
        children.insert(children.end(), colors.begin(), colors.end());
        // The two path attributes are what the bindings of the colours resolve through, and the
        // plain numbers and the tone are the scheme-wide values they pick up.
        const std::string error = load(DefNode::object("ui:dynamic-palette", "palette",
                                                       {{"color-list", ".color-list"},
                                                        {"palette-path", "{full-name}"},
                                                        {"cmods-path", "{full-name}.cmods"},
                                                        {"brightness", "0"},
                                                        {"contrast", "0.5"},
                                                        {"opacity", "1.0"},
                                                        {"gradient-size", "1"},
                                                        {"tone", "454545"}},
                                                       children));
        // Looked up after a failed load too, so that whatever was left at this path is released by
        // closePalette.
        palette = at<CDynamicPalette>("ui.palette");
        // Following starts after the load, so the log never holds events from opening the palette.
        if (palette) log->follow(palette, "dynamic-palette-updated"), log->follow(palette, "palette-updated-from-param");
        return error;
    }
    // Clearing the pointer makes a second call harmless: a test may close the palette itself, and
    // TearDown calls this again.
    void closePalette()
    {
        if (palette) palette->release();
        palette = nullptr;
    }
    // A nested colour is reached with a dotted path, such as Action.Custom1Text.
    CDynamicColor* colorAt(const std::string& path) { return at<CDynamicColor>("ui.palette." + path); }
    CUIParam* param() { return at<CUIParam>("ui.palette.ui-param-palette"); }
    // The parameter's value as the audio side sets it (a preset, another editor).
    void setParam(const CByteBuffer& value)
    {
        // The palette hears of the new value through the round trip, so both steps are needed
        // before a test looks at the colours.
        param()->setRawValue(0, 0, value);
        roundTrip();
    }
    std::string paramBytes()
    {
        const CByteBuffer* raw = param()->getRawValue(0, 0);
        // A parameter without a value is told apart from one whose value is empty.
        return raw ? paletteBytes(*raw) : "<none>";
    }
    void storeCache(const std::string& payload)
    {
        CByteBuffer bytes;
        bytes.assignBytes(payload.data(), int(payload.size()));
        // A failed assertion here leaves only this helper, and the test goes on.
        ASSERT_EQ(errorText(CAppData::local()->save("ui-palette-cache", bytes, nullptr, kCacheId)), "");
    }
    std::string storedCache()
    {
        CByteBuffer bytes;
        CAppData::local()->load("ui-palette-cache", bytes, kCacheId, true);
        return paletteBytes(bytes);
    }

    CAppDataSandbox sandbox;
    CEventLog* log = nullptr;
    // Null while no palette is open. The tests release it through closePalette and not directly.
    CDynamicPalette* palette = nullptr;
};

}  // namespace palettetest

using namespace palettetest;

TEST_F(CDynamicPaletteTest, ColoursStayUnbuiltUntilTheParameterBringsData)
{
    ASSERT_EQ(openPalette(), "");
    CDynamicColor* panel = colorAt("Panel");
    ASSERT_NE(panel, nullptr);
    EXPECT_FALSE(panel->isActive);
    EXPECT_EQ(str(panel->getAttrString("tone")), "454545") << "bound to the palette's scheme-wide tone";
    EXPECT_EQ(panel->getAttrDouble("hover-brightness"), 6.0) << "from the palette's modifiers";
    CColor grey;
    // The grey of an unbuilt colour is 64, while the palette's fallback is 69, so the comparison
    // also tells the two cases apart.
    CColor::buildFlat(grey, 64, 64, 64);
    EXPECT_TRUE(sameColor(palette->getColor("Panel", 0), grey)) << "never built: a neutral grey";
    EXPECT_TRUE(log->take().empty());

    setParam(paletteValue({}));  // the terminator alone: every colour at its defaults
    const std::vector<std::string> heard = log->take();
    // The number of events is left open, because one call may apply the value more than once. What
    // is fixed is the pair each application sends and its order.
    ASSERT_FALSE(heard.empty());
    for (size_t i = 0; i < heard.size(); ++i)
        EXPECT_EQ(heard[i], i % 2 ? "palette-updated-from-param" : "dynamic-palette-updated")
            << "one event per application (the edit and its echo), none per rebuilt colour";
    EXPECT_EQ(paramBytes(), paletteBytes(paletteValue({}))) << "rebuilds while applying store nothing";
    EXPECT_TRUE(panel->isActive);
    EXPECT_TRUE(sameColor(palette->getColor("Panel", 0), toneGradient(0x454545)));
    EXPECT_TRUE(sameColor(palette->getColor("Border", 0), toneGradient(0x3f3e2b)));
    // SimpleFrame declares 222222 itself, yet copy-default-from wins and gives it PanelText's
    // d0d0d0.
    EXPECT_TRUE(sameColor(palette->getColor("SimpleFrame", 0), toneGradient(0xd0d0d0))) << "PanelText's values as defaults";
    // Both colours have the enabled feature. A default brightness of 60 comes out as enabled and
    // one of -5 as disabled.
    EXPECT_TRUE(colorAt("FlatPanels")->isEnabled);
    EXPECT_FALSE(colorAt("Switch")->isEnabled);
    EXPECT_FALSE(colorAt("Action.Custom1Text")->isActive) << "copy colours are never reached";
    // The records just built are not in the stored cache yet, so closing has to write them.
    EXPECT_TRUE(palette->isCacheDirty());
}

TEST_F(CDynamicPaletteTest, LookupsByNameHoverNameAndTheFallback)
{
    std::vector<DefNode> colors = scheme();
    // Panel's own hover name is Panel_Hover as well, so this colour competes with it in the
    // lookup.
    colors.push_back(color("Panel_Hover", {{"tone", "00ff00"}}));  // a colour named like another's hover variant
    ASSERT_EQ(openPalette(colors), "");
    // Without an application the colours would have no built records to compare with.
    setParam(paletteValue({}));
    CDynamicColorData* action = colorAt("Action")->data;
    ASSERT_NE(action, nullptr);
    // Compares pointers: the lookup must hand out the record's own colour object and not an equal
    // one.
    EXPECT_EQ(palette->getColor("Action_Hover", 0), action->hoverColor());
    EXPECT_TRUE(sameColor(action->hoverColor(), toneGradient(0x40a0ff, 6)));
    EXPECT_EQ(palette->getColor("Border_Hover", 0), colorAt("Border")->data->color(0)) << "no hover variant: the entry";
    EXPECT_EQ(palette->getColor("Panel_Hover", 0), colorAt("Panel_Hover")->data->color(0)) << "names before hover names";
    // Action and Alarm each contain a copy of this name. Alarm is declared later, so its first
    // entry is returned.
    EXPECT_EQ(palette->getColor("Custom1Text", 0), colorAt("Alarm")->data->color(0)) << "the later registration wins";

    CDynamicColorData* alarm = colorAt("Alarm")->data;
    // Alarm has 16 entries, so position 0.5 gives entry 8 and position 1 the last, 15. A position
    // outside 0 to 1 is not held at the nearer end: 1.2 gives entry 0, just as -0.1 does.
    const struct {
        double t;
        int entry;
    } positions[] = {{0, 0}, {0.5, 8}, {1, 15}, {1.2, 0}, {-0.1, 0}};
    for (const auto& p : positions) EXPECT_EQ(palette->getColor("Alarm", p.t), alarm->color(p.entry)) << p.t;

    CCaptureConsole console;
    CColor* fallback = palette->getColor("Nope", 0);
    EXPECT_EQ(fallback, palette->getFallbackColor());
    EXPECT_TRUE(sameColor(fallback, toneGradient(0x454545))) << "69 grey at full opacity";
    // The whole log is compared, so the failed lookup must write exactly one line.
    EXPECT_EQ(console.lines, std::vector<std::string>{"Color not found: 'Nope' // ui.palette"});
}

TEST_F(CDynamicPaletteTest, TheColourListHoldsHeadingsAndEditableColours)
{
    // The list is filled while the palette opens, so no parameter value is set here.
    ASSERT_EQ(openPalette(), "");
    auto* list = at<CValueList>("ui.palette.color-list");
    ASSERT_NE(list, nullptr);
    std::vector<std::string> items;
    for (int i = 0; i < list->entries().count(); ++i) items.push_back(str(list->entries()[i]));
    // The name behind the semicolon is the item's value. Headings come from plain objects with a
    // title, are marked as not available and carry no name. The cmods object has no title and so
    // gives no row.
    EXPECT_EQ(items, (std::vector<std::string>{
                         "[N/A][IMG=is.button#Color:Invisible] [B]Base colors[/B][IMG=is.button#IconCMD:Invisible]",
                         "[IMG=is.button#Color:Border] Window border;Border",
                         "[IMG=is.button#Color:Panel] Panel;Panel",
                         "[IMG=is.button#Color:PanelText] Panel text;PanelText",
                         "[IMG=is.button#Color:SimpleFrame] Simple frame;SimpleFrame",
                         "[IMG=is.button#Color:Action] Action;Action",
                         "[IMG=is.button#Color:Alarm] Alarm;Alarm",
                         "[IMG=is.button#Color:ToneOpacity] Tone and opacity;ToneOpacity",
                         "[N/A][IMG=is.button#Color:Invisible] [B]Visual features[/B][IMG=is.button#IconCMD:Invisible]",
                         "[IMG=is.button#Color:FlatPanels] Flat panels;FlatPanels",
                     }))
        << "the switch alone is not listed, nor are nested copies";
}

TEST_F(CDynamicPaletteTest, ColoursThatCannotServeAreRefused)
{
    // Each row breaks one rule: an unknown feature letter, a size of 0, a copy whose parent is no
    // colour, and a missing palette attribute. The last is written out by hand because the color
    // helper would add that attribute.
    const struct {
        DefNode def;
        const char* error;
    } rows[] = {
        {color("Bad", {{"editable-features", "tcx"}}), "Invalid characters in editable-features attribute."},
        {color("Flat", {{"gradient-size", "0"}}), "Gradient size not defined."},
        {copyColor("Orphan"), "Parent dynamic color not found."},
        {DefNode::object("ui:dynamic-color", "NoPalette", {{"gradient-size", "1"}}),
         "Object name attribute 'palette' cannot be empty."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.def.name);
        // A valid colour stands in front, so the error must come from the second one and one good
        // colour does not hide it.
        std::vector<DefNode> colors = {color("Fine", {})};
        colors.push_back(row.def);
        EXPECT_EQ(openPalette(colors), row.error);
        // Frees the path ui.palette, which the next row builds at again.
        closePalette();
    }

    // A minus takes the letters after it away and a plus adds them: tco-c leaves tone and opacity,
    // and +b-c+e leaves brightness and enabled.
    ASSERT_EQ(openPalette({color("Plain", {{"editable-features", "tco-c"}}), color("Both", {{"editable-features", "+b-c+e"}}),
                           color("OfflineRender_Active", {{"is-hoverable", "true"}})}),
              "");
    const CDynamicColor* plain = colorAt("Plain");
    EXPECT_TRUE(plain->editTone && plain->editOpacity && !plain->editContrast && !plain->editBrightness);
    const CDynamicColor* both = colorAt("Both");
    EXPECT_TRUE(both->editBrightness && both->editEnabled && !both->editContrast && !both->editTone);
    EXPECT_EQ(str(plain->hoverName), "Plain_Hover");
    // The usual ending is _Hover, but this name, which ends in _Active, gets Hover without a
    // second underscore.
    EXPECT_EQ(str(colorAt("OfflineRender_Active")->hoverName), "OfflineRender_ActiveHover");
}

TEST_F(CDynamicPaletteTest, ApplyingTheParameterSetsOnlyEditableFeatures)
{
    ASSERT_EQ(openPalette(), "");
    // The first name belongs to no colour. Its entry must be skipped without stopping the ones
    // behind it.
    setParam(paletteValue({{"Nobody", 1, 1, 1, 0x111111, -1, -1},
                           {"PanelText", 5, 0.6, 0.9, 0xddeeff, -1, -1},
                           {"ToneOpacity", 10, 0.9, 0.5, 0x112233, 0x445566, -1}}));
    CDynamicColor* toneOpacity = colorAt("ToneOpacity");
    // ToneOpacity allows t and o only, so of its entry just the tone and the opacity arrive.
    EXPECT_EQ(str(toneOpacity->getAttrString("tone")), "112233");
    EXPECT_EQ(toneOpacity->getAttrDouble("opacity"), 0.5);
    EXPECT_EQ(toneOpacity->getAttrDouble("brightness"), 0.0) << "not editable: left as it was";
    EXPECT_EQ(toneOpacity->getAttrDouble("contrast"), 0.5);
    EXPECT_EQ(str(toneOpacity->getAttrString("tone2")), "") << "second tones are never applied";
    EXPECT_TRUE(sameColor(palette->getColor("SimpleFrame", 0), toneGradient(0xddeeff, 0, 0.6, 0.9)))
        << "the copied defaults are PanelText's values as just applied (its brightness is not editable)";
    // Drops the events so far, so that the check below hears only the repeated value.
    log->take();

    // The same value again rebuilds nothing and still tells the views.
    const int32_t built = palette->getColor("PanelText", 0)->changeCount();
    // ToneOpacity's second tone is now -1 where it was 445566. That makes no difference, as second
    // tones are not taken over.
    setParam(paletteValue({{"PanelText", 5, 0.6, 0.9, 0xddeeff, -1, -1}, {"ToneOpacity", 10, 0.9, 0.5, 0x112233, -1, -1}}));
    EXPECT_EQ(palette->getColor("PanelText", 0)->changeCount(), built);
    EXPECT_FALSE(log->take().empty());

    // Another version resets every editable colour to its defaults.
    setParam(paletteValue({{"PanelText", 5, 0.6, 0.9, 0xddeeff, -1, -1}}, 7));
    EXPECT_TRUE(sameColor(palette->getColor("PanelText", 0), toneGradient(0xd0d0d0)));
    // ToneOpacity is not named in that value, and its tone still returns to the declared 808080.
    EXPECT_EQ(str(toneOpacity->getAttrString("tone")), "808080");

    // A value cut before its terminator applies its whole entries, fails, and leaves the
    // palette applying later values.
    param()->setRawValue(0, 0, paletteValue({{"Border", 0, 0.5, 1, 0x0000ff, -1, -1}}, 1, false));
    // Keeps the messages of the failing value out of the test output.
    CCaptureConsole console;
    roundTrip();
    EXPECT_EQ(str(colorAt("Border")->getAttrString("tone")), "0000ff");
    setParam(paletteValue({{"Border", 0, 0.5, 1, 0x00ff00, -1, -1}}));
    EXPECT_TRUE(sameColor(palette->getColor("Border", 0), toneGradient(0x00ff00)));
}

TEST_F(CDynamicPaletteTest, AnEditRebuildsStoresThePaletteAndTellsTheViews)
{
    ASSERT_EQ(openPalette(), "");
    const int32_t unbuilt = palette->getColor("Border", 0)->changeCount();
    colorAt("Border")->setAttr("tone", "abcdef", true);
    EXPECT_EQ(palette->getColor("Border", 0)->changeCount(), unbuilt) << "inactive colours do not build";
    setParam(paletteValue({}));
    log->take();

    // One step away from the default 3f3e2b in blue, which is enough to count as a change.
    ASSERT_EQ(errorText(colorAt("Border")->setAttr("tone", "3f3e2c", true)), "");
    EXPECT_TRUE(sameColor(palette->getColor("Border", 0), toneGradient(0x3f3e2c)));
    std::vector<std::string> heard = log->take();
    ASSERT_FALSE(heard.empty());
    EXPECT_EQ(heard[0], "dynamic-palette-updated");
    EXPECT_EQ(undoTitles().size(), 1u) << "the whole palette as one undoable change";
    const std::string stored = paramBytes();
    CByteBuffer made;
    // The stored parameter must equal what the palette would write now, byte for byte.
    ASSERT_EQ(errorText(palette->makePaletteValue(made)), "");
    EXPECT_EQ(stored, paletteBytes(made));

    // The entry of a colour Border (brightness 0, contrast 0.5, opacity 1, no second tones).
    colorAt("Border")->setAttr("tone", "3f3e2b", true);
    // Four bytes of name length, six of name, three doubles and three tones make 4 + 6 + 24 + 12 =
    // 46. The length is passed because the zero bytes would otherwise end the string.
    const std::string border("\x06\0\0\0" "Border"
                             "\0\0\0\0\0\0\0\0" "\0\0\0\0\0\0\xe0\x3f" "\0\0\0\0\0\0\xf0\x3f"
                             "\x2b\x3e\x3f\0" "\xff\xff\xff\xff" "\xff\xff\xff\xff", 46);
    const std::string value = paramBytes();
    // Offset 4 skips the version. Action comes first although the scheme declares Border before
    // it.
    EXPECT_EQ(value.substr(4, 10), std::string("\x06\0\0\0Action", 10)) << "names in key order";
    // Searches by name length and name together, which is where the entry begins.
    const size_t at = value.find(border.substr(0, 10));
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(value.substr(at, 46), border);
    EXPECT_NE(paramBytes().find(std::string("\x0b\0\0\0Custom1Text", 15)), std::string::npos)
        << "a copy's name is stored with its owner's values";
    // Switch can only be edited as enabled or not, and a colour like that gets no entry in the
    // value.
    EXPECT_EQ(paramBytes().find("Switch"), std::string::npos);
    // The value ends with four zero bytes, in the place where the name length of a further entry
    // would stand.
    EXPECT_EQ(paramBytes().substr(paramBytes().size() - 4), std::string(4, '\0'));
}

TEST_F(CDynamicPaletteTest, TheCacheLetsAnUnchangedSchemeStartWithoutRebuilding)
{
    ASSERT_EQ(openPalette(), "");
    setParam(paletteValue({{"Border", 2, 0.5, 1, 0x3f3e2b, -1, -1}}));
    // Copied by value, since the palette and its records are released on the next line.
    const CColor border = *palette->getColor("Border", 0);
    closePalette();
    const std::string cache = storedCache();
    int32_t head[2] = {};
    ASSERT_GE(cache.size(), 8u);
    std::memcpy(head, cache.data(), 8);
    EXPECT_EQ(head[0], 2);
    // Nine colours own a record. The two copies use their parent's and are not stored.
    EXPECT_EQ(head[1], 9) << "one record per own colour";

    // Same settings: the records come from the cache, nothing is rebuilt, nothing written.
    ASSERT_EQ(openPalette(), "");
    // In the first test the same lookup gave grey at this point. Here the entries are ready
    // without a call to setParam.
    EXPECT_TRUE(sameColor(palette->getColor("Border", 0), border)) << "built entries before any application";
    EXPECT_FALSE(palette->isCacheDirty());
    EXPECT_EQ(colorAt("Alarm")->data->count(), 16);
    // Overwrites the cache while the palette is open, so that any write on closing would be
    // noticed.
    storeCache("sentinel");
    closePalette();
    EXPECT_EQ(storedCache(), "sentinel") << "closing without a rebuild writes no cache";

    // A changed default since: rebuilt at the first application and written on close.
    storeCache(cache);
    std::vector<DefNode> changed = scheme();
    changed[2] = color("Panel", {{"title", "Panel"}, {"tone", "505050"}});
    ASSERT_EQ(openPalette(changed), "");
    EXPECT_TRUE(palette->isCacheDirty());
    EXPECT_TRUE(sameColor(palette->getColor("Panel", 0), toneGradient(0x505050)));
    closePalette();
    // The cache now holds the record for 505050, so the next start with this scheme can use it.
    EXPECT_NE(storedCache(), cache);
}

TEST_F(CDynamicPaletteTest, StaleRecordsAreReplacedAndDamagedCachesRefused)
{
    CDynamicColorData one(1, false);
    // These are exactly Alarm's settings, so the record differs from what the scheme needs only in
    // having 1 entry instead of 16.
    ASSERT_TRUE(one.update(0xfe5555, 0x000000, -1, 0, 0.5, 1.0, 6));
    CWriteSeqBuffer out;
    const int32_t head[2] = {2, 1};
    ASSERT_EQ(errorText(out.write(head, 8)), "");
    // Each record in the cache follows the name of its colour.
    ASSERT_EQ(errorText(out.writeString("Alarm")), "");
    ASSERT_EQ(errorText(one.write(out)), "");
    std::string cache(size_t(out.getSize()), '\0');
    out.copyTo(cache.data());

    storeCache(cache);
    ASSERT_EQ(openPalette(), "");
    EXPECT_EQ(colorAt("Alarm")->data->count(), 16) << "a record of another size is not kept";
    // The record that did not fit was replaced and not added to, so the count stays at nine.
    EXPECT_EQ(palette->colorData().count(), 9);
    closePalette();

    // Thirty bytes end inside the first record, whose settings and count alone take 48.
    storeCache(cache.substr(0, 30));
    CCaptureConsole console;
    EXPECT_NE(openPalette(), "") << "a cut cache fails the palette";
}
