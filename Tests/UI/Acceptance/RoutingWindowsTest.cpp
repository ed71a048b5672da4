// The routing as a user changes it: the groups bar's Routing button opens the routing window,
// whose rows send the second input to a channel of a second group, so the groups bar gains a
// button and the statistics table a column; its Channel Labels window renames an input (with
// the virtual keyboard switched on), and the groups bar's label of the group says so; its
// preset list brings a ready-made routing.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <functional>
#include <memory>

#include "UI/CControlArray.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CSelectorGroup.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kGroupRow;

const char* const kRoutingButton = "ui.main-window.c.groups-bar.routing";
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
    // The peak a column of the statistics table shows, as the user reads it; -999 for none.
    double cell(int32_t column)
    {
        auto* cells = dynamic_cast<qel::CControlArray*>(object(kPeakCells));
        if (!cells || column >= cells->objectCount()) return -999.0;
        auto* v = dynamic_cast<qel::CTextView*>(cells->object(column)->findObject(qel::CString(".value")));
        if (!v || !v->getWrapper() || v->getWrapper()->paragraphCount() == 0) return -999.0;
        const std::string t = v->getWrapper()->paragraph(0).text.cstr();
        return t.empty() || t == "-inf" ? -999.0 : std::atof(t.c_str());
    }
    std::string text(const char* bridgePath, int32_t element)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return "-";
        qel::CString t;
        bridge->getValueText(0, element, 0, t, 0);
        return t.cstr();
    }
    // Opens a drop-down (a routing row's element, the preset list) and picks the row of the
    // list it shows; `text` is what that row says. `look` sees the open list first.
    void choose(qel::CWindowRenderer* w, const std::string& button, int32_t item, std::string* text = nullptr,
                const std::function<void(qel::CWindowRenderer*, qel::CTextView*)>& look = {})
    {
        clickView(w, in(w, button.c_str()));
        qel::CWindowRenderer* popup = waitForWindow("ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr) << "the drop-down opens";
        auto* list = dynamic_cast<qel::CTextView*>(in(popup, ".list"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > item; }));
        if (look) {
            ASSERT_NO_FATAL_FAILURE(look(popup, list));
        }
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(item);
        if (text) *text = p.text.cstr();
        const qel::CViewRect r = list->getTotalRect();
        clickAt(popup, r.x + r.width / 2, r.y + p.top + p.height / 2);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:window-app-popup-list") == nullptr; })) << "and closes";
    }
};

