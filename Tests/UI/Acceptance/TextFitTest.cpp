// Every caption the user can see, in the main window and in every window the editor declares,
// at 100 %, 150 % and 200 %: its text, measured as it is drawn, fits the view that shows it (no
// letters cut off at its edge or at an ancestor's). Each knob's scale, which exists only while
// the pointer is over the knob, is hovered for the walk: its labels say whole values, stay apart
// from each other and from the knob's caption, and lie inside the window.
#include "EditorAcceptanceSupport.h"

#include <algorithm>
#include <functional>
#include <sstream>

#include "../../../Tools/TestHost/EditorDefinition.h"
#include "Core/CAppData.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CViewArea.h"
#include "UI/CParamBridge.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CKnob.h"
#include "UI/Controls/CKnobLabels.h"
#include "UI/Controls/CReadOut.h"

namespace {

using qeltest::CShippedEditorTest;

class CTextFit : public CShippedEditorTest {
protected:
    // The editor fits it at every scale the settings offer (200 %: 1700 × 1100); it never opens
    // larger than its screen.
    const char* screen() const override { return "1920x1200x24"; }
    // Each shown caption of a window's tree whose text is wider than it shows.
    void collect(qel::CObject* o, const std::string& where, std::vector<std::string>& cut)
    {
        if (auto* caption = dynamic_cast<qel::CCaption*>(o)) check(caption, where, cut);
        for (int i = 0; i < o->childCount(); ++i) {
            qel::CObject* child = o->childAt(i);
            // Another window's tree is walked when that window is.
            if (auto* v = dynamic_cast<qel::CView*>(child); v && v->getRootViewAsView() == v && o != ui()) continue;
            collect(child, where, cut);
        }
    }
    void check(qel::CCaption* caption, const std::string& where, std::vector<std::string>& cut)
    {
        const qel::CViewArea* area = caption->getArea();
        if (!area || !area->isEffectivelyVisible() || caption->getAttrString("title").isEmpty()) return;
        const qel::CViewRect total = caption->getTotalRect(), clip = caption->getClipRect();
        if (clip.width < 1.0 || clip.height < 1.0) return;
        double width = 0.0, height = 0.0;
        caption->measureText(width, height, false);
        if (width <= 0.0) return;
        // The room inside its own borders, and the part of it its ancestors let show.
        const double inner = total.width - area->getValue(qel::CViewArea::kInnerLeft) -
                             area->getValue(qel::CViewArea::kInnerRight);
        const double room = std::min(inner, clip.width);
        if (width <= room + 1.0) return;
        std::ostringstream line;
        line << where << ": " << caption->getFullName().cstr() << " \"" << caption->getAttrString("title").cstr()
             << "\" is " << width << " px wide in " << room << " px";
        cut.push_back(line.str());
    }

    // Each caption and readout of a window's tree that shows its text only in part, across or
    // down, or not at all while it stands among the shown views (squeezed out by its neighbours).
    void collectWhole(qel::CObject* o, const std::string& where, std::vector<std::string>& cut)
    {
        double width = 0.0, height = 0.0;
        if (auto* caption = dynamic_cast<qel::CCaption*>(o)) {
            caption->measureText(width, height, false);
            checkWhole(caption, caption->getAttrString("title"), width, height, where, cut);
        } else if (auto* readout = dynamic_cast<qel::CReadOut*>(o); readout && readout->getWrapper()) {
            readout->getWrapper()->getTextSize(width, height);
            const qel::CTextWrapper* rows = readout->getWrapper();
            checkWhole(readout, rows->paragraphCount() > 0 ? rows->paragraph(0).text : qel::CString(), width, height,
                       where, cut);
        }
        for (int i = 0; i < o->childCount(); ++i) collectWhole(o->childAt(i), where, cut);
    }
    void checkWhole(qel::CView* v, const qel::CString& text, double width, double height, const std::string& where,
                    std::vector<std::string>& cut)
    {
        const qel::CViewArea* area = v->getArea();
        if (!area || !area->isEffectivelyVisible() || text.isEmpty() || width <= 0.0) return;
        const qel::CViewRect total = v->getTotalRect(), clip = v->getClipRect();
        const double inner = total.width - area->getValue(qel::CViewArea::kInnerLeft) -
                             area->getValue(qel::CViewArea::kInnerRight);
        const double across = std::min(inner, clip.width), down = std::min(total.height, clip.height);
        if (width <= across + 1.0 && std::min(height, total.height) <= down + 1.0) return;
        std::ostringstream line;
        line << where << ": " << v->getFullName().cstr() << " \"" << text.cstr() << "\" needs " << width << " x "
             << height << " px, shows " << across << " x " << down;
        cut.push_back(line.str());
    }

