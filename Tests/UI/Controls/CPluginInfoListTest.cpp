// The recommended plug-ins' card: the entries of ".plugins" in order, stepped with wrap-around
// at both ends and published as the three "current-" attributes; a list without entries or
// without its ".plugins" object fails to build.
#include <gtest/gtest.h>

#include "EditorControlsSupport.h"
#include "UI/Controls/CPluginInfoList.h"

using namespace qel;
using namespace qeltest;

namespace {

class CPluginInfoListTest : public CEditorControlsFixture {
protected:
    static DefNode entry(const char* title, const char* url)
    {
        Attrs a = {{"title", title}, {"text", std::string("About ") + title}};
        if (url) a.push_back({"url", url});
        return DefNode::object("core:object", "plugin-infolist-item", a);
    }
    std::string make(std::vector<DefNode> entries, bool withPlugins = true)
    {
        std::vector<DefNode> children;
        if (withPlugins) children.push_back(DefNode::object("core:object", "plugins", {}, std::move(entries)));
        return load(rootView({DefNode::object("ui:plugin-infolist", "list", {}, std::move(children))}));
    }
    static std::string shown(CPluginInfoList* l)
    {
        return str(l->getAttrString("current-title")) + "|" + str(l->getAttrString("current-text")) + "|" +
               str(l->getAttrString("current-url"));
    }
};

}  // namespace

TEST_F(CPluginInfoListTest, StepsWrapAtBothEnds)
{
    ASSERT_EQ(make({entry("One", "https://a.example/1"), entry("Two", nullptr), entry("Three", "https://a.example/3")}), "");
    auto* l = at<CPluginInfoList>("ui.main.list");
    ASSERT_NE(l, nullptr);
    EXPECT_EQ(shown(l), "One|About One|https://a.example/1");
    const struct {
        const char* event;
        const char* title;
    } kSteps[] = {{"sel-prev", "Three"}, {"sel-next", "One"}, {"sel-next", "Two"}, {"sel-next", "Three"}, {"sel-next", "One"}};
    for (const auto& s : kSteps) {
        ASSERT_EQ(run(l, s.event), "");
        EXPECT_EQ(str(l->getAttrString("current-title")), s.title) << s.event;
    }
    ASSERT_EQ(run(l, "sel-next"), "");
    EXPECT_EQ(shown(l), "Two|About Two|") << "an entry without an address publishes an empty one";
}

TEST_F(CPluginInfoListTest, OneEntryStaysAndAnEmptyListFails)
{
    ASSERT_EQ(make({entry("Only", "u")}), "");
    auto* l = at<CPluginInfoList>("ui.main.list");
    for (const char* event : {"sel-next", "sel-prev"}) {
        ASSERT_EQ(run(l, event), "");
        EXPECT_EQ(str(l->getAttrString("current-title")), "Only");
    }
    at<CObject>("ui.main")->release();

    EXPECT_EQ(make({}), "No plugins on the plugin info list.");
    if (CObject* m = at<CObject>("ui.main")) m->release();
    EXPECT_EQ(make({}, false).rfind("Unable to find object '.plugins'", 0), 0u);
}
