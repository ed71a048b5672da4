// Every caption the user can see, in the main window and in every window the editor declares,
// at 100 %, 150 % and 200 %: its text, measured as it is drawn, fits the view that shows it (no
// letters cut off at its edge or at an ancestor's).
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
#include "UI/Controls/CCaption.h"

namespace {

using qeltest::CShippedEditorTest;

class CTextFit : public CShippedEditorTest {
protected:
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
        for (const std::string& tag : tags) {
            // The popup list shows a list it is given; alone it is empty.
            if (tag == "ui:window-app-popup-list") continue;
            qel::CWindowRenderer* w = openFromMain(tag);
            if (!w) {
                ADD_FAILURE() << tag << " opens";
                continue;
            }
            runFor(0.3);
            collect(w->getRootView(), tag + " at " + scale, cut);
            qel::CError::release(w->getRootView()->runEvent(qel::CString("close-window")));
            runUntil([&] { return windowOf(tag.c_str()) == nullptr; });
        }
        std::string all;
        for (const std::string& c : cut) all += "\n  " + c;
        EXPECT_TRUE(cut.empty()) << cut.size() << " captions cut:" << all;
    }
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
