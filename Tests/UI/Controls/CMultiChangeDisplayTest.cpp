// The multi-change display against a real instance: one marker per well-formed item of the
// active groups, in list order, with the parameter's value in that group; showing it switches
// its controller to every group once; surplus markers go through the bridge.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CUIParam.h"
#include "UI/CValueList.h"
#include "UI/Controls/CMultiChangeDisplay.h"
#include "UI/Controls/CUIParamController.h"

using namespace qel;
using namespace qeltest;

namespace {

// Sets up an owner view holding a parameter, its controller and the display under test. The
// display reaches the other two by relative path, so their names and places in the tree matter as
// much as their attributes.
class CMultiChangeFixture : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        // The parameter built in make() refers to "ui.type-bridge", so the bridge is set up first.
        bridgeTo("type");
        // The display makes its markers from the template whose tag it is given, "mctest-item".
        // The template has to be loaded before updateItems() runs on a shown display.
        ASSERT_EQ(load(DefNode::templ("mctest-item", "ui:multichange-display-item",
                                      {{"placement", "left"}, {"width", "20"}, {"height", "10"}})),
                  "");
    }
    // Returns the display laid out but not yet shown. The groups are texts of the form
    // "label;number", kept in a value list inside the display so that a test can change them
    // later.
    CMultiChangeDisplay* make(const std::vector<std::string>& groups)
    {
        const DefNode display = DefNode::object(
            "ui:multichange-display", "multichange-display",
            {{"placement", "overlay"}, {"width", "compact"}, {"height", "compact"}, {"offset-y", "-50"},
             {"owner-path", "^"}, {"ui-param-controller-path", "^ui-param-controller"},
             {"multichange-item-tag", "mctest-item"}, {"active-audio-groups", ".active-audio-groups"}},
            {itemList("active-audio-groups", groups), viewState("show", {{"state-name", "show"}, {"state-attrs", "opacity"},
                                                                         {"opacity", "1.0"}}),
             DefNode::object("ui:view", "items", {{"placement", "inline"}, {"width", "compact"}, {"height", "compact"}})});
        const DefNode owner = DefNode::object(
            "uiptest:indexed", "owner", {{"placement", "left"}, {"width", "40"}, {"height", "40"}, {"outer-border", "t60"}},
            {uiParam("ui-param", {{"bridge", "ui.type-bridge"}}),
             DefNode::object("ui:ui-param-controller", "ui-param-controller",
                             {{"ui-param", "^ui-param"}, {"interface-client", "ui.interface-client"},
                              {"timer-tag", "core:object"}}),
             display});
        EXPECT_EQ(load(rootView({owner}, {{"width", "200"}, {"height", "120"}})), "");
        EXPECT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
        return at<CMultiChangeDisplay>("ui.main.owner.multichange-display");
    }
    CView* items() { return at<CView>("ui.main.owner.multichange-display.items"); }
};

}  // namespace

TEST_F(CMultiChangeFixture, ListsEveryWellFormedGroupWithItsValue)
{
    // "broken" has no number and "a;b;3" has one part too many. Both are left out without an
    // error, and the two good items keep their order.
    CMultiChangeDisplay* d = make({"Main;1", "broken", "Side;2", "a;b;3"});
    ASSERT_NE(d, nullptr);
    CStringArray labels, values;
    ASSERT_EQ(errorText(d->collectItems(labels, values)), "");
    ASSERT_EQ(labels.count(), 2);
    EXPECT_EQ(str(labels[0]), "Main");
    EXPECT_EQ(str(labels[1]), "Side");
    CString group0;
    // Group numbers in the list count from 1 and the parameter's groups from 0, so "Main;1" is
    // compared with the text of group 0. Labels and values run in parallel, one value for each
    // label.
    at<CUIParam>("ui.main.owner.ui-param")->getValueText(0, group0, 0, 0);
    EXPECT_EQ(str(values[0]), str(group0));
    EXPECT_FALSE(values[1].isEmpty());
}

TEST_F(CMultiChangeFixture, ShowingSwitchesTheControllerOnceAndMarkersFollowTheGroups)
{
    CMultiChangeDisplay* d = make({"Main;1", "Side;2"});
    ASSERT_NE(d, nullptr);
    auto* controller = at<CUIParamController>("ui.main.owner.ui-param-controller");
    ASSERT_EQ(errorText(d->updateItems()), "");
    EXPECT_EQ(items()->childCount(), 0) << "hidden, it makes no markers";
    ASSERT_EQ(errorText(d->show(true)), "");
    // The second call repeats the state the display is already in and must succeed without effect.
    ASSERT_EQ(errorText(d->show(true)), "");
    EXPECT_TRUE(d->isShown());
    EXPECT_TRUE(controller->isMultiGroupEdit());
    ASSERT_EQ(errorText(d->updateItems()), "");
    ASSERT_EQ(items()->childCount(), 2);
    EXPECT_EQ(str(items()->childAt(1)->getAttrString("group-name")), "Side");
    EXPECT_FALSE(items()->childAt(1)->getAttrString("value").isEmpty());
    // Centred over its owner, the offset above the owner's top.
    ASSERT_EQ(errorText(at<CView>("ui.main")->updateViewArea()), "");
    const CViewRect& own = d->getTotalRect();
    const CViewRect& owner = at<CView>("ui.main.owner")->getTotalRect();
    // Centring may land on half a pixel, hence the tolerance of one.
    EXPECT_NEAR(own.x + own.width / 2.0, owner.x + owner.width / 2.0, 1.0);
    EXPECT_NEAR(own.y, owner.y - 50.0, 1.0);

    auto* list = at<CValueList>("ui.main.owner.multichange-display.active-audio-groups");
    CStringArray one;
    one.add(CString("Main;1"));
    ASSERT_EQ(errorText(list->setValues(one)), "");
    // With one group left for two markers, the surplus one is hidden at once but stays a child,
    // which is why childAt(1) is still valid below. It is removed only when drain() runs the
    // pending work, so the count is checked after that.
    ASSERT_EQ(errorText(d->updateItems()), "");
    EXPECT_TRUE(items()->childAt(1)->getAttrBool("is-hidden"));
    drain();
    EXPECT_EQ(items()->childCount(), 1);

    // One call to hide ends the multi-group edit although show(true) was called twice: the calls
    // are not counted.
    ASSERT_EQ(errorText(d->show(false)), "");
    EXPECT_FALSE(controller->isMultiGroupEdit());
}
