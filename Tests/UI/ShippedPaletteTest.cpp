// The shipped colour scheme in the shipped editor: an instance made from the "plugin" template,
// whose palette parameter comes from the local store as a new installation has it (the
// embedded defaults), and the editor's definition loaded beside it. The palette starts from
// the embedded cache without building a colour, holds every colour the views name, and every
// ready-made scheme applies to it; the style follows the stored look switches and the
// scheme's switch colours.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "../Core/AppDataTestSupport.h"
#include "../Support/XvfbServer.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamSharedStorage.h"
#include "Audio/CAudioProcessDefBaseInit.h"
#include "Audio/CAudioParamStorage.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioPresetBankList.h"
#include "Core/CAppData.h"
#include "Core/CApplication.h"
#include "Core/CMemoryReader.h"
#include "Core/CObjectTemplate.h"
#include "Core/CResourceReader.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Platform/CMainLoopService.h"
#include "Platform/CRunLoop.h"
#include "UI/CDynamicColor.h"
#include "UI/CDynamicColorData.h"
#include "UI/CDynamicPalette.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "ColorTestSupport.h"
#include "UIApplicationSupport.h"

using namespace qel;
using namespace qeltest;

namespace shippedpalettetest {

// Tests the shipped colour scheme end to end, from the embedded data items through the local store
// and the palette parameter to the palette and style objects of a loaded editor. The fixture seeds
// the store, builds the plugin and then the editor, and runs the main loop until the parameter
// value has arrived. The tests then read the palette, its value list and the style, or change a
// setting and read them again. Expected counts, sizes, names and texts are written out, so a
// change to the shipped defaults has to be carried into them.
constexpr uint32_t kAdat = qelFourCC("adat");

// The payload of an embedded item default, read from the library's own table: test programs
// may have entered stand-ins under the same names first.
CByteBuffer embeddedItem(const char* name, uint32_t id)
{
    // Stays empty when no table entry carries the name, which the check after the loop reports.
    CByteBuffer bytes;
    // The table has no count: an entry with a null blob ends it.
    for (const CResourceEntry* entry = embeddedResourceTable; entry->blob; ++entry) {
        if (std::strcmp(entry->name, name) != 0) continue;
        uint32_t length = 0;
        // A blob starts with a four-byte length, followed by that many bytes of compressed data.
        // Copying the length out avoids reading an integer through a pointer that may not be
        // aligned.
        std::memcpy(&length, entry->blob, 4);
        CMemoryReader reader(entry->blob + 4, int32_t(length));
        EXPECT_EQ(errorText(reader.readCompressedData(bytes, id)), "") << name;
    }
    // EXPECT, not ASSERT: the fatal form returns without a value, so it does not compile in a
    // function that returns a buffer.
    EXPECT_FALSE(bytes.isEmpty()) << name << " is embedded";
    return bytes;
}

// The length is passed explicitly, so zero bytes inside the data are kept and comparing two such
// strings compares the whole payloads.
std::string text(const CByteBuffer& b) { return std::string(reinterpret_cast<const char*>(b.data()), size_t(b.length())); }

// GoogleTest makes a new fixture object for each test, so the whole instance is built and taken
// down every time and a setting changed by one test does not reach the next through these members.
class ShippedPalette : public ::testing::Test {
protected:
    // A failed ASSERT or a skip leaves SetUp at once and the test body is not run, but TearDown
    // still is. Whatever is added here therefore needs a teardown step that copes with it never
    // having happened.
    void SetUp() override
    {
        const CStartRecord& start = startUIApplication();
        ASSERT_NE(start.shared, nullptr);
        previousShared = CObject::sharedRoot();
        CObject::setSharedRoot(start.shared);
        previousBuilder = CObject::templateBuilder();
        CObjectTemplate::installBuilder();
        CResourceReader::registerTable(embeddedResourceTable);
        std::string why;
        CXvfb* server = sharedXvfb(why);
        // Without a virtual X server the tests are skipped, with the reason in the report, instead
        // of failing.
        if (!server) GTEST_SKIP() << why;
        display = std::make_unique<CDisplayEnv>(server->display);
        ASSERT_EQ(errorText(CMainLoopService::initProcess()), "");
        ASSERT_TRUE(CMainLoopService::instance()->attach(&loop));
        sandbox.setUp();
        ASSERT_EQ(errorText(CAppData::initProcess()), "");
        shippedValue = embeddedItem("AppDataLocal_uicolor-palette", kAdat);
        shippedCache = embeddedItem("AppDataLocal_ui-palette-cache", kAdat);
        // Both items are stored before the plugin and editor are built, since the shared
        // parameters added below are bound to this local store. The payloads also stay in the
        // fixture, so tests can compare them with what arrived.
        ASSERT_EQ(errorText(CAppData::local()->save("uicolor-palette", shippedValue, nullptr, kAdat)), "");
        ASSERT_EQ(errorText(CAppData::local()->save("ui-palette-cache", shippedCache, nullptr, kAdat)), "");

        ASSERT_EQ(errorText(CApplication::initRootObject(&root, "")), "");
        // The template tag is read from the shared tree, so the test builds whichever plugin
        // template the shipped definitions name.
        const CString& tag = CObject::sharedRoot()->findObject("audio")->getAttrString("plugin-tag");
        CObject* plugin = nullptr;
        ASSERT_EQ(errorText(root->createChild(&plugin, tag, "plugin", true, nullptr, nullptr)), "");
        auto* collector = dynamic_cast<CAudioParamCollector*>(root->findObject("plugin.param-collector"));
        ASSERT_NE(collector, nullptr);
        collector->bindParams();
        // What making the main process does for its declarations, as the wrapper does at start:
        // global parameters get their descriptions, shared ones their stored values.
        auto* mainDef = dynamic_cast<CAudioProcessDefBaseInit*>(CObject::sharedRoot()->findObject("audio.modMain"));
        ASSERT_NE(mainDef, nullptr);
        CAudioProcessDefBaseInit::registerParamDecls(mainDef, "plugin.modMain", collector, true);
        // The shared tree was loaded before this test's stores existed, so its storage
        // declarations hold no store: their shared parameters are added with this test's.
        for (const char* name : {"uicolorNameStorage", "uicolorPaletteStorage"}) {
            auto* storage = dynamic_cast<CAudioParamSharedStorage*>(mainDef->findChild(name));
            ASSERT_NE(storage, nullptr) << name;
            // The declaration gives the parameter name relative to the module; the collector is
            // given the full path, so the module's prefix is put in front.
            CString param("plugin.modMain.");
            param.append(storage->param());
            collector->addSharedParam(param, CAppData::local(), storage->dataName());
        }
        // The editor is loaded after the shared parameters have been added, so they are already in
        // the collector when its connector starts polling.
        ASSERT_EQ(errorText(root->loadXMLData("UserInterface.xml", false)), "");
        auto* connector = dynamic_cast<CParamInterfaceClientConnectorUni*>(root->findObject("ui.interface-client-connector"));
        ASSERT_NE(connector, nullptr);
        // The connector polls on its own timer; events reach the editor's objects through its
        // bridge on the run loop.
        loop.runFor(0.3);
        palette = dynamic_cast<CDynamicPalette*>(root->findObject("ui.palette"));
        ASSERT_NE(palette, nullptr);
    }
    // Runs after failed and skipped set-ups too, so the root, the stores and the loop service are
    // each tested before being released. The object tree goes first, while the stores, the main
    // loop and the display it was built on still exist.
    void TearDown() override
    {
        if (root) root->release();
        if (CAppData::local()) CAppData::releaseProcess();
        sandbox.tearDown();
        // The instance is null if set-up ended before the service was started. The loop is
        // detached before the service goes, as it is a member of this fixture and not owned by the
        // service.
        if (CMainLoopService* service = CMainLoopService::instance()) {
            service->detach(&loop);
            CMainLoopService::releaseProcess();
        }
        display.reset();
        CObject::setTemplateBuilder(previousBuilder);
        CObject::setSharedRoot(previousShared);
    }

