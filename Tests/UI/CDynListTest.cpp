// Dynamic lists: the interface's defaults and reading operations, the value-list adapter, the
// colour-swatch list, the change log of the shared definitions, and the export-slot list over a
// visualisation exchange.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../Audio/AudioStreamBytes.h"
#include "Core/CMemoryReader.h"
#include "UI/CColorSwatch.h"
#include "UI/CDynListAudioExportSlots.h"
#include "UI/CDynListColorSwatch.h"
#include "UI/CDynListValueList.h"
#include "UI/CDynListWhatsNew.h"
#include "UI/CValueList.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

using Texts = std::vector<std::string>;

// Lists the items of list 0 as plain strings. The two optional outputs are appended to, not
// replaced, so a caller that passes the same vector twice has to clear it in between. The
// not-available flags are read from the cache, so they are asked for only after getItems has run.
Texts listed(CDynList* list, bool compact = false, std::vector<int32_t>* values = nullptr,
             std::vector<bool>* notAvailable = nullptr)
{
    // Starts from an empty cache, so that nothing kept from a listing with the other title form
    // can answer for this one.
    list->clearCache(0);
    list->setCompactItems(compact);
    CStringArray texts;
    list->getItems(0, texts);
    Texts out;
    for (int i = 0; i < texts.count(); ++i) {
        out.push_back(str(texts[i]));
        if (values) values->push_back(CDynList::getItemValue(list, 0, i));
        if (notAvailable) notAvailable->push_back(CDynList::getCachedItemFlag(list, 0, i));
    }
    return out;
}

class DynLists : public UIParamFixture {
protected:
    // The range 0 to 3 of this parameter decides how many rows the export list shows later: one
    // for 0 and one for each of slots 1 to 3.
    std::vector<ExtraParam> moreParams() const override
    {
        return {{"export-slot", "Export slot",
                 {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                  {"max-values", "3"}, {"def-values", "0"}}}};
    }
    // Builds a manual value list under the UI root and returns it. Two entries become three
    // children: content, paragraph, content. A failed load is reported but does not stop the
    // caller, so the returned pointer is not proof that the list was built.
    CValueList* manual(const char* name, const char* separator, std::vector<const char*> items)
    {
        std::vector<DefNode> children;
        for (const char* item : items) {
            // The paragraph goes between entries only. At the first entry the vector is still
            // empty, so none is put in front.
            if (!children.empty()) children.push_back(DefNode::object("ui:textview-p", "p"));
            children.push_back(DefNode::object("content", "c", {{"value", item}}));
        }
        CCaptureConsole quiet;
        EXPECT_EQ(load(DefNode::object("ui:value-list-manual", name, {{"separator-char", separator}}, std::move(children))), "");
        return at<CValueList>(std::string("ui.") + name);
    }
};

// Marking an item twice leaves one mark, and a separator stays as it is, since a marked one would
// no longer compare equal to kSeparatorItem. A text with the mark's opening but without its
// closing bracket is still a normal item.
TEST_F(DynLists, MarksAndDefaults)
{
    EXPECT_EQ(str(CDynList::markNotAvailable(CString("Left"))), "[N/A]Left");
    EXPECT_EQ(str(CDynList::markNotAvailable(CString("[N/A]Left"))), "[N/A]Left");
    EXPECT_EQ(str(CDynList::markNotAvailable(CString(CDynList::kSeparatorItem))), CDynList::kSeparatorItem);
    EXPECT_TRUE(CDynList::isNormalItem(CString("[N/A")));

    // One item only, so index 5, value 9 and item 3 used below all lie outside the list and must
    // give -1, -1 and an empty text.
    manual("plain", "", {"a"});
    CCaptureConsole quiet;
    ASSERT_EQ(load(DefNode::object("ui:dynlist-value-list", "adapter", {{"value-list", "ui.plain"}})), "");
    auto* adapter = at<CDynListValueList>("ui.adapter");
    ASSERT_NE(adapter, nullptr);
    // A parent id of -1 asks for the first list, which is 0 whatever the index. Going down from
    // list 0 gives -1, as the adapter has one level.
    EXPECT_EQ(adapter->getChildListId(-1, 7), 0);
    EXPECT_EQ(adapter->getChildListId(0, 2), -1);
    EXPECT_EQ(adapter->getSelectedItem(0), -1);
    EXPECT_EQ(CDynList::getItemValue(adapter, 0, 5), -1);
    EXPECT_EQ(CDynList::findItemByValue(adapter, 0, 9), -1);
    EXPECT_EQ(str(CDynList::getItemField(adapter, 0, 3, false)), "");
}

