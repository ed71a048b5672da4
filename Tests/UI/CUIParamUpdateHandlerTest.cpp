// The update handler in indexed mode on a view, against a real instance: which UI parameters
// bind to which slots, when the view is active and enabled, and which updates get through.
#include <gtest/gtest.h>

#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Builds root views from a slot list and UI parameter children, then checks their activity, their
// disabled state and the updates they record. The fixture loads the window objects, one bridge to
// a real parameter and one to a path that does not exist. A change written to the plugin parameter
// reaches the panel through the bridge when the editor is polled. The second test takes the
// parameter's description away with a message and gets it back by setting the bridge's path again.
class UIParamUpdateHandler : public UIParamFixture {
protected:
    void SetUp() override
    {
        UIParamFixture::SetUp();
        // The shared data, palette and window go in before any panel, since a panel names "ui.win"
        // as its window.
        ASSERT_EQ(load(DefNode::object("viewtest:window-shared-data", "window-shared-data")), "");
        ASSERT_EQ(load(testPalette()), "");
        ASSERT_EQ(load(DefNode::object("viewtest:window", "win")), "");
        bridgeTo("freq");
        // A bridge whose parameter does not exist never gets a description.
        build<CParamBridge>(ui, "ui:param-bridge", "lost-bridge",
                            {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.nothing"}});
        editor.poll();
    }
    // A root view "panel" with the slots and UI parameter children given.
    CIndexedProbe* panel(const char* slots, std::vector<DefNode> params, Attrs extra = {})
    {
        Attrs attrs = {{"is-root-view", "true"}, {"window", "ui.win"}, {"slots", slots}};
        attrs.insert(attrs.end(), extra.begin(), extra.end());
        // EXPECT and not ASSERT, because gtest's ASSERT macros return without a value and so need
        // a void function. After a failed load the lookup below still runs, and the table test
        // checks its result for null.
        EXPECT_EQ(load(DefNode::object("uiptest:indexed", "panel", attrs, std::move(params))), "");
        return at<CIndexedProbe>("ui.panel");
    }
    static DefNode freqParam(const char* name) { return uiParam(name, {{"bridge", "ui.freq-bridge"}}); }
    // Writes the plugin parameter itself, not the view's UI parameter, so the update has to come
    // through the bridge; the poll delivers it before the caller looks.
    void changeFreq(double value)
    {
        std::vector<double> v{value};
        param("freq")->setValue(changeOf(0, 0, v, layoutOf(1)), nullptr, {});
        editor.poll();
    }
};

TEST_F(UIParamUpdateHandler, ActivityAndDisablingFollowTheRequiredSlots)
{
    // A slot is required unless marked "?", and absent-allowed lifts that for a missing child.
    // With b on lost-bridge, ".a .b" makes the view inactive and stops a's updates too, while ".a
    // .b?" lets them through. In ".a .a" the one child fills the first slot, the second stays
    // empty and the view is inactive.
    const struct {
        const char* name;
        const char* slots;
        std::vector<DefNode> params;
        Attrs extra;
        bool active, disabled;
        std::vector<std::string> updates;  // after one change of the frequency
    } kCases[] = {
        {"all present", ".a", {freqParam("a")}, {}, true, false, {"0:0/1"}},
        {"required one absent", ".a .gone", {freqParam("a")}, {}, false, true, {}},
        {"absent allowed", ".a .gone", {freqParam("a")}, {{"absent-allowed", "true"}}, true, false, {"0:0/1"}},
        {"optional one inactive",
         ".a .b?",
         {freqParam("a"), uiParam("b", {{"bridge", "ui.lost-bridge"}})},
         {},
         true,
         false,
         {"0:0/1"}},
        {"required one inactive", ".a .b", {freqParam("a"), uiParam("b", {{"bridge", "ui.lost-bridge"}})}, {}, false, true, {}},
        {"view disabled by its own attribute", ".a", {freqParam("a")}, {{"is-disabled", "true"}}, true, true, {"0:0/1"}},
        {"same path twice: the first slot only", ".a .a", {freqParam("a")}, {}, false, true, {}},
        {"unmatched parameter ignored", ".a", {freqParam("a"), freqParam("extra")}, {}, true, false, {"0:0/1"}},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        CIndexedProbe* p = panel(c.slots, c.params, c.extra);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->isUIParamActive(), c.active);
        // Disabled is not just the opposite of active: with is-disabled set the view is both, and
        // updates still arrive.
        EXPECT_EQ(p->isDisabled(), c.disabled);
        // Discards what was recorded while the panel was built, so the comparison sees only the
        // next change.
        p->take();
        changeFreq(300 + double(p->childCount()));
        EXPECT_EQ(p->take(), c.updates);
        // The next case builds its view under the same name, so this one has to go first.
        p->release();
    }
}

TEST_F(UIParamUpdateHandler, AParameterThatGoesDisablesTheViewUntilItReturns)
{
    CIndexedProbe* p = panel(".a", {freqParam("a")}, {{"trace", "true"}});
    ASSERT_TRUE(p->isUIParamActive());
    auto* bridge = at<CParamBridge>("ui.freq-bridge");
    // Addressed to the bridge by its listener id and handed straight to the connector, so the loss
    // takes effect without a poll.
    const Bytes gone = cat({wireStr("update-param-info"), i32(bridge->listenerId()), i32(0)});
    CByteBuffer message;
    message.assignBytes(gone.data(), int(gone.size()));
    // Must exist before the message is received: the panel's trace lines checked below are written
    // while it is handled.
    CCaptureConsole console;
    editor.connector->receiveBaseData(message);
    EXPECT_FALSE(p->isUIParamActive());
    EXPECT_TRUE(p->isDisabled());
    EXPECT_NE(std::find(console.lines.begin(), console.lines.end(), "param .a is absent or inactive"), console.lines.end());
    EXPECT_NE(std::find(console.lines.begin(), console.lines.end(), "checkUIParamActivity active=0 disable=1"),
              console.lines.end());

    // Listening again brings the description back.
    ASSERT_EQ(errorText(bridge->setAttr("param", "", true)), "");
    // The path was emptied just before, so this is a change again and the bridge listens anew; the
    // view is checked only after the poll.
    ASSERT_EQ(errorText(bridge->setAttr("param", "plugin.modMain.freq", true)), "");
    editor.poll();
    EXPECT_TRUE(p->isUIParamActive());
    EXPECT_FALSE(p->isDisabled());
    p->take();
    changeFreq(700);
    EXPECT_EQ(p->take(), std::vector<std::string>{"0:0/1"});
}

}  // namespace
