// The shipped editor's title bar and groups bar under the user's hands: the A/B switch, the row of group buttons that replaces the compact drop-down, the
// error window of a failing button with its clipboard copy, and the host's keys that a clicked button leaves alone.
#include "EditorAcceptanceSupport.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <string>
#include <thread>
#include <utility>

#include "../../Core/CObjectTestSupport.h"
#include "Core/CAppData.h"
#include "UI/CDynList.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CGroupLabel.h"
#include "UI/Controls/CSelectorGroup.h"
#include "UI/Controls/CWinErrorMessage.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kGroupRow;

const char* const kAB = "ui.main-window.c.title.ab-block.ab";
const char* const kReset = "ui.main-window.c.title.param-group.reset";

// What another program pasting from the X CLIPBOARD gets, as UTF-8; empty when nothing answers.
std::string clipboardText(const std::string& display)
{
    Display* d = XOpenDisplay(display.c_str());
    if (!d) return "";
    const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const Atom property = XInternAtom(d, "PASTE_PROPERTY", False);
    XConvertSelection(d, XInternAtom(d, "CLIPBOARD", False), XInternAtom(d, "UTF8_STRING", False), property, w,
                      CurrentTime);
    XFlush(d);
    std::string text;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    bool answered = false;
    while (!answered && std::chrono::steady_clock::now() < until) {
        while (XPending(d)) {
            XEvent ev;
            XNextEvent(d, &ev);
            if (ev.type != SelectionNotify) continue;
            answered = true;
            if (ev.xselection.property == None) break;
            Atom type;
            int format;
            unsigned long n, after;
            unsigned char* data = nullptr;
            XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &n, &after,
                               &data);
            if (data) text.assign(reinterpret_cast<const char*>(data), n);
            if (data) XFree(data);
            break;
        }
        if (!answered) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    XDestroyWindow(d, w);
    XCloseDisplay(d);
    return text;
}

class CTitleBar : public CShippedEditorTest {
protected:
    // A parameter's value as the editor holds it (element 0 of group 0).
    double value(const char* bridgePath)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return -1.0;
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        return v[0];
    }
    // A click in the middle of a view of the editor's window.
    void clickOn(const qel::CViewRect& r) { click(int(r.x + r.width / 2), int(r.y + r.height / 2)); }
    void clickOn(const char* path) { clickOn(rect(path)); }
    // A click in the middle of a view of another window of the editor (a popup), at the
    // window's place on the screen.
    void clickInWindow(qel::CView* v)
    {
        const qel::CViewRect r = v->getTotalRect();
        qel::CObject* w = v->getWindow();
        click(int(w->getAttrDouble("actual-x") + r.x + r.width / 2), int(w->getAttrDouble("actual-y") + r.y + r.height / 2));
    }
    // The pixels of a view's rectangle as the server shows them.
    std::vector<uint32_t> pixels(const qel::CViewRect& r)
    {
        const qeltest::CEditorImage image = grab();
        std::vector<uint32_t> out;
        for (int y = int(r.y); y < int(r.y + r.height); ++y)
            for (int x = int(r.x); x < int(r.x + r.width); ++x) out.push_back(image.at(x, y));
        return out;
    }
};

TEST_F(CTitleBar, ABSwitchesToBAndBackAndTheUserSeesWhichIsMarked)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return value("ui.ab-state-bridge") == 0.0; }));
    auto* ab = dynamic_cast<qel::CButton*>(object(kAB));
    ASSERT_NE(ab, nullptr);
    ASSERT_TRUE(paints(2));
    const std::vector<uint32_t> showingA = pixels(ab->getTotalRect());

    clickOn(kAB);
    ASSERT_TRUE(runUntil([&] { return value("ui.ab-state-bridge") == 1.0; })) << "the A/B state parameter is B";
    EXPECT_TRUE(ab->isStateActive("b-state")) << "its image set shows the B range";
    EXPECT_TRUE(view_("ui.main-window.c.title.ab-block.ab-copy")->isStateActive("b-state")) << "copy reads B > A";
    ASSERT_TRUE(renderTicks(3));
    EXPECT_NE(pixels(ab->getTotalRect()), showingA) << "the user sees B marked";

    clickOn(kAB);
    ASSERT_TRUE(runUntil([&] { return value("ui.ab-state-bridge") == 0.0; })) << "a second click marks A";
    EXPECT_FALSE(ab->isStateActive("b-state"));
}