    // Looks the name up in the palette's own map and gives null for an unknown one, unlike
    // getColor, which answers with the fallback colour. A caller that dereferences the result
    // needs a name the palette holds.
    CDynamicColor* colorAt(const char* name)
    {
        auto* node = palette->colorsByName().find(name);
        return node ? node->value : nullptr;
    }

    CObject* previousShared = nullptr;
    const CObject::CTemplateBuilder* previousBuilder = nullptr;
    std::unique_ptr<CDisplayEnv> display;
    CRunLoop loop;
    CAppDataSandbox sandbox;
    // Held by the fixture and released in TearDown. The palette pointer below is found inside this
    // tree and is of no use after that release.
    CObject* root = nullptr;
    CDynamicPalette* palette = nullptr;
    CByteBuffer shippedValue, shippedCache;
};

}  // namespace shippedpalettetest

using namespace shippedpalettetest;

TEST_F(ShippedPalette, StartsBuiltFromTheEmbeddedCacheWithoutRebuilding)
{
    auto* param = dynamic_cast<CUIParam*>(root->findObject("ui.palette.ui-param-palette"));
    ASSERT_NE(param, nullptr);
    ASSERT_NE(param->getRawValue(0, 0), nullptr) << "the palette parameter reached the editor";
    // Compared inside EXPECT_TRUE, so a mismatch reports the short message and not two payloads of
    // several thousand bytes.
    EXPECT_TRUE(text(*param->getRawValue(0, 0)) == text(shippedValue)) << "from the local store";

    // Counts colour data entries, not names. The name map holds at least the 180 editable names
    // checked below, so the two maps do not match one to one.
    EXPECT_EQ(palette->colorData().count(), 155);
    int editableNames = 0, hoverable = 0, gradients = 0;
    for (const auto& node : palette->colorsByName()) editableNames += node.value->isEditable() ? 1 : 0;
    for (const auto& node : palette->colorData()) {
        hoverable += node.value->hoverColor() ? 1 : 0;
        // An entry of 16 colours is counted as a gradient; its steps have the indices 0 to 15.
        gradients += node.value->count() == 16 ? 1 : 0;
        for (int i = 0; i < node.value->count(); ++i) EXPECT_NE(node.value->color(i)->shades(), nullptr) << str(node.key);
    }
    EXPECT_EQ(editableNames, 180) << "names the palette parameter holds";
    EXPECT_EQ(hoverable, 37);
    EXPECT_EQ(gradients, 2);
    EXPECT_FALSE(palette->isCacheDirty()) << "settings and cache agree: nothing was rebuilt";
    // Exact sizes of the unpacked items: regenerating either default changes these numbers along
    // with the counts above.
    EXPECT_EQ(text(shippedValue).size(), 9644u);
    EXPECT_EQ(text(shippedCache).size(), 182630u);

    // What the cached entries hold is what a build gives.
    EXPECT_TRUE(sameColor(palette->findColor("Border"), toneGradient(0x3f3e2b)));
    // Position 1.0 is the far end of the gradient, so it has to give the last of the 16 steps,
    // index 15.
    EXPECT_EQ(palette->findColor("Alarm", 1.0), colorAt("Alarm")->data->color(15));
}

