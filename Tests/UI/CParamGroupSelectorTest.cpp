// The group selector against a real instance: the effective group from its own index or its
// audio parameter, held to an active-groups list, and the "group-change" it announces to the
// UI parameters that follow it.
#include <gtest/gtest.h>

#include "UI/CParamGroupSelector.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

class ParamGroupSelector : public UIParamFixture {
protected:
    static DefNode list(std::vector<const char*> items)
    {
        std::vector<DefNode> children;
        for (const char* item : items) {
            if (!children.empty()) children.push_back(DefNode::object("ui:textview-p", "p"));
            children.push_back(DefNode::object("content", "c", {{"value", item}}));
        }
        return DefNode::object("ui:value-list-manual", "active-groups-list", {}, std::move(children));
    }
    CParamGroupSelector* selector(const char* name, Attrs attrs, std::vector<DefNode> children)
    {
        attrs.insert(attrs.begin(), {"interface-client", "ui.interface-client"});
        CCaptureConsole quiet;  // list items are plain objects
        EXPECT_EQ(load(DefNode::object("ui:param-group-selector", name, std::move(attrs), std::move(children))), "");
        return at<CParamGroupSelector>(std::string("ui.") + name);
    }
};

TEST_F(ParamGroupSelector, TheStoredIndexIsHeldToTheActiveGroups)
{
    const struct {
        const char* name;
        const char* index;
        std::vector<const char*> items;  // empty: no list
        int32_t effective;
    } kCases[] = {
        {"no group", "-1", {"Main;1", "Side;3"}, -1},
        {"a group the list holds", "2", {"Main;1", "Side;3"}, 2},
        {"a group it does not hold: the first one", "1", {"Main;1", "Side;3"}, 0},
        {"items without a group number", "4", {"Main", "Side"}, 0},
        {"no list, no restriction", "5", {}, 5},
    };
    int n = 0;
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        std::vector<DefNode> children;
        Attrs attrs = {{"group-index", c.index}};
        if (!c.items.empty()) {
            children.push_back(list(c.items));
            attrs.push_back({"active-groups-list", ".active-groups-list"});
        }
        CParamGroupSelector* s = selector(("sel" + std::to_string(n++)).c_str(), attrs, children);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->getIndex(), c.effective);
        EXPECT_EQ(s->lastReportedIndex(), c.effective) << "announced while it was built";
    }

    // The active groups: list order, each once; without a list every group of the audio side.
    CParamGroupSelector* withList = selector("listed", {{"active-groups-list", ".active-groups-list"}},
                                             {list({"Side;3", "Main;1", "Again;3", "none"})});
    CIntArray groups;
    withList->getActiveGroups(groups);
    EXPECT_EQ(std::vector<int32_t>(groups.begin(), groups.end()), (std::vector<int32_t>{2, 0}));
    withList->getActiveGroups(groups);
    EXPECT_EQ(groups.count(), 2) << "emptied first";
    CParamGroupSelector* unlisted = selector("unlisted", {}, {});
    unlisted->getActiveGroups(groups);
    EXPECT_EQ(std::vector<int32_t>(groups.begin(), groups.end()), (std::vector<int32_t>{0, 1, 2}));
}

TEST_F(ParamGroupSelector, ABoundParameterHoldsTheGroupAndItsChangesMoveTheFollowers)
{
    bridgeTo("groupsel");
    bridgeTo("freq");
    CParamGroupSelector* s = selector("groupsel", {{"active-groups-list", ".active-groups-list"}},
                                      {list({"Main;1", "Side;2", "Rear;3"}),
                                       uiParam("ui-param-group", {{"bridge", "ui.groupsel-bridge"}})});
    auto* log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
    log->follow(s, "group-change");
    CHandlerProbe* h = handler("h", {uiParam("f", {{"bridge", "ui.freq-bridge"}, {"group-selector", "ui.groupsel"}})});
    CUIParam* follower = h->param("f");
    EXPECT_EQ(s->getIndex(), 0);
    h->take();

    ASSERT_EQ(errorText(s->setIndex(2)), "");
    EXPECT_DOUBLE_EQ(num("groupsel"), 2.0) << "the choice is the audio parameter's";
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 2"});
    EXPECT_EQ(follower->group(), 2);
    EXPECT_EQ(h->take(), std::vector<std::string>{"update f 0/0"});

    // A change from the audio side (a preset, another editor) moves them too; a group the
    // list does not hold becomes its first.
    ASSERT_EQ(errorText(s->setIndex(1)), "");
    log->take();
    std::vector<double> v{5};
    param("groupsel")->setValue(changeOf(0, 0, v, layoutOf(1)), nullptr, {});
    editor.poll();
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 0"});
    EXPECT_EQ(follower->group(), 0);

    // Re-evaluation without a change announces nothing.
    ASSERT_EQ(errorText(s->runEvent("update-group-count")), "");
    client->requestGroupCount();
    editor.poll();
    EXPECT_TRUE(log->take().empty());
}

}  // namespace