// A and B each keep their own undo history: the user's edit is undone and redone from the title bar, a swap
// brings the other setting's values and steps, and the A/B mark itself is no step (it never leaves the letter
// the user chose).
TEST_F(CTitleBar, UndoAndRedoStepThroughTheEditsOfTheSettingTheUserSwappedTo)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const char* const kUndo = "ui.main-window.c.title.history.button-undo";
    const char* const kRedo = "ui.main-window.c.title.history.button-redo";
    const char* const kTruePeak = "ui.main-window.c.meters.header.true-peak";
    auto enabled = [&](const char* path) { return !object(path)->getAttrBool("is-disabled"); };
    // What the user sees: the A/B mark, the true-peak switch, and which of undo and redo can be clicked.
    struct Seen {
        double ab, truePeak;
        bool undo, redo;
        bool operator==(const Seen&) const = default;
    };
    auto seen = [&] { return Seen{value("ui.ab-state-bridge"), value("ui.true-peak-bridge"), enabled(kUndo), enabled(kRedo)}; };
    auto expectSeen = [&](const Seen& want, const char* step) {
        EXPECT_TRUE(runUntil([&] { return seen() == want; })) << step << ": A/B " << seen().ab << ", true peak "
                                                              << seen().truePeak << ", undo " << seen().undo
                                                              << ", redo " << seen().redo;
    };
    auto* ab = dynamic_cast<qel::CButton*>(object(kAB));
    ASSERT_NE(ab, nullptr);
    ASSERT_NE(object(kUndo), nullptr);
    ASSERT_NE(object(kRedo), nullptr);
    // True peak is on by default; the user's edit switches it off.
    const double on = 1.0, off = 0.0;
    expectSeen({0, on, false, false}, "a fresh instance");

    clickOn(kTruePeak);
    expectSeen({0, off, true, false}, "the user's edit is a step");
    clickOn(kUndo);
    expectSeen({0, on, false, true}, "undo");
    clickOn(kRedo);
    expectSeen({0, off, true, false}, "redo");

    // The first swap trades two equal settings, and B starts with A's steps.
    clickOn(kAB);
    expectSeen({1, off, true, false}, "B");
    EXPECT_TRUE(ab->isStateActive("b-state"));
    clickOn(kUndo);
    expectSeen({1, on, false, true}, "undo in B leaves B marked");
    clickOn(kAB);
    expectSeen({0, off, true, false}, "A with its own value and steps");
    EXPECT_FALSE(ab->isStateActive("b-state"));
    clickOn(kAB);
    expectSeen({1, on, false, true}, "B as the user left it, its undone step still to redo");
    clickOn(kRedo);
    expectSeen({1, off, true, false}, "redo in B");
}