    // Opens every window the editor declares from the main window, one at a time, and closes it
    // again after fn has looked at it.
    void forEachToolWindow(const std::function<void(const std::string&, qel::CWindowRenderer*)>& fn)
    {
        for (const std::string& tag : host::editorWindowTemplates()) {
            // The popup list shows a list it is given; alone it is empty.
            if (tag == "ui:window-app-popup-list") continue;
            qel::CWindowRenderer* w = openFromMain(tag);
            if (!w) {
                ADD_FAILURE() << tag << " opens";
                continue;
            }
            runFor(0.3);
            fn(tag, w);
            qel::CError::release(w->getRootView()->runEvent(qel::CString("close-window")));
            runUntil([&] { return windowOf(tag.c_str()) == nullptr; });
        }
    }
    // The knobs of a window's own tree.
    void knobsOf(qel::CObject* o, qel::CObject* root, std::vector<qel::CKnob*>& out)
    {
        if (auto* k = dynamic_cast<qel::CKnob*>(o)) out.push_back(k);
        for (int i = 0; i < o->childCount(); ++i) {
            qel::CObject* child = o->childAt(i);
            if (auto* v = dynamic_cast<qel::CView*>(child); v && v->getRootViewAsView() == v && child != root) continue;
            knobsOf(child, root, out);
        }
    }
    // Where a caption's text is drawn (window pixels), by its measure and alignment.
    static qel::CViewRect textRect(qel::CCaption* caption)
    {
        qel::CViewRect r = caption->getTotalRect();
        double width = 0.0, height = 0.0;
        caption->measureText(width, height, false);
        const qel::CString& align = caption->getAttrString("text-alignment");
        if (align == "center") r.x += (r.width - width) / 2.0;
        else if (align == "right") r.x += r.width - width;
        r.width = width;
        return r;
    }
    // The part of a view's rectangle its parents let show: a scrolled list reaches far beyond
    // the frame that clips it.
    static qel::CViewRect shownRect(const qel::CView* view, qel::CViewRect r)
    {
        for (const qel::CView* p = view->getParentViewAsView(); p; p = p->getParentViewAsView()) {
            const qel::CViewRect c = p->getTotalRect();
            const double right = std::min(r.x + r.width, c.x + c.width), bottom = std::min(r.y + r.height, c.y + c.height);
            r.x = std::max(r.x, c.x);
            r.y = std::max(r.y, c.y);
            r.width = std::max(0.0, right - r.x);
            r.height = std::max(0.0, bottom - r.y);
        }
        return r;
    }
    static bool overlap(const qel::CViewRect& a, const qel::CViewRect& b)
    {
        return a.x < b.x + b.width - 0.5 && b.x < a.x + a.width - 0.5 && a.y < b.y + b.height - 0.5 &&
               b.y < a.y + a.height - 0.5;
    }
    // Hovers every knob of a window and checks the scale it shows.
    void checkKnobScales(qel::CWindowRenderer* w, const std::string& where, std::vector<std::string>& faults)
    {
        std::vector<qel::CKnob*> knobs;
        knobsOf(w->getRootView(), w->getRootView(), knobs);
        double ax = 0.0, ay = 0.0;
        if (w != window()) {
            qel::CError::release(w->updateActualPos(true));
            w->getActualPos(&ax, &ay);
        }
        const qel::CViewRect bounds = w->getRootView()->getTotalRect();
        for (qel::CKnob* k : knobs) {
            const std::string name = where + ": " + k->getFullName().cstr();
            const qel::CViewRect r = k->getTotalRect();
            if (w == window()) {
                // At 200 % the editor is larger than the screen: the user moves it until the knob shows.
                ax = std::min(0.0, 1280.0 - 100.0 - (r.x + r.width / 2));
                ay = std::min(0.0, 1024.0 - 100.0 - (r.y + r.height / 2));
                host.move(int(ax), int(ay));
                runFor(0.2);
            }
            moveTo(int(ax + r.x + r.width / 2), int(ay + r.y + r.height / 2));
            qel::CKnobLabels* labels = nullptr;
            if (!runUntil([&] { return (labels = k->labelsView()) != nullptr && labels->slotCount() > 0; }, 2.0)) {
                faults.push_back(name + " shows no scale");
                continue;
            }
            // The fades in and out run their course.
            runFor(0.4);
            auto* bridge = dynamic_cast<qel::CParamBridge*>(ui()->findObject(k->getAttrString("bridge")));
            const qel::CAudioParamInfo* info = bridge ? bridge->info() : nullptr;
            std::vector<qel::CViewRect> shown;
            for (int32_t i = 0; i < labels->slotCount(); ++i) {
                qel::CCaption* label = labels->slot(i);
                if (!label) continue;
                const qel::CString& text = label->getAttrString("title");
                const std::string quoted = std::string(" \"") + text.cstr() + "\"";
                // A setting of named states reads a whole name, never a clipped one.
                if (info && !info->stateNames.isEmpty()) {
                    bool whole = false;
                    for (int32_t j = 0; j < info->stateNames.count(); ++j)
                        whole = whole || text == info->stateNames[j] || text == info->stateShortNames[j];
                    if (!whole) faults.push_back(name + ": label" + quoted + " is no state's name");
                }
                const qel::CViewRect t = textRect(label);
                if (t.x < -0.5 || t.y < -0.5 || t.x + t.width > bounds.width + 0.5 || t.y + t.height > bounds.height + 0.5)
                    faults.push_back(name + ": label" + quoted + " leaves the window");
                for (const qel::CViewRect& other : shown)
                    if (overlap(t, other)) faults.push_back(name + ": label" + quoted + " overprints its neighbour");
                shown.push_back(t);
            }
            // The knob's caption, while it shows, stays clear of the scale.
            auto* group = dynamic_cast<qel::CView*>(k->getParentViewAsView());
            auto* caption = group ? dynamic_cast<qel::CCaption*>(group->findChild(qel::CString("title"))) : nullptr;
            if (caption && caption->getArea() && caption->getArea()->isEffectivelyVisible() &&
                caption->getOpacity() > 0.05) {
                const qel::CViewRect c = textRect(caption);
                for (const qel::CViewRect& t : shown)
                    if (overlap(t, c))
                        faults.push_back(name + ": the scale overprints the caption \"" +
                                         caption->getAttrString("title").cstr() + "\"");
            }
            moveTo(0, 0);
            if (!runUntil([&] { return k->labelsView() == nullptr; }, 2.0)) faults.push_back(name + ": the scale stays");
            // Without the scale the caption names the knob again.
            if (caption && !runUntil([&] { return caption->getOpacity() > 0.99; }, 2.0))
                faults.push_back(name + ": the caption \"" + caption->getAttrString("title").cstr() + "\" stays hidden");
        }
        if (w == window()) host.move(0, 0);
    }
};

}  // namespace

