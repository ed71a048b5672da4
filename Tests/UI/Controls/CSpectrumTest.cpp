// The spectrum view: its name checks, which records it takes (group and channel codes of a
// live view, export slots), when it holds data, the curve clearing once records stop, freeze,
// and the curve painted at the tone's column over its fill.
#include <gtest/gtest.h>

#include <memory>

#include "SpectrumPanelTestSupport.h"
#include "Core/CByteBuffer.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CSpectrumData.h"
#include "UI/Controls/CSpectrum.h"

using namespace qel;
using namespace qeltest;

namespace {

// A spectrum view is built inside a panel and given synthetic records, and the tests look at what
// it keeps. A record passes the checks on name, kind, group or export slot, and channel before it
// sets that channel's flag and changes the curve. Resets, staleness, freezing and loading a stored
// block act on the same curve. Time comes from the shared clock, which the tests set by hand, and
// timer events are run directly, so nothing waits. A test that builds a second view releases
// "main" first.
class CSpectrumViews : public CSpectrumPanelFixture {
protected:
    // A live view of 400 × 200 at (0, 0), channel list "1" "2" unless `exportSlot` is given.
    CSpectrum* makeSpectrum(Attrs extra = {}, const char* name = "spec")
    {
        Attrs attrs = {{"viz-name", "spectrum-main"}, {"export-slot", "-1"}, {"export-group", "-1"},
                       {"min-max", "ui.range-db"}, {"min-max-freq", "ui.range-f"}, {"color-swatch", "ui.swatch"},
                       {"color-index", "0"}, {"inactive-timeout", "0.5"}, {"interval-timer-tag", "ui:interval-timer"}};
        // An extra attribute replaces the default of the same name, so no name appears twice:
        // {"export-slot", "3"} overwrites "-1", while {"is-static", "true"} has no default and is
        // appended.
        for (const auto& kv : extra) {
            bool replaced = false;
            for (auto& a : attrs)
                if (a.first == kv.first) a.second = kv.second, replaced = true;
            if (!replaced) attrs.push_back(kv);
        }
        const std::string error =
            buildPanel({box("ui:spectrum", name, 0, 0, 400, 200, attrs, {DefNode::object("ui:value-list-manual", "audio-channel-list")})});
        // The error is kept for the test to compare, and the null pointer tells it that the build
        // failed. A later success does not clear lastError.
        if (!error.empty()) {
            lastError = error;
            return nullptr;
        }
        auto* v = at<CSpectrum>((std::string("main.") + name).c_str());
        // Filled for each view that gets built, including export-slot and static ones. Codes count
        // from 1, whereas the channels in the records count from 0.
        if (v) setItems(at<CValueList>((std::string("main.") + name + ".audio-channel-list").c_str()), {"1", "2"});
        return v;
    }
    // Takes ownership of the record and frees it on return; the view sees it only by reference
    // during the call.
    void feed(CSpectrum* v, CAudioVizDataSpectrum* r, const char* name = "spectrum-main")
    {
        std::unique_ptr<CAudioVizDataSpectrum> owned(r);
        v->onVizData(CString(name), *owned);
    }
    // Adds up the per-channel flags, so the result is the number of channels that currently hold a
    // spectrum.
    static int flagged(const CSpectrum* v)
    {
        int n = 0;
        for (uint8_t f : v->curve()->channelFlags) n += f;
        return n;
    }
    std::string lastError;
};

}  // namespace

TEST_F(CSpectrumViews, ALiveViewNeedsAVisualisationNameAndAStaticOneMustNotHaveOne)
{
    CCaptureConsole quiet;
    EXPECT_EQ(makeSpectrum({{"viz-name", ""}}), nullptr);
    EXPECT_EQ(lastError, "Visual object name is not defined.");
    // A failed build can leave the root view behind, and the next build needs its name.
    if (CObject* main = at<CObject>("main")) main->release();
    // The default "viz-name" is still present here, and that is what a static view refuses.
    EXPECT_EQ(makeSpectrum({{"is-static", "true"}}, "stat"), nullptr);
    EXPECT_EQ(lastError, "Visual object name is defined for static spectrum.");
}