TEST_F(CTitleBar, TheGroupsBarShowsAButtonPerGroupAndTheChosenGroupsChannels)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    EXPECT_FALSE(view_("ui.main-window.c.groups-bar")->getArea()->isVisible()) << "off by default";
    EXPECT_TRUE(view_("ui.main-window.c.title.groups")->getArea()->isVisible());
    // Stereo: one group that inputs feed. The drop-down offers only it, and Copy offers it
    // only as not available (a group is no source for itself).
    const std::string lists = "ui.main-window.c.title.groups.selector-group-minimal2.";
    auto* groups = dynamic_cast<qel::CValueList*>(object((lists + "audio-group-list").c_str()));
    auto* sources = dynamic_cast<qel::CValueList*>(object((lists + "copy-button-values").c_str()));
    ASSERT_TRUE(groups && sources);
    ASSERT_TRUE(runUntil([&] { return groups->count() >= 1 && sources->count() >= 1; }));
    EXPECT_EQ(groups->count(), 1) << "no empty groups to choose";
    ASSERT_EQ(sources->count(), 1);
    EXPECT_EQ(std::string(sources->entries()[0].cstr()).rfind(qel::CDynList::kNotAvailable, 0), 0u)
        << sources->entries()[0].cstr();
    ASSERT_TRUE(setSetting("ui.local-data.ui-bottom-group-selector", "true"));
    // The left channel in the first group, the others in the second: two groups.
    for (int channel : {1, 4, 5, 6, 7}) ASSERT_TRUE(setParamText("ui.grouping-bridge", "1", channel)) << channel;
    auto* row = dynamic_cast<qel::CSelectorGroup*>(object(qeltest::kGroupRow));
    ASSERT_NE(row, nullptr);
    ASSERT_TRUE(runUntil([&] { return row->buttonCount() == 2; })) << row->buttonCount();
    ASSERT_TRUE(repaintAll());
    EXPECT_TRUE(view_("ui.main-window.c.groups-bar")->getArea()->isVisible());
    EXPECT_FALSE(view_("ui.main-window.c.title.groups")->getArea()->isVisible()) << "the compact selector hides";

    clickOn(row->button(1)->getTotalRect());
    ASSERT_TRUE(runUntil([&] { return value("ui.groupsel-bridge") == 1.0; })) << "groupsel is the second group";
    auto notAvailable = [&](int i) {
        return std::string(sources->entries()[i].cstr()).rfind(qel::CDynList::kNotAvailable, 0) == 0;
    };
    ASSERT_TRUE(runUntil([&] { return sources->count() == 2 && notAvailable(1); })) << "Copy offers the first group only";
    EXPECT_FALSE(notAvailable(0));
    auto* label = dynamic_cast<qel::CGroupLabel*>(object("ui.main-window.c.groups-bar.group-label"));
    ASSERT_NE(label, nullptr);
    // The second group's only routed channel: R (with its input number as an index).
    EXPECT_TRUE(runUntil([&] { return label->getAttrString("title").cstr()[0] == 'R'; }))
        << label->getAttrString("title").cstr();

    // The second group loses its input: the bar offers the first group alone and the editor
    // shows it, while the instance keeps the choice, which comes back with the input.
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "0", 1));
    EXPECT_TRUE(runUntil([&] { return row->buttonCount() == 1 && label->getAttrString("title").cstr()[0] == 'L'; }))
        << row->buttonCount() << " " << label->getAttrString("title").cstr();
    EXPECT_EQ(value("ui.groupsel-bridge"), 1.0);
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "2", 1));
    EXPECT_TRUE(runUntil([&] { return label->getAttrString("title").cstr()[0] == 'R'; }))
        << label->getAttrString("title").cstr();

    // No input feeds any group: no channels to list.
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "0", 1));
    ASSERT_TRUE(setParamText("ui.in-routing-bridge", "0", 0));
    EXPECT_TRUE(runUntil([&] { return label->getAttrString("title") == qel::CString("No active channels"); }))
        << label->getAttrString("title").cstr();
}

TEST_F(CTitleBar, AFailingButtonShowsItsErrorWhichTheUserCopiesAndCloses)
{
    ASSERT_TRUE(openEditor());
    // The Reset button's command asks its controller for something it cannot do.
    qel::CObject* command = object((std::string(kReset) + ".reset").c_str());
    ASSERT_NE(command, nullptr);
    ASSERT_EQ(command->setAttr(qel::CString("run-event"), qel::CString("no-such-event"), true), nullptr);
    clickOn(kReset);
    qel::CWinErrorMessage* w = nullptr;
    ASSERT_TRUE(runUntil([&] { return (w = errorWindow()) && w->getWindow() && w->getWindow()->getPaintCount() > 0; }))
        << "the error window opens";
    const std::string message = w->getAttrString("title-message").cstr();
    EXPECT_NE(message.find("Unknown event 'no-such-event'."), std::string::npos) << message;

    auto* copy = dynamic_cast<qel::CView*>(w->findObject(qel::CString(".buttons.copy")));
    ASSERT_NE(copy, nullptr);
    ASSERT_FALSE(copy->getAttrBool("is-hidden")) << "copying is offered";
    clickInWindow(copy);
    std::string pasted;
    EXPECT_TRUE(runUntil([&] {
        pasted = clipboardText(getenv("DISPLAY") ? getenv("DISPLAY") : "");
        return pasted == message;
    })) << pasted;

    auto* close = dynamic_cast<qel::CView*>(w->findObject(qel::CString(".buttons.close")));
    ASSERT_NE(close, nullptr);
    clickInWindow(close);
    EXPECT_TRUE(runUntil([&] { return errorWindow() == nullptr; })) << "Close closes it";
}

