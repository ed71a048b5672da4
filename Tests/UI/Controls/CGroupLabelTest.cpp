// The group label names the channels of its routing list, or says there are none, and
// follows every change of the list; without a list its title stays as it was.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/CValueList.h"
#include "UI/Controls/CGroupLabel.h"

using namespace qel;
using namespace qeltest;

namespace {

// Adds nothing to the shared editor fixture; the class only gives these tests their own suite
// name.
class CGroupLabels : public CEditorControlsFixture {};

}  // namespace

TEST_F(CGroupLabels, TheTitleListsTheRoutedChannels)
{
    // The path ".routing" is resolved from the label itself, so it finds the child list. That list
    // starts empty, which is why the fallback title is already there after loading.
    ASSERT_EQ(load(rootView({DefNode::object("ui:group-label", "group-label", {{"audio-routing-labels", ".routing"}},
                                             {itemList("routing", {})})})),
              "");
    auto* label = at<CGroupLabel>("ui.main.group-label");
    auto* routing = at<CValueList>("ui.main.group-label.routing");
    ASSERT_TRUE(label && routing);
    EXPECT_EQ(str(label->getAttrString("title")), "No active channels");

    CString wide("S");
    wide.appendCodePoint(0x263A);
    // The steps run in order on one list, so the last, empty step proves that the title returns
    // from "L, R" to the fallback.
    const struct {
        std::vector<CString> items;
        std::string title;
    } kSteps[] = {{{CString("L")}, "L"}, {{CString("L"), CString("R")}, "L, R"}, {{}, "No active channels"}};
    for (const auto& s : kSteps) {
        CStringArray items;
        for (const CString& item : s.items) items.add(item);
        ASSERT_EQ(errorText(routing->setValues(items)), "");
        EXPECT_EQ(str(label->getAttrString("title")), s.title);
    }
    CStringArray withWide;
    withWide.addCStr("L");
    withWide.add(wide);
    ASSERT_EQ(errorText(routing->setValues(withWide)), "");
    CString expected("L, S");
    expected.appendCodePoint(0x263A);
    EXPECT_TRUE(label->getAttrString("title") == expected);
}

TEST_F(CGroupLabels, WithoutItsListTheTitleIsLeftAlone)
{
    // Capturing has to start before the load, because the message about the unresolved path is
    // written while the tree is built.
    CCaptureConsole log;
    ASSERT_EQ(load(rootView({DefNode::object("ui:group-label", "group-label",
                                             {{"audio-routing-labels", ".nowhere"}, {"title", "kept"}})})),
              "");
    EXPECT_EQ(str(at<CGroupLabel>("ui.main.group-label")->getAttrString("title")), "kept");
    ASSERT_FALSE(log.lines.empty());
    // rfind with position 0 matches only at the start of the line, so this is a prefix check and
    // text after the path is accepted.
    EXPECT_EQ(log.lines[0].rfind("Target object not found: .nowhere", 0), 0u) << log.lines[0];
}
