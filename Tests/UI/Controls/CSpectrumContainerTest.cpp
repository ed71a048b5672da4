// The spectrum container: the views of its main and underlay slots made from the template with
// the attributes of their roles, which of them hold data, "freeze" reaching the live views,
// and a missing template.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "SpectrumPanelTestSupport.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

using namespace qel;
using namespace qeltest;

namespace {

// A spectrum template and a container that refers to it by tag are built, and the views the
// container makes are then inspected through its slots. Each live slot, main and underlay, holds a
// primary and a secondary view that differ only in a few attributes. Records are fed straight into
// a view, while events such as "freeze" go to the container, which passes them on. The last test
// needs no fixture, as the reference curves come from a static function.
class CSpectrumContainers : public CSpectrumPanelFixture {
protected:
    // The editor's spectrum template, under "ui", and a container over a 400 × 200 area.
    std::string buildContainer(const char* tag = "ui:spectrum")
    {
        // The template has to be loaded before the container, which instantiates it while being
        // built. It is always stored as "ui:spectrum", so passing another tag makes the container
        // ask for a template that does not exist.
        const std::string error = build(DefNode::templ("ui:spectrum", "ui:spectrum",
                            {{"placement", "overlay"}, {"width", "100%"}, {"height", "100%"}, {"viz-name", "spectrum-main"},
                             {"export-slot", "-1"}, {"export-group", "-1"}, {"min-max", "ui.range-db"},
                             {"min-max-freq", "ui.range-f"}, {"color-swatch", "ui.swatch"}, {"inactive-timeout", "0"}},
                            {DefNode::object("ui:value-list-manual", "audio-channel-list")}));
        if (!error.empty()) return error;
        return buildPanel({box("ui:spectrum-container", "switched-view", 0, 0, 400, 200,
                               {{"spectrum-tag", tag}, {"viz-name-extra", "spectrum-second"},
                                {"group-selector-extra", "ui.groupsel-alt"}, {"color-swatch", "ui.swatch"},
                                {"use-underlay", "true"}, {"static-spectrum-count-max", "5"}, {"import-slot-count", "-1"}})});
    }
    // The record is created on the heap and freed here after the view has seen it by reference.
    // Using the view's own "viz-name" gets the record past the name check for primary and
    // secondary views alike.
    static void feedView(CSpectrum* v, int32_t channel)
    {
        std::unique_ptr<CAudioVizDataSpectrum> r(spectrumRecord(0, channel));
        v->onVizData(v->getAttrString("viz-name"), *r);
    }
};

}  // namespace

TEST_F(CSpectrumContainers, TheLiveSlotsGetAPrimaryAndASecondaryViewFromTheTemplate)
{
    CCaptureConsole quiet;
    ASSERT_EQ(buildContainer(), "");
    auto* c = at<CSpectrumContainer>("main.switched-view");
    ASSERT_NE(c, nullptr);
    // Two independent choices make the four rows: a secondary view takes its name from
    // "viz-name-extra", and an underlay view takes its group selector from "group-selector-extra".
    // The second underlay view gets both.
    const struct {
        const char* what;
        CSpectrum* view;
        const char* vizName;
        bool secondary;
        const char* groupSelector;
    } kViews[] = {
        {"main", c->mainSlot().primary, "spectrum-main", false, ""},
        {"main second", c->mainSlot().secondary, "spectrum-second", true, ""},
        {"underlay", c->underlaySlot().primary, "spectrum-main", false, "ui.groupsel-alt"},
        {"underlay second", c->underlaySlot().secondary, "spectrum-second", true, "ui.groupsel-alt"},
    };
    for (const auto& k : kViews) {
        SCOPED_TRACE(k.what);
        ASSERT_NE(k.view, nullptr);
        EXPECT_EQ(k.view->owner(), c);
        EXPECT_EQ(str(k.view->getAttrString("viz-name")), k.vizName);
        EXPECT_EQ(k.view->getAttrBool("is-secondary"), k.secondary);
        EXPECT_EQ(str(k.view->getAttrString("group-selector")), k.groupSelector);
        EXPECT_EQ(k.view->exportSlot(), -1);
        EXPECT_EQ(str(k.view->getAttrString("z-index")), "100 ^");
    }
    EXPECT_EQ(c->staticSlotCount(), 5);
    EXPECT_EQ(c->staticSlot(0).primary, nullptr) << "static views wait for their parameters";
    // The container was given an import slot count of -1, which results in no slots.
    EXPECT_EQ(c->importSlotCount(), 0);

    // The view accepts records only for channels in its list, so the list is filled before
    // anything is fed.
    setItems(dynamic_cast<CValueList*>(c->mainSlot().primary->findChild(CString("audio-channel-list"))), {"1", "2"});
    EXPECT_FALSE(c->hasMainSlotData(0));
    feedView(c->mainSlot().primary, 1);
    // The record was for channel 1, yet index 0 reports data and index 1 does not, so the argument
    // is not the record's channel.
    EXPECT_TRUE(c->hasMainSlotData(0));
    EXPECT_FALSE(c->hasMainSlotData(1));
    c->clearLiveSpectra();
    EXPECT_FALSE(c->hasMainSlotData(0));
}