TEST_F(CTitleBar, AClickedButtonLeavesEnterAndSpaceToTheHost)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    host.takeFocus();
    // A click swaps A and B; the host's Enter and space then stay the host's, however often
    // the user works the editor's buttons in between.
    clickOn(kAB);
    ASSERT_TRUE(runUntil([&] { return value("ui.ab-state-bridge") == 1.0; }));
    key(XK_Return);
    key(XK_space);
    runFor(0.3);
    EXPECT_EQ(value("ui.ab-state-bridge"), 1.0) << "the editor swapped on the host's keys";
    const char* solo = "ui.main-window.c.title.groups.selector-group-minimal2.solo";
    clickOn(solo);
    ASSERT_TRUE(runUntil([&] { return value("ui.group-solo-bridge") == 1.0; }));
    key(XK_Return);
    runFor(0.3);
    EXPECT_EQ(value("ui.group-solo-bridge"), 1.0) << "the editor switched solo on the host's key";
    const std::vector<unsigned long> heard = host.takeKeyPresses();
    EXPECT_EQ(std::count(heard.begin(), heard.end(), XK_Return), 2) << "the host heard its Enter";
    EXPECT_EQ(std::count(heard.begin(), heard.end(), XK_space), 1) << "and its space";
}

// A screen the editor fits at every scale the settings offer (200 %: 1700 × 1100); it never
// opens larger than its screen.
class CTitleBarOnALargeScreen : public CTitleBar {
protected:
    const char* screen() const override { return "1920x1200x24"; }
};