TEST_F(CTextFit, NoCaptionOfAnyWindowIsWiderThanItsViewAtAnyScale)
{
    ASSERT_TRUE(startSine());
    const std::vector<std::string> tags = host::editorWindowTemplates();
    ASSERT_FALSE(tags.empty());
    for (const char* scale : {"1.0", "1.5", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        // The meters' and statistics' rows come with the first analyses.
        runFor(1.0);
        ASSERT_TRUE(repaintAll());
        std::vector<std::string> cut;
        // With the groups bar shown, and with each meter type's name in its box.
        ASSERT_TRUE(setSetting("ui.local-data.ui-bottom-group-selector", "1"));
        ASSERT_TRUE(repaintAll());
        collect(window()->getRootView(), std::string("main window at ") + scale, cut);
        checkKnobScales(window(), std::string("main window at ") + scale, cut);
        auto* types = dynamic_cast<qel::CValueList*>(object("ui.main-window.c.meters.meter-out.type.types"));
        ASSERT_NE(types, nullptr);
        const qel::CStringArray names = types->labels();
        for (int i = 0; i < names.count(); ++i) {
            setParamText("ui.outmeter-type-bridge", names[i].cstr());
            qel::CObject* label = object("ui.main-window.c.meters.meter-out.type.selector.object0.label");
            ASSERT_TRUE(label && runUntil([&] { return label->getAttrString("title") == names[i]; })) << names[i].cstr();
            ASSERT_TRUE(repaintAll());
            collect(object("ui.main-window.c.meters"), std::string("meter type ") + names[i].cstr() + " at " + scale, cut);
        }
        forEachToolWindow([&](const std::string& tag, qel::CWindowRenderer* w) {
            collect(w->getRootView(), tag + " at " + scale, cut);
            checkKnobScales(w, tag + " at " + scale, cut);
        });
        std::string all;
        for (const std::string& c : cut) all += "\n  " + c;
        EXPECT_TRUE(cut.empty()) << cut.size() << " captions cut:" << all;
    }
}

// At the smallest size the editor accepts, every caption of the main window is whole, with
// each meter type's rows, with the groups bar and without: the narrowest window is one the
// user can read.
TEST_F(CTextFit, AtItsSmallestSizeNoCaptionOfTheMainWindowIsCut)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    Steinberg::ViewRect r(0, 0, 1, 1);
    ASSERT_EQ(view->checkSizeConstraint(&r), Steinberg::kResultTrue);
    host.resize(r.getWidth(), r.getHeight());
    ASSERT_EQ(view->onSize(&r), Steinberg::kResultTrue);
    ASSERT_TRUE(runUntil([&] { return window()->getRootView()->getTotalRect().width == double(r.getWidth()); }));
    runFor(1.0);
    auto* types = dynamic_cast<qel::CValueList*>(object("ui.main-window.c.meters.meter-out.type.types"));
    ASSERT_NE(types, nullptr);
    const qel::CStringArray names = types->labels();
    std::vector<std::string> cut;
    for (const char* bar : {"1", "0"}) {
        ASSERT_TRUE(setSetting("ui.local-data.ui-bottom-group-selector", bar));
        for (int i = 0; i < names.count(); ++i) {
            setParamText("ui.outmeter-type-bridge", names[i].cstr());
            qel::CObject* label = object("ui.main-window.c.meters.meter-out.type.selector.object0.label");
            ASSERT_TRUE(label && runUntil([&] { return label->getAttrString("title") == names[i]; })) << names[i].cstr();
            ASSERT_TRUE(repaintAll());
            collectWhole(window()->getRootView(), std::string("groups bar ") + bar + ", meter type " + names[i].cstr(),
                         cut);
        }
    }
    std::sort(cut.begin(), cut.end());
    cut.erase(std::unique(cut.begin(), cut.end()), cut.end());
    std::string all;
    for (const std::string& c : cut) all += "\n  " + c;
    EXPECT_TRUE(cut.empty()) << r.getWidth() << " x " << r.getHeight() << ": " << cut.size() << " captions cut:" << all;
    saveScreen("smallest-size.png");
}