TEST_F(ShippedPalette, HoldsEveryColourTheViewsName)
{
    static const char* const kNames[] = {
        "Panel", "PanelText", "PanelGradient", "RealisticPanel", "RealisticPanelGradient", "PanelBorder", "Disabled",
        "DisabledText", "Text", "FlatPanels", "LargerPanelBorder", "MeterInnerBorder", "Alarm", "Border", "SimpleFrame",
        "Custom1", "Custom8", "Custom1Text", "CustomSpec1", "CustomSpec16", "CSPointOff", "CSPoint", "CSPoint_Hover",
        "CSSelectBG", "CSSegment", "CSSegmentUnderlay", "CrosshairLine", "CSPointMod", "CSSelectLine", "CSSliderBarPit",
        "CSSliderBar", "CSSliderBar_Hover", "Shadow", "ShadowLight", "GraphCurrentLines", "GraphCurrentAltLines",
        "GraphSummaryLines", "GraphSummaryAltLines", "GraphWeightedLines", "GraphLines", "SpectrumFillOpacity",
        "SpectrumLineOpacity", "SpectrumSecondaryOpacity", "LevelMeter", "LevelMeterPeak", "LevelMeterPeakRed",
        "LevelMeterThreshold", "LevelMeterZone1", "LevelMeterZone2", "LevelMeterZone3", "Knob", "KnobIndicator",
        "RulerLabelText", "KnobHoverGlow", "KnobLabels", "KnobLabelsText", "Button", "Button_Active", "Button_Hover",
        "ButtonAB", "ButtonABIndicator_Hover", "Selection", "ScrollerBar", "ScrollerBarEdge", "ScrollerBar_Hilite",
        "ScrollerBarNeutral", "ScrollerBarNeutralEdge_Hover", "ScrollerButton", "ScrollerButtonGlyph", "HintPanel",
        "SpotlightColor", "Action", "Action_Hover", "ListItemMarker", "Invisible", "OfflineRender_Active",
        "OfflineRender_ActiveHover", "Default"};
    // Has to exist before the lookups, so that anything they print is caught and fails the check
    // after the loop.
    CCaptureConsole console;
    for (const char* name : kNames) EXPECT_NE(palette->getColor(name, 0), palette->getFallbackColor()) << name;
    // The message is evaluated only when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(console.lines.empty()) << console.lines.front();
    const CDynamicColor* flat = colorAt("FlatPanels");
    EXPECT_TRUE(flat->isEnabled && flat->editEnabled) << "flat panels are on";
    EXPECT_FALSE(colorAt("LargerPanelBorder")->isEnabled);

    auto* list = dynamic_cast<CValueList*>(root->findObject("ui.palette.color-list"));
    ASSERT_NE(list, nullptr);
    // Fatal, because entries 0 and 1 are read next.
    ASSERT_GE(list->entries().count(), 2);
    EXPECT_EQ(str(list->entries()[0]),
              "[N/A][IMG=is.button#Color:Invisible] [B]Base colors[/B][IMG=is.button#IconCMD:Invisible]");
    // rfind with start position 0 can match only at the beginning, so this tests for a prefix.
    EXPECT_EQ(str(list->entries()[1]).rfind("[IMG=is.button#Color:", 0), 0u) << "the editor opens on the first colour";
}

