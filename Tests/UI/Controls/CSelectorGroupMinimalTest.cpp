// The compact group selector keeps its drop-down and the current group in step both ways
// without echoing its own changes, shows the first entry for a group the list lacks, writes
// the current group's channels into its hint, and fails without its drop-down.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CControlArray.h"
#include "UI/CParamGroupSelector.h"
#include "UI/CValueList.h"
#include "UI/Controls/CSelectorGroupMinimal.h"

using namespace qel;
using namespace qeltest;

namespace {

class CMinimalGroupSelector : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        ASSERT_EQ(load(DefNode::templ("ui:selector-group-minimal2-item", "ui:view")), "");
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "groupsel",
                                       {{"interface-client", "ui.interface-client"}, {"group-index", "1"}})),
                  "");
        groups = at<CParamGroupSelector>("ui.groupsel");
        log = build<CEventLog>(ui, "uiptest:event-log", "log", {});
        log->follow(groups, "group-change");
    }
    CSelectorGroupMinimal* make(const std::string& hint, Attrs extra = {})
    {
        const Attrs attrs = withAttrs({{"audio-channel-list", ".audio-channel-list"},
                                       {"audio-group-list", ".audio-group-list"},
                                       {"group-selector", "ui.groupsel"},
                                       {"hint", hint},
                                       {"value-selector", ".value-selector"}},
                                      extra);
        DefNode array = DefNode::object(
            "ui:control-array", "value-selector",
            {{"is-attr-mode", "true"}, {"object-count", "1"}, {"object-tag", "ui:selector-group-minimal2-item"},
             {"object-value-list", "ui.main.sel.audio-group-list"}, {"value-separator-char", ";"},
             {"dynlist-value-list-tag", "ui:dynlist-value-list"}},
            {command("back", {{"on-event", "popup-result"}, {"run-event", "popup-result"}, {"run-event-target", "ui.main.sel"},
                              {"run-event-forward-params", "index object-value object-value-string is-internal"}})});
        CCaptureConsole quiet;  // list items are plain objects
        EXPECT_EQ(load(rootView({DefNode::object("ui:selector-group-minimal2", "sel", attrs,
                                                 {itemList("audio-channel-list", {"L", "R"}),
                                                  itemList("audio-group-list", {"L+R;1", "Mid;2"}), array})})),
                  "");
        return at<CSelectorGroupMinimal>("ui.main.sel");
    }
    void setItems(CSelectorGroupMinimal* s, const char* list, std::vector<const char*> items)
    {
        CStringArray a;
        for (const char* item : items) a.addCStr(item);
        ASSERT_EQ(errorText(dynamic_cast<CValueList*>(s->findObject(list))->setValues(a)), "");
    }
    CParamGroupSelector* groups = nullptr;
    CEventLog* log = nullptr;
};

}  // namespace

TEST_F(CMinimalGroupSelector, TheDropDownAndTheCurrentGroupFollowEachOther)
{
    CSelectorGroupMinimal* s = make("Channels: %s");
    ASSERT_NE(s, nullptr);
    auto* array = at<CControlArray>("ui.main.sel.value-selector");
    EXPECT_EQ(s->shownPosition(), 1);
    EXPECT_EQ(s->shownGroup(), 1);
    EXPECT_EQ(array->getAttrInt("object-value"), 1) << "the drop-down shows the second entry";
    EXPECT_TRUE(log->take().empty()) << "nothing set by showing";

    // The user's choice in the drop-down sets the group, once.
    CAttrMap chosen;
    chosen.setInt("index", 0);
    ASSERT_EQ(run(array, "popup-result", chosen), "");
    EXPECT_EQ(groups->getIndex(), 0);
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 0"});
    EXPECT_EQ(s->shownPosition(), 0);

    // A group the list does not hold shows the first entry and is left as it is.
    ASSERT_EQ(errorText(groups->setIndex(4)), "");
    EXPECT_EQ(s->shownPosition(), 0);
    EXPECT_EQ(array->getAttrInt("object-value"), 0);
    EXPECT_EQ(log->take(), std::vector<std::string>{"group-change 4"}) << "the drop-down's echo sets nothing";

    // An echo marked internal never sets the group.
    CAttrMap internal;
    internal.setText("object-value-string", "Mid;2");
    internal.setInt("is-internal", 1);
    ASSERT_EQ(run(s, "popup-result", internal), "");
    EXPECT_EQ(groups->getIndex(), 4);
    EXPECT_TRUE(log->take().empty());
}

TEST_F(CMinimalGroupSelector, TheHintNamesTheChannelsOfTheCurrentGroup)
{
    const struct {
        const char* hint;
        std::vector<const char*> channels;
        const char* shown;
    } kCases[] = {
        {"Channel group selector. Channels in the current group: %s", {"L", "R"},
         "Channel group selector. Channels in the current group: L, R"},
        {"Channels: %s", {}, "Channels: N/A"},
        {"No channels here", {"L"}, "No channels here"},
        {"%s and %s", {"C"}, "C and C"},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.hint);
        CSelectorGroupMinimal* s = make(c.hint);
        setItems(s, ".audio-channel-list", c.channels);
        EXPECT_EQ(str(s->getAttrString("hint")), c.shown);
        at<CObject>("ui.main")->release();
    }
}

TEST_F(CMinimalGroupSelector, WithoutItsDropDownNothingIsSet)
{
    const std::string error = load(rootView({DefNode::object("ui:selector-group-minimal2", "sel",
                                                             {{"audio-channel-list", ".c"},
                                                              {"audio-group-list", ".g"},
                                                              {"group-selector", "ui.groupsel"}},
                                                             {itemList("c", {}), itemList("g", {"A;1"})})}));
    EXPECT_EQ(error, "Object name attribute 'value-selector' cannot be empty.");
    EXPECT_EQ(groups->getIndex(), 1);
}
