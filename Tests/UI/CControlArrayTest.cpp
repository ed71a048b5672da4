// Control arrays against a real instance: one child per object with titles and value titles
// from a value list seen through its dynamic-list adapter, and a child's choice written back
// into the values parameter as one undo step.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UI/CControlArray.h"
#include "UI/CDynListValueList.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlArray : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        ASSERT_EQ(load(DefNode::object("viewtest:window-shared-data", "window-shared-data")), "");
        ASSERT_EQ(load(testPalette()), "");
        ASSERT_EQ(load(DefNode::object("viewtest:window", "win")), "");
    }
    std::vector<ExtraParam> moreParams() const override
    {
        return {{"routes", "Routes",
                 {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.real"}, {"min-values", "0"},
                  {"max-values", "8"}, {"def-values", "0,2,5,7"}, {"is-single-group", "true"}}}};
    }
    static DefNode choices()
    {
        std::vector<DefNode> children;
        for (const char* item : {"Off;0", "Low;2", "High;5"}) {
            if (!children.empty()) children.push_back(DefNode::object("ui:textview-p", "p"));
            children.push_back(DefNode::object("content", "c", {{"value", item}}));
        }
        return DefNode::object("ui:value-list-manual", "choices", {{"separator-char", ";"}}, std::move(children));
    }
    CControlArray* array(Attrs extra)
    {
        // The array is the window's root view here.
        Attrs attrs = {{"is-root-view", "true"},
                       {"window", "ui.win"},
                       {"object-tag", "ui:view"},
                       {"interface-client", "ui.interface-client"},
                       {"object-value-list", "ui.choices"},
                       {"dynlist-value-list-tag", "ui:dynlist-value-list"},
                       {"unknown-value-char", "?"}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        CCaptureConsole quiet;  // list items are plain objects
        EXPECT_EQ(load(choices()), "");
        EXPECT_EQ(load(DefNode::object("ui:control-array", "arr", attrs,
                                       {uiParam("ui-param-values", {{"bridge", "ui.routes-bridge"}})})),
                  "");
        return at<CControlArray>("ui.arr");
    }
    std::vector<std::string> titles(CControlArray* a)
    {
        std::vector<std::string> out;
        for (int32_t i = 0; i < a->objectCount(); ++i) out.push_back(str(a->object(i)->getAttrString("object-value-title")));
        return out;
    }
    std::vector<double> routes()
    {
        std::vector<double> out;
        for (int32_t i = 0; i < 4; ++i) out.push_back(num("routes", 0, i));
        return out;
    }
};

TEST_F(ControlArray, BuildsOneChildPerObjectWithValueTitlesFromTheSlotValues)
{
    bridgeTo("routes");
    CControlArray* a = array({{"object-count", "4"}});
    ASSERT_NE(a, nullptr);
    ASSERT_EQ(a->objectCount(), 4);
    EXPECT_EQ(str(a->object(2)->getShortName()), "object2");
    EXPECT_EQ(a->object(2)->getAttrInt("object-index-incr"), 3);
    ASSERT_NE(a->findChild(CString("dynlist-value-list")), nullptr) << "the value list got its adapter";
    // 7 is no slot value of the list: the missing-value text.
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "Low", "High", "?"}));
    EXPECT_EQ(a->object(1)->getAttrInt("object-value"), 1) << "item index of slot value 2";
    EXPECT_EQ(a->object(3)->getAttrInt("object-value"), -1);

    ASSERT_EQ(errorText(a->setAttrInt(CString("is-disabled"), 1)), "");
    EXPECT_EQ(titles(a), (std::vector<std::string>{"", "", "", ""})) << "disabled: no value titles";
    ASSERT_EQ(errorText(a->setAttrInt(CString("is-disabled"), 0)), "");
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "Low", "High", "?"}));

    ASSERT_EQ(errorText(a->setObjectCount(2)), "");
    EXPECT_EQ(a->objectCount(), 2);
    ASSERT_NE(a->findChild(CString("object3")), nullptr) << "released later, through the bridge";
    EXPECT_EQ(a->findChild(CString("object3"))->getAttrInt("is-hidden"), 1);
}

TEST_F(ControlArray, AChoiceIsOneUndoStepThatClearsTheValueElsewhere)
{
    bridgeTo("routes");
    CControlArray* a = array({{"object-count", "4"}, {"is-unique-values-only", "true"}});
    ASSERT_NE(a, nullptr);
    const size_t before = undoTitles().size();

    // Object 1 chooses "High" (slot value 5), which object 2 holds: object 2 goes to 0.
    CAttrMap params;
    params.setString("source", CString(".object1"));
    params.setInt("index", 2);
    params.setBool("combine-changes", true);
    ASSERT_EQ(errorText(a->runEvent(CString("popup-result"), params)), "");
    roundTrip();
    EXPECT_EQ(routes(), (std::vector<double>{0, 5, 0, 7}));
    EXPECT_EQ(titles(a), (std::vector<std::string>{"Off", "High", "Off", "?"}));
    std::vector<std::string> steps = undoTitles();
    ASSERT_EQ(steps.size(), before + 1) << "both writes in one step";
    EXPECT_EQ(steps.back(), "Routes change");

    // Without combining, the parameter's own edit makes the step.
    params.setBool("combine-changes", false);
    params.setString("source", CString(".object3"));
    params.setInt("index", 1);
    ASSERT_EQ(errorText(a->runEvent(CString("popup-result"), params)), "");
    roundTrip();
    EXPECT_EQ(routes(), (std::vector<double>{0, 5, 0, 2}));
    EXPECT_EQ(undoTitles().size(), before + 2);

    // A source with a negative index is ignored.
    a->object(0)->setAttrInt(CString("object-index"), -1);
    params.setString("source", CString(".object0"));
    ASSERT_EQ(errorText(a->runEvent(CString("popup-result"), params)), "");
    roundTrip();
    EXPECT_EQ(routes(), (std::vector<double>{0, 5, 0, 2}));
}

TEST_F(ControlArray, RefusesAMissingTagAndAnUnknownList)
{
    CCaptureConsole quiet;
    EXPECT_EQ(load(DefNode::object("ui:control-array", "untagged", {{"is-root-view", "true"}, {"window", "ui.win"}})), "Object tag not defined.");
    CObject* owner = build<CObject>(ui, "core:object", "owner", {{"list", "ui.nothing"}});
    CTarget<CDynListObject*> target;
    EXPECT_EQ(errorText(CDynListValueList::initDynListTarget(owner, target, "list", CString(), true)),
              "Name attribute 'list' refers to invalid dynamic/value list 'ui.nothing' (in 'ui.owner').");
    EXPECT_EQ(errorText(CDynListValueList::initDynListTarget(owner, target, "list", CString(), false)), "");
    EXPECT_EQ(target.resolve(), nullptr);
    target.reset();
}

}  // namespace