TEST_F(ShippedPalette, EveryReadyMadeSchemeApplies)
{
    // The presets are stored under the bank list's own block id, not the one the palette items
    // use.
    const CByteBuffer bytes = embeddedItem("AppDataGlobal_uicolor-presets", CAudioPresetBankList::kBlockId);
    CMemoryReader reader(bytes.data(), bytes.length());
    CAudioPresetBankList list;
    ASSERT_EQ(errorText(list.load(reader)), "");
    ASSERT_EQ(list.count(), 1);
    std::vector<std::string> names;
    for (int i = 0; i < list.bank(0)->count(); ++i) {
        const CAudioPreset* preset = list.bank(0)->preset(i);
        names.push_back(str(preset->name));
        // Adds the scheme's name to every failure reported in this pass of the loop.
        SCOPED_TRACE(names.back());
        CAudioParamStorage name, value;
        CString declared;
        // Each storage gets its layout before the block is read into it: the scheme's name is a
        // string, the palette a raw block.
        name.resetLayout({1, CAudioParamLayout::kString, true, true});
        value.resetLayout({1, CAudioParamLayout::kRaw, true, true});
        ASSERT_NE(preset->findValue("mode-name"), nullptr);
        ASSERT_NE(preset->findValue("palette"), nullptr);
        ASSERT_EQ(errorText(CAudioPreset::readValueBlock(*preset->findValue("mode-name"), declared, name)), "");
        ASSERT_EQ(errorText(CAudioPreset::readValueBlock(*preset->findValue("palette"), declared, value)), "");
        // The preset's name is the stored mode name with a prefix: "uicolor:Gray" has to hold
        // "Gray".
        EXPECT_EQ("uicolor:" + str(name.getString(0, 0)), names.back());
        if (i == 0) {
            EXPECT_TRUE(text(value.getRaw(0, 0)) == text(shippedValue)) << "the first scheme is the shipped one";
        }

        // All schemes are applied in turn to the same palette, so each has to replace what the one
        // before it set. Writing the palette out again must give the same bytes, which also fixes
        // the order and format of the written settings.
        ASSERT_EQ(errorText(palette->applyPaletteValue(value.getRaw(0, 0))), "");
        CByteBuffer stored;
        ASSERT_EQ(errorText(palette->makePaletteValue(stored)), "");
        EXPECT_TRUE(text(stored) == text(value.getRaw(0, 0))) << "every setting of the scheme took effect";
    }
    // Compares the order as well as the names, so adding, renaming or moving a scheme needs a
    // change here.
    EXPECT_EQ(names, (std::vector<std::string>{"uicolor:Gray", "uicolor:Graphite", "uicolor:Silver", "uicolor:Steel Blue",
                                               "uicolor:Sandstone", "uicolor:High Contrast"}));
}