TEST_F(DynLists, TheAdapterFollowsItsValueList)
{
    // The number behind the separator is the item's value. Medium;x has no number there, so its
    // index 1 is taken, which here equals the value written for Low. With an empty separator, a;1
    // stays whole as text and its value is its index 0.
    const struct {
        const char* name;
        const char* separator;
        std::vector<const char*> entries;
        Texts texts;
        std::vector<int32_t> values;
    } kCases[] = {
        {"values behind the separator", ";", {"Off;0", "Low;2", "High;5"}, {"Off", "Low", "High"}, {0, 2, 5}},
        {"no number: the index", ";", {"Low;1", "Medium;x"}, {"Low", "Medium"}, {1, 1}},
        {"no separator", "", {"a;1", "b"}, {"a;1", "b"}, {0, 1}},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        // The two declarations are evaluated in order and only the second raises the counter, so a
        // value list and its adapter share a number: vl0 with ad0, vl1 with ad1.
        const std::string vl = "vl" + std::to_string(n), ad = "ad" + std::to_string(n++);
        manual(vl.c_str(), c.separator, c.entries);
        CCaptureConsole quiet;
        ASSERT_EQ(load(DefNode::object("ui:dynlist-value-list", ad, {{"value-list", "ui." + vl}})), "");
        auto* adapter = at<CDynListValueList>("ui." + ad);
        std::vector<int32_t> values;
        EXPECT_EQ(listed(adapter, false, &values), c.texts);
        EXPECT_EQ(values, c.values);
    }

    // A new set of values reaches the adapter's listeners, with the cache emptied.
    auto* adapter = at<CDynListValueList>("ui.ad0");
    CEventLog* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    // The log starts to follow only now, so the updates from loading are not counted and the one
    // expected event is that of setValues.
    log->follow(adapter, "dynamic-list-updated");
    CStringArray next;
    // List vl0 was built with a semicolon as separator, so this entry reads as text Max with value
    // 9.
    next.addCStr("Max;9");
    ASSERT_EQ(errorText(at<CValueList>("ui.vl0")->setValues(next)), "");
    EXPECT_EQ(log->take().size(), 1u);
    // This has to be checked before the next call, because getItemValue fills the cache again.
    EXPECT_FALSE(adapter->hasCache(0));
    EXPECT_EQ(CDynList::getItemValue(adapter, 0, 0), 9) << "listed again before it answers";
}