// The hint of every control of the main window, as the hint line shows it at the editor's
// default size and in its narrowest window, takes one line: a second would spill over the
// panel above the line.
TEST_F(CTextFit, EveryHintOfTheMainWindowTakesOneLineOfTheHintLine)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    auto* line = dynamic_cast<qel::CTextView*>(object("ui.main-window.c.window-status.frame.label"));
    ASSERT_NE(line, nullptr);
    auto heightOf = [&](const qel::CString& text) {
        qel::CError::release(line->setAttr(qel::CString("title"), text, true));
        renderTicks(2);
        double w = 0.0, h = 0.0;
        line->getWrapper()->getTextSize(w, h);
        return h;
    };
    const double one = heightOf(qel::CString("Hint"));
    ASSERT_GT(one, 0.0);
    std::vector<std::string> hints;
    std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
        auto* v = dynamic_cast<qel::CView*>(o);
        if (v && v->getArea() && v->getArea()->isEffectivelyVisible() && !v->getAttrString("hint").isEmpty())
            hints.push_back(v->getAttrString("hint").cstr());
        for (int i = 0; i < o->childCount(); ++i) walk(o->childAt(i));
    };
    walk(window()->getRootView());
    ASSERT_GT(hints.size(), 20u);
    std::sort(hints.begin(), hints.end());
    hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
    // The measure sees a second line where there is one.
    ASSERT_GT(heightOf(qel::CString((hints[0] + " " + hints[1] + " " + hints[2] + " " + hints[3]).c_str())), one * 1.5);
    // At the default size and in the narrowest window the editor allows.
    for (const int width : {850, 1}) {
        SCOPED_TRACE(width);
        Steinberg::ViewRect r(0, 0, width, 550);
        ASSERT_EQ(view->checkSizeConstraint(&r), Steinberg::kResultTrue);
        host.resize(r.getWidth(), r.getHeight());
        ASSERT_EQ(view->onSize(&r), Steinberg::kResultTrue);
        ASSERT_TRUE(runUntil([&] { return window()->getRootView()->getTotalRect().width == double(r.getWidth()); }));
        std::string spilled;
        for (const std::string& hint : hints)
            if (heightOf(qel::CString(hint.c_str())) > one * 1.5) spilled += "\n  " + hint;
        EXPECT_TRUE(spilled.empty()) << "hints of more than one line:" << spilled;
    }
}

