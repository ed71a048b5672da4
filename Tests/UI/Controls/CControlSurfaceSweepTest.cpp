// The control surface's sweep against a real instance: a Ctrl+press on the free area adds one
// temporary band of the sweep's type and width, selected alone and dragged like any band, with
// the readouts' units switched; the release removes it, leaves no undo step, brings back the
// selection and the units, and keeps the band's last width for the next sweep.
#include <gtest/gtest.h>

#include <cmath>

#include "ControlSurfaceTestSupport.h"
#include "UI/CValueList.h"

using namespace qel;
using namespace qeltest;

namespace {

class ControlSurfaceSweep : public ControlSurfaceFixture {
protected:
    void SetUp() override
    {
        ControlSurfaceFixture::SetUp();
        ASSERT_EQ(load(DefNode::object("core:object", "units-x", {{"title", "kHz"}})), "");
        ASSERT_EQ(load(DefNode::object("core:object", "units-y", {{"title", "dB gain"}})), "");
        // The active groups as the editor lists them: a name, ";" and the group's number.
        ASSERT_EQ(load(DefNode::object("ui:value-list-manual", "groups")), "");
        CStringArray items;
        for (const char* item : {"Main;1", "no number", "Main again;1"}) items.add(CString(item));
        ASSERT_EQ(errorText(at<CValueList>("ui.groups")->setValues(items)), "");
        for (const auto& [name, value] : {std::pair{"label-units-x", "ui.units-x"}, {"label-units-y", "ui.units-y"},
                                          {"temp-point-filter-mode", "2"}, {"is-sweeping-enabled", "true"},
                                          {"temp-point-audio-groups", "ui.groups"}})
            ASSERT_EQ(errorText(surface->setAttr(CString(name), CString(value), true)), "");
        ASSERT_EQ(errorText(surface->init()), "");
        ASSERT_EQ(errorText(surface->initChilds()), "");
        const qel::CViewRect r{0.0, 0.0, kWidth, kHeight};
        ASSERT_EQ(errorText(surface->handleViewAreaUpdate(r, r)), "");
    }
    static double xAt(double hz) { return std::log(hz / 20.0) / std::log(1000.0) * (kWidth - 1.0); }
    std::string units(const char* path) { return str(at<CObject>(path)->getAttrString("title")); }
};

TEST_F(ControlSurfaceSweep, ACtrlDragListensToOneTemporaryBandThatTheReleaseRemoves)
{
    setBands({{100.0, 0.0}});
    ASSERT_EQ(press(px(0), py(0)), "");
    ASSERT_EQ(release(px(0), py(0)), "");
    ASSERT_TRUE(surface->selection()->contains({0, 0}));
    const size_t steps = undoTitles().size();

    ASSERT_EQ(press(xAt(1000.0), 100.0, {"is-ctrl"}), "");
    editor.poll();
    ASSERT_TRUE(surface->sweep().isActive());
    EXPECT_EQ(surface->sweep().groups.count(), 1) << "group 1, once";
    EXPECT_EQ(num("cs-count"), 2.0);
    EXPECT_NEAR(num("cs-freq", 0, 1), 1000.0, 10.0);
    EXPECT_EQ(num("cs-mode", 0, 1), 2.0) << "the sweep's type, not the one of its frequency";
    EXPECT_EQ(num("cs-bw", 0, 1), 0.5) << "the sweep's width";
    const CControlSurfaceStructs::CPointRef band{0, 1};
    EXPECT_EQ(surface->sweep().mainPoint, band);
    ASSERT_EQ(surface->selection()->selected.count(), 1);
    EXPECT_EQ(surface->selection()->selected[0], band) << "the temporary band alone is selected";
    EXPECT_EQ(units("ui.units-x"), "Hz");
    EXPECT_EQ(units("ui.units-y"), "dB");

    // Ctrl, which holds the sweep, locks no axis of its drag.
    for (double hz : {1300.0, 1600.0, 2000.0}) ASSERT_EQ(move(xAt(hz), 60.0, {"is-ctrl"}), "");
    editor.poll();
    EXPECT_NEAR(num("cs-freq", 0, 1), 2000.0, 20.0);
    EXPECT_GT(num("cs-gain", 0, 1), 0.0);
    setElement("cs-bw", 1, 1.5);
    editor.poll();

    ASSERT_EQ(release(xAt(2000.0), 60.0, {"is-ctrl"}), "");
    EXPECT_FALSE(surface->sweep().isActive());
    EXPECT_EQ(num("cs-count"), 1.0);
    EXPECT_NEAR(num("cs-freq", 0, 0), 100.0, 1.0) << "the user's band is untouched";
    EXPECT_EQ(undoTitles().size(), steps) << "a sweep is no edit";
    EXPECT_EQ(units("ui.units-x"), "kHz");
    EXPECT_EQ(units("ui.units-y"), "dB gain");
    ASSERT_EQ(surface->selection()->selected.count(), 1);
    EXPECT_EQ(surface->selection()->selected[0], (CControlSurfaceStructs::CPointRef{0, 0})) << "the selection is back";

    // The next sweep starts with the width the last one ended with.
    ASSERT_EQ(press(xAt(500.0), 100.0, {"is-ctrl"}), "");
    editor.poll();
    EXPECT_EQ(num("cs-bw", 0, 1), 1.5);
    ASSERT_EQ(release(xAt(500.0), 100.0, {"is-ctrl"}), "");
    EXPECT_EQ(num("cs-count"), 1.0);
}

TEST_F(ControlSurfaceSweep, WithoutSweepingOrWithoutCtrlAPressAddsNoBand)
{
    ASSERT_EQ(press(xAt(1000.0), 100.0), "");
    ASSERT_EQ(release(xAt(1000.0), 100.0), "");
    EXPECT_EQ(num("cs-count"), 0.0);
    ASSERT_EQ(errorText(surface->setAttr(CString("is-sweeping-enabled"), CString("false"), true)), "");
    ASSERT_EQ(errorText(surface->init()), "");
    ASSERT_EQ(press(xAt(1000.0), 100.0, {"is-ctrl"}), "");
    EXPECT_FALSE(surface->sweep().isActive());
    ASSERT_EQ(release(xAt(1000.0), 100.0, {"is-ctrl"}), "");
    EXPECT_EQ(num("cs-count"), 0.0);
    EXPECT_EQ(units("ui.units-x"), "kHz");
}

}  // namespace
