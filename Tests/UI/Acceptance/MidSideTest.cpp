// Mid and side as the shipped editor shows them, on a dual-mono sine (mid carries the sine, side
// nothing): the factory "Mid/side" program, chosen as a host chooses a program, and the ready-made
// routing "Mid/side", chosen from the title bar's I/O list, each show a group named M whose
// spectrum, level meter and statistics read the sine at its own level, and a group named S that
// reads silence; the routing window names the channels that carry them. The loudness readouts
// read the programme's loudness under every program, in every group; the correlation and the
// balance set the channels a group's pair comes from against each other; and a mono file reads
// the same loudness, correlation and balance and the same channel name in the editor as in the
// test host's batch run.
#include "EditorAcceptanceSupport.h"

#include <atomic>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "../../Tools/TestHost/MeasuringSessionSupport.h"
#include "EditorPlayback.h"
#include "UI/CLevelMeterBase.h"
#include "UI/CLevelMeterListener.h"
#include "UI/CParamBridge.h"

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
    static constexpr const char* kCorrelation = "ui.main-window.c.meters.correlation.head.value";
    static constexpr const char* kBalance = "ui.main-window.c.meters.balance.value";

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
    std::string hint(const char* path) const
    {
        qel::CString text;
        if (qel::CObject* o = object(path)) text.toNarrow(o->getAttrString("hint"));
        return text.cstr();
    }
    // In the group shown: the correlation's and the balance's readings, and the hints' word for
    // what they are of ("" when all is as wanted).
    std::string wrongIn(const char* group, const std::string& correlation, const std::string& balance, const char* hintWord)
    {
        std::string wrong;
        if (title(kCorrelation) != correlation) wrong += "correlation '" + title(kCorrelation) + "' for '" + correlation + "'; ";
        if (title(kBalance) != balance) wrong += "balance '" + title(kBalance) + "' for '" + balance + "'; ";
        for (const char* path : {kCorrelation, kBalance})
            if (hint(path).find(hintWord) == std::string::npos) wrong += "hint '" + hint(path) + "' without '" + hintWord + "'; ";
        return wrong.empty() ? wrong : std::string(group) + ": " + wrong;
    }
    // The factory program of that name, chosen as a host chooses a program.
    void chooseProgram(const char* name)
    {
        qel::CAudioWrapperVST3ProgramParameter* programs = instance->programParameter();
        ASSERT_NE(programs, nullptr);
        int32_t index = -1;
        for (int32_t i = 0; i < programs->programCount(); ++i)
            if (std::string(instance->registry()->getPresetName(i).cstr()) == std::string("VIRN:") + name) index = i;
        ASSERT_GE(index, 0) << name;
        instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, programs->toNormalized(index));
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
    // What the user sees of each group, S then M, kept with the tests' scenes as prefix + group.
    void saveEachGroup(const std::string& prefix)
    {
        for (const char* group : {"S", "M"}) {
            ASSERT_TRUE(choosePopupRow(kGroupMenu, group));
            ASSERT_TRUE(runUntil([&] { return title(kStatsHead) == group; }));
            runFor(1.0);
            ASSERT_TRUE(repaintAll());
            mkdir(QEL_EDITOR_SCENE_DIR, 0755);
            EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/" + prefix + group + ".png"));
        }
    }
};

