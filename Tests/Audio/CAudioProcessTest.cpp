// Container processes grown from compiled definitions: automatic chains, explicit links
// with ports and states, junction nodes, bypass states adding and removing children while
// the others keep their processes, run order, cycles and children that cannot be made.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioProcess.h"
#include "Audio/CAudioProcessDef.h"
#include "ProcessDefTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

const char* kParams = R"(
    <audio:param name="skip-a" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="0" is-storable="true"/>
    <audio:param name="skip-b" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="0" is-storable="true"/>
    <audio:param name="route" element-size="1" converter="shared::audio.paramcvt.real" min-values="0"
                 max-values="10" def-values="0" is-storable="true"/>
    <audio:process-bypass-state name="sa" id="1" param="skip-a" range="[1;2]"/>
    <audio:process-bypass-state name="sb" id="2" param="^modMain.skip-b" value="1"/>)";

class ContainerTest : public GraphDefFixture {
protected:
    std::string loadGraph(const std::string& containers)
    {
        return load("<defs><core:object name=\"graph\">" + containers + "</core:object></defs>");
    }
    std::string container(const char* name, const std::string& attrs, const std::string& body)
    {
        return std::string("<audio:process-def name=\"") + name + "\" bypass-state-id=\"-1\" " + attrs + ">" + kParams +
               body + "</audio:process-def>";
    }
    CAudioProcess* main() { return dynamic_cast<CAudioProcess*>(root); }
    CAudioProcessBase* child(const char* name)
    {
        CAudioProcess::CChild* c = main()->findChildEntry(name);
        EXPECT_NE(c, nullptr) << name;
        return c ? c->process : nullptr;
    }
    TestProcess* testChild(const char* name) { return dynamic_cast<TestProcess*>(child(name)); }
    std::vector<std::string> runOrder()
    {
        std::vector<std::string> names;
        for (CAudioProcessBase* p : main()->runOrder) names.push_back(str(p->fullName()));
        return names;
    }
    // The (source, source port, destination port, count) of a child's input links.
    std::vector<std::string> inputsOf(const char* name)
    {
        std::vector<std::string> out;
        for (const auto& e : main()->findChildEntry(name)->inputLinks) {
            const std::string source = e.source ? str(e.source->def->getShortName()) : "*";
            out.push_back(source + "/" + std::to_string(e.sourcePort) + ">" + std::to_string(e.destPort) + "x" +
                          std::to_string(e.count));
        }
        return out;
    }
};