TEST_F(DynLists, TheColourSwatchListShowsEachColourUnderItsKey)
{
    // Declared out of key order, with a child that is no colour: the list follows the keys.
    auto color = [](const char* key, const char* isColor) {
        // The key is used three times: in the child's name, as its index and in its colour name.
        // Key 5 gives child c5 with colour Custom5.
        return DefNode::object("core:object", std::string("c") + key,
                               {{"is-color", isColor}, {"index", key}, {"color", std::string("Custom") + key}});
    };
    CCaptureConsole quiet;
    const DefNode swatch =
        DefNode::object("ui:color-swatch", "swatch", {}, {color("5", "true"), color("3", "false"), color("2", "true")});
    ASSERT_EQ(load(swatch), "");
    ASSERT_EQ(load(DefNode::object("ui:dynlist-color-swatch", "colors", {{"color-swatch", "ui.swatch"}})), "");
    auto* colors = at<CDynListColorSwatch>("ui.colors");
    ASSERT_NE(colors, nullptr);

    // The children are declared with keys 5, 3, 2. Key 3 is not a colour, so keys 2 and 5 remain,
    // in rising order. An item's value is its key and not its position: item 1 has value 5.
    const Texts kItems = {"[IMG=is.button#Color:Custom2]", "[IMG=is.button#Color:Custom5]"};
    std::vector<int32_t> values;
    EXPECT_EQ(listed(colors, false, &values), kItems);
    EXPECT_EQ(values, (std::vector<int32_t>{2, 5}));
    // The helper appends, so without this the second listing would give four values.
    values.clear();
    EXPECT_EQ(listed(colors, true, &values), kItems) << "compact titles are the same images";
    EXPECT_EQ(values, (std::vector<int32_t>{2, 5}));
    // A selector over the list finds a colour by its key.
    EXPECT_EQ(CDynList::findItemByValue(colors, 0, 5), 1);
    EXPECT_EQ(CDynList::findItemByValue(colors, 0, 3), -1);

    // Any list id gives the same items, and the interface's defaults stand.
    CStringArray texts;
    // Asks for list 4 directly, without the helper, which only knows list 0.
    colors->getItems(4, texts);
    ASSERT_EQ(texts.count(), 2);
    EXPECT_EQ(str(texts[1]), kItems[1]);
    EXPECT_EQ(CDynList::getItemValue(colors, 4, 1), 5);
    EXPECT_EQ(colors->getChildListId(-1, 0), 0);
    EXPECT_EQ(colors->getChildListId(0, 1), -1);
    EXPECT_EQ(colors->getSelectedItem(0), -1);
    CAttrMap params;
    // An entry left over from an earlier use. The default must succeed and empty the map, or a
    // choice would carry parameters that belong to another item.
    params.setString("stale", CString("x"));
    EXPECT_EQ(errorText(colors->getItemEventParams(0, 1, params)), "");
    EXPECT_EQ(params.count(), 0);

    // Without its swatch the list is empty, and the missing target is logged.
    ASSERT_EQ(load(DefNode::object("ui:dynlist-color-swatch", "orphan", {{"color-swatch", "ui.nowhere"}})), "");
    // This capture begins after the load, so its first line comes from the listing, which is where
    // the missing target is looked up.
    CCaptureConsole log;
    EXPECT_EQ(listed(at<CDynListColorSwatch>("ui.orphan")), Texts{});
    ASSERT_FALSE(log.lines.empty());
    EXPECT_EQ(log.lines[0], "Target object not found: ui.nowhere (attr: color-swatch)");
}

TEST_F(DynLists, TheChangeLogListsEachEntryUnderItsHeading)
{
    // The entries are read in the order they were added, so version 2.0 stands above 1.0. Each
    // gives a separator, a heading from its two attributes and one row per content below its
    // paragraphs.
    CObject* first = build<CObject>(shared, "core:object", "whatsnew-2", {{"version", "2.0"}, {"date", "2024-05-01"}});
    CObject* p = build<CObject>(first, "core:object", "p", {});
    build<CObject>(p, "content", "c1", {{"value", "Faster"}});
    build<CObject>(p, "content", "c2", {{"value", "Smaller"}});
    build<CObject>(shared, "core:object", "whatsnew-1", {{"version", "1.0"}, {"date", "2023-01-01"}});
    // Having a version attribute is not enough to be listed: no row for x is expected below.
    build<CObject>(shared, "core:object", "other", {{"version", "x"}});
    auto* log = build<CDynListWhatsNew>(ui, "ui:dynlist-whats-new", "news", {});
    ASSERT_NE(log, nullptr);
    CStringArray texts;
    // Text already in the array must be gone afterwards, so getItems replaces the contents instead
    // of adding to them.
    texts.addCStr("stale");
    log->getItems(0, texts);
    Texts out;
    for (int i = 0; i < texts.count(); ++i) out.push_back(str(texts[i]));
    // The fixture's shared root has children before these: every entry gets its rule.
    EXPECT_EQ(out, (Texts{CDynList::kSeparatorItem, "[B]Version 2.0, 2024-05-01[/B]",
                          "[IMG=is.button#DynListCircle:ListItemMarker] Faster",
                          "[IMG=is.button#DynListCircle:ListItemMarker] Smaller", CDynList::kSeparatorItem,
                          "[B]Version 1.0, 2023-01-01[/B]"}));
}