TEST_F(CTitleBarOnALargeScreen, ItsControlsNeitherOverlapNorLeaveTheBarAtTheUsersScalesAndWidths)
{
    // The views that take room in a row: not the overlays (texture, light, shadow, gradient).
    auto rowOf = [&](const char* path) {
        std::vector<std::pair<std::string, qel::CViewRect>> row;
        qel::CObject* o = object(path);
        for (int i = 0; o && i < o->childCount(); ++i) {
            auto* v = dynamic_cast<qel::CView*>(o->childAt(i));
            if (!v || !v->getArea() || !v->getArea()->isVisible()) continue;
            const qel::CString placement = v->getAttrString("placement");
            if (placement == qel::CString("overlay") || placement == qel::CString("match")) continue;
            row.emplace_back(v->getFullName().cstr(), v->getTotalRect());
        }
        return row;
    };
    auto inside = [](const qel::CViewRect& in, const qel::CViewRect& out) {
        return in.x >= out.x - 0.5 && in.y >= out.y - 0.5 && in.x + in.width <= out.x + out.width + 0.5 &&
               in.y + in.height <= out.y + out.height + 0.5 && in.width > 0 && in.height > 0;
    };
    auto sideBySide = [](const qel::CViewRect& a, const qel::CViewRect& b) {
        return a.x + a.width <= b.x + 0.5 || b.x + b.width <= a.x + 0.5;
    };
    auto stacked = [](const qel::CViewRect& a, const qel::CViewRect& b) {
        return a.y + a.height <= b.y + 0.5 || b.y + b.height <= a.y + 0.5;
    };
    // Every part inside its container and every two apart as `apart` judges.
    auto expectApartInside = [&](const std::vector<std::pair<std::string, qel::CViewRect>>& parts,
                                 const qel::CViewRect& container, auto apart) {
        for (size_t i = 0; i < parts.size(); ++i) {
            EXPECT_TRUE(inside(parts[i].second, container)) << parts[i].first;
            for (size_t j = i + 1; j < parts.size(); ++j)
                EXPECT_TRUE(apart(parts[i].second, parts[j].second)) << parts[i].first << " " << parts[j].first;
        }
    };
    const char* const kTitle = "ui.main-window.c.title";
    auto checkRow = [&] {
        auto row = rowOf(kTitle);
        // The program's name takes the room the buttons leave: none in the narrowest window.
        std::erase_if(row, [](const auto& part) {
            return part.first == "ui.main-window.c.title.program" && part.second.width < 1.0;
        });
        ASSERT_GE(row.size(), 6u) << "name and five blocks";
        expectApartInside(row, rect(kTitle), sideBySide);
        // The controls of a block stay in their block.
        for (const auto& block : row)
            for (const auto& control : rowOf(block.first.c_str()))
                EXPECT_TRUE(inside(control.second, block.second)) << control.first;
    };
    // The display panel's row: its caption, each knob group (title, knob, readout) and the two
    // buttons keep apart and inside the panel, however narrow the window.
    const char* const kControls = "ui.main-window.c.controls";
    auto checkDisplayRow = [&] {
        std::vector<std::pair<std::string, qel::CViewRect>> parts;
        for (const char* path : {"ui.main-window.c.controls.controls-caption", "ui.main-window.c.controls.settings-button"})
            parts.emplace_back(path, rect(path));
        for (const auto& child : rowOf("ui.main-window.c.controls.knobs")) {
            parts.push_back(child);
            // Its title, knob and readout are not cut by a narrow group.
            for (const auto& inner : rowOf(child.first.c_str()))
                EXPECT_TRUE(inside(inner.second, child.second)) << inner.first;
        }
        ASSERT_EQ(parts.size(), 11u) << "caption, settings, spectrum mode and eight knobs";
        expectApartInside(parts, rect(kControls),
                          [&](const qel::CViewRect& a, const qel::CViewRect& b) { return sideBySide(a, b) || stacked(a, b); });
    };
    // The meter panel's parts stack apart inside it, and the meter type column keeps inside the
    // meter's row when a short window shrinks the meter.
    const char* const kMeters = "ui.main-window.c.meters";
    auto checkMeterPanel = [&] {
        const auto parts = rowOf(kMeters);
        ASSERT_EQ(parts.size(), 5u) << "header, correlation, balance, statistics and meter";
        expectApartInside(parts, rect(kMeters), stacked);
        const qel::CViewRect meter = rect("ui.main-window.c.meters.meter-out");
        for (const auto& part : rowOf("ui.main-window.c.meters.meter-out.type"))
            EXPECT_TRUE(inside(part.second, meter)) << part.first;
        EXPECT_GT(rect("ui.main-window.c.meters.meter-out.meter").height, 40.0) << "the meter stays readable";
    };
    // The host sizes its window; the editor keeps to its smallest size.
    auto resizeTo = [&](int width, int height) {
        Steinberg::ViewRect r(0, 0, width, height);
        EXPECT_EQ(view->checkSizeConstraint(&r), Steinberg::kResultTrue);
        host.resize(r.getWidth(), r.getHeight());
        EXPECT_EQ(view->onSize(&r), Steinberg::kResultTrue);
        EXPECT_TRUE(runUntil([&] {
            const qel::CViewRect root = window()->getRootView()->getTotalRect();
            return root.width == double(r.getWidth()) && root.height == double(r.getHeight());
        }));
        EXPECT_TRUE(repaintAll());
        return r.getWidth();
    };
    // 1.75: the largest scale the settings offer.
    for (const double scale : {1.0, 1.5, 1.75}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"),
                                           qel::CString(std::to_string(scale).c_str()), nullptr),
                  nullptr);
        ASSERT_TRUE(openEditor());
        const int width = int(std::lround(850 * scale)), height = int(std::lround(550 * scale));
        ASSERT_EQ(resizeTo(width, height), width);
        checkRow();
        checkDisplayRow();
        checkMeterPanel();
        {
            SCOPED_TRACE("at the smallest width");
            ASSERT_EQ(resizeTo(1, height), int(std::lround(760 * scale)));
            checkRow();
            checkDisplayRow();
        }
        {
            SCOPED_TRACE("at the smallest size");
            ASSERT_EQ(resizeTo(1, 1), int(std::lround(760 * scale)));
            EXPECT_EQ(window()->getRootView()->getTotalRect().height, std::lround(500 * scale));
            checkDisplayRow();
            checkMeterPanel();
        }
        // The next opening starts from the default size again.
        resizeTo(width, height);
        closeEditor();
    }
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr),
              nullptr);
}

}  // namespace