TEST_F(CMidSide, TheFactoryProgramShowsMidAtTheSinesLevelAndSideSilentEachNamed)
{
    ASSERT_TRUE(startDualMono());
    ASSERT_TRUE(openEditor());
    ASSERT_NO_FATAL_FAILURE(chooseProgram("Mid/side"));
    ASSERT_NO_FATAL_FAILURE(expectMidAndSide());
    ASSERT_NO_FATAL_FAILURE(saveEachGroup("mid-side-program-"));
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

// The correlation and the balance, under titles that read as the stereo image, set two channels
// against each other and never one against itself. With "Mid/side" both groups read those of the
// left and right the pair is coded from (not mid against side), and the readouts' hints say so;
// with "Left and right apart" each group holds one channel, and both read n/a with the reason.
// The readings expected are the definitions' over the signal: sum(LR) / sqrt(sum(L^2) sum(R^2))
// (0 with a silent side) and 10 log10(sum(R^2) / sum(L^2)), as the readouts print them.
class CPairReadings : public CMidSide {
protected:
    enum Right { kAlike, kSilent, kOpposed };

    // The sine on the left, the right as `right` says; `right` may change while it plays.
    bool startPair()
    {
        const double amplitude = std::pow(10.0, kSineDb / 20.0), step = 2.0 * M_PI * kSineHz / 48000.0;
        auto phase = std::make_shared<double>(0.0);
        return startAudio(48000.0, [=, r = m_right](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s) {
                const float v = float(amplitude * std::sin(*phase));
                *phase = std::fmod(*phase + step, 2.0 * M_PI);
                channels[0][size_t(s)] = v;
                channels[1][size_t(s)] = r->load() == kAlike ? v : r->load() == kSilent ? 0.0f : -v;
            }
        });
    }
    // The readouts' texts for a second of the signal.
    static std::pair<std::string, std::string> expected(Right right)
    {
        double lr = 0.0, ll = 0.0, rr = 0.0;
        for (int i = 0; i < 48000; ++i) {
            const double l = std::sin(2.0 * M_PI * kSineHz * i / 48000.0);
            const double r = right == kAlike ? l : right == kSilent ? 0.0 : -l;
            lr += l * r;
            ll += l * l;
            rr += r * r;
        }
        const double correlation = rr == 0.0 ? 0.0 : lr / std::sqrt(ll * rr);
        const double balance = 10.0 * std::log10(rr / ll);
        char c[32], b[32];
        std::snprintf(c, sizeof c, "%0.2f", correlation + 0.0);
        std::snprintf(b, sizeof b, "%0.1f", balance);
        return {c, std::isinf(balance) ? "-inf" : b};
    }
    std::shared_ptr<std::atomic<int>> m_right = std::make_shared<std::atomic<int>>(kSilent);
};

TEST_F(CPairReadings, MidSideReadsTheLeftAndRightThePairIsCodedFromInBothGroups)
{
    // The left alone from the start, so that the balance's right side has never carried sound.
    ASSERT_TRUE(startPair());
    ASSERT_TRUE(openEditor());
    ASSERT_NO_FATAL_FAILURE(chooseProgram("Mid/side"));
    ASSERT_TRUE(runUntil([&] { return labels(kGroupItems) == "M;1 S;2 "; })) << labels(kGroupItems);
    for (const Right right : {kSilent, kAlike}) {
        m_right->store(right);
        const auto [correlation, balance] = expected(right);
        for (const char* group : {"M", "S"}) {
            ASSERT_TRUE(choosePopupRow(kGroupMenu, group));
            // The balance averages over seconds: the right side rises to the left's slowly.
            EXPECT_TRUE(runUntil([&] { return wrongIn(group, correlation, balance, "mid/side").empty(); }, 15.0))
                << wrongIn(group, correlation, balance, "mid/side");
        }
    }
}

TEST_F(CPairReadings, LeftAndRightApartReadNotAvailableWithTheReasonNeverOne)
{
    m_right->store(kOpposed);
    ASSERT_TRUE(startPair());
    ASSERT_TRUE(openEditor());
    ASSERT_NO_FATAL_FAILURE(chooseProgram("Left and right apart"));
    ASSERT_TRUE(runUntil([&] { return labels(kGroupItems) == "L;1 R;2 "; })) << labels(kGroupItems);
    for (const char* group : {"L", "R", "L"}) {
        ASSERT_TRUE(choosePopupRow(kGroupMenu, group));
        EXPECT_TRUE(runUntil([&] { return wrongIn(group, "n/a", "n/a", "one channel").empty(); }, 8.0))
            << wrongIn(group, "n/a", "n/a", "one channel");
        // Not a reading left over from before: it stays.
        runFor(1.0);
        EXPECT_EQ(wrongIn(group, "n/a", "n/a", "one channel"), "");
    }
    // Back to one group of both: the opposed channels read as such.
    ASSERT_NO_FATAL_FAILURE(chooseProgram("Default"));
    const auto [correlation, balance] = expected(kOpposed);
    EXPECT_EQ(correlation, "-1.00");
    EXPECT_TRUE(runUntil([&] { return title(kCorrelation) == correlation && title(kBalance) == balance; }, 8.0))
        << title(kCorrelation) << " " << title(kBalance);
}

