// Colour slots and colour tables: slot children writing the slot list, names resolved
// against the palette for every colour state ("ButtonABIndicator_Hover"), absolute names,
// raw colours, the logged failures, a palette change picked up by the views, and tables
// that only the UI thread rebuilds.
#include <gtest/gtest.h>

#include <thread>

#include "UI/CViewColorSlot.h"
#include "ViewTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Tests compare colours by address. color() both registers a name and gives the expected pointer,
// so a name first mentioned in an expectation is added to the palette at that point.
class CViewColorTables : public CViewFixture {
protected:
    // A colour per name, told apart by its opacity.
    CColor* color(const char* name)
    {
        // A second request for a name must return the same object, or pointers taken earlier would
        // no longer match what the tables resolve.
        CColor* c = palette->findColor(name);
        if (c) return c;
        CColor made;
        CColor::buildRamp(made, 10, 20, 30);
        // The counter goes up before use, so the first colour gets opacity 0.001, the second
        // 0.002, and so on.
        made.setOpacity(0.001 * double(++m_made));
        palette->setColor(name, made);
        // Looks the name up again because "made" is local; the pointer has to be the palette's own
        // entry.
        return palette->findColor(name);
    }
    static DefNode slot(const char* name, Attrs attrs) { return DefNode::object("ui:view-color-slot", name, std::move(attrs)); }

private:
    int m_made = 0;
};

}  // namespace

TEST_F(CViewColorTables, SlotChildrenFillTheSlotListPerColourState)
{
    // Names are joined without a separator, path then slot name, and the state follows after "_":
    // "ButtonAB" + "Indicator" + "_Hover". Names left out here would be logged when looked up and
    // fail the empty-console check below.
    for (const char* name : {"ButtonABIndicator", "ButtonABIndicator_Hover", "ButtonAB", "ButtonAB_Hover", "PanelBorder",
                             "PanelBorder_Hover", "Panel", "Disabled", "DisabledText", "PanelA", "PanelB"})
        color(name);
    ASSERT_EQ(build(rootView({view("v", {{"color", "ButtonAB"}},
                                   {slot("s0", {{"slot-index", "0"}, {"color", "Indicator"}}),
                                    slot("s2", {{"slot-index", "2"}, {"color", "/PanelBorder"}})}),
                              view("abs", {}, {slot("s", {{"slot-index", "0"}, {"color", "PanelBorder"}, {"is-color-abs-path", "true"}})}),
                              view("list", {{"color-slots", "A|.|B"}})})),
              "");
    CViewColors* t = at("main.v")->getColors();
    // Only slots 0 and 2 are given, so the list grows to 3 and slot 1 is filled in.
    ASSERT_EQ(t->getSlotCount(), 3);
    EXPECT_EQ(str(t->getSlotPath(1)), "") << "the slot between: the view's own colour";
    EXPECT_EQ(at("main.v")->getRootView(), at("main"));
    EXPECT_EQ(t->getRootColors(), at("main")->getColors());

    // Capturing starts before the first colour is read, so failed lookups during the rebuild are
    // caught too.
    CCaptureConsole console;
    t->selectState("Hover");
    EXPECT_EQ(t->getSlotColor(0), color("ButtonABIndicator_Hover"));
    EXPECT_EQ(t->getSlotColor(1), color("ButtonAB_Hover"));
    EXPECT_EQ(t->getSlotColor(2), color("PanelBorder_Hover"));
    t->selectState("");
    EXPECT_EQ(t->getSlotColor(0), color("ButtonABIndicator"));
    EXPECT_EQ(t->getSlotColor(2), color("PanelBorder"));
    EXPECT_EQ(t->getColorSlot(0), color("ButtonAB"));
    EXPECT_EQ(t->getDisabledColor(), color("Disabled"));
    EXPECT_EQ(t->getDisabledTextColor(), color("DisabledText"));
    EXPECT_EQ(at("main.abs")->getColors()->getSlotColor(0), color("PanelBorder")) << "\"/\" and the flag agree";
    CViewColors* list = at("main.list")->getColors();
    EXPECT_EQ(list->getSlotColor(0), color("PanelA"));
    EXPECT_EQ(list->getSlotColor(1), color("Panel"));
    EXPECT_EQ(list->getSlotColor(2), color("PanelB"));
    // The message is only evaluated when the check fails, so front() is not called on an empty
    // list.
    EXPECT_TRUE(console.lines.empty()) << console.lines.front();

    // Writing the same name again changes nothing; a negative slot is refused.
    ASSERT_FALSE(t->isDirty());
    // Builds one more slot child under the finished view. Path and index match what the table
    // already holds, so no rebuild may be requested.
    ASSERT_EQ(build(slot("again", {{"slot-index", "2"}, {"color", "/PanelBorder"}}), at("main.v")), "");
    EXPECT_FALSE(t->isDirty());
    EXPECT_EQ(build(slot("neg", {{"slot-index", "-1"}, {"color", "X"}}), at("main.v")), "Invalid slot-index -1: slots start at 0.");
    // The refused slot must leave the table as it was, neither longer nor marked dirty.
    EXPECT_EQ(t->getSlotCount(), 3);
    EXPECT_FALSE(t->isDirty());
    EXPECT_EQ(build(DefNode::object("core:object", "box", {}, {slot("s", {{"color", "X"}})})), "Parent object is not a view.");
}

