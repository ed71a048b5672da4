// Selectors: a row of buttons made from templates, one per title, at most one marked; a
// click comes back as the button's index; a rebuild keeps the mark on the same entry. The
// group selector's row follows and sets the current channel group, names it in its label
// and passes right-button choices to an opposite row.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CSelectorGroup.h"

using namespace qel;
using namespace qeltest;

namespace {

// The fixture registers a test-only creator for the plain selector, loads the button and event
// templates, and makes two group selectors that start on groups 1 and 0. Each test then loads a
// title list and builds its rows under a fresh root view. Events go in through the buttons or the
// row, and the outcome is read back from button attributes, from activeIndex() and from the group
// selectors. The group selectors must exist before the rows, which refer to them by path.
class CSelectors : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        static std::once_flag once;
        // SetUp runs before each test, but creator registration lasts for the whole process, so
        // the once flag keeps a second test from registering the same key again.
        std::call_once(once, [] {
            // The base has no key of its own in the product.
            static const CCreatorTableEntry table[] = {
                {"seltest:selector", QEL_CREATOR(CSelector), CSelector::registerHandlers},
                {"", nullptr, nullptr},
            };
            EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
        });
        for (const DefNode& t : {DefNode::templ("ui:button-groupsel", "ui:button-base", {{"has-view-states", "true"}}),
                                 DefNode::templ("ui:run-event-params", "core:object"),
                                 DefNode::templ("ui:param", "ui:param-data")})
            ASSERT_EQ(load(t), "");
        // Index 1 makes the second group current from the start, so a row that follows this
        // selector has to override its own default "active-button" of -1.
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "groupsel",
                                       {{"interface-client", "ui.interface-client"}, {"group-index", "1"}})),
                  "");
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "groupsel2",
                                       {{"interface-client", "ui.interface-client"}, {"group-index", "0"}})),
                  "");
        groups = at<CParamGroupSelector>("ui.groupsel");
    }
    static DefNode selector(const std::string& name, Attrs attrs, const std::string& tag = "ui:selector-group")
    {
        return DefNode::object(tag, name,
                               withAttrs({{"button-tag", "ui:button-groupsel"},
                                          {"run-event-params-tag", "ui:run-event-params"},
                                          {"param-data-tag", "ui:param"},
                                          {"view-command-tag", "ui:view-command"},
                                          {"button-width", "46"},
                                          {"separator-char", ";"},
                                          {"active-button", "-1"}},
                                         attrs));
    }
    // The name must be that of one of the given views, because the result is looked up as a child
    // of "ui.main". A failed load is reported with EXPECT, as ASSERT cannot be used in a function
    // that returns a value, so callers check the pointer themselves.
    template <class T = CSelectorGroup>
    T* make(std::vector<DefNode> views, const std::string& name = "sel")
    {
        EXPECT_EQ(load(rootView(std::move(views))), "");
        return at<T>("ui.main." + name);
    }
    // Joins the titles with spaces and puts "*" after each button whose "is-active" is set, as in
    // "L R* Mid". The marks come from the buttons and not from activeIndex(), so a disagreement
    // between the two shows up in the tests.
    static std::string titles(CSelector* s)
    {
        std::string out;
        for (int32_t i = 0; i < s->buttonCount(); ++i) {
            const CView* b = s->button(i);
            out += (i ? " " : "") + str(b->getAttrString("title")) + (b->getAttrBool("is-active") ? "*" : "");
        }
        return out;
    }
    // The event is sent to the button, not to the row, so the path from button to selector is
    // tested as well.
    std::string click(CSelector* s, int32_t i, const char* event = "mouse-release")
    {
        CAttrMap p;
        return run(s->button(i), event, p);
    }
    // Draining before the return lets a test read the rebuilt row straight after the call.
    void setItems(const char* path, std::vector<const char*> items)
    {
        CStringArray a;
        for (const char* item : items) a.addCStr(item);
        ASSERT_EQ(errorText(at<CValueList>(path)->setValues(a)), "");
        drain();
    }
    CParamGroupSelector* groups = nullptr;
};

}  // namespace

