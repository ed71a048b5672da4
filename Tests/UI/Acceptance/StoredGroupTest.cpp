// A project stores the group the editor shows; a routing narrower than the one it was saved
// with (or a host's automation, or damage) leaves it naming a group that no input feeds: one of
// the routing's unfed channel pairs, or one it does not have. The editor then shows the first
// group that inputs feed, and every part of it that depends on the group shows that one alike:
// the GROUP box's name, the output meter's bars and channel captions, its readings, the
// statistics, the balance and the correlation, each as a default instance shows the same
// signal; the stored group itself stays as the project keeps it.
#include "EditorAcceptanceSupport.h"

#include <sys/stat.h>

#include <string>

#include "../../../Tools/PngWriter.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "MeasuringSession.h"
#include "UI/CCaptionText.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/Controls/CRulerArea.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

const char* const kPanel = "ui.main-window.c.meters";
const char* const kGroupBox = "ui.main-window.c.title.groups.selector-group-minimal2.value-selector.object0.label";

struct CStoredGroup {
    const char* name;
    int group;  // the stored "groupsel"; the stereo routing feeds group 0 only
};

class StoredGroup : public qeltest::CShippedEditorTest, public ::testing::WithParamInterface<CStoredGroup> {
protected:
    std::string path(const std::string& below) const { return std::string(kPanel) + "." + below; }
    std::string caption(const std::string& at)
    {
        qel::CString text;
        if (qel::CObject* o = object(at.c_str())) text.toNarrow(o->getAttrString("title"));
        return text.cstr();
    }
    static double number(const std::string& text) { return text.empty() || text == "-inf" ? -999.0 : std::atof(text.c_str()); }
    // A statistics cell: column 1 or 2 of a row.
    std::string cell(const char* row, int column)
    {
        const std::string at = path(std::string("stats.") + row + (row == std::string("level") ? ".columns" : "") + ".values");
        auto* values = dynamic_cast<qel::CValueList*>(object(at.c_str()));
        if (!values || column > values->count()) return "";
        qel::CString text;
        text.toNarrow(values->labels()[column - 1]);
        return text.cstr();
    }
    // The stored group set in this process's instance, which then goes through its state and
    // back after the defaults, as a host saves and reopens a project.
    void restoreProjectWithGroup(int group)
    {
        qel::CAudioParamEntry* e = instance->collector()->getParam(qel::CString("plugin.modMain.groupsel"));
        ASSERT_NE(e, nullptr);
        {
            qel::CAudioParamLock lock(e, nullptr);
            double value = group;
            qel::CAudioParamChange c;
            c.group = 0;
            c.elementOffset = 0;
            c.elementCount = 1;
            c.setLayout(e->values().layout());
            c.values = &value;
            c.data = &e->values().data;
            e->setValue(c, &lock, qel::CAudioParamChangeContext{});
        }
        Steinberg::MemoryStream saved;
        ASSERT_EQ(instance->getState(&saved), Steinberg::kResultOk);
        instance->registry()->activateDefaultPreset();
        saved.seek(0, Steinberg::IBStream::kIBSeekSet, nullptr);
        ASSERT_EQ(instance->setState(&saved), Steinberg::kResultOk);
        qel::CAudioParamLock lock(e, nullptr);
        ASSERT_EQ(e->values().value(0, 0), double(group)) << "the state carries the stored group";
    }
    // Lit bars and peak lamps of the output meter.
    int litBars(qel::CLevelMeter* meter)
    {
        int n = 0;
        for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
            const auto& item = meter->drawItem(i);
            n += item.kind == qel::CLevelMeter::CDrawItem::kLampRun && item.brightness > 0.99;
        }
        return n;
    }
    int peakLamps(qel::CLevelMeter* meter)
    {
        int n = 0;
        for (int32_t i = 0; i < meter->drawItemCount(); ++i) n += meter->drawItem(i).kind == qel::CLevelMeter::CDrawItem::kPeak;
        return n;
    }
    std::string channelCaptions()
    {
        auto* labels = dynamic_cast<qel::CRulerArea*>(object(path("meter-out.labels-channels").c_str()));
        std::string all;
        for (int32_t c = 0; labels && c < labels->captionCount(); ++c) all += std::string(labels->caption(c)->text.cstr()) + " ";
        return all;
    }
    void saveScene(const std::string& file)
    {
        ASSERT_TRUE(repaintAll());
        mkdir(QEL_EDITOR_SCENE_DIR, 0755);
        EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/" + file));
    }
};