TEST_F(ShippedPalette, TheStyleFollowsTheStoredSwitchesAndTheSchemesSwitchColours)
{
    CObject* style = root->findObject("ui.style");
    ASSERT_NE(style, nullptr);
    // Reads the attribute anew on each call, so the same helper shows the style before and after a
    // switch changes.
    auto textOf = [style](const char* name) { return str(style->getAttrString(name)); };
    // A new installation: every switch at its default, flat panels on, both borders off.
    EXPECT_EQ(textOf("panel-color"), "Panel");
    EXPECT_EQ(textOf("panel-gradient-color"), "PanelGradient");
    EXPECT_EQ(textOf("title-frame-caption-border"), "B5.5");
    EXPECT_EQ(textOf("meter-inner-border"), "0");
    EXPECT_EQ(style->getAttrDouble("overlay-texture-opacity"), 0.75);
    EXPECT_EQ(style->getAttrDouble("overlay-gradient-opacity"), 0.0);
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 0);
    EXPECT_EQ(style->getAttrInt("is-global-light-hidden"), 0);
    EXPECT_FALSE(style->getAttrBool("ui-flat-meters"));
    EXPECT_EQ(textOf("button-image-set"), "shared::is.button");

    // A switch stored in the global data (by this editor or another) reaches the style.
    ASSERT_EQ(errorText(CAppData::setString(CAppData::global(), "ui-shadows", "false", nullptr)), "");
    // The stored change arrives through the main loop, so the loop has to run before the style is
    // read.
    loop.runFor(0.2);
    // The senses are opposite: storing "false" for shadows sets the hidden attribute to 1.
    EXPECT_EQ(style->getAttrInt("is-shadow-hidden"), 1);
    EXPECT_EQ(style->getAttrDouble("scroller-shadow-opacity"), 0.0);

    // The user switching the larger border on in the colour editor.
    ASSERT_EQ(errorText(colorAt("LargerPanelBorder")->setAttr("brightness", "20", true)), "");
    EXPECT_EQ(textOf("title-frame-caption-border"), "B3");
    EXPECT_EQ(textOf("title-frame-spread"), "0");
}
