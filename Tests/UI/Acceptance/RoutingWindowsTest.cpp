// The routing as a user changes it: the groups bar's Routing button opens the routing window,
// whose rows send the second input to a channel of a second group, so the groups bar gains a
// button and the statistics table a column; its Channel Labels window renames an input, and
// the groups bar's label of the group says so.
#include "EditorAcceptanceSupport.h"

#include "UI/CControlArray.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CSelectorGroup.h"

namespace {

using qeltest::CShippedEditorTest;

const char* const kRoutingButton = "ui.main-window.c.groups-bar.routing";
const char* const kGroupRow = "ui.main-window.c.groups-bar.group-selector";
const char* const kGroupLabel = "ui.main-window.c.groups-bar.group-label";
const char* const kPeakCells = "ui.main-window.c.meters.stats.peak.cells";

class CRoutingWindows : public CShippedEditorTest {
protected:
    // An element of a parameter as the editor holds it (group 0).
    double value(const char* bridgePath, int32_t element)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return -1.0;
        qel::CUIParamValue v;
        bridge->getValues(0, element, v);
        return v[0];
    }
    std::string text(const char* bridgePath, int32_t element)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return "-";
        qel::CString t;
        bridge->getValueText(0, element, 0, t, 0);
        return t.cstr();
    }
    // Opens the drop-down of a routing row's element and picks the row of the list it shows.
    void choose(qel::CWindowRenderer* w, const std::string& element, int32_t item)
    {
        clickView(w, in(w, (element + ".button").c_str()));
        qel::CWindowRenderer* popup = waitForWindow("ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr) << "the drop-down opens";
        auto* list = dynamic_cast<qel::CTextView*>(in(popup, ".list"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > item; }));
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(item);
        const qel::CViewRect r = list->getTotalRect();
        clickAt(popup, r.x + r.width / 2, r.y + p.top + p.height / 2);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:window-app-popup-list") == nullptr; })) << "and closes";
    }
    void type(const char* word)
    {
        for (const char* c = word; *c; ++c) {
            const bool upper = *c >= 'A' && *c <= 'Z';
            key(KeySym(upper ? *c - 'A' + 'a' : *c), upper ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{});
        }
    }
};

TEST_F(CRoutingWindows, InputTwoInGroupTwoGrowsTheGroupsBarAndTableAndARenamedInputShowsInTheGroupLabel)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setSetting("ui.local-data.ui-bottom-group-selector", "true"));
    // Where the user starts: one input (the second unrouted) and every channel in the first group.
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "0", 1));
    for (int channel = 2; channel < 8; ++channel) ASSERT_TRUE(setParamText("ui.grouping-bridge", "0", channel));
    auto* groups = dynamic_cast<qel::CSelectorGroup*>(object(kGroupRow));
    auto* cells = dynamic_cast<qel::CControlArray*>(object(kPeakCells));
    ASSERT_NE(groups, nullptr);
    ASSERT_NE(cells, nullptr);
    ASSERT_TRUE(runUntil([&] { return groups->buttonCount() == 1; })) << groups->buttonCount();
    ASSERT_TRUE(runUntil([&] { return cells->objectCount() == 1; })) << "a column for L: " << cells->objectCount();

    clickView(window(), view_(kRoutingButton));
    qel::CWindowRenderer* routing = waitForWindow("ui:window-routing");
    ASSERT_NE(routing, nullptr) << "the groups bar's Routing button opens the routing window";
    auto* inputs = dynamic_cast<qel::CControlArray*>(in(routing, ".body.inputs.in-routing"));
    auto* channels = dynamic_cast<qel::CControlArray*>(in(routing, ".body.channels.grouping"));
    ASSERT_NE(inputs, nullptr);
    ASSERT_NE(channels, nullptr);
    EXPECT_EQ(inputs->objectCount(), 2) << "a drop-down per input";
    EXPECT_EQ(channels->objectCount(), 8) << "a drop-down per channel";
    EXPECT_EQ(std::string(inputs->object(0)->getAttrString("object-value-title").cstr()), "1");
    EXPECT_EQ(std::string(inputs->object(1)->getAttrString("object-value-title").cstr()), "---");

    // Input 2 feeds channel 2 ("---", "1", "2", ...), which joins group 2.
    ASSERT_NO_FATAL_FAILURE(choose(routing, ".body.inputs.in-routing.object1", 2));
    EXPECT_TRUE(runUntil([&] { return value("ui.in-routing-bridge", 1) == 2.0; })) << value("ui.in-routing-bridge", 1);
    EXPECT_TRUE(runUntil([&] { return cells->objectCount() == 2; })) << "R's column: " << cells->objectCount();
    ASSERT_NO_FATAL_FAILURE(choose(routing, ".body.channels.grouping.object1", 1));
    EXPECT_TRUE(runUntil([&] { return value("ui.grouping-bridge", 1) == 1.0; })) << value("ui.grouping-bridge", 1);
    EXPECT_TRUE(runUntil([&] { return groups->buttonCount() == 2; })) << "a button for group 2: " << groups->buttonCount();
    EXPECT_TRUE(runUntil([&] {
        return std::string(channels->object(1)->getAttrString("object-value-title").cstr()) ==
               text("ui.group-names-bridge", 1);
    })) << "the row shows the second group's name: " << channels->object(1)->getAttrString("object-value-title").cstr();
    ASSERT_TRUE(renderTicks(3));
    const qel::CViewRect second = groups->button(1)->getTotalRect();
    EXPECT_GT(grab().variance(int(second.x), int(second.y), int(std::min(second.width, second.height))), 1.0)
        << "the new button is drawn";

    // The channel labels, from the routing window: "L" becomes "Left".
    clickView(routing, in(routing, ".body.buttons.chanlabels"));
    qel::CWindowRenderer* labels = waitForWindow("ui:window-chanlabels");
    ASSERT_NE(labels, nullptr) << "Channel Labels... opens its window";
    auto* names = dynamic_cast<qel::CControlArray*>(in(labels, ".body.names"));
    ASSERT_NE(names, nullptr);
    ASSERT_TRUE(runUntil([&] { return names->objectCount() == 2; })) << "a row per input: " << names->objectCount();
    auto* first = dynamic_cast<qel::CTextView*>(in(labels, ".body.names.object0.box.readout"));
    ASSERT_NE(first, nullptr);
    ASSERT_TRUE(runUntil([&] { return first->getWrapper() && first->getWrapper()->paragraph(0).text == qel::CString("L"); }));
    clickView(labels, first);
    ASSERT_TRUE(runUntil([&] { return !first->getEditBoxName().isEmpty(); })) << "a click opens the edit box";
    ASSERT_TRUE(runUntil([&] { return first->getWindowSharedData()->getKeyFocusView() != nullptr; }));
    type("Left");
    key(XK_Return);
    EXPECT_TRUE(runUntil([&] { return text("ui.in-channel-names-bridge", 0) == "Left"; }))
        << text("ui.in-channel-names-bridge", 0);
    auto* label = dynamic_cast<qel::CGroupLabel*>(object(kGroupLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(runUntil([&] { return std::string(label->getAttrString("title").cstr()).rfind("Left", 0) == 0; }))
        << "the first group's label: " << label->getAttrString("title").cstr();
}

}  // namespace