TEST_F(CRoutingWindows, InputTwoInGroupTwoGrowsTheGroupsBarAndTableAndARenamedInputShowsInTheGroupLabel)
{
    // The inputs apart by 10 dB, so the table's columns tell them apart.
    const double step = 2.0 * M_PI * 1000.0 / 48000.0;
    auto phase = std::make_shared<double>(0.0);
    ASSERT_TRUE(startAudio(48000.0, [=](std::vector<std::vector<float>>& io, int frames) {
        for (int i = 0; i < frames; ++i) {
            const double v = std::sin(*phase);
            *phase = std::fmod(*phase + step, 2.0 * M_PI);
            io[0][size_t(i)] = float(0.1 * v);
            io[1][size_t(i)] = float(0.0316227766 * v);
        }
    }));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setSetting("ui.local-data.ui-bottom-group-selector", "true"));
    // Where the user starts: one input (the second unrouted) and every channel in the first group.
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "0", 1));
    for (int channel = 2; channel < 8; ++channel) ASSERT_TRUE(setParamText("ui.grouping-bridge", "0", channel));
    auto* groups = dynamic_cast<qel::CSelectorGroup*>(object(qeltest::kGroupRow));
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
    ASSERT_NO_FATAL_FAILURE(choose(routing, ".body.inputs.in-routing.object1.button", 2));
    EXPECT_TRUE(runUntil([&] { return value("ui.in-routing-bridge", 1) == 2.0; })) << value("ui.in-routing-bridge", 1);
    EXPECT_TRUE(runUntil([&] { return cells->objectCount() == 2; })) << "R's column: " << cells->objectCount();
    EXPECT_TRUE(runUntil([&] { return std::fabs(cell(1) + 30.0) < 0.5 && std::fabs(cell(0) + 20.0) < 0.5; }))
        << "L's peak, then R's: " << cell(0) << " " << cell(1);
    ASSERT_NO_FATAL_FAILURE(choose(routing, ".body.channels.grouping.object1.button", 1));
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
    // With the virtual keyboard switched on, the box opens with the keyboard under it and stays
    // open; the real keys and the keyboard's both type into it, and its OK commits and closes it.
    ASSERT_TRUE(setSetting("ui.global-data.show-virtual-keyboard", "true"));
    clickView(labels, first);
    ASSERT_TRUE(runUntil([&] { return !first->getEditBoxName().isEmpty(); })) << "a click opens the edit box";
    qel::CWindowRenderer* keyboard = waitForWindow("ui:virtual-keyboard");
    ASSERT_NE(keyboard, nullptr) << "the keyboard opens under the box";
    ASSERT_TRUE(runUntil([&] { return first->getWindowSharedData()->getKeyFocusView() != nullptr; }))
        << "the box keeps the key focus";
    EXPECT_FALSE(first->getEditBoxName().isEmpty()) << "and stays open";
    for (KeySym k : {XK_L, XK_e, XK_f}) key(k, k == XK_L ? std::vector<KeySym>{XK_Shift_L} : std::vector<KeySym>{});
    clickView(keyboard, in(keyboard, ".row2.keys.object4"));
    EXPECT_TRUE(runUntil([&] {
        auto* box = dynamic_cast<qel::CTextView*>(object((std::string(first->getEditBoxName().cstr()) + ".readout").c_str()));
        return box && box->getWrapper()->paragraph(0).text == qel::CString("Left");
    })) << "the keyboard's T types a small t";
    clickView(keyboard, in(keyboard, ".row3.ok"));
    EXPECT_TRUE(runUntil([&] { return text("ui.in-channel-names-bridge", 0) == "Left"; }))
        << text("ui.in-channel-names-bridge", 0);
    EXPECT_TRUE(runUntil([&] { return windowOf("ui:virtual-keyboard") == nullptr && first->getEditBoxName().isEmpty(); }))
        << "OK closes the box and the keyboard";
    auto* label = dynamic_cast<qel::CGroupLabel*>(object(kGroupLabel));
    ASSERT_NE(label, nullptr);
    EXPECT_TRUE(runUntil([&] { return std::string(label->getAttrString("title").cstr()).rfind("Left", 0) == 0; }))
        << "the first group's label: " << label->getAttrString("title").cstr();

    // The ready-made routings: "Stereo" puts both inputs back into the first group.
    // One that needs a side-chain, which this instance has not, is listed dimmed: its text is drawn yet cannot
    // be chosen.
    auto dimmed = [&](qel::CWindowRenderer* popup, qel::CTextView* list) {
        const qel::CTextWrapper* rows = list->getWrapper();
        int32_t unavailable = -1;
        for (int32_t i = 0; i < rows->paragraphCount() && unavailable < 0; ++i)
            if (rows->paragraph(i).notAvailable) unavailable = i;
        ASSERT_GE(unavailable, 0) << "a routing the instance cannot take is listed";
        const qel::CTextWrapper::CParagraph& row = rows->paragraph(unavailable);
        const int32_t painted = popup->getPaintCount() + 2;
        ASSERT_TRUE(runUntil([&] { return popup->getPaintCount() >= painted; }));
        double ax = 0.0, ay = 0.0;
        qel::CError::release(popup->updateActualPos(true));
        popup->getActualPos(&ax, &ay);
        const qel::CViewRect r = list->getTotalRect();
        const std::vector<uint32_t> pixels =
            screenPixels(int(ax + r.x), int(ay + r.y + row.top), int(r.width), int(row.height));
        ASSERT_FALSE(pixels.empty());
        int drawn = 0;
        for (uint32_t p : pixels) drawn += qeltest::channelDistance(p, pixels[0]) > 24;
        EXPECT_GT(drawn, 20) << "the text of " << row.text.cstr() << " is drawn";
    };
    std::string stereo;
    ASSERT_NO_FATAL_FAILURE(choose(routing, ".body.buttons.presets", 0, &stereo, dimmed));
    EXPECT_EQ(stereo, "Stereo");
    EXPECT_TRUE(runUntil([&] { return value("ui.grouping-bridge", 1) == 0.0 && value("ui.grouping-bridge", 2) == 1.0; }))
        << value("ui.grouping-bridge", 1) << " " << value("ui.grouping-bridge", 2);
    EXPECT_TRUE(runUntil([&] { return std::string(channels->object(1)->getAttrString("object-value-title").cstr()) ==
                                      std::string(channels->object(0)->getAttrString("object-value-title").cstr()); }))
        << "the routing window follows";
}

}  // namespace