TEST_F(CSelectors, ButtonsComeFromTheTitlesAndAClickMarksOne)
{
    auto* bare = make<CSelector>({selector("sel", {{"button-count", "3"}}, "seltest:selector")});
    ASSERT_NE(bare, nullptr);
    EXPECT_EQ(titles(bare), "? ? ?") << "no list: the count, untitled";
    EXPECT_EQ(str(bare->button(2)->getAttrString("real-title")), "?");
    EXPECT_EQ(str(bare->button(2)->getShortName()), "button2");
    // The first root has to go before the second make(), which builds another view under the same
    // "ui.main" path.
    at<CObject>("ui.main")->release();

    // The title ends at the last separator: "A;B;7" shows "A;B", while "plain" has no separator
    // and is shown whole. The full text stays available as "real-title".
    ASSERT_EQ(load(itemList("titles", {"L;1", "R;2", "Mid;3", "A;B;7", "plain"})), "");
    auto* s = make<CSelector>({selector("sel", {{"button-title-list", "ui.titles"}}, "seltest:selector")});
    EXPECT_EQ(titles(s), "L R Mid A;B plain");
    EXPECT_EQ(str(s->button(2)->getAttrString("real-title")), "Mid;3");
    EXPECT_EQ(s->activeIndex(), -1);

    // Programmatic marks, then a click.
    const struct {
        // The second row repeats the first to show that marking a marked button does not toggle
        // it. Index 7 has no button among the five, so the mark is removed and the index becomes
        // -1.
        int32_t set, index;
        const char* titles;
    } kMarks[] = {{1, 1, "L R* Mid A;B plain"}, {1, 1, "L R* Mid A;B plain"}, {7, -1, "L R Mid A;B plain"}};
    for (const auto& m : kMarks) {
        ASSERT_EQ(errorText(s->setAttrInt("active-button", m.set)), "");
        EXPECT_EQ(s->activeIndex(), m.index);
        EXPECT_EQ(titles(s), m.titles);
    }
    ASSERT_EQ(click(s, 2), "");
    EXPECT_EQ(s->activeIndex(), 2);
    ASSERT_EQ(click(s, 2, "mouse-release-r"), "");
    EXPECT_EQ(s->activeIndex(), 2) << "right buttons are not allowed";

    // Rebuilds: the same entry under a new name stays marked, another one gives the mark to
    // the first button, and a row too short for the mark leaves none marked.
    setItems("ui.titles", {"L;1", "R;2", "Centre;3"});
    // The entry is recognised by the part after the last separator: "Mid;3" and "Centre;3" share
    // the 3. "Side;4" in the next rebuild does not, so the mark falls back to button 0.
    EXPECT_EQ(titles(s), "L R Centre*");
    setItems("ui.titles", {"L;1", "R;2", "Side;4"});
    EXPECT_EQ(titles(s), "L* R Side");
    ASSERT_EQ(click(s, 2), "");
    setItems("ui.titles", {"L;1"});
    EXPECT_EQ(titles(s), "L");
    // Unlike setting an index that is out of range, a rebuild that leaves the row too short keeps
    // the index at 2, although no button carries the mark.
    EXPECT_EQ(s->activeIndex(), 2);
}