TEST_F(ContainerTest, AutoChainGrowsLazilyAndBypassesKeepTheSurvivors)
{
    ASSERT_EQ(loadGraph(container("main", "is-auto-links=\"true\"", R"(
        <test:proc name="modA" gain="2" delay="3" bypass-state-id="-1"/>
        <test:proc name="modB" gain="3" bypass-state-id="2"/>
        <test:proc name="modC" gain="5" bypass-state-id="-1"/>)")),
              "");
    ASSERT_EQ(build("graph.main"), "");
    EXPECT_EQ(counters().made, 0) << "no child exists before the first update";

    // Sample 0 of a block comes from the previous block through modA's delay.
    EXPECT_EQ(block(1.0), std::vector<double>({0.0}));
    EXPECT_EQ(block(2.0), std::vector<double>({30.0}));
    EXPECT_EQ(counters().made, 3);
    EXPECT_EQ(inputsOf("modC"), std::vector<std::string>({"modB/0>0x1"}));
    TestProcess* a = testChild("modA");
    const int cSerial = testChild("modC")->serial;
    const int aConfigs = a->configUpdates;

    // A recount that changes nothing touches nothing.
    setParam("plugin.modMain.skip-b", 0.5);
    EXPECT_EQ(block(3.0), std::vector<double>({60.0}));
    EXPECT_EQ(counters().made, 3);
    EXPECT_EQ(counters().destroyed, 0);

    // Bypassing modB: it goes, modA keeps its delay history, modC its process.
    setParam("plugin.modMain.skip-b", 1.05);
    EXPECT_EQ(block(4.0), std::vector<double>({30.0}));  // 10 x the 3.0 still in modA's ring
    EXPECT_EQ(child("modB"), nullptr);
    EXPECT_EQ(counters().destroyed, 1);
    EXPECT_EQ(testChild("modA"), a);
    EXPECT_EQ(testChild("modC")->serial, cSerial);
    EXPECT_EQ(a->configUpdates, aConfigs);
    EXPECT_EQ(a->blocks, 4);
    EXPECT_EQ(inputsOf("modC"), std::vector<std::string>({"modA/0>0x1"}));
    EXPECT_EQ(runOrder(), std::vector<std::string>({"plugin.modMain.modA", "plugin.modMain.modC"}));

    // Back again as a new process; bypassing the first child starts the chain at the next.
    setParam("plugin.modMain.skip-b", 0.0);
    EXPECT_EQ(block(5.0), std::vector<double>({120.0}));
    EXPECT_EQ(counters().made, 4);
    EXPECT_EQ(testChild("modB")->blocks, 1);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(ContainerTest, ExplicitLinksPortsStatesAndJunctionNodes)
{
    ASSERT_EQ(loadGraph(container("main", "is-auto-links=\"true\"", R"(
        <test:proc name="modA" gain="2" bypass-state-id="1"/>
        <audio:modNode name="modN" bypass-state-id="-1"/>
        <test:proc name="modB" gain="3" bypass-state-id="-1"/>
        <audio:process-link name="side" src="modN" dst="modB/1"/>
        <audio:process-link name="twice" src="modA" dst="modB"/>)") +
                        container("states", "", R"(
        <test:link-state name="ls" param="plugin.route"/>
        <test:proc name="modA" gain="2" bypass-state-id="-1"/>
        <test:proc name="modB" gain="3" bypass-state-id="-1"/>
        <test:proc name="modD" gain="7" bypass-state-id="-1"/>
        <audio:process-link name="in" src="*" dst="modA"/>
        <audio:process-link name="out1" src="modA" dst="*" state-id="1"/>
        <audio:process-link name="viaB" src="modA" dst="modB" state-id="2"/>
        <audio:process-link name="out2" src="modB" dst="*" state-id="2"/>
        <audio:process-link name="port1only" src="*" dst="modD/1" state-id="2"/>
        <audio:process-link name="self" src="*" dst="*"/>)")),
              "");
    // Chain A, N, B: B takes A at port 0 (chain and explicit link: counted twice) and, through
    // the node, at port 1; the node is never made.
    ASSERT_EQ(build("graph.main"), "");
    EXPECT_EQ(block(1.0), std::vector<double>({8.0}));
    EXPECT_EQ(inputsOf("modB"), std::vector<std::string>({"modA/0>0x2", "modA/0>1x1"}));
    EXPECT_EQ(child("modN"), nullptr);
    EXPECT_TRUE(main()->findChildEntry("modN")->isNode);
    // With modA bypassed the node passes the container's input on.
    setParam("plugin.modMain.skip-a", 1.5);
    EXPECT_EQ(block(1.0), std::vector<double>({4.0}));
    EXPECT_EQ(inputsOf("modB"), std::vector<std::string>({"*/0>0x1", "*/0>1x1"}));
    destroyGraph();

    // Link states choose link sets; a child fed only at port 1 is not made; before the first
    // value only the links without state exist.
    collector->getParam("plugin.route")->setInfo(describeParam("plugin.route", "0"), nullptr,
                                                CAudioParamChangeContext{nullptr, nullptr, true});
    ASSERT_EQ(build("graph.states"), "");
    EXPECT_EQ(block(1.0), std::vector<double>({1.0}));  // nothing reaches the output: the input passes
    setParam("plugin.route", 1.4);
    EXPECT_EQ(block(1.0), std::vector<double>({2.0}));
    setParam("plugin.route", 2.0);
    EXPECT_EQ(block(1.0), std::vector<double>({6.0}));
    EXPECT_EQ(child("modD"), nullptr);
    EXPECT_EQ(inputsOf("modD"), std::vector<std::string>());
    setParam("plugin.route", 3.0);
    EXPECT_EQ(block(1.0), std::vector<double>({1.0}));
    EXPECT_NE(child("modA"), nullptr);  // its input link still uses it
    EXPECT_EQ(child("modB"), nullptr);
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(ContainerTest, RunOrderFollowsTheLinksThenTheNames)
{
    const std::string body = R"(
        <test:proc name="modZ" bypass-state-id="-1"/>
        <test:proc name="modY" bypass-state-id="-1"/>
        <test:proc name="modX" bypass-state-id="-1"/>
        <test:proc name="modQ" bypass-state-id="-1"/>
        <test:proc name="modP" bypass-state-id="-1"/>
        <audio:process-link name="a" src="*" dst="modZ"/>
        <audio:process-link name="b" src="modZ" dst="modX"/>
        <audio:process-link name="c" src="modX" dst="modY"/>
        <audio:process-link name="d" src="modY" dst="*"/>
        <audio:process-link name="e" src="*" dst="modQ"/>
        <audio:process-link name="f" src="*" dst="modP"/>
        <audio:process-link name="g" src="modQ" dst="*"/>
        <audio:process-link name="h" src="modP" dst="*"/>)";
    ASSERT_EQ(loadGraph(container("main", "", body)), "");
    const std::vector<std::string> expected = {"plugin.modMain.modP", "plugin.modMain.modQ", "plugin.modMain.modZ",
                                               "plugin.modMain.modX", "plugin.modMain.modY"};
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(build("graph.main"), "");
        EXPECT_EQ(block(1.0), std::vector<double>({3.0}));
        EXPECT_EQ(runOrder(), expected) << "round " << round;
        destroyGraph();
    }
}

TEST_F(ContainerTest, CyclesAreReportedAndNeverHang)
{
    ASSERT_EQ(loadGraph(container("portCycle", "", R"(
        <test:proc name="modA" bypass-state-id="-1"/>
        <test:proc name="modB" bypass-state-id="-1"/>
        <audio:process-link name="a" src="*" dst="modA"/>
        <audio:process-link name="b" src="modA" dst="modB"/>
        <audio:process-link name="c" src="modB" dst="modA/1"/>
        <audio:process-link name="d" src="modB" dst="*"/>)") +
                        container("mainCycle", "", R"(
        <test:proc name="modA" bypass-state-id="-1"/>
        <test:proc name="modB" bypass-state-id="-1"/>
        <test:proc name="modC" gain="4" bypass-state-id="-1"/>
        <audio:process-link name="a" src="modA" dst="modB"/>
        <audio:process-link name="b" src="modB" dst="modA"/>
        <audio:process-link name="c" src="*" dst="modC"/>
        <audio:process-link name="d" src="modC" dst="*"/>)") +
                        container("nodeCycle", "", R"(
        <audio:modNode name="n1" bypass-state-id="-1"/>
        <audio:modNode name="n2" bypass-state-id="-1"/>
        <test:proc name="modA" gain="5" bypass-state-id="-1"/>
        <audio:process-link name="a" src="*" dst="n1"/>
        <audio:process-link name="b" src="n1" dst="n2"/>
        <audio:process-link name="c" src="n2" dst="n1"/>
        <audio:process-link name="d" src="n2" dst="modA"/>
        <audio:process-link name="e" src="modA" dst="*"/>)")),
              "");
    struct Case {
        const char* def;
        double out;
        std::vector<std::string> order;
    } cases[] = {
        // Neither child can run before the other: neither runs, nothing reaches the output.
        {"graph.portCycle", -1.0, {}},
        // A main-input circle feeds nobody: both are dropped, the rest runs.
        {"graph.mainCycle", 4.0, {"plugin.modMain.modC"}},
        // Nodes feeding each other: the input that reached them still passes through.
        {"graph.nodeCycle", 5.0, {"plugin.modMain.modA"}},
    };
    for (const Case& c : cases) {
        CCaptureConsole log;
        ASSERT_EQ(build(c.def), "");
        EXPECT_EQ(block(1.0), c.out < 0 ? std::vector<double>() : std::vector<double>({c.out})) << c.def;
        EXPECT_EQ(runOrder(), c.order) << c.def;
        EXPECT_EQ(log.lines, std::vector<std::string>({"process seq err // plugin.modMain"})) << c.def;
        destroyGraph();
        EXPECT_EQ(pool->outstanding, 0) << c.def;
    }
}

TEST_F(ContainerTest, AChildThatCannotBeMadeIsLeftOutAndReported)
{
    ASSERT_EQ(loadGraph(container("main", "is-auto-links=\"true\"", R"(
        <test:proc name="modA" gain="2" bypass-state-id="-1"/>
        <test:proc name="modF" fail-init="true" bypass-state-id="2"/>
        <test:proc name="modC" gain="5" bypass-state-id="-1"/>
        <test:proc name="modP" is-prototype="true" bypass-state-id="-1"/>
        <audio:process-link name="p" src="modP" dst="modC/1"/>)")),
              "");
    // Made in place, and by the builder on its own thread (run here between blocks).
    for (bool deferred : {false, true}) {
        CCaptureConsole log;
        context.builder = &builder;
        builder.setDeferred(deferred);
        ASSERT_EQ(build("graph.main"), "");
        auto settled = [&] { return settledBlock(1.0); };
        EXPECT_EQ(settled(), std::vector<double>()) << "modC runs without input, so has no channels";
        EXPECT_EQ(child("modF"), nullptr);
        EXPECT_NE(child("modC"), nullptr);
        EXPECT_EQ(main()->findChildEntry("modP"), nullptr);
        // Recounts while it is still wanted do not try again.
        setParam("plugin.modMain.skip-b", 0.5);
        EXPECT_EQ(settled(), std::vector<double>());
        int reported = 0;
        for (const std::string& line : log.lines) reported += line == "Test process refuses to start.";
        EXPECT_EQ(reported, 1) << deferred;
        // Left out by its bypass state, the chain closes around it.
        setParam("plugin.modMain.skip-b", 1.0);
        EXPECT_EQ(settled(), std::vector<double>({10.0})) << deferred;
        setParam("plugin.modMain.skip-b", 0.0);
        builder.setDeferred(false);
        destroyGraph();
        EXPECT_EQ(pool->outstanding, 0);
        EXPECT_EQ(counters().made, counters().destroyed);
    }
}

TEST_F(ContainerTest, DefinitionsOfTheWrongShapeFail)
{
    ASSERT_EQ(loadGraph(container("dupes", "", R"(
        <test:proc name="modA" bypass-state-id="-1"/>
        <core:object name="x"><test:proc name="modA" bypass-state-id="-1"/></core:object>)") +
                        R"(<test:proc name="plain" bypass-state-id="-1"/>)"),
              "");
    // The nested definition is not a child, so this container is fine; a definition that
    // lists the same short name twice is not.
    ASSERT_EQ(build("graph.dupes"), "");
    destroyGraph();
    auto* dupes = definition<CAudioProcessDef>("graph.dupes");
    dupes->processDefs.append(dupes->processDefs[0]);
    EXPECT_EQ(build("graph.dupes"), "Duplicate audio process name 'modA'.");
    dupes->processDefs.removeAt(1);

    CAudioProcess wrong;
    const CString name("plugin.wrong");
    wrong.configure(&name, definition("graph.plain"), &context, 0, 0, pool);
    EXPECT_EQ(errorText(wrong.init()), "Audio process def of invalid class supplied.");
}

}  // namespace
