// Multiband processes: band counting from the count and crossover parameters, the crossover
// chain of low-pass, high-pass and "pre" processes per band (told apart by their gains),
// band filters without a high-pass definition, pass-through ports and the init errors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Audio/CAudioProcessMB.h"
#include "Audio/CAudioProcessPort.h"
#include "ModuleTestSupport.h"

using namespace qel;
using namespace qeltest;

namespace {

// Loads one graph with six multiband definitions, of which a test builds the one it needs. The
// filters only multiply, by 2, 3 and 5, so with an input of 1.0 a band's output is the product of
// the processes it ran through, and the block's output is the sum over the bands.
class MultibandTest : public ModuleGraphFixture {
protected:
    void SetUp() override
    {
        ModuleGraphFixture::SetUp();
        // Every definition shares these parameters. One band is the default, so a freshly built
        // process starts unfiltered, and the three default crossovers leave room for up to four
        // bands.
        const std::string params = param("bands", "1") +
                                   R"(<audio:param name="xover" element-size="1" converter="shared::audio.paramcvt.real"
                                        min-values="0" max-values="100000" def-values="200,2000,8000"
                                        is-storable="true"/>)";
        auto mb = [&](const char* name, const char* attrs) {
            return std::string("<test:proc name=\"") + name +
                   "\" is-multiband=\"true\" is-stacked=\"true\" bypass-state-id=\"-1\" " + attrs + ">" + params +
                   "</test:proc>";
        };
        const char* common = R"(multiband-freq-param="xover" multiband-count-param="bands" multiband-lp="shared::graph.lp" )";
        // Only two of the four entries in "1,x,-2,3" are kept as ports, which a later test counts.
        // mbNoHp names an object that is not in the graph: this still builds and leaves the
        // high-pass definition null, whereas the last three definitions each lack a required
        // attribute and fail.
        ASSERT_EQ(loadGraph(std::string(R"(<test:proc name="lp" gain="2" bypass-state-id="-1"/>
            <test:proc name="hp" gain="3" bypass-state-id="-1"/>
            <test:proc name="pre" gain="5" bypass-state-id="-1"/>)") +
                            mb("mb", (std::string(common) +
                                      R"(multiband-hp="shared::graph.hp" multiband-pt-ports="1,x,-2,3")")
                                         .c_str()) +
                            mb("mbPre", (std::string(common) +
                                         R"(multiband-hp="shared::graph.hp" multiband-pre="shared::graph.pre")")
                                            .c_str()) +
                            mb("mbNoHp", (std::string(common) + R"(multiband-hp="shared::graph.nothing")").c_str()) +
                            mb("noFreq", R"(multiband-count-param="bands" multiband-lp="shared::graph.lp")") +
                            mb("noCount", R"(multiband-freq-param="xover" multiband-lp="shared::graph.lp")") +
                            mb("noLp", R"(multiband-freq-param="xover" multiband-count-param="bands")")),
                  "");
    }
    // Looks at the current root on each call, since a new build replaces it. The cast gives null
    // for any other kind of process, and the tests use the result unchecked, so a multiband
    // definition must be built first.
    CAudioProcessMB* mb() { return dynamic_cast<CAudioProcessMB*>(root); }
};

