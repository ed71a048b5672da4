// Every caption the user can see, in the main window and in every window the editor declares,
// at 100 %, 150 % and 200 %: its text, measured as it is drawn, fits the view that shows it (no
// letters cut off at its edge or at an ancestor's).
#include "EditorAcceptanceSupport.h"

#include <sstream>

#include "../../../Tools/TestHost/EditorDefinition.h"
#include "Core/CAppData.h"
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