TEST_F(CSpectrumContainers, FreezeReachesEveryLiveView)
{
    CCaptureConsole quiet;
    ASSERT_EQ(buildContainer(), "");
    auto* c = at<CSpectrumContainer>("main.switched-view");
    CAttrMap freeze;
    freeze.setString("source", CString("ui.main"));
    // The state is inverted: false freezes and true thaws.
    freeze.setBool("state", false);
    ASSERT_EQ(errorText(c->runEvent("freeze", freeze)), "");
    for (CSpectrum* v : {c->mainSlot().primary, c->mainSlot().secondary, c->underlaySlot().primary, c->underlaySlot().secondary})
        EXPECT_TRUE(v->isFrozen());
    freeze.setBool("state", true);
    ASSERT_EQ(errorText(c->runEvent("freeze", freeze)), "");
    EXPECT_FALSE(c->mainSlot().primary->isFrozen());
}

TEST_F(CSpectrumContainers, AMissingTemplateFails)
{
    CCaptureConsole quiet;
    EXPECT_EQ(buildContainer("ui:no-such-spectrum"), "Run-time template 'ui:no-such-spectrum' does not exist.");
}

TEST(SpectrumReferenceCurves, PassMinus45DecibelsAt1kHzWithTheirSlopesAndWeightings)
{
    // Types 0 to 3 are straight lines, checked exactly: from 1000 to 2000 Hz type 1 drops 3 dB, at
    // 500 Hz type 2 is 6 dB higher, and two octaves up type 3 is 9 dB lower. Types 4 to 6 lie
    // 19.1, 5.6 and 3.0 dB below -45 at their low frequencies, the usual A, B and C weightings,
    // and get wider tolerances. For type 7, 4.5 dB over the 4.64 octaves from 1000 down to 40 Hz
    // adds 20.90, giving about -30.06.
    const struct {
        int32_t type;
        double f, level, tolerance;
    } kCases[] = {
        {0, 1000, -45.0, 1e-9}, {0, 50, -45.0, 1e-9}, {1, 1000, -45.0, 1e-9}, {1, 2000, -48.0, 1e-9},
        {2, 500, -39.0, 1e-9},  {3, 4000, -54.0, 1e-9}, {4, 1000, -45.0, 0.02}, {4, 100, -64.1, 0.1},
        {5, 1000, -45.0, 0.02}, {5, 100, -50.6, 0.1}, {6, 1000, -45.0, 0.02}, {6, 31.5, -48.0, 0.1},
        {7, 1000, -45.0, 0.1},  {7, 40, 4.5 * std::log2(1000.0 / 40.0) - 44.94 - 6.02, 0.01},  // half the power at its 40 Hz edge
    };
    for (const auto& k : kCases)
        EXPECT_NEAR(CSpectrumContainer::referenceLevel(k.type, k.f), k.level, k.tolerance) << k.type << " at " << k.f;
}