// A click leaves the keyboard with the host; a host that passes its window's keys on to the
// editor gets Ctrl+Z taking the last edit back as the undo button does, Ctrl+Shift+Z and
// Ctrl+Y bringing it again, and every other key back as not taken.
TEST_F(CTitleBar, CtrlZUndoesTheLastEditAndCtrlShiftZOrCtrlYRedoesIt)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const char* truePeak = "ui.main-window.c.meters.header.true-peak";
    const double before = value("ui.true-peak-bridge");
    clickOn(truePeak);
    ASSERT_TRUE(runUntil([&] { return value("ui.true-peak-bridge") != before; })) << "the click is an edit";
    auto* history = object("ui.main-window.c.title.history.button-undo");
    ASSERT_TRUE(runUntil([&] { return !history->getAttrBool("is-disabled"); })) << "the edit is in the history";
    // The host's modifier bits: Shift, and Control as hosts outside macOS send it.
    constexpr Steinberg::int16 shift = 1 << 0, control = 1 << 2;
    auto pass = [&](char16_t key, Steinberg::int16 modifiers) {
        const Steinberg::tresult down = view->onKeyDown(key, 0, modifiers);
        EXPECT_EQ(view->onKeyUp(key, 0, modifiers), down) << "the release goes where the press went";
        return down;
    };
    EXPECT_EQ(pass(u'z', control), Steinberg::kResultTrue);
    EXPECT_TRUE(runUntil([&] { return value("ui.true-peak-bridge") == before; })) << "Ctrl+Z takes it back";
    EXPECT_EQ(pass(u'Z', control | shift), Steinberg::kResultTrue);
    EXPECT_TRUE(runUntil([&] { return value("ui.true-peak-bridge") != before; })) << "Ctrl+Shift+Z brings it again";
    EXPECT_EQ(pass(u'z', control), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil([&] { return value("ui.true-peak-bridge") == before; }));
    EXPECT_EQ(pass(u'y', control), Steinberg::kResultTrue);
    EXPECT_TRUE(runUntil([&] { return value("ui.true-peak-bridge") != before; })) << "and so does Ctrl+Y";
    // The host's own keys are no shortcut of the editor.
    for (const auto& [key, modifiers] : {std::pair<char16_t, Steinberg::int16>{u'z', 0}, {u' ', 0},
                                         {u'a', control}, {u'y', shift}})
        EXPECT_EQ(pass(key, modifiers), Steinberg::kResultFalse) << int(key) << " with " << modifiers;
    runFor(0.3);
    EXPECT_NE(value("ui.true-peak-bridge"), before);
}

// The band controller of the shipped editor copies another group's listening bands into the
// chosen group, and resets them; the other group keeps its own.
TEST_F(CTitleBar, TheBandControllerCopiesAnotherGroupsBandsAndResetsThem)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    for (int channel : {1, 4, 5, 6, 7}) ASSERT_TRUE(setParamText("ui.grouping-bridge", "1", channel)) << channel;
    auto band = [&](const char* bridgePath, int32_t element, int32_t group) {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        qel::CUIParamValue v;
        if (bridge) bridge->getValues(group, element, v);
        return v[0];
    };
    // The second group: two bands at 500 Hz and 2 kHz, -6 dB and +3 dB.
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "2", 0, 1));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "500", 0, 1));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "2000", 1, 1));
    ASSERT_TRUE(setParamText("ui.eq-gain-bridge", "-6", 0, 1));
    ASSERT_TRUE(setParamText("ui.eq-gain-bridge", "3", 1, 1));
    const double count0 = band("ui.eq-band-count-bridge", 0, 0);
    ASSERT_NE(count0, 2.0);

    qel::CObject* controller = object("ui.eq-controller");
    ASSERT_NE(controller, nullptr) << "the shipped editor has its band controller";
    qel::CAttrMap params;
    params.setString("text", qel::CString("2;2"));
    ASSERT_EQ(qeltest::errorText(controller->runEvent(qel::CString("copy-group-from"), params)), "");
    EXPECT_TRUE(runUntil([&] {
        return band("ui.eq-band-count-bridge", 0, 0) == 2.0 && band("ui.eq-freq-bridge", 0, 0) == band("ui.eq-freq-bridge", 0, 1) &&
               band("ui.eq-freq-bridge", 1, 0) == band("ui.eq-freq-bridge", 1, 1) &&
               band("ui.eq-gain-bridge", 0, 0) == band("ui.eq-gain-bridge", 0, 1) &&
               band("ui.eq-gain-bridge", 1, 0) == band("ui.eq-gain-bridge", 1, 1);
    })) << "the first group has the second's bands";

    ASSERT_EQ(qeltest::errorText(controller->runEvent(qel::CString("reset-group"))), "");
    EXPECT_TRUE(runUntil([&] { return band("ui.eq-band-count-bridge", 0, 0) == count0; })) << "back to the default bands";
    EXPECT_EQ(band("ui.eq-band-count-bridge", 0, 1), 2.0) << "the second group keeps its own";
    EXPECT_NEAR(band("ui.eq-gain-bridge", 0, 1), std::pow(10.0, -6.0 / 20.0), 1e-3);
}