TEST_F(MultibandTest, BandsCountRisingCrossoversBelowNyquist)
{
    // The count is at most one more than the usable crossovers and at least 1. Counting stops at
    // the first crossover that does not rise or lies above Nyquist, here 22050: in {200, 30000,
    // 8000} only 200 is usable, so two bands remain and 8000 is not considered. A negative first
    // crossover leaves a single band, as does a negative count.
    struct Case {
        int32_t wanted;
        std::vector<double> crossovers;
        int32_t bands;
    } cases[] = {
        {4, {200, 2000, 8000}, 4}, {4, {200, 30000, 8000}, 2}, {4, {2000, 200, 8000}, 2}, {3, {200, 2000, 8000}, 3},
        {1, {200, 2000, 8000}, 1}, {-3, {200}, 1},             {4, {}, 1},               {4, {-1, 200}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(CAudioProcessMB::countBands(c.wanted, c.crossovers.data(), int32_t(c.crossovers.size()), 44100.0),
                  c.bands)
            << c.wanted << " " << c.crossovers.size();

    // From the parameters of a built process.
    ASSERT_EQ(build("graph.mb", 1, 44100.0), "");
    EXPECT_EQ(block(1.0), std::vector<double>({1.0}));
    EXPECT_EQ(mb()->bands.count(), 1);
    setParam("plugin.modMain.bands", 4.0);
    block(1.0);
    EXPECT_EQ(mb()->bands.count(), 4);
    setParam("plugin.modMain.bands", 9.0);
    block(1.0);
    EXPECT_EQ(mb()->bands.count(), 4);  // three crossovers allow four bands
    // The graph is still alive here, so this shows that the blocks gave their buffers back, not
    // that teardown did.
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(MultibandTest, TheCrossoverChainFeedsEachBandFromTheOneBefore)
{
    // Band processes made in place, and by the builder (wired when they arrive).
    for (bool deferred : {false, true}) {
        context.builder = &builder;
        builder.setDeferred(deferred);
        ASSERT_EQ(build("graph.mb", 1, 44100.0), "");
        EXPECT_EQ(settledBlock(1.0), std::vector<double>({1.0}));  // one band, unfiltered
        // Serials tell whether a process was kept or replaced. Comparing pointers would not,
        // because a new process may get the address of a destroyed one.
        const int single = serialOf(mb()->bands[0]->mod);
        EXPECT_EQ(mb()->passThroughPorts.count(), 2);

        // 1 -> 3 bands: band 0 = lp, band 1 = lp(hp), band 2 = hp(hp): 2 + 6 + 9.
        setParam("plugin.modMain.bands", 3.0);
        EXPECT_EQ(settledBlock(1.0), std::vector<double>({17.0})) << deferred;
        ASSERT_EQ(mb()->bands.count(), 3);
        EXPECT_NE(serialOf(mb()->bands[0]->mod), single);  // the lone band was taken down
        // The last band has a low-pass slot with null in it, so code that walks lpProcesses must
        // check each entry.
        EXPECT_EQ(mb()->bands[2]->lpProcesses.count(), 1);
        EXPECT_EQ(mb()->bands[2]->lpProcesses[0], nullptr);
        EXPECT_EQ(mb()->bands[1]->lpProcesses[0]->elementIndex, 1);
        EXPECT_EQ(mb()->bands[2]->mod->elementIndex, 2);

        // Back to two: the old band 1 becomes the last (unfiltered), band 0 keeps its processes.
        const int lp0 = serialOf(mb()->bands[0]->lpProcesses[0]);
        // Band 1 gave 6 as a middle band, high-pass then low-pass. As the last band it loses its
        // low-pass and gives 3, which with the 2 of band 0 makes 5.
        setParam("plugin.modMain.bands", 2.0);
        EXPECT_EQ(settledBlock(1.0), std::vector<double>({2.0 + 3.0})) << deferred;
        EXPECT_EQ(serialOf(mb()->bands[0]->lpProcesses[0]), lp0);

        // A pass-through port reaches every band process unfiltered.
        CAudioProcessLink* side = root->addPortLink(1, 0);
        setLinkLayout(side, 1, 44100.0);
        settledBlock(1.0);
        for (CAudioProcessMB::CBand* band : mb()->bands) {
            CAudioProcessPort* port = band->mod->findPort(1);
            ASSERT_NE(port, nullptr);
            EXPECT_EQ(port->links.count(), 1);
        }
        setParam("plugin.modMain.bands", 1.0);
        // With deferral off, the builder's work runs at once during teardown. Otherwise processes
        // could still be waiting for destruction when the counters are compared.
        builder.setDeferred(false);
        destroyGraph();
        EXPECT_EQ(counters().made, counters().destroyed);
        EXPECT_EQ(pool->outstanding, 0);
    }
}

TEST_F(MultibandTest, PreProcessesAndBandFiltersWithoutHighPass)
{
    ASSERT_EQ(build("graph.mbPre", 1, 44100.0), "");
    setParam("plugin.modMain.bands", 3.0);
    // "pre" follows a low-pass, so band 0 gives 2 x 5, band 1 gives 3 x 2 x 5, and the last band,
    // having no low-pass, gives 3 x 3 without it.
    EXPECT_EQ(block(1.0), std::vector<double>({10.0 + 30.0 + 9.0}));
    destroyGraph();

    // Without a high-pass every band low-passes the input; "pre" is not used then.
    ASSERT_EQ(build("graph.mbNoHp", 1, 44100.0), "");
    setParam("plugin.modMain.bands", 3.0);
    // Three bands of gain 2 add up to 6: here the last band is low-passed too, unlike in the
    // crossover chain. A single band still passes the input unfiltered, as the 1.0 below shows.
    EXPECT_EQ(block(1.0), std::vector<double>({6.0}));
    EXPECT_EQ(mb()->hpDef, nullptr);
    setParam("plugin.modMain.bands", 1.0);
    EXPECT_EQ(block(1.0), std::vector<double>({1.0}));
    EXPECT_EQ(pool->outstanding, 0);
}

TEST_F(MultibandTest, MissingAttributesFailInit)
{
    const std::pair<const char*, const char*> cases[] = {
        {"graph.noFreq", "No 'multiband-freq-param' attribute defined."},
        {"graph.noCount", "No 'multiband-count-param' attribute defined."},
        {"graph.noLp", "Object name attribute 'multiband-lp' cannot be empty."},
    };
    // createProcess is called directly so that the test keeps the pointer to the process whose
    // init failed.
    for (auto [def, message] : cases) {
        CAudioProcessBase* p = nullptr;
        const CString name("plugin.mb");
        const std::string e = errorText(
            CAudioProcessDefBase::createProcess(definition(def), &p, &name, &context, 0, 0, pool, false, false), true);
        // The first line of the error text is the message alone. The source position is searched
        // for in the whole text.
        EXPECT_EQ(e.substr(0, e.find('\n')), message);
        EXPECT_NE(e.find("Sources/Audio/CAudioProcessMB("), std::string::npos) << e;
        EXPECT_NE(dynamic_cast<CAudioProcessMB*>(p), nullptr);  // an init error leaves it in the slot
        delete p;
    }
}

}  // namespace
