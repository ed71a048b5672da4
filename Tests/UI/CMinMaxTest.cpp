// The min-max pair against a real instance: a range from attributes, from a parameter's whole
// range, or from two parameters' values, and when "min-max-update" is raised.
#include <gtest/gtest.h>

#include <map>

#include "UI/CMinMax.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Checks where a min-max object takes its range from and how often it announces a change. Objects
// are loaded from definitions, and an event log is attached to each one, so a test can compare the
// range with the number of "min-max-update" events since it last asked. Ranges that depend on
// parameters arrive through bridges, so they are filled in when the editor is polled.
class MinMax : public UIParamFixture {
protected:
    CMinMax* minMax(const char* name, Attrs attrs, std::vector<DefNode> params = {})
    {
        EXPECT_EQ(load(DefNode::object("ui:min-max", name, std::move(attrs), std::move(params))), "");
        auto* m = at<CMinMax>(std::string("ui.") + name);
        if (m) {
            // The log is attached after loading, so events raised while the object is being built
            // are not counted.
            auto* l = build<CEventLog>(ui, "uiptest:event-log", (std::string(name) + "-log").c_str(), {});
            l->follow(m, "min-max-update");
            logs[m] = l;
        }
        return m;
    }
    std::vector<double> range(CMinMax* m) { return {m->minimum(), m->maximum()}; }
    // Taking the entries empties the log, so each call counts from the previous one. The object
    // must come from minMax(), because an unknown key would yield a null log.
    int updates(CMinMax* m) { return int(logs[m]->take().size()); }
    void sendGone(CParamBridge* b)
    {
        // Imitates the audio side's message that a parameter no longer exists: the bridge's
        // listener id, then a zero in place of a description. It goes straight to the connector,
        // so no poll is needed.
        const Bytes gone = cat({wireStr("update-param-info"), i32(b->listenerId()), i32(0)});
        CByteBuffer message;
        message.assignBytes(gone.data(), int(gone.size()));
        editor.connector->receiveBaseData(message);
    }
    std::map<CMinMax*, CEventLog*> logs;
};

TEST_F(MinMax, AttributesAloneGiveTheRange)
{
    CMinMax* m = minMax("meter", {{"min", "-48"}, {"max", "18"}, {"is-log", "true"}, {"scale-power", "2"}});
    EXPECT_EQ(range(m), (std::vector<double>{-48, 18}));
    EXPECT_TRUE(m->isLog());
    EXPECT_EQ(m->scalePower(), 2.0);
    ASSERT_EQ(errorText(m->setAttr("min", "-48", true)), "");
    EXPECT_EQ(updates(m), 0) << "the value it already has";
    ASSERT_EQ(errorText(m->setAttr("min", "-60", true)), "");
    EXPECT_EQ(updates(m), 1);
    EXPECT_EQ(range(m), (std::vector<double>{-60, 18}));
}

TEST_F(MinMax, FollowsAWholeRangeOrAPairOfValues)
{
    bridgeTo("bands");
    auto* freq = build<CParamBridge>(ui, "ui:param-bridge", "freq-bridge",
                                     {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.freq"}});
    // The attributes 1 and 2 must not show through: with a range parameter present, the range is 0
    // to 0 until that parameter is active.
    CMinMax* whole = minMax("axis", {{"min", "1"}, {"max", "2"}, {"is-log", "true"}},
                            {uiParam("ui-param-param-min-max", {{"bridge", "ui.freq-bridge"}})});
    CMinMax* pair = minMax("pair", {}, {uiParam("ui-param-min", {{"bridge", "ui.bands-bridge"}}),
                                        uiParam("ui-param-max", {{"bridge", "ui.freq-bridge"}})});
    EXPECT_EQ(range(whole), (std::vector<double>{0, 0})) << "the range parameter is not active yet";
    editor.poll();
    EXPECT_NEAR(whole->minimum(), 20.0, 1e-9);
    EXPECT_NEAR(whole->maximum(), 20000.0, 1e-6);
    EXPECT_NEAR(pair->minimum(), 100.0, 1e-9) << "the bands' first frequency";
    EXPECT_NEAR(pair->maximum(), 1000.0, 1e-9);
    // Discards the updates raised while the bridges filled in, so the count below covers the one
    // edit.
    updates(pair);

    std::vector<double> v{5000};
    param("freq")->setValue(changeOf(0, 0, v, layoutOf(1)), nullptr, {});
    editor.poll();
    EXPECT_NEAR(pair->maximum(), 5000.0, 1e-6);
    EXPECT_EQ(updates(pair), 1);

    // The max parameter goes: 0 to 0, announced; it comes back: recomputed.
    updates(whole);
    // One lost end empties the whole pair: the minimum also drops to 0, although the bands' bridge
    // still has its 100.
    sendGone(freq);
    EXPECT_EQ(range(pair), (std::vector<double>{0, 0}));
    EXPECT_EQ(updates(pair), 1);
    EXPECT_EQ(range(whole), (std::vector<double>{0, 0}));
    // Clearing the name first makes the second call a real change of the attribute. The 5000
    // written earlier then comes back from the audio side.
    ASSERT_EQ(errorText(freq->setAttr("param", "", true)), "");
    ASSERT_EQ(errorText(freq->setAttr("param", "plugin.modMain.freq", true)), "");
    editor.poll();
    EXPECT_NEAR(pair->maximum(), 5000.0, 1e-6);
    EXPECT_NEAR(whole->maximum(), 20000.0, 1e-6);
}

TEST_F(MinMax, ARangeParameterWithoutABridgeHasNoRange)
{
    // The parameter holds a shared value of 0.5 but has no description to give a range, and the
    // attributes 3 and 4 do not stand in for it.
    CMinMax* m = minMax("odd", {{"min", "3"}, {"max", "4"}},
                        {uiParam("ui-param-param-min-max", {{"is-simple-attr", "true"}, {"shared-attribute-value", "0.5"}})});
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(range(m), (std::vector<double>{0, 0}));
}

}  // namespace