TEST_F(CSpectrumViews, ALiveViewTakesItsGroupsChannelsByTheirCodes)
{
    CSpectrum* v = makeSpectrum();
    ASSERT_NE(v, nullptr);
    ASSERT_NE(v->updateTimer(), nullptr) << "a timeout above 0.01 s makes the staleness timer";
    EXPECT_FALSE(v->hasData());
    feed(v, spectrumRecord(0, 2));
    feed(v, spectrumRecord(1, 0));
    feed(v, spectrumRecord(0, 0), "other");
    // A record of the base class under the right name: the view has to check the kind before
    // reading it as a spectrum.
    CAudioVizData plain;
    v->onVizData(CString("spectrum-main"), plain);
    EXPECT_EQ(flagged(v), 0) << "channel 3, group 1, another name and another record kind are dropped";

    feed(v, spectrumRecord(0, 1));
    ASSERT_EQ(v->curve()->channelFlags.count(), 2);
    EXPECT_EQ(v->curve()->channelFlags[1], 1) << "code \"2\" is the second entry";
    EXPECT_TRUE(v->hasData());

    // The last argument is the analysis block size, here 0. The reset that follows also drops the
    // valid spectrum of channel 2, which would otherwise keep hasData() true and hide the effect
    // of the empty block.
    feed(v, spectrumRecord(0, 0, -1, 1000, -20, -90, 0));
    ASSERT_EQ(errorText(v->resetChannels()), "");
    EXPECT_FALSE(v->hasData());
    feed(v, spectrumRecord(0, 0, -1, 1000, -20, -90, 0));
    EXPECT_FALSE(v->hasData()) << "a spectrum without an analysis block is no data";
}

TEST_F(CSpectrumViews, AnExportSlotViewGrowsToTheHighestChannelOfItsSlot)
{
    CSpectrum* v = makeSpectrum({{"export-slot", "3"}});
    ASSERT_NE(v, nullptr);
    feed(v, spectrumRecord(0, 4, 2));
    EXPECT_EQ(flagged(v), 0);
    // Slot 3 matches, so the record is taken although its group is 5 and its channel is not in the
    // list. Channel 4 makes the flags grow to five entries, 0 to 4.
    feed(v, spectrumRecord(5, 4, 3));
    ASSERT_EQ(v->curve()->channelFlags.count(), 5);
    EXPECT_EQ(v->curve()->channelFlags[4], 1);
    at("main")->release();

    // The attribute absent is export slot 0, not a live view.
    ASSERT_NE(v = makeSpectrum({{"export-slot", ""}}, "spec0"), nullptr);
    EXPECT_EQ(v->exportSlot(), 0);
}