// A window that shows hints over the bottom of its panel keeps every control and caption of the
// panel clear of the hint line, whichever hint the line shows, at every scale: a hint that wraps
// to a second line must not hide a knob's readout or the button the pointer is on.
TEST_F(CTextFit, NoHintLineOfAToolWindowCoversAControlAtAnyScale)
{
    ASSERT_TRUE(startSine());
    // The hint line's view and its text, and the views whose hints it shows.
    std::function<qel::CView*(qel::CObject*, const char*)> named = [&](qel::CObject* o, const char* name) -> qel::CView* {
        auto* v = dynamic_cast<qel::CView*>(o);
        if (v && v->getShortName() == name) return v;
        for (int i = 0; i < o->childCount(); ++i)
            if (qel::CView* found = named(o->childAt(i), name)) return found;
        return nullptr;
    };
    // A control's place is its whole view (a knob group's includes its readout); a caption's is its text.
    struct Shown {
        qel::CView* view;
        bool isCaption;
    };
    std::function<void(qel::CObject*, qel::CObject*, std::vector<std::string>&, std::vector<Shown>&)> gather =
        [&](qel::CObject* o, qel::CObject* status, std::vector<std::string>& hints, std::vector<Shown>& shown) {
            if (o == status) return;
            auto* v = dynamic_cast<qel::CView*>(o);
            if (v && (!v->getArea() || !v->getArea()->isEffectivelyVisible())) return;
            auto* c = dynamic_cast<qel::CCaption*>(o);
            if (c && !c->getAttrString("title").isEmpty()) shown.push_back({c, true});
            else if (v && !v->getAttrString("hint").isEmpty()) shown.push_back({v, false});
            if (v && !v->getAttrString("hint").isEmpty()) hints.push_back(v->getAttrString("hint").cstr());
            for (int i = 0; i < o->childCount(); ++i) gather(o->childAt(i), status, hints, shown);
        };
    int windowsWithHints = 0;
    for (const char* scale : {"1.0", "1.5", "2.0"}) {
        SCOPED_TRACE(std::string("scale ") + scale);
        ASSERT_TRUE(openAtScale(scale));
        std::vector<std::string> faults;
        forEachToolWindow([&](const std::string& tag, qel::CWindowRenderer* w) {
            qel::CView* status = named(w->getRootView(), "window-status");
            auto* frame = status ? named(status, "frame") : nullptr;
            auto* line = status ? dynamic_cast<qel::CTextView*>(named(status, "label")) : nullptr;
            if (frame && line) {
                ++windowsWithHints;
                std::vector<std::string> hints;
                std::vector<Shown> shown;
                gather(w->getRootView(), status, hints, shown);
                std::sort(hints.begin(), hints.end());
                hints.erase(std::unique(hints.begin(), hints.end()), hints.end());
                if (hints.empty()) return ADD_FAILURE() << tag << " names no hint";
                for (const std::string& hint : hints) {
                    qel::CError::release(line->setAttr(qel::CString("title"), qel::CString(hint.c_str()), true));
                    renderTicks(2);
                    const qel::CViewRect f = frame->getTotalRect();
                    for (const Shown& s : shown) {
                        const qel::CViewRect r = shownRect(s.view, s.isCaption ? textRect(static_cast<qel::CCaption*>(s.view))
                                                                               : s.view->getTotalRect());
                        if (s.view->getArea()->isEffectivelyVisible() && overlap(r, f))
                            faults.push_back(tag + " at " + scale + ": the hint \"" + hint.substr(0, 24) +
                                             "…\" covers " + s.view->getFullName().cstr());
                    }
                }
                // The longest hint, on screen for the eye: in the scene folder.
                const std::string longest = *std::max_element(hints.begin(), hints.end(), [](auto& a, auto& b) {
                    return a.size() < b.size();
                });
                qel::CError::release(line->setAttr(qel::CString("title"), qel::CString(longest.c_str()), true));
                saveScreen("hint-line-" + tag.substr(3) + "-" + scale + ".png");
            }
        });
        std::string all;
        for (const std::string& f : faults) all += "\n  " + f;
        EXPECT_TRUE(faults.empty()) << faults.size() << " controls covered:" << all;
    }
    EXPECT_GE(windowsWithHints, 3 * 2);
}
