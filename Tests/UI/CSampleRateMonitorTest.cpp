// The sample-rate monitor against a real instance: the host rate as the audio side reports
// it, and the effective rate from the quality and host-quality parameters.
#include <gtest/gtest.h>

#include "UI/CSampleRateMonitor.h"
#include "UIParamTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Runs a monitor inside the UI fixture with an event log beside it, so that tests can check both
// the rates it reports and how often it announces a change. Parameter changes go in through set(),
// which polls the editor so that they reach the monitor before the next check. Bridges have to be
// built before the monitor whose parameters name them.
class SampleRateMonitor : public UIParamFixture {
protected:
    CSampleRateMonitor* monitor(const char* name, std::vector<DefNode> params)
    {
        auto* l = build<CEventLog>(ui, "uiptest:event-log", (std::string(name) + "-log").c_str(), {});
        // The log listens on the monitor's path before the monitor is loaded; otherwise the update
        // sent by its first publish would be missed.
        l->listenObject(CString((std::string("ui.") + name).c_str()), CString("update"), CString("heard"));
        log = l;
        EXPECT_EQ(load(DefNode::object("ui:sample-rate-monitor", name, {{"interface-client", "ui.interface-client"}},
                                       std::move(params))),
                  "");
        return at<CSampleRateMonitor>(std::string("ui.") + name);
    }
    void set(const char* name, double value)
    {
        std::vector<double> v{value};
        param(name)->setValue(changeOf(0, 0, v, layoutOf(1)), nullptr, {});
        editor.poll();
    }
    // Points to the log of the monitor built last, and is null until monitor() has run.
    CEventLog* log = nullptr;
};

TEST_F(SampleRateMonitor, TheEffectiveRateIsTheHostRateTimesTheOversampling)
{
    bridgeTo("quality");
    bridgeTo("host-quality");
    CSampleRateMonitor* m = monitor("srm", {uiParam("quality-param", {{"bridge", "ui.quality-bridge"}}),
                                            uiParam("host-quality-param", {{"bridge", "ui.host-quality-bridge"}})});
    ASSERT_EQ(client->sampleRate(), 48000.0);
    EXPECT_EQ(m->hostRate(), 48000.0);
    EXPECT_FALSE(log->take().empty()) << "the first publish always tells";

    // In these rows a nonzero host-quality decides alone, by its magnitude: -1 gives 2 even beside
    // quality 3, and -3 gives 8. At 0 the quality counts: 0 and 1 give 1, 3 gives 4, and 2.5 gives
    // the same 4 as 3.
    const struct {
        double quality, hostQuality, factor;
    } kCases[] = {
        {3, 0, 4}, {0, 2, 4}, {3, -1, 2}, {1, 0, 1}, {0, 0, 1}, {0, -3, 8}, {2.5, 0, 4},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(std::to_string(c.quality) + " " + std::to_string(c.hostQuality));
        set("quality", c.quality);
        set("host-quality", c.hostQuality);
        EXPECT_EQ(m->effectiveRate(), 48000.0 * c.factor);
    }

    // The host rate follows the audio side's reports; an unchanged publish tells no one.
    log->take();
    provider.rate = 96000.0;
    client->requestSampleRate();
    editor.poll();
    EXPECT_EQ(m->hostRate(), 96000.0);
    // The factor 4 is left over from the last row above, quality 2.5 with host-quality 0, so a row
    // added after it can change this value.
    EXPECT_EQ(m->effectiveRate(), 96000.0 * 4);
    // Host and effective rate both changed, yet listeners hear a single update. Taking it also
    // empties the log for the check after the repeated event.
    EXPECT_EQ(log->take().size(), 1u);
    ASSERT_EQ(errorText(m->runEvent("sample-rate-change")), "");
    EXPECT_TRUE(log->take().empty());
}

TEST_F(SampleRateMonitor, WithoutBothQualityParametersTheHostRateStands)
{
    bridgeTo("quality");
    set("quality", 3);
    CSampleRateMonitor* alone = monitor("alone", {uiParam("quality-param", {{"bridge", "ui.quality-bridge"}})});
    // Quality 3 alone would mean a factor of 4, but without its partner it is ignored.
    EXPECT_EQ(alone->effectiveRate(), 48000.0);
    // One of them inactive: its bridge follows a parameter that does not exist.
    build<CParamBridge>(ui, "ui:param-bridge", "lost-bridge",
                        {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.nothing"}});
    editor.poll();
    // Both parameters are given this time, so it is the dead bridge behind the second that keeps
    // the factor out.
    CSampleRateMonitor* inactive = monitor("inactive", {uiParam("quality-param", {{"bridge", "ui.quality-bridge"}}),
                                                        uiParam("host-quality-param", {{"bridge", "ui.lost-bridge"}})});
    EXPECT_EQ(inactive->effectiveRate(), 48000.0);
}

}  // namespace