TEST_F(CSpectrumViews, TheCurveClearsOnceRecordsStopComing)
{
    CSpectrum* v = makeSpectrum();
    ASSERT_NE(v, nullptr);
    CView* main = at("main");
    // The curve gets one point per pixel column, so the view needs its 400 pixel width before
    // prepareDraw().
    layout(main, 600, 400);
    exchange->onStartViz();
    shared->setCurrentTime(10.0);
    // The two channels are fed 0.3 s apart so that they pass the 0.5 s timeout at different times.
    feed(v, spectrumRecord(0, 0));
    shared->setCurrentTime(10.3);
    feed(v, spectrumRecord(0, 1));
    ASSERT_TRUE(v->prepareDraw());
    EXPECT_EQ(v->curve()->pointCount(), 400);

    shared->setCurrentTime(10.6);
    ASSERT_EQ(errorText(v->runEvent("update-timer")), "");
    EXPECT_EQ(flagged(v), 1) << "channel 1 is 0.6 s old, channel 2 only 0.3 s";
    // Channel 2 is now 0.6 s old too, but the timer event leaves it alone while the exchange is
    // stopped. After the restart the same event at the same time clears it.
    shared->setCurrentTime(10.9);
    exchange->onStopViz();
    ASSERT_EQ(errorText(v->runEvent("update-timer")), "");
    EXPECT_EQ(flagged(v), 1) << "nothing goes stale while the audio side is stopped";
    exchange->onStartViz();
    ASSERT_EQ(errorText(v->runEvent("update-timer")), "");
    EXPECT_EQ(flagged(v), 0);
    EXPECT_FALSE(v->prepareDraw()) << "the curve is gone";

    feed(v, spectrumRecord(0, 0));
    v->onVizInactive();
    EXPECT_EQ(flagged(v), 0) << "the exchange's inactive notice clears it too";
    main->release();

    // The limit itself makes no timer: the timeout has to be greater than 0.01 s.
    ASSERT_NE(v = makeSpectrum({{"inactive-timeout", "0.01"}}, "spec2"), nullptr);
    EXPECT_EQ(v->updateTimer(), nullptr);
}

TEST_F(CSpectrumViews, AFrozenViewKeepsItsCurveUntilThawed)
{
    CSpectrum* v = makeSpectrum();
    ASSERT_NE(v, nullptr);
    feed(v, spectrumRecord(0, 0));
    CAttrMap freeze;
    freeze.setString("source", CString("ui.main"));
    freeze.setBool("state", false);
    ASSERT_EQ(errorText(v->runEvent("freeze", freeze)), "");
    ASSERT_TRUE(v->isFrozen());
    feed(v, spectrumRecord(0, 1));
    // Setting the channel list normally resets the channels. While frozen, the view only remembers
    // that a reset is due, so the one flag from before the freeze survives.
    setItems(at<CValueList>("main.spec.audio-channel-list"), {"1", "2"});
    EXPECT_EQ(flagged(v), 1) << "records ignored, the reset only pending";

    freeze.setBool("state", true);
    ASSERT_EQ(errorText(v->runEvent("freeze", freeze)), "");
    EXPECT_FALSE(v->isFrozen());
    EXPECT_EQ(flagged(v), 0) << "the pending reset runs";

    // A group change thaws the view and switches its freeze button off.
    ASSERT_EQ(set(at("main"), "is-active", "1"), "");
    freeze.setBool("state", false);
    ASSERT_EQ(errorText(v->runEvent("freeze", freeze)), "");
    ASSERT_EQ(errorText(v->runEvent("group-change")), "");
    EXPECT_FALSE(v->isFrozen());
    EXPECT_EQ(at("main")->getAttrInt("is-active"), 0);

    // The source is looked up even though the view could freeze without it, and an unknown path is
    // returned as an error.
    freeze.setString("source", CString("ui.nowhere"));
    EXPECT_EQ(errorText(v->runEvent("freeze", freeze)), "Unable to find object 'ui.nowhere' ('ui.nowhere')");
}