// The title bar's Copy and Reset take the whole spectrum set: the group's analysis and curve
// colour, and the display settings every group shares (those are reset, never copied).
TEST_F(CTitleBar, CopyAndResetTakeTheGroupsSpectrumModeAndTheDisplaySettings)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    for (int channel : {1, 4, 5, 6, 7}) ASSERT_TRUE(setParamText("ui.grouping-bridge", "1", channel)) << channel;
    auto at = [&](const char* bridgePath, int32_t group) {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        qel::CUIParamValue v;
        if (bridge) bridge->getValues(group, 0, v);
        return bridge ? v[0] : -999.0;
    };
    struct Setting {
        const char* bridge;
        const char* text;
        int32_t group;  // where the user changes it
        double defaultValue = 0.0;
    };
    Setting perGroup[] = {{"ui.spectrum-slope-bridge", "4.5", 1}, {"ui.spectrum-color-bridge", "6", 1}};
    Setting shared[] = {{"ui.spectrum-fill-bridge", "Off", 0},      {"ui.spectrum-offset-bridge", "Center", 0},
                        {"ui.spectrum-align0db-bridge", "Off", 0},  {"ui.spectrum-antialias-bridge", "Off", 0},
                        {"ui.spectrum-rangelow-bridge", "-60", 0},  {"ui.spectrum-rangehigh-bridge", "12", 0},
                        {"ui.show-all-channels-bridge", "On", 0}};
    for (Setting& s : perGroup) s.defaultValue = at(s.bridge, 0);
    for (Setting& s : shared) s.defaultValue = at(s.bridge, 0);
    for (const Setting& s : perGroup) ASSERT_TRUE(setParamText(s.bridge, s.text, 0, s.group)) << s.bridge;
    for (const Setting& s : shared) ASSERT_TRUE(setParamText(s.bridge, s.text, 0, s.group)) << s.bridge;

    qel::CObject* controller = object("ui.param-group-controller");
    ASSERT_NE(controller, nullptr);
    qel::CAttrMap params;
    params.setString("text", qel::CString("2;2"));
    ASSERT_EQ(qeltest::errorText(controller->runEvent(qel::CString("copy-group-from"), params)), "");
    for (const Setting& s : perGroup)
        EXPECT_TRUE(runUntil([&] { return at(s.bridge, 0) == at(s.bridge, 1); })) << s.bridge << " copied";

    clickOn(kReset);
    for (const Setting& s : perGroup) {
        EXPECT_TRUE(runUntil([&] { return at(s.bridge, 0) == s.defaultValue; })) << s.bridge << " reset";
        EXPECT_NE(at(s.bridge, 1), s.defaultValue) << s.bridge << ": the second group keeps its own";
    }
    for (const Setting& s : shared)
        EXPECT_TRUE(runUntil([&] { return at(s.bridge, 0) == s.defaultValue; })) << s.bridge << " reset";
}