TEST_F(CSelectors, TheGroupRowFollowsAndSetsTheCurrentGroup)
{
    ASSERT_EQ(load(itemList("titles", {"L;1", "R;2"})), "");
    CSelectorGroup* s = make({DefNode::object("ui:textview", "label", {{"title", "Group"}}),
                              selector("sel", {{"button-title-list", "ui.titles"},
                                               {"group-selector", "ui.groupsel"},
                                               {"group-label", "^label"}})});
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(titles(s), "L R*") << "the current group is the second";
    auto* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    // The log starts following after the row is built, so it holds only what the click causes. A
    // single entry shows that the row and the group selector do not echo the change back and
    // forth.
    log->follow(groups, "group-change");

    ASSERT_EQ(click(s, 0), "");
    EXPECT_EQ(groups->getIndex(), 0);
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 0"}) << "set once";
    EXPECT_EQ(titles(s), "L* R");

    // Marks made elsewhere only move the mark; a group no button stands for moves nothing.
    ASSERT_EQ(errorText(s->setAttrInt("active-button", 1)), "");
    // Setting the attribute moves the mark to button 1 while the group stays at 0; only the click
    // above changed the group.
    EXPECT_EQ(groups->getIndex(), 0);
    CAttrMap change;
    // The row has two buttons, so index 5 matches none. The event still succeeds and the mark
    // stays where it was.
    change.setInt("index", 5);
    ASSERT_EQ(run(s, "group-change", change), "");
    EXPECT_EQ(titles(s), "L R*");

    // No groups at all, then groups again.
    setItems("ui.titles", {});
    EXPECT_EQ(s->buttonCount(), 0);
    // An empty list resets the index to -1, whereas a list that is merely too short keeps it.
    EXPECT_EQ(s->activeIndex(), -1);
    CView* label = at<CView>("ui.main.label");
    EXPECT_EQ(str(label->getAttrString("title")), "No groups");
    setItems("ui.titles", {"Main;1", "Side;2"});
    EXPECT_EQ(titles(s), "Main* Side");
    EXPECT_EQ(str(label->getAttrString("title")), "Group");
    EXPECT_EQ(groups->getIndex(), 0);
}

TEST_F(CSelectors, RightButtonGesturesChooseInTheOppositeRow)
{
    ASSERT_EQ(load(itemList("titles", {"L;1", "R;2", "S;3"})), "");
    // Both rows share one title list but follow different group selectors. Only row "a" allows
    // right clicks and names an opposite row.
    CSelectorGroup* a = make({selector("a", {{"button-title-list", "ui.titles"},
                                             {"group-selector", "ui.groupsel"},
                                             {"is-right-click-allowed", "true"},
                                             {"group-selector-opposite", "^b"}}),
                              selector("b", {{"button-title-list", "ui.titles"}, {"group-selector", "ui.groupsel2"}})},
                             "a");
    auto* b = at<CSelectorGroup>("ui.main.b");
    ASSERT_TRUE(a && b);
    // Reads the attribute afresh at each call, and from row "b", although the events below go to
    // the buttons of row "a".
    auto pushed = [&] { return b->button(2)->getAttrInt("is-temp-pushed"); };
    CAttrMap p;
    ASSERT_EQ(run(a->button(2), "mouse-press-r", p), "");
    EXPECT_EQ(pushed(), 1);
    // Leaving the button while it is held lifts the opposite one but does not end the gesture:
    // entering again pushes it back down, and the release still chooses.
    ASSERT_EQ(run(a->button(2), "mouse-exit"), "");
    EXPECT_EQ(pushed(), 0);
    ASSERT_EQ(run(a->button(2), "mouse-enter"), "");
    EXPECT_EQ(pushed(), 1);
    ASSERT_EQ(run(a->button(2), "mouse-release-r", p), "");
    EXPECT_EQ(pushed(), 0);
    EXPECT_EQ(b->activeIndex(), 2);
    // The choice goes through row "b" to its own group selector, which moves from 0 to 2.
    EXPECT_EQ(at<CParamGroupSelector>("ui.groupsel2")->getIndex(), 2);
    EXPECT_EQ(groups->getIndex(), 1) << "this row's group is untouched";

    ASSERT_EQ(run(a->button(0), "mouse-press-r", p), "");
    // The cancel has to undo the pushed look of button 0 as well as leave the mark on 2.
    ASSERT_EQ(run(a->button(0), "mouse-cancel-r"), "");
    EXPECT_EQ(b->button(0)->getAttrInt("is-temp-pushed"), 0);
    EXPECT_EQ(b->activeIndex(), 2) << "a cancel chooses nothing";
}