TEST_F(CSpectrumViews, AStaticViewShowsTheStoredSpectrumItIsGiven)
{
    CSpectrum* v = makeSpectrum({{"is-static", "true"}, {"viz-name", ""}});
    ASSERT_NE(v, nullptr);
    CView* main = at("main");
    layout(main, 600, 400);
    std::unique_ptr<CAudioVizDataSpectrum> tone(spectrumRecord(0, 0, -1, 1000.0, -20.0, -90.0, 65536));
    CSpectrumData stored;
    // The names given here travel through the saved block and come back as the view's group and
    // channel texts below.
    stored.fromVizData(*tone, CString("Mid"), CString("M"), true);
    CByteBuffer block;
    ASSERT_EQ(errorText(stored.saveToBuffer(block)), "");
    ASSERT_EQ(errorText(v->loadFromBlock(&block)), "");
    EXPECT_TRUE(v->hasData());
    EXPECT_EQ(str(v->groupNameText()), "Mid");
    EXPECT_EQ(str(v->channelNamesText()), "M");
    ASSERT_TRUE(v->prepareDraw());
    // Y grows downwards, so the smallest y is the peak of the curve.
    double top = 1e9;
    for (int32_t i = 0; i < v->curve()->pointCount(); ++i) top = std::min(top, v->curve()->points()[i].y);
    // Row 0 is 0 dB and row 199 is -100 dB. The -20 dB tone is raised by 10·log10(32) = 15.05 dB,
    // which puts it at 199 · 4.95 / 100, about row 9.85.
    EXPECT_NEAR(top, 199.0 * (20.0 - 10.0 * std::log10(32.0)) / 100.0, 0.1) << "the tone within a 12-bit step";

    feed(v, spectrumRecord(0, 0), "");
    ASSERT_EQ(errorText(v->resetChannels()), "");
    EXPECT_TRUE(v->hasData()) << "no records and no resets for a static view";
    // A null block is a valid way to empty the view: it returns no error and leaves nothing to
    // draw.
    ASSERT_EQ(errorText(v->loadFromBlock(nullptr)), "");
    EXPECT_FALSE(v->hasData());
    EXPECT_FALSE(v->prepareDraw());

    CByteBuffer broken;
    // The length is passed explicitly because the bytes contain zeros, at which a C string would
    // end.
    broken.assignBytes("\x01\0\0\0", 4);
    EXPECT_NE(errorText(v->loadFromBlock(&broken)), "");
}

TEST_F(CSpectrumViews, TheCurveIsPaintedAtTheTonesColumnOverItsFill)
{
    for (const bool filled : {false, true}) {
        SCOPED_TRACE(filled ? "filled" : "line only");
        CSpectrum* v = makeSpectrum({{"is-imported", "true"}, {"is-filled", filled ? "true" : "false"}});
        ASSERT_NE(v, nullptr);
        CView* main = at("main");
        layout(main, 600, 400);
        // A long analysis, so that the tone's column covers many bins and holds their peak.
        feed(v, spectrumRecord(0, 0, -1, 1000.0, -20.0, -90.0, 65536));
        paintFrame(main, 2);
        // The fill is prepared as a shape of its own beside the line.
        ASSERT_EQ(v->preparedCount(), filled ? 2 : 1);

        // The highest painted pixel: the 1 kHz column, the row of -20 dB raised by the block
        // size's offset (row 199 is -100 dB).
        int topX = -1, topY = 1000;
        // The strict comparison keeps the leftmost column when several reach the same row. If
        // nothing is painted, topX stays -1 and the column check fails.
        for (int x = 0; x < 400; ++x)
            for (int y = 0; y < 200; ++y)
                if (pixelAt(main, x, y) != 0 && y < topY) topX = x, topY = y;
        // The axis is logarithmic from 20 Hz over a ratio of 1000 across columns 0 to 399, so 1
        // kHz lands at 399 · ln 50 / ln 1000, about column 226.
        const double column = 399.0 * std::log(1000.0 / 20.0) / std::log(1000.0);
        EXPECT_NEAR(topX, column, 1.0);
        EXPECT_EQ(pixelAt(main, topX, topY), rgb(spec)) << "the line in the swatch's colour";
        EXPECT_NEAR(topY, 199.0 * (20.0 - 10.0 * std::log10(32.0)) / 100.0, 1.0);
        // Row 190 is about -95 dB, lower than the -90 dB floor of the record, so the line cannot
        // pass there.
        EXPECT_EQ(pixelAt(main, 50, 190) != 0, filled) << "below the floor only the fill paints";
        // Column 500 is outside the 400 pixel view but inside the 600 pixel root, so paint that
        // spills over would be seen.
        EXPECT_EQ(pixelAt(main, 500, 100), 0u) << "nothing outside the view";
        // The second round builds "main" again with the other fill setting.
        main->release();
    }
}