#ifdef QEL_HAVE_EBUR128
// The loudness readouts are the programme's under every program and in every group: the
// statistics' integrated loudness and a loudness type's level (as the values the readouts show,
// and as their texts), for unlike channels and for a right channel that is the left inverted
// (all side, no mid), under the default program, "Mid/side" and "Left and right apart" with
// both loudness types in every group, are the reference meter's figures of the signal
// (libebur128, a test peer, beside its calibration); each group's meter names its own channel.
// A group of another meter type leaves them n/a.
class CProgrammeLoudness : public CMidSide {
protected:
    static constexpr const char* kIntegratedBase = "ui.main-window.c.meters.stats.level.base";
    static constexpr const char* kIntegratedText = "ui.main-window.c.meters.stats.level.columns.programme";
    static constexpr const char* kMeter = "ui.main-window.c.meters.meter-out.meter";
    static constexpr double kRate = 48000.0;
    using Sample = std::pair<float, float> (*)(long);

    // The statistics' programme figure the level row shows (dB); NaN while there is none.
    double integrated() const
    {
        auto* base = dynamic_cast<qel::CLevelMeterBase*>(object(kIntegratedBase));
        qel::CLevelMeterListener* listener = base ? base->firstListener() : nullptr;
        double v = 0.0;
        for (int32_t i = 0; listener && i < listener->channelCount(); ++i)
            if (listener->getChannelValue(i, false, &v)) return v;
        return std::numeric_limits<double>::quiet_NaN();
    }
    // The meter's level readout's value (dB).
    double level() const
    {
        auto* meter = dynamic_cast<qel::CLevelMeterBase*>(object(kMeter));
        return meter ? meter->sumValue() : std::numeric_limits<double>::quiet_NaN();
    }
    static std::string shown(double v)
    {
        char text[32];
        std::snprintf(text, sizeof text, "%0.1f", v);
        return text;
    }
    // The meter type of group `group` set as the user sets it: the group chosen from the title
    // bar's list (by its name; none where there is one group), then the type.
    bool chooseTypeInGroup(const char* type, int index, const char* name, int group)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.outmeter-type-bridge"));
        if (!bridge || (name && !choosePopupRow(kGroupMenu, name))) return false;
        qel::CString refused;
        if (qel::CError::takeText(bridge->setValueText(group, 0, 0, qel::CString(type)), refused, false)) {
            ADD_FAILURE() << type << ": " << refused.cstr();
            return false;
        }
        return runUntil([&] {
            qel::CUIParamValue v;
            bridge->getValues(group, 0, v);
            return std::lround(v[0]) == index;
        });
    }
    // The same in every group in turn (`groups` their names, none for the one group there is).
    bool chooseTypeIn(const char* type, int index, const std::vector<const char*>& groups)
    {
        if (groups.empty()) return chooseTypeInGroup(type, index, nullptr, 0);
        for (size_t g = 0; g < groups.size(); ++g)
            if (!chooseTypeInGroup(type, index, groups[g], int(g))) return false;
        return true;
    }
    // The statistics restarted, and past the type's window (3 s short-term, 0.4 s momentary) of
    // audio since, however long a loaded machine takes to play it; then the records' way to the
    // editor.
    void restartAndListen(double seconds = 3.6)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.stats-reset-bridge"));
        ASSERT_NE(bridge, nullptr);
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        ASSERT_TRUE(setParamText("ui.stats-reset-bridge", v[0] < 0.5 ? "1" : "0"));
        const long played = feed.blocks();
        EXPECT_TRUE(runUntil([&] { return feed.blocks() - played >= long(seconds * kRate / 512.0); }, 30.0));
        runFor(0.3);
    }
    static double tone(long i, double hz, double amplitude, double phase = 0.0)
    {
        return amplitude * std::sin(2.0 * M_PI * hz * double(i) / kRate + phase);
    }
    static std::vector<float> render(Sample sample, bool right)
    {
        std::vector<float> s(size_t(4.0 * kRate));
        for (size_t i = 0; i < s.size(); ++i) s[i] = right ? sample(long(i)).second : sample(long(i)).first;
        return s;
    }
};