TEST_P(StoredGroup, TheMeterPanelShowsTheGroupTheGroupBoxShows)
{
    // A default instance's figures of the same sine, as the test host's batch run measures them.
    host::MeasurementReport batch;
    ASSERT_TRUE(measureBatch(sineSample(), 3.0, batch));
    ASSERT_EQ(batch.channels().size(), 2u);

    restoreProjectWithGroup(GetParam().group);
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    EXPECT_TRUE(runUntil([&] { return caption(kGroupBox) == "STEREO"; })) << caption(kGroupBox);

    // The output meter: a lit bar and a peak lamp per channel, the channels named below it.
    auto* meter = dynamic_cast<qel::CLevelMeter*>(object(path("meter-out.meter").c_str()));
    ASSERT_NE(meter, nullptr);
    EXPECT_TRUE(runUntil([&] { return litBars(meter) == 2 && peakLamps(meter) == 2; }))
        << litBars(meter) << " bars, " << peakLamps(meter) << " peak lamps";
    EXPECT_TRUE(runUntil([&] { return channelCaptions() == "L R "; })) << "'" << channelCaptions() << "'";
    const std::string stats = path("stats");
    EXPECT_EQ(caption(stats + ".head.cells.object0.name"), "L");
    EXPECT_EQ(caption(stats + ".head.cells.object1.name"), "R");

    // The statistics since the signal is steady, as the user restarts them with Reset.
    EXPECT_TRUE(runUntil([&] { return number(cell("peak", 1)) > -100.0; })) << "the table fills: '" << cell("peak", 1) << "'";
    runFor(0.5);
    const qel::CViewRect reset = rect(path("header.stats-reset").c_str());
    click(int(reset.x + reset.width / 2), int(reset.y + reset.height / 2));
    runFor(1.5);
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        const host::ChannelFigures& f = batch.channels()[size_t(channel - 1)];
        EXPECT_NEAR(number(cell("peak", channel)), f.truePeak, 0.1) << cell("peak", channel);
        EXPECT_NEAR(number(cell("level", channel)), f.rms, 0.1) << cell("level", channel);
        EXPECT_NEAR(number(cell("crest", channel)), f.crest, 0.1) << cell("crest", channel);
    }
    // The meter's readings beside it: the RMS level and the held sample peak.
    const std::string readings = path("meter-out.type.");
    EXPECT_NEAR(number(caption(readings + "level.value")), batch.meterLevel(), 0.2) << caption(readings + "level.value");
    EXPECT_NEAR(number(caption(readings + "peak.value")), batch.meterPeak(), 0.2) << caption(readings + "peak.value");
    // Both channels alike: no balance, correlation +1.
    EXPECT_NEAR(number(caption(path("balance.value"))), 0.0, 0.1) << caption(path("balance.value"));
    EXPECT_NEAR(number(caption(path("correlation.head.value"))), batch.correlationMean(), 0.01)
        << caption(path("correlation.head.value"));

    // Shown, not rewritten: the project keeps the group it stored.
    EXPECT_EQ(bridgeValue("ui.groupsel-bridge"), double(GetParam().group));

    saveScene(std::string("stored-group-") + GetParam().name + ".png");
}

INSTANTIATE_TEST_SUITE_P(Cases, StoredGroup,
                         ::testing::Values(CStoredGroup{"Stereo", 0}, CStoredGroup{"Third", 2}, CStoredGroup{"Last", 7}),
                         [](const ::testing::TestParamInfo<CStoredGroup>& c) { return std::string(c.param.name); });

}  // namespace
