// Mid and side as the shipped editor shows them, on a dual-mono sine (mid carries the sine, side
// nothing): the factory "Mid/side" program, chosen as a host chooses a program, and the ready-made
// routing "Mid/side", chosen from the title bar's I/O list, each show a group named M whose
// spectrum, level meter and statistics read the sine at its own level, and a group named S that
// reads silence; the routing window names the channels that carry them.
#include "EditorAcceptanceSupport.h"

#include <cmath>
#include <string>

#include "Audio/CAudioParamRegistry.h"
#include "Audio/VST/CAudioWrapperVST3ProgramParameter.h"
#include "UI/CCaptionText.h"
#include "UI/CControlArray.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CValueList.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSpectrum.h"

namespace {

using qeltest::CShippedEditorTest;

const char* const kStatsHead = "ui.main-window.c.meters.stats.head.cells.object0.name";
const char* const kGroupMenu = "ui.main-window.c.title.groups.selector-group-minimal2.value-selector.object0";
const char* const kGroupItems = "ui.main-window.c.title.groups.selector-group-minimal2.audio-group-list";
const char* const kMeterLevel = "ui.main-window.c.meters.meter-out.type.level.value";
const char* const kMeterLabels = "ui.main-window.c.meters.meter-out.labels-channels";
// The sine, 1 kHz at -18 dBFS: its RMS is 3.01 dB lower; its spectrum's peak, between the
// analysis bins, reads its level within 1 dB.
constexpr double kSineHz = 1000.0;
constexpr double kSineDb = -18.0;
constexpr double kSineRmsDb = -21.03;

class CMidSide : public CShippedEditorTest {
protected:
    std::string title(const char* path) const
    {
        qel::CString text;
        if (qel::CObject* o = object(path)) text.toNarrow(o->getAttrString("title"));
        return text.cstr();
    }
    double number(const char* path) const
    {
        const std::string t = title(path);
        return t.empty() || t == "-inf" ? -999.0 : std::atof(t.c_str());
    }
    std::string labels(const char* path) const
    {
        std::string all;
        if (auto* list = dynamic_cast<qel::CValueList*>(object(path)))
            for (int i = 0; i < list->count(); ++i) all += std::string(list->labels()[i].cstr()) + " ";
        return all;
    }
    // A statistics cell of the first column ("peak", "level").
    std::string cell(const char* row) const
    {
        const std::string path = std::string("ui.main-window.c.meters.stats.") + row +
                                  (std::string(row) == "level" ? ".columns" : "") + ".values";
        auto* values = dynamic_cast<qel::CValueList*>(object(path.c_str()));
        return values && values->count() > 0 ? std::string(values->labels()[0].cstr()) : std::string();
    }
    std::string meterChannels() const
    {
        std::string all;
        if (auto* l = dynamic_cast<qel::CRulerArea*>(object(kMeterLabels)))
            for (int32_t c = 0; c < l->captionCount(); ++c) all += std::string(l->caption(c)->text.cstr()) + " ";
        return all;
    }
    // The main curve's highest level in dB (the selected group's spectrum); -999 without one.
    double spectrumPeak() const
    {
        auto* container = object("ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view");
        for (int i = 0; container && i < container->childCount(); ++i) {
            auto* v = dynamic_cast<qel::CSpectrum*>(container->childAt(i));
            if (!v || v->getAttrString("viz-name") != qel::CString("plugin.modMain.modSpectrum") ||
                v->getAttrString("group-selector") != qel::CString("ui.groupsel") || v->getAttrBool("is-secondary") ||
                !v->hasData())
                continue;
            const qel::CSpectrumCurve* c = v->curve();
            if (c->pointCount() == 0) return -999.0;
            double top = c->bottom;
            for (int32_t k = 0; k < c->pointCount(); ++k) top = std::min(top, c->points()[k].y);
            return c->levelBottom + (c->levelTop - c->levelBottom) * (c->bottom - top) / (c->bottom - c->top);
        }
        return -999.0;
    }
    bool startDualMono()
    {
        const double amplitude = std::pow(10.0, kSineDb / 20.0), step = 2.0 * M_PI * kSineHz / 48000.0;
        auto phase = std::make_shared<double>(0.0);
        return startAudio(48000.0, [=](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s) {
                const float v = float(amplitude * std::sin(*phase));
                *phase = std::fmod(*phase + step, 2.0 * M_PI);
                channels[0][size_t(s)] = channels[1][size_t(s)] = v;
            }
        });
    }
    // What the selected group shows, against what it should ("" when it all does): the named
    // group and its one channel, and the sine's levels, or silence.
    std::string wrongShown(const char* name, bool carriesSine) const
    {
        std::string wrong;
        auto expect = [&](const char* what, const std::string& shown, const std::string& want) {
            if (shown != want) wrong += std::string(what) + " '" + shown + "' for '" + want + "'; ";
        };
        auto near = [&](const char* what, double shown, double want, double tolerance) {
            if (!(std::fabs(shown - want) <= tolerance))
                wrong += std::string(what) + " " + std::to_string(shown) + " for " + std::to_string(want) + "; ";
        };
        expect("group", title((std::string(kGroupMenu) + ".label").c_str()), name);
        expect("statistics column", title(kStatsHead), name);
        expect("meter channels", meterChannels(), std::string(name) + " ");
        if (carriesSine) {
            near("peak", std::atof(cell("peak").c_str()), kSineDb, 0.1);
            near("rms", std::atof(cell("level").c_str()), kSineRmsDb, 0.1);
            near("meter level", number(kMeterLevel), kSineRmsDb, 0.1);
            near("spectrum peak", spectrumPeak(), kSineDb, 1.0);
        } else {
            expect("peak", cell("peak"), "-inf");
            expect("rms", cell("level"), "-inf");
            expect("meter level", title(kMeterLevel), "-inf");
            if (spectrumPeak() > -96.0) wrong += "a spectrum at " + std::to_string(spectrumPeak()) + " dB; ";
        }
        return wrong;
    }
    // Both groups, each as itself: M first (where the editor opens), then S chosen from the
    // title bar's group list.
    void expectMidAndSide()
    {
        EXPECT_TRUE(runUntil([&] { return labels(kGroupItems) == "M;1 S;2 "; })) << labels(kGroupItems);
        EXPECT_TRUE(runUntil([&] { return wrongShown("M", true).empty(); }, 8.0)) << wrongShown("M", true);
        ASSERT_TRUE(choosePopupRow(kGroupMenu, "S"));
        EXPECT_TRUE(runUntil([&] { return wrongShown("S", false).empty(); }, 8.0)) << wrongShown("S", false);
        ASSERT_TRUE(choosePopupRow(kGroupMenu, "M"));
        EXPECT_TRUE(runUntil([&] { return wrongShown("M", true).empty(); }, 8.0)) << wrongShown("M", true);
    }
};