TEST_F(CProgrammeLoudness, EveryProgramAndGroupReadsTheProgrammesLoudness)
{
    const std::pair<const char*, Sample> signals[] = {
        {"unlike channels",
         [](long i) {
             return std::pair<float, float>(float(tone(i, 1000.0, 0.2) + tone(i, 300.0, 0.05)),
                                            float(tone(i, 1000.0, 0.1, 0.7) + tone(i, 2500.0, 0.12)));
         }},
        {"R = -L",
         [](long i) {
             const float v = float(tone(i, 997.0, 0.15) + tone(i, 3100.0, 0.08));
             return std::pair<float, float>(v, -v);
         }},
    };
    struct Program {
        const char* name;
        std::vector<const char*> groups;  // as the title bar lists them, each with its one channel
    };
    const Program programs[] = {{"Default", {}}, {"Mid/side", {"M", "S"}}, {"Left and right apart", {"L", "R"}}};
    struct Type {
        const char* name;
        int index;
    };
    const Type types[] = {{"LUFS Momentary", 10}, {"LUFS Short-term", 11}};
    const double k = qeltest::kReferenceCalibration;
    bool opened = false;
    for (const auto& [signal, sample] : signals) {
        const qeltest::Reference ref = qeltest::referenceOf({render(sample, false), render(sample, true)}, kRate);
        stopAudio();
        auto at = std::make_shared<long>(0);
        ASSERT_TRUE(startAudio(kRate, [sample = sample, at](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s, ++*at) std::tie(channels[0][size_t(s)], channels[1][size_t(s)]) = sample(*at);
        }));
        if (!opened) {
            ASSERT_TRUE(openEditor());
            opened = true;
        }
        for (const Program& program : programs) {
            ASSERT_NO_FATAL_FAILURE(chooseProgram(program.name));
            if (!program.groups.empty()) {
                const std::string listed = std::string(program.groups[0]) + ";1 " + program.groups[1] + ";2 ";
                ASSERT_TRUE(runUntil([&] { return labels(kGroupItems) == listed; })) << labels(kGroupItems);
            }
            const int groups = program.groups.empty() ? 1 : int(program.groups.size());
            for (const Type& type : types) {
                SCOPED_TRACE(std::string(signal) + ", " + program.name + ", " + type.name);
                ASSERT_TRUE(chooseTypeIn(type.name, type.index, program.groups));
                ASSERT_NO_FATAL_FAILURE(restartAndListen(type.index == 10 ? 1.0 : 3.6));
                const double want = ref.integrated + k;
                const double wantLevel = (type.index == 10 ? ref.maxMomentary : ref.maxShortTerm) + k;
                for (int g = 0; g < groups; ++g) {
                    if (!program.groups.empty()) {
                        const char* group = program.groups[size_t(g)];
                        SCOPED_TRACE(group);
                        ASSERT_TRUE(choosePopupRow(kGroupMenu, group));
                        EXPECT_TRUE(runUntil([&] { return meterChannels() == std::string(group) + " "; }))
                            << "the group's meter names its channel: " << meterChannels();
                    }
                    const auto reads = [&] {
                        return std::fabs(integrated() - want) <= 0.02 && std::fabs(level() - wantLevel) <= 0.02 &&
                               title(kIntegratedText) == shown(integrated()) && title(kMeterLevel) == shown(level());
                    };
                    EXPECT_TRUE(runUntil(reads, 5.0))
                        << "integrated " << integrated() << " ('" << title(kIntegratedText) << "') for " << want
                        << ", level " << level() << " ('" << title(kMeterLevel) << "') for " << wantLevel;
                    EXPECT_NEAR(std::atof(title(kIntegratedText).c_str()), want, 0.051);
                    EXPECT_NEAR(std::atof(title(kMeterLevel).c_str()), wantLevel, 0.051);
                }
            }
        }
    }
    // One group of another type: the readouts stand for a programme they cannot hold.
    ASSERT_NO_FATAL_FAILURE(chooseProgram("Mid/side"));
    ASSERT_TRUE(runUntil([&] { return labels(kGroupItems) == "M;1 S;2 "; })) << labels(kGroupItems);
    ASSERT_TRUE(chooseTypeIn("LUFS Short-term", 11, {"M", "S"}));
    ASSERT_TRUE(chooseTypeInGroup("RMS", 0, "S", 1));
    ASSERT_TRUE(choosePopupRow(kGroupMenu, "M"));
    EXPECT_TRUE(runUntil([&] { return title(kIntegratedText) == "n/a" && title(kMeterLevel) == "n/a"; }, 8.0))
        << title(kIntegratedText) << " and " << title(kMeterLevel);
    // What the user sees, kept with the tests' scenes.
    ASSERT_TRUE(chooseTypeIn("LUFS Short-term", 11, {"M", "S"}));
    ASSERT_NO_FATAL_FAILURE(restartAndListen());
    ASSERT_NO_FATAL_FAILURE(saveEachGroup("loudness-mid-side-"));
}