TEST_F(CViewColorTables, NamesResolvePerStateWithRawColoursAndLoggedFailures)
{
    CViewColors t("t");
    // The table is its own root here, so it finds the palette in itself and needs no view.
    t.setRootColors(&t);
    t.setPalette(palette);
    t.setColorPath("Panel");
    // Name 0 is the path itself. Name 1 becomes "PanelText", while "/Abs" drops the path and
    // becomes "Abs".
    t.setColorName(1, "Text");
    t.setColorName(2, "RAW");
    t.setColorName(3, "/Abs");
    CColor raw;
    t.setRawColor(2, &raw);
    t.selectState("hover");
    {
        CCaptureConsole console;
        // This first read rebuilds the whole table, not just one entry, so it causes all ten
        // messages: four for the plain state, four for "hover" and two for the disabled colours.
        CColor* text = t.getColorSlot(1);
        EXPECT_EQ(t.getColorSlot(2), &raw);
        EXPECT_EQ(text, palette->getFallbackColor());
        // Every name for every state, then the slots (slot 0 names the path itself), then
        // the disabled colours; "RAW" needs no lookup.
        EXPECT_EQ(console.lines, (std::vector<std::string>{
                                     "Color not found: 'Panel' // ui.palette", "Color not found: 'PanelText' // ui.palette",
                                     "Color not found: 'Abs' // ui.palette", "Color not found: 'Panel' // ui.palette",
                                     "Color not found: 'Panel_hover' // ui.palette",
                                     "Color not found: 'PanelText_hover' // ui.palette",
                                     "Color not found: 'Abs_hover' // ui.palette", "Color not found: 'Panel_hover' // ui.palette",
                                     "Color not found: 'Disabled' // ui.palette", "Color not found: 'DisabledText' // ui.palette",
                                 }));
    }
    // Adding a colour to the palette does not mark the table, so the fallback found earlier stays
    // until markDirty().
    color("PanelText_hover");
    EXPECT_EQ(t.getColorSlot(1), palette->getFallbackColor()) << "cached until something changes";
    t.markDirty();
    EXPECT_EQ(t.getColorSlot(1), color("PanelText_hover"));
    t.selectState("");
    EXPECT_EQ(t.getColorSlot(2), &raw) << "raw in every state";
    // Takes the state as an argument, so it reads the "hover" entry although the plain state is
    // selected.
    EXPECT_EQ(t.getColorAt(1, t.findState("hover")), color("PanelText_hover"));

    CCaptureConsole console;
    // 4 names times 2 states give the indexes 0 to 7, so 8 is the first one outside.
    EXPECT_EQ(t.getColorSlot(8), palette->getFallbackColor()) << "4 names in 2 states";
    EXPECT_EQ(t.getSlotColor(-1), palette->getFallbackColor());
    ASSERT_EQ(console.lines.size(), 2u);
    EXPECT_EQ(console.lines[0], "WRONG COLOR INDEX 8");
    // rfind() with position 0 tests only the start of the line, because the address after "0x"
    // differs from run to run.
    EXPECT_EQ(console.lines[1].rfind("WRONG SLOT INDEX -1 (state 0) // 0x", 0), 0u) << console.lines[1];

    // A table without a root table, and one whose root has no palette.
    console.lines.clear();
    CViewColors lost("lost");
    // Without a palette there is no fallback colour either, so the result is null. Each such read
    // logs two lines, the cause and then the index that found no entry.
    EXPECT_EQ(lost.getColorSlot(0), nullptr);
    CViewColors noPaletteRoot("root");
    noPaletteRoot.setRootColors(&noPaletteRoot);
    CViewColors child("child");
    child.setRootColors(&noPaletteRoot);
    child.setColorPath("Panel");
    EXPECT_EQ(child.getColorSlot(0), nullptr);
    EXPECT_EQ(console.lines, (std::vector<std::string>{"RootColors IS NULL", "WRONG COLOR INDEX 0", "PALETTE IS NULL",
                                                       "WRONG COLOR INDEX 0"}));

    // A child table follows its root's palette without being marked.
    CDynamicPalette other;
    CColor blue;
    CColor::buildRamp(blue, 0, 0, 255);
    other.setColor("Panel", blue);
    noPaletteRoot.setPalette(&other);
    // The child's own flag stays clear; the new palette is noticed when a colour is next read.
    EXPECT_FALSE(child.isDirty());
    EXPECT_EQ(child.getColorSlot(0), other.findColor("Panel"));
}

TEST_F(CViewColorTables, OnlyTheTablesThreadRebuildsIt)
{
    CViewColors t("t");
    t.setRootColors(&t);
    t.setPalette(palette);
    t.setColorPath("Before");
    CColor* before = color("Before");
    color("After");
    // Reading here, on the thread that made the table, resolves "Before" and gives the worker
    // something to find.
    ASSERT_EQ(t.getColorSlot(0), before);

    t.setColorPath("After");
    ASSERT_TRUE(t.isDirty());
    CColor* seen = nullptr;
    std::thread worker([&] { seen = t.getColorSlot(0); });
    // Joining before "seen" is read makes the worker's write visible and keeps the two threads
    // from touching it at once.
    worker.join();
    EXPECT_EQ(seen, before) << "a render worker reads what the UI thread resolved";
    EXPECT_TRUE(t.isDirty()) << "and leaves the rebuild to the UI thread";
    // The same call as the worker's, now on the table's own thread, does the rebuild and clears
    // the flag.
    EXPECT_EQ(t.getColorSlot(0), color("After"));
    EXPECT_FALSE(t.isDirty());
}