TEST_F(DynLists, ExportSlotsInTheBackquoteFormat)
{
    // An option that is absent or has no number reads as -1. The options do not depend on each
    // other: opt2=4 is found without opt1, and the unknown part behind it is passed over.
    const struct {
        const char* entry;
        std::string name;
        int32_t opt1, opt2;
    } kEntries[] = {
        {"Bass`opt1=3`opt2=1", "Bass", 3, 1},
        {"Bass", "Bass", -1, -1},
        {"Bass`opt1=x", "Bass", -1, -1},
        {"Bass`opt2=4`other", "Bass", -1, 4},
        {"", "", -1, -1},
    };
    for (const auto& c : kEntries) {
        SCOPED_TRACE(c.entry);
        CString name;
        // Both start at 0 so that an expected -1 can only come from the parser writing it.
        int32_t opt1 = 0, opt2 = 0;
        CDynListAudioExportSlots::parseSlotEntry(CString(c.entry), name, &opt1, &opt2);
        EXPECT_EQ(str(name), c.name);
        EXPECT_EQ(opt1, c.opt1);
        EXPECT_EQ(opt2, c.opt2);
    }

    // Comes first because the parameter child of both lists below names this bridge.
    bridgeTo("export-slot");
    // Not initialised: its timer needs a template this fixture's reader lacks, and the slot
    // names need no timer.
    CObject* made = nullptr;
    ASSERT_EQ(errorText(ui->addChild(&made, CString("ui:viz-exchange"), CString("viz-exchange"), false)), "");
    auto* exchange = dynamic_cast<CVizExchange*>(made);
    ASSERT_NE(exchange, nullptr);
    CCaptureConsole quiet;
    // The swatch has one colour, Custom1 under key 0. The slot entry fed in below carries opt1=0,
    // and that is how Kick gets the Custom1 image.
    ASSERT_EQ(load(DefNode::object("ui:color-swatch", "swatch", {},
                                   {DefNode::object("core:object", "c0", {{"is-color", "true"}, {"index", "0"}, {"color", "Custom1"}})})),
              "");
    // The same definition is loaded twice, and the first letter of the name decides the direction:
    // only the one called import gets is-import set to true.
    for (const char* kind : {"export", "import"}) {
        ASSERT_EQ(load(DefNode::object("ui:dynlist-audio-export-slots", std::string(kind),
                                       {{"color-swatch", "ui.swatch"}, {"is-import", kind[0] == 'i' ? "true" : "false"}},
                                       {uiParam("ui-param-export-slot", {{"bridge", "ui.export-slot-bridge"}})})),
                  "");
    }
    auto* exportList = at<CDynListAudioExportSlots>("ui.export");
    auto* importList = at<CDynListAudioExportSlots>("ui.import");
    ASSERT_NE(exportList, nullptr);
    CEventLog* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    log->follow(exportList, "dynamic-list-updated");

    // Slot 2 (index 1) is taken by another instance.
    const Bytes names = cat({i32(1), i32(1), wireStr("Kick`opt1=0")});
    CMemoryReader reader(names.data(), int32_t(names.size()));
    ASSERT_EQ(errorText(exchange->onExportSlotNames(reader)), "");
    EXPECT_EQ(log->take().size(), 1u) << "the new names refresh the list";

    std::vector<int32_t> values;
    std::vector<bool> taken;
    // Slot 2 shows its name and colour in place of its number and is flagged as taken, while its
    // value stays 2.
    EXPECT_EQ(listed(exportList, false, &values, &taken),
              (Texts{"---", "1", "Kick [IMG=is.button#Color:Custom1]", "3"}));
    EXPECT_EQ(values, (std::vector<int32_t>{0, 1, 2, 3}));
    EXPECT_EQ(taken, (std::vector<bool>{false, false, true, false}));
    values.clear();
    taken.clear();
    // Compact titles show the bare number even for the named slot, and no row is flagged.
    EXPECT_EQ(listed(exportList, true, &values, &taken), (Texts{"---", "1", "2", "3"}));
    EXPECT_EQ(taken, (std::vector<bool>{false, false, false, false}));
    values.clear();
    // The import list leaves out slots without a name, so Kick moves up to row 1. Its value is
    // still slot number 2, which is why callers must go by value and not by row.
    EXPECT_EQ(listed(importList, false, &values), (Texts{"---", "Kick [IMG=is.button#Color:Custom1]"}));
    EXPECT_EQ(values, (std::vector<int32_t>{0, 2}));
}

// The parameter child is required, so a list defined without it must fail while loading, with a
// message that names the child.
TEST_F(DynLists, AnExportSlotListWithoutItsParameterFails)
{
    CCaptureConsole quiet;
    EXPECT_EQ(load(DefNode::object("ui:dynlist-audio-export-slots", "lonely", {})),
              "Required UI parameter 'ui-param-export-slot' is not attached.");
}

}  // namespace
