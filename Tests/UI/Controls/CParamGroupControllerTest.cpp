// The parameter group controller against a real instance: a copy from another group and a
// reset of the current one, each one undo step titled from the group names and the
// controller's title, over its own bridges and those it takes over from another controller;
// unusable sources change nothing.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CParamGroupSelector.h"
#include "UI/Controls/CParamGroupController.h"

using namespace qel;
using namespace qeltest;

namespace {

class CGroupController : public CEditorControlsFixture {
protected:
    void SetUp() override
    {
        CEditorControlsFixture::SetUp();
        bridgeTo("freq");
        bridgeTo("single");
        ASSERT_EQ(load(DefNode::object("ui:param-group-selector", "groupsel",
                                       {{"interface-client", "ui.interface-client"}, {"group-index", "0"}})),
                  "");
        const Attrs common = {{"group-selector", "ui.groupsel"}, {"interface-client", "ui.interface-client"}};
        ASSERT_EQ(load(DefNode::object("ui:param-group-controller", "spectrum-controller",
                                       withAttrs(common, {{"title", "Spectrum mode"}}),
                                       {DefNode::object("core:object", "item", {{"bridge", "ui.freq-bridge"}})})),
                  "");
        ASSERT_EQ(load(DefNode::object("ui:param-group-controller", "param-group-controller", common,
                                       {DefNode::object("core:object", "item", {{"bridge", "ui.single-bridge"}}),
                                        DefNode::object("core:object", "inherit", {{"object", "ui.spectrum-controller"}}),
                                        DefNode::object("core:object", "lost", {{"object", "ui.nowhere"}})})),
                  "");
        spectrum = at<CParamGroupController>("ui.spectrum-controller");
        all = at<CParamGroupController>("ui.param-group-controller");
        ASSERT_TRUE(spectrum && all);
    }
    std::string copyFrom(CParamGroupController* c, const char* text)
    {
        CAttrMap p;
        p.setText("text", text);
        const std::string e = run(c, "copy-group-from", p);
        roundTrip();
        return e;
    }
    std::string lastUndo()
    {
        const std::vector<std::string> t = undoTitles();
        return t.empty() ? "" : t.back();
    }
    CParamGroupController* spectrum = nullptr;
    CParamGroupController* all = nullptr;
};

}  // namespace

TEST_F(CGroupController, CopiesFromAnotherGroupAsOneStep)
{
    ASSERT_EQ(all->bridgeCount(), 2) << "its own bridge, then the other controller's";
    EXPECT_EQ(str(all->bridgeAt(0)->getFullName()), "ui.single-bridge");
    EXPECT_EQ(str(all->bridgeAt(1)->getFullName()), "ui.freq-bridge");

    setNum("freq", 200, nullptr, 1);
    setNum("freq", 300, nullptr, 2);
    roundTrip();
    ASSERT_EQ(copyFrom(spectrum, "Side;2"), "");
    EXPECT_EQ(num("freq", 0), 200.0);
    EXPECT_EQ(lastUndo(), "Group 2 to 1 copy (Spectrum mode)");
    ASSERT_EQ(copyFrom(all, "3"), "");
    EXPECT_EQ(num("freq", 0), 300.0);
    EXPECT_EQ(lastUndo(), "Group 3 to 1 copy");

    // The current group itself, no number or nothing above 0: nothing happens.
    const size_t steps = undoTitles().size();
    for (const char* text : {"Main;1", "none", "0", "-2", ""}) {
        SCOPED_TRACE(text);
        ASSERT_EQ(copyFrom(all, text), "");
        EXPECT_EQ(undoTitles().size(), steps);
    }
    EXPECT_EQ(num("freq", 0), 300.0);

    // One step: undone at once.
    ASSERT_EQ(errorText(at<CParamGroupSelector>("ui.groupsel")->setIndex(1)), "");
    ASSERT_EQ(copyFrom(all, "1"), "");
    EXPECT_EQ(num("freq", 1), 300.0);
    EXPECT_EQ(lastUndo(), "Group 1 to 2 copy");
}

TEST_F(CGroupController, ResetsTheCurrentGroupUnderTheGroupsName)
{
    setNum("freq", 200, nullptr, 0);
    setAudio("single", 5);
    ASSERT_EQ(run(spectrum, "reset-group"), "");
    roundTrip();
    EXPECT_EQ(num("freq", 0), 1000.0);
    EXPECT_EQ(num("single"), 5.0) << "not one of its parameters";
    EXPECT_EQ(lastUndo(), "Spectrum mode (1) reset");

    setText("io-params.group-names", "Side");
    roundTrip();
    ASSERT_EQ(run(all, "reset-group"), "");
    roundTrip();
    EXPECT_EQ(num("single"), 0.0) << "a single-group parameter resets in group 0";
    EXPECT_EQ(lastUndo(), "Group Side reset");
    EXPECT_EQ(run(all, "group-change"), "");
}