TEST_F(CMidSide, TheFactoryProgramShowsMidAtTheSinesLevelAndSideSilentEachNamed)
{
    ASSERT_TRUE(startDualMono());
    ASSERT_TRUE(openEditor());
    qel::CAudioWrapperVST3ProgramParameter* programs = instance->programParameter();
    ASSERT_NE(programs, nullptr);
    int32_t midSide = -1;
    for (int32_t i = 0; i < programs->programCount(); ++i)
        if (std::string(instance->registry()->getPresetName(i).cstr()) == "VIRN:Mid/side") midSide = i;
    ASSERT_GE(midSide, 0);
    instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, programs->toNormalized(midSide));
    ASSERT_NO_FATAL_FAILURE(expectMidAndSide());
    // What the user sees of each group, kept with the tests' scenes.
    for (const char* group : {"S", "M"}) {
        ASSERT_TRUE(choosePopupRow(kGroupMenu, group));
        ASSERT_TRUE(runUntil([&] { return title(kStatsHead) == group; }));
        runFor(1.0);
        ASSERT_TRUE(repaintAll());
        mkdir(QEL_EDITOR_SCENE_DIR, 0755);
        EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/mid-side-program-" + group + ".png"));
    }
}

TEST_F(CMidSide, TheReadyMadeRoutingShowsMidAndSideEachAsItselfAndTheRoutingWindowNamesTheirChannels)
{
    ASSERT_TRUE(startDualMono());
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(choosePopupRow("ui.main-window.c.title.presets.routing-popup", "Mid/side"));
    ASSERT_NO_FATAL_FAILURE(expectMidAndSide());

    qel::CWindowRenderer* routing = openFromMain("ui:window-routing");
    ASSERT_NE(routing, nullptr);
    auto* channels = dynamic_cast<qel::CControlArray*>(in(routing, ".body.channels.grouping"));
    ASSERT_NE(channels, nullptr);
    auto heads = [&] {
        std::string all;
        for (int32_t i = 0; i < channels->objectCount(); ++i)
            all += std::string(channels->object(i)->getAttrString("object-title").cstr()) + "|" +
                   channels->object(i)->getAttrString("object-value-title").cstr() + " ";
        return all;
    };
    // Each channel's number (and what it carries) over its group.
    EXPECT_TRUE(runUntil([&] { return heads() == "1 M|M 2 S|S 3|3 4|4 5|5 6|6 7|7 8|8 "; })) << heads();
    saveScreen("mid-side-routing.png");
}

}  // namespace