// A mono file, played as the test host plays it (EditorPlayback: a bus of its one channel, as
// a host gives a mono track), reads in the editor what the test host's batch run of the file
// reads, and both read the file as it is, as the reference meter does (libebur128, a test peer,
// beside its calibration): the integrated and short-term loudness of its one channel, not of a
// stereo pair carrying it twice (3.01 dB more); the correlation and the balance n/a with the
// reason, a channel never being set against itself; and its channel named "Mono", not mid's
// "M"; at 100 % and at 200 %. The tones make whole cycles in the file, which plays again from
// its start seamlessly.
class CMonoFile : public CProgrammeLoudness {
protected:
    // The editor fits it at 200 % (1700 × 1100).
    const char* screen() const override { return "1920x1200x24"; }
};

TEST_F(CMonoFile, ReadsAsTheTestHostReadsItAndAsItIs)
{
    const std::vector<float> mono = render(
        [](long i) {
            const float v = float(tone(i, 1000.0, 0.2) + tone(i, 300.0, 0.05) + tone(i, 2500.0, 0.08));
            return std::pair<float, float>(v, v);
        },
        false);
    const qeltest::Reference ref = qeltest::referenceOf({mono}, kRate);
    const double k = qeltest::kReferenceCalibration;
    const double want = ref.integrated + k, wantLevel = ref.maxShortTerm + k;

    host::MeasurementReport batch;
    ASSERT_TRUE(measureProgramme(qeltest::programmeOf({mono}, kRate, "mono"), batch, {"LUFS Short-term", "", ""}));
    EXPECT_EQ(batch.columnName(0), "Mono");
    EXPECT_NEAR(batch.whole().integrated, want, 0.02);
    EXPECT_NEAR(batch.whole().maxShortTerm, wantLevel, 0.02);
    EXPECT_NEAR(batch.meterLevel(), wantLevel, 0.02) << batch.meterLevelMissing();
    for (const host::PairFigures* f : {&batch.correlation(), &batch.balance()}) {
        EXPECT_TRUE(std::isnan(f->mean)) << f->mean;
        EXPECT_NE(f->missing.find("alone"), std::string::npos) << f->missing;
    }

    const std::string path = qeltest::tempPath("mono-file.wav");
    qeltest::writeFloatWave(path, {mono}, uint32_t(kRate));
    std::string note, error;
    const int width = host::EditorPlayback::arrangeBus(instance, 1, 0, true, note);
    EXPECT_EQ(width, 1) << note;
    host::RealtimeFeed::Fill fill = host::EditorPlayback::recording(path, error);
    ASSERT_TRUE(fill) << error;
    ASSERT_TRUE(feed.start(component, instance, kRate, width, 512, std::move(fill)));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(chooseTypeIn("LUFS Short-term", 11, {}));
    ASSERT_NO_FATAL_FAILURE(restartAndListen());
    const auto reads = [&] {
        return std::fabs(integrated() - want) <= 0.02 && std::fabs(level() - wantLevel) <= 0.02 &&
               title(kIntegratedText) == shown(integrated()) && title(kMeterLevel) == shown(level());
    };
    // At either scale; what the user sees is kept with the tests' scenes. A short-term window
    // the editor opens on fills again first.
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(scale);
        if (std::string(scale) != "1.0") {
            ASSERT_TRUE(openAtScale(scale));
        }
        EXPECT_TRUE(runUntil(reads, 8.0)) << "integrated " << integrated() << " ('" << title(kIntegratedText) << "') for "
                                          << want << ", level " << level() << " ('" << title(kMeterLevel) << "') for "
                                          << wantLevel;
        EXPECT_EQ(title(kStatsHead), "Mono");
        EXPECT_EQ(meterChannels(), "Mono ");
        EXPECT_EQ(wrongIn("Mono", "n/a", "n/a", "one channel"), "");
        ASSERT_TRUE(repaintAll());
        mkdir(QEL_EDITOR_SCENE_DIR, 0755);
        EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/mono-file-" + scale + ".png"));
    }
    stopAudio();
    std::remove(path.c_str());
}
#endif

}  // namespace
