// The shipped editor's meter panel on the host's signal: the statistics table and the output meter
// as the test host's batch run measures the signal, with the RMS type and with a loudness type the
// user chooses (the programme's integrated loudness once, the meter's peak in dBFS), the statistics
// in the units their captions name under every meter type, each type's captions whichever type
// came before, the true peak of the first seconds, the output meter's peak hold on its scale,
// the correlation meter for alike and for opposed channels, Hold freezing the spectrum and the
// tables while the signal changes, the statistics starting again when a routing turns the
// columns into other channels, and no crest factor on silence, nor on a silent channel beside a
// live one.
#include "EditorAcceptanceSupport.h"

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <tuple>
#include <utility>

#include "../../../Tools/PngWriter.h"
#include "../../Tools/TestHost/MeasuringSessionSupport.h"
#include "EditorPlayback.h"
#include "MeasuringSession.h"
#include "SignalGenerator.h"
#include "UI/CTextView.h"
#include "UI/CValueList.h"
#include "UI/Controls/CButton.h"
#include "UI/Controls/CLevelMeter.h"
#include "UI/CCaptionText.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kStats = "ui.main-window.c.meters.stats";
const char* const kOutMeter = "ui.main-window.c.meters.meter-out.meter";
const char* const kOutScale = "ui.main-window.c.meters.meter-out.ruler-scale";
const char* const kCorrMeter = "ui.main-window.c.meters.correlation.meter";
const char* const kHold = "ui.main-window.c.meters.header.hold";
const char* const kMeterType = "ui.main-window.c.meters.meter-out.type.selector.object0";
const char* const kTypePanel = "ui.main-window.c.meters.meter-out.type";

// The meter types in the order of their values, with the captions each shows: the meter's own
// readings in the type's units, the statistics' level row in dBFS, or for a loudness type its
// integrated loudness in LUFS or in LU; `target` is the loudness that reads 0 LU (EBU R128
// -23 LUFS, ATSC A/85 -24 LKFS).
struct CTypeUnits {
    const char* type;
    const char* level;
    const char* peak;
    const char* statsLevel;
    double target;
};
const CTypeUnits kTypes[] = {
    {"RMS", "Level dBFS", "Peak dBFS", "RMS dBFS", 0.0},
    {"RMS AES17", "Level dBFS", "Peak dBFS", "RMS dBFS", 0.0},
    {"Peak", "Level dBFS", "Peak dBFS", "RMS dBFS", 0.0},
    {"VU", "Level VU", "Peak VU", "RMS dBFS", 0.0},
    {"PPM", "Level dBFS", "Peak dBFS", "RMS dBFS", 0.0},
    {"K-20", "Level dB", "Peak dB", "RMS dBFS", 0.0},
    {"K-14", "Level dB", "Peak dB", "RMS dBFS", 0.0},
    {"K-12", "Level dB", "Peak dB", "RMS dBFS", 0.0},
    {"EBU R128 Momentary", "Level LU", "Peak dBFS", "Integrated LU", -23.0},
    {"EBU R128 Short-term", "Level LU", "Peak dBFS", "Integrated LU", -23.0},
    {"LUFS Momentary", "Level LUFS", "Peak dBFS", "Integrated LUFS", 0.0},
    {"LUFS Short-term", "Level LUFS", "Peak dBFS", "Integrated LUFS", 0.0},
    {"ATSC A/85", "Level LU", "Peak dBFS", "Integrated LU", -24.0},
    {"Slow RMS", "Level dBFS", "Peak dBFS", "RMS dBFS", 0.0},
};
constexpr int kTypeCount = int(std::size(kTypes));

bool isLoudness(const CTypeUnits& t) { return std::string(t.statsLevel).rfind("Integrated", 0) == 0; }

class CMeterPanel : public CShippedEditorTest {
protected:
    // The text a table cell shows (column 1 or 2 of a row).
    std::string cell(const char* row, int column)
    {
        // The level row keeps its cells' texts beside its one figure for the group.
        const std::string path = std::string(kStats) + "." + row + (row == std::string("level") ? ".columns" : "") + ".values";
        auto* values = dynamic_cast<qel::CValueList*>(object(path.c_str()));
        if (!values || column > values->count()) return "";
        qel::CString text;
        text.toNarrow(values->labels()[column - 1]);
        return text.cstr();
    }
    double cellValue(const char* row, int column)
    {
        const std::string t = cell(row, column);
        return t.empty() || t == "-inf" || t == "n/a" ? -999.0 : std::atof(t.c_str());
    }
    // The statistics restarted as the user's Reset restarts them (the trigger changes value).
    bool resetStatistics()
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.stats-reset-bridge"));
        if (!bridge) return false;
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        return setParamText("ui.stats-reset-bridge", v[0] < 0.5 ? "1" : "0");
    }
    // The text of a caption of the panel (the meter's readings beside it).
    std::string caption(const char* path)
    {
        qel::CString text;
        if (qel::CObject* o = object(path)) text.toNarrow(o->getAttrString("title"));
        return text.cstr();
    }
    void clickOn(const char* path)
    {
        const qel::CViewRect r = rect(path);
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
    }
    // The pixels of a view's rectangle as the server shows them.
    std::vector<uint32_t> pixels(const qeltest::CEditorImage& image, const char* path)
    {
        const qel::CViewRect r = rect(path);
        std::vector<uint32_t> out;
        for (int y = int(r.y); y < int(r.y + r.height); ++y)
            for (int x = int(r.x); x < int(r.x + r.width); ++x) out.push_back(image.at(x, y));
        return out;
    }
    // The user opens the meter type's drop-down and clicks the row of `name` in its list.
    bool chooseMeterType(const char* name)
    {
        if (!clickDropDownRow(kMeterType, "ui.main-window.c.meters.meter-out.type.types", name)) return false;
        return runUntil([&] { return caption((std::string(kMeterType) + ".label").c_str()) == name; });
    }
    // The level row's one figure for the whole programme (the loudness types' integrated loudness).
    std::string programmeText() { return caption((std::string(kStats) + ".level.columns.programme").c_str()); }
    double programmeValue()
    {
        const std::string t = programmeText();
        return t.empty() || t == "-inf" ? -999.0 : std::atof(t.c_str());
    }
    // The meter's own reading beside it ("Level" or "Peak").
    double meterReading(const char* row)
    {
        const std::string t = caption((std::string("ui.main-window.c.meters.meter-out.type.") + row + ".value").c_str());
        return t.empty() || t == "-inf" ? -999.0 : std::atof(t.c_str());
    }
    // A sine on one channel, the other (`silent`: 0 left, 1 right) silent from the start: the
    // balance reads `want` within a meter's update of the start and of each type change, and at
    // every reading for a while after; once both channels carry the sine it reads 0.0.
    void expectBalanceWithASilentSide(int silent, const char* want)
    {
        auto both = std::make_shared<std::atomic<bool>>(false);
        ASSERT_TRUE(startStereo([both, silent](long i) {
            const float v = float(0.1 * std::sin(2.0 * M_PI * double(i % 48) / 48.0));
            const bool live = both->load();
            return std::pair<float, float>(silent == 0 && !live ? 0.0f : v, silent == 1 && !live ? 0.0f : v);
        }));
        ASSERT_TRUE(openEditor());
        const char* const balance = "ui.main-window.c.meters.balance.value";
        auto reads = [&]() -> std::string {
            if (!runUntil([&] { return caption(balance) == want; }, 1.0)) return caption(balance) + " at first";
            for (int k = 0; k < 8; ++k) {
                runFor(0.2);
                if (caption(balance) != want) return caption(balance) + " later";
            }
            return want;
        };
        EXPECT_TRUE(runUntil([&] { return cell("level", silent + 1) == "-inf" && cellValue("level", 2 - silent) > -30.0; }))
            << cell("level", 1) << " " << cell("level", 2);
        EXPECT_EQ(reads(), want) << "from the start";
        for (const CTypeUnits& t : kTypes) {
            const std::string type = t.type;
            if (type != "K-14" && type != "EBU R128 Momentary" && type != "RMS") continue;
            SCOPED_TRACE(type);
            ASSERT_TRUE(chooseType(t));
            EXPECT_EQ(reads(), want) << "after the type changed";
        }
        both->store(true);
        EXPECT_TRUE(runUntil([&] { return caption(balance) == "0.0"; }, 8.0)) << "both alike: " << caption(balance);
    }
    // Both channels of the selected group, the right one inverted when asked.
    bool startStereoSine(bool invertRight, double rate = 48000.0)
    {
        const double amplitude = 0.1, step = 2.0 * M_PI * 1000.0 / rate;
        auto phase = std::make_shared<double>(0.0);
        return startAudio(rate, [=](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s) {
                const float v = float(amplitude * std::sin(*phase));
                *phase = std::fmod(*phase + step, 2.0 * M_PI);
                channels[0][size_t(s)] = v;
                channels[1][size_t(s)] = invertRight ? -v : v;
            }
        });
    }
    // Two channels at 48 kHz from a function of the sample number, counted from the feed's start.
    bool startStereo(const std::function<std::pair<float, float>(long)>& sample)
    {
        auto at = std::make_shared<long>(0);
        return startAudio(48000.0, [sample, at](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s, ++*at) std::tie(channels[0][size_t(s)], channels[1][size_t(s)]) = sample(*at);
        });
    }
    // The meter type chosen through its parameter, as the editor's selector chooses it; true
    // once the editor holds it (without waiting for what follows from it).
    bool chooseType(const CTypeUnits& t)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.outmeter-type-bridge"));
        if (!bridge) return false;
        qel::CString refused;
        if (qel::CError::takeText(bridge->setValueText(0, 0, 0, qel::CString(t.type)), refused, false)) {
            ADD_FAILURE() << t.type << ": " << refused.cstr();
            return false;
        }
        const int wanted = int(&t - kTypes);
        return runUntil([&] { return std::lround(bridgeValue("ui.outmeter-type-bridge")) == wanted; });
    }
    // What the captions of the meter's readings and of the statistics' rows say, against what
    // they should say for the type ("" when they all do).
    std::string wrongCaptions(const CTypeUnits& t)
    {
        const std::string stats = kStats, type = kTypePanel;
        const std::pair<std::string, std::string> shown[] = {
            {type + ".level.label", t.level},
            {type + ".peak.label", t.peak},
            {stats + ".level.label", t.statsLevel},
            // True peaks are on throughout.
            {stats + ".peak.label", "True peak dBTP"},
            {stats + ".crest.label", "Crest dB"},
        };
        std::string wrong;
        for (const auto& [path, text] : shown)
            if (caption(path.c_str()) != text) wrong += "'" + caption(path.c_str()) + "' for '" + text + "' ";
        return wrong;
    }
    // Every cell of the table against the batch run's figures of the same channels.
    void expectTableReads(const host::MeasurementReport& batch)
    {
        ASSERT_EQ(batch.channels().size(), 2u);
        // Each cell settles where it belongs; on a loaded machine the rows may come a record apart.
        runUntil([&] {
            for (int channel : {1, 2}) {
                const host::ChannelFigures& f = batch.channels()[size_t(channel - 1)];
                if (std::fabs(cellValue("peak", channel) - f.truePeak) > 0.1 ||
                    std::fabs(cellValue("level", channel) - f.rms) > 0.1 ||
                    std::fabs(cellValue("crest", channel) - f.crest) > 0.1)
                    return false;
            }
            return true;
        }, 10.0);
        for (int channel : {1, 2}) {
            SCOPED_TRACE(channel);
            const host::ChannelFigures& f = batch.channels()[size_t(channel - 1)];
            EXPECT_NEAR(cellValue("peak", channel), f.truePeak, 0.1) << cell("peak", channel);
            EXPECT_NEAR(cellValue("level", channel), f.rms, 0.1) << cell("level", channel);
            EXPECT_NEAR(cellValue("crest", channel), f.crest, 0.1) << cell("crest", channel);
        }
    }
};

TEST_F(CMeterPanel, TheTableAndTheMeterReadTheTestHostsBatchRunForTheRMSAndALoudnessType)
{
    // The test host's batch run of the same sine: its analysers' figures, the level meter's with
    // the loudness type the user picks below.
    host::MeasurementReport batch;
    // The short-term loudness takes 3 s.
    ASSERT_TRUE(measureBatch(sineSample(), 3.0, batch, "EBU R128 Short-term"));
    ASSERT_EQ(batch.channels().size(), 2u);

    ASSERT_TRUE(startStereoSine(false));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return cellValue("peak", 1) > -100.0; })) << "the table fills";
    runFor(1.5);
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel);
        const host::ChannelFigures& f = batch.channels()[size_t(channel - 1)];
        // True peak is on by default: a -20 dBFS sine's true peak in dBTP.
        EXPECT_NEAR(cellValue("peak", channel), -20.0, 0.1) << cell("peak", channel);
        EXPECT_NEAR(cellValue("peak", channel), f.truePeak, 0.1) << cell("peak", channel);
        // The long-term RMS of a sine: 3.01 dB under its peak.
        EXPECT_NEAR(cellValue("level", channel), -23.0, 0.1) << cell("level", channel);
        EXPECT_NEAR(cellValue("level", channel), f.rms, 0.1) << cell("level", channel);
        // A steady signal: its short-term RMS never exceeds its long-term one.
        EXPECT_NEAR(cellValue("crest", channel), 0.0, 0.1) << cell("crest", channel);
        EXPECT_NEAR(cellValue("crest", channel), f.crest, 0.1) << cell("crest", channel);
    }
    EXPECT_NEAR(meterReading("level"), -23.0, 0.2) << "the RMS meter beside its type";
    // The cells are drawn: the row's value column is not the panel's background.
    const qel::CViewRect c1 = rect("ui.main-window.c.meters.stats.peak.cells.object0.value");
    const qeltest::CEditorImage image = grab();
    int text = 0;
    for (int y = int(c1.y); y < int(c1.y + c1.height); ++y)
        for (int x = int(c1.x); x < int(c1.x + c1.width); ++x)
            text += qeltest::channelDistance(image.at(x, y), image.at(int(c1.x), int(c1.y))) > 60;
    EXPECT_GT(text, 20) << "the peak's digits are drawn";

    // A loudness type: the level row shows the programme's integrated loudness once, across its
    // columns, the meter's reading its short-term loudness (the channels summed as BS.1770 sums
    // them), both against the type's target of -23 LUFS (0 LU), as the batch run measures them;
    // each channel's bar shows its own, and the peaks stay in dBTP.
    auto* meter = dynamic_cast<qel::CLevelMeter*>(object(kOutMeter));
    auto* scale = dynamic_cast<qel::CRuler*>(object(kOutScale));
    ASSERT_TRUE(meter && scale);
    auto barTop = [&] {
        double top = 1e9;  // window y of the highest fully lit lamp's far edge
        for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
            const auto& item = meter->drawItem(i);
            if (item.kind == qel::CLevelMeter::CDrawItem::kLampRun && item.brightness > 0.99)
                top = std::min(top, meter->getTotalRect().y + item.rect.y);
        }
        return top;
    };
    const double rmsTop = barTop();
    ASSERT_TRUE(chooseMeterType("EBU R128 Short-term"));
    auto loudnessShown = [&] {
        if (std::fabs(programmeValue() - (batch.whole().integrated + 23.0)) > 0.1) return false;
        return std::fabs(meterReading("level") - batch.meterLevel()) < 0.2;
    };
    EXPECT_TRUE(runUntil(loudnessShown)) << programmeText() << " and the meter's " << meterReading("level")
                                         << " against " << batch.whole().integrated << " LUFS and "
                                         << batch.meterLevel() << " LU";
    // Once: no column carries the group's figure as if it were its channel's.
    EXPECT_EQ(cell("level", 1), "");
    EXPECT_EQ(cell("level", 2), "");
    const qel::CViewRect shown = rect((std::string(kStats) + ".level.columns.programme").c_str());
    const qel::CViewRect first = rect((std::string(kStats) + ".head.cells.object0").c_str());
    const qel::CViewRect last = rect((std::string(kStats) + ".head.cells.object1").c_str());
    EXPECT_NEAR(shown.x, first.x, 0.5) << "across the columns, from the first";
    EXPECT_NEAR(shown.x + shown.width, last.x + last.width, 0.5) << "to the last";
    // Two channels at -23 LUFS each: a programme of +3 LU.
    EXPECT_NEAR(batch.meterLevel(), 3.01, 0.1);
    for (int channel : {1, 2})
        EXPECT_NEAR(cellValue("peak", channel), batch.channels()[size_t(channel - 1)].truePeak, 0.1);
    const double channelLevel = batch.meterLevel() - 10.0 * std::log10(2.0);
    const double at = meter->getTotalRect().y + scale->mapValueToPos(channelLevel, false, true);
    EXPECT_NEAR(barTop(), at, 1.5 * meter->pitch()) << "the bar reaches 0 LU on the scale";
    EXPECT_LT(barTop(), rmsTop - 10 * meter->pitch()) << "23 dB higher than the RMS type's bar";
}

// The loudness readouts are the programme's: a tone that moves from the left channel to the
// right and back, and pink noise alike in both, read as the test host's batch run of the same
// signal reads the programme (BS.1770: the channels' mean squares summed, then gated). Both
// signals hold their loudness in every window (the noise repeats every 100 ms, the tone's
// power only moves between the channels), so the moment the editor is read does not matter.
TEST_F(CMeterPanel, LoudnessReadoutsAreTheProgrammesAsTheTestHostMeasuresIt)
{
    using Sample = std::function<std::pair<float, float>(long)>;
    const double rate = 48000.0;
    auto pink = std::make_shared<std::vector<float>>();
    host::SignalGenerator gen("pink", 1000.0, -20.0, rate);
    for (long i = 0; i < long(0.1 * rate); ++i) pink->push_back(float(gen.next()));
    const std::pair<const char*, Sample> signals[] = {
        {"a tone on the left, then on the right",
         [rate](long i) {
             const float v = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(i) / rate));
             const bool left = (i / long(2 * rate)) % 2 == 0;
             return std::pair<float, float>(left ? v : 0.0f, left ? 0.0f : v);
         }},
        {"pink noise alike in both channels",
         [pink](long i) {
             const float v = (*pink)[size_t(i) % pink->size()];
             return std::pair<float, float>(v, v);
         }},
    };
    ASSERT_TRUE(startStereoSine(false));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(chooseMeterType("EBU R128 Short-term"));
    const std::string shots = QEL_EDITOR_SCENE_DIR;
    mkdir(shots.c_str(), 0755);
    for (size_t i = 0; i < std::size(signals); ++i) {
        const auto& [name, sample] = signals[i];
        SCOPED_TRACE(name);
        host::MeasurementReport batch;
        ASSERT_TRUE(measureBatch(sample, 8.0, batch, "EBU R128 Short-term"));

        stopAudio();
        ASSERT_TRUE(startStereo(sample));
        runFor(0.5);
        ASSERT_TRUE(resetStatistics());
        // Past the short-term window's 3 s of audio, however long a loaded machine takes to play
        // them; then the records' way to the editor.
        const long played = feed.blocks();
        EXPECT_TRUE(runUntil([&] { return feed.blocks() - played >= long(4.0 * rate / 512.0); }, 30.0));
        runFor(0.3);
        EXPECT_TRUE(runUntil([&] { return programmeValue() > -100.0; }, 10.0)) << programmeText();
        // EBU R128 types read in LU against -23 LUFS, to 0.1 LU: the text is the batch figure
        // within half its last digit (and the two measurements' 0.01).
        EXPECT_NEAR(programmeValue(), batch.whole().integrated + 23.0, 0.06)
            << programmeText() << " against " << batch.whole().integrated << " LUFS";
        EXPECT_NEAR(meterReading("level"), batch.whole().maxShortTerm + 23.0, 0.06)
            << "the short-term reading against " << batch.whole().maxShortTerm << " LUFS";
        // What the user sees, kept with the tests' scenes.
        ASSERT_TRUE(repaintAll());
        const std::string file = shots + (i == 0 ? "/loudness-tone-moving.png" : "/loudness-pink-noise.png");
        EXPECT_TRUE(grab().savePng(file));
    }
}

// A 7.1 group has a column per channel, each named by its speaker, with its own figures: two
// fit beside the rows' names, and the others scroll into view, all rows and the head together,
// when the user clicks the bar that shows under the table (for a stereo group there is none),
// at 100 % and at 200 %.
class CMeterPanelLarge : public CMeterPanel {
protected:
    // Room for the editor at 200 %.
    const char* screen() const override { return "1920x1200x24"; }
    // A 7.1 recording written at `path` and played through a bus of its width: on channel k a
    // sine of 250 (k + 1) Hz at -12 - 2k dBFS.
    void playSevenOne(const std::string& path)
    {
        const double rate = 48000.0;
        std::vector<std::vector<float>> channels;
        for (int k = 0; k < 8; ++k) channels.push_back(qeltest::sine(rate, 4.0, 250.0 * (k + 1), -12.0 - 2.0 * k));
        qeltest::writeFloatWave(path, channels, uint32_t(rate), 0x63F);
        std::string note, error;
        const int width = host::EditorPlayback::arrangeBus(instance, 8, 0x63F, true, note);
        ASSERT_EQ(width, 8) << note;
        host::RealtimeFeed::Fill fill = host::EditorPlayback::recording(path, error);
        ASSERT_TRUE(fill) << error;
        ASSERT_TRUE(feed.start(component, instance, rate, width, 512, std::move(fill)));
    }
    static constexpr const char* kSpeakers[] = {"L", "R", "C", "Lfe", "Ls", "Rs", "Sl", "Sr"};
};

TEST_F(CMeterPanelLarge, ASevenOneGroupsColumnsAreNamedAndScrollIntoView)
{
    const std::string path = qeltest::tempPath("seven-one-columns.wav");
    ASSERT_NO_FATAL_FAILURE(playSevenOne(path));

    const std::string stats = kStats;
    for (const char* scale : {"1.0", "2.0"}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(openAtScale(scale));
        // A sine's true peak is its level, its RMS 3.01 dB below: each column settles there (a
        // slow machine's records may come a while apart).
        runUntil([&] {
            for (int k = 0; k < 8; ++k)
                if (std::fabs(cellValue("peak", k + 1) - (-12.0 - 2.0 * k)) > 0.1 ||
                    std::fabs(cellValue("level", k + 1) - (-15.01 - 2.0 * k)) > 0.1)
                    return false;
            return true;
        }, 20.0);
        auto* names = dynamic_cast<qel::CValueList*>(object((stats + ".head.channels").c_str()));
        ASSERT_NE(names, nullptr);
        ASSERT_EQ(names->count(), 8);
        for (int k = 0; k < 8; ++k) {
            SCOPED_TRACE(kSpeakers[k]);
            qel::CString name;
            name.toNarrow(names->labels()[k]);
            EXPECT_STREQ(name.cstr(), kSpeakers[k]);
            EXPECT_NEAR(cellValue("peak", k + 1), -12.0 - 2.0 * k, 0.1) << cell("peak", k + 1);
            EXPECT_NEAR(cellValue("level", k + 1), -15.01 - 2.0 * k, 0.1) << cell("level", k + 1);
        }

        // Where the columns lie against what the table shows.
        const qel::CView* table = view_((stats + ".head.cells").c_str());
        ASSERT_NE(table, nullptr);
        const auto column = [&](const char* row, int k) {
            const std::string rowPath = std::string(row) == "level" ? "level.columns" : row;
            const std::string at = stats + "." + rowPath + ".cells.object" + std::to_string(k);
            return rect(at.c_str());
        };
        const auto shown = [&](int k) {
            const qel::CViewRect c = column("head", k), clip = table->getClipRect();
            return c.x >= clip.x - 0.5 && c.x + c.width <= clip.x + clip.width + 0.5;
        };
        EXPECT_TRUE(shown(0) && shown(1));
        EXPECT_FALSE(shown(2)) << "two columns beside the rows' names";
        const qel::CViewRect bar = rect((stats + ".scroller.bar").c_str());
        ASSERT_GT(bar.height, 3.0) << "the bar shows under the table";
        // The user clicks beside the thumb, which pages on, then turns the wheel over the bar.
        const double before = column("head", 7).x;
        click(int(bar.x + bar.width - 3), int(bar.y + bar.height / 2));
        EXPECT_TRUE(runUntil([&] { return column("head", 7).x < before - 20.0; })) << "a click beside the thumb pages";
        for (int i = 0; i < 6 && !shown(7); ++i) {
            click(int(bar.x + bar.width / 2), int(bar.y + bar.height / 2), 5);
            runUntil([&] { return shown(7); }, 0.3);
        }
        EXPECT_TRUE(shown(6) && shown(7)) << "Sl and Sr scrolled into view";
        EXPECT_FALSE(shown(0));
        for (const char* row : {"peak", "level", "crest"})
            EXPECT_NEAR(column(row, 7).x, column("head", 7).x, 0.5) << row << " follows the head";
        // What the user sees there: Sr's name and figures drawn where its column now is.
        ASSERT_TRUE(repaintAll());
        const qeltest::CEditorImage image = grab();
        for (const char* row : {"head", "peak"}) {
            const qel::CViewRect c = column(row, 7);
            int drawn = 0;
            for (int y = int(c.y); y < int(c.y + c.height); ++y)
                for (int x = int(c.x); x < int(c.x + c.width); ++x)
                    drawn += qeltest::channelDistance(image.at(x, y), image.at(int(c.x), int(c.y))) > 60;
            EXPECT_GT(drawn, 5) << row;
        }
        const std::string shots = QEL_EDITOR_SCENE_DIR;
        mkdir(shots.c_str(), 0755);
        EXPECT_TRUE(image.savePng(shots + "/statistics-seven-one-scrolled-" + scale + ".png"));
    }
    stopAudio();
    std::remove(path.c_str());
}

// The output meter's bars of a 7.1 group are each labelled whole under their bar: by speaker
// where the names fit, else by number, each label's text inside the labels' area, in the
// window, below the meter and centred on its own bar, with room between labels side by side
// (they ran together as "12345678", the 8 cut at 175 %), at 100 % and at 175 %.
TEST_F(CMeterPanelLarge, ASevenOneMetersBarsAreLabelledWholeAtEveryScale)
{
    const std::string path = qeltest::tempPath("seven-one-bars.wav");
    ASSERT_NO_FATAL_FAILURE(playSevenOne(path));

    struct CBox {
        double x, y, w, h;
    };
    for (const char* scale : {"1.0", "1.75"}) {
        SCOPED_TRACE(scale);
        ASSERT_TRUE(openAtScale(scale));
        auto* area = dynamic_cast<qel::CRulerArea*>(object("ui.main-window.c.meters.meter-out.labels-channels"));
        ASSERT_NE(area, nullptr);
        ASSERT_TRUE(runUntil([&] { return area->captionCount() == 8; }, 10.0)) << area->captionCount() << " labels";
        ASSERT_TRUE(repaintAll());
        const double s = std::atof(scale);
        const qel::CViewRect meter = rect(kOutMeter), shown = area->getTotalRect();
        const double pitch = meter.width / 8.0;
        Steinberg::ViewRect size;
        ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
        const qeltest::CEditorImage image = grab();
        std::vector<CBox> boxes;
        const bool named = area->caption(0)->text == qel::CString("L");
        for (int k = 0; k < 8; ++k) {
            const qel::CCaptionText* c = area->caption(k);
            SCOPED_TRACE(c->text.cstr());
            EXPECT_STREQ(c->text.cstr(), named ? kSpeakers[k] : std::to_string(k + 1).c_str());
            // Where its text is drawn: centred in its box, or from the box's left when wider.
            const CBox b{c->boxX + std::max(0.0, (c->boxWidth - c->textWidth) * 0.5), c->boxY, c->textWidth, c->textHeight};
            ASSERT_GT(b.w, 0.0);
            const double centre = b.x + b.w / 2;
            EXPECT_GE(centre, meter.x + k * pitch) << "under its own bar";
            EXPECT_LE(centre, meter.x + (k + 1) * pitch) << "under its own bar";
            EXPECT_GE(b.y, meter.y + meter.height - 0.5) << "below the meter";
            EXPECT_GE(b.x, shown.x - 0.5) << "inside the labels' area";
            EXPECT_LE(b.x + b.w, shown.x + shown.width + 0.5) << "inside the labels' area";
            EXPECT_LE(b.y + b.h, shown.y + shown.height + 0.5) << "inside the labels' area";
            EXPECT_LE(b.x + b.w, size.getWidth()) << "inside the window";
            EXPECT_LE(b.y + b.h, size.getHeight()) << "inside the window";
            // Its glyphs are drawn there, light on the panel.
            int lit = 0;
            for (int y = int(b.y); y < int(b.y + b.h) && y < image.height; ++y)
                for (int x = int(b.x); x < int(b.x + b.w) && x < image.width; ++x) {
                    const uint32_t p = image.at(x, y);
                    lit += std::max({p >> 16 & 0xFF, p >> 8 & 0xFF, p & 0xFF}) > 110;
                }
            EXPECT_GT(lit, 2) << "drawn";
            boxes.push_back(b);
        }
        // No two side by side closer than a pixel of the design.
        for (int i = 0; i < 8; ++i)
            for (int j = i + 1; j < 8; ++j) {
                const CBox &a = boxes[size_t(i)], &b = boxes[size_t(j)];
                if (a.y >= b.y + b.h || b.y >= a.y + a.h) continue;
                const double room = std::max(b.x - (a.x + a.w), a.x - (b.x + b.w));
                EXPECT_GE(room, s - 0.01) << area->caption(i)->text.cstr() << " beside " << area->caption(j)->text.cstr();
            }
        saveScreen(std::string("meter-seven-one-labels-") + scale + ".png");
    }
    stopAudio();
    std::remove(path.c_str());
}

#ifdef QEL_HAVE_EBUR128
// The test host's editor run on a 7.1 recording plays it whole, through a bus of its width, as
// the batch run does: the loudness readouts are the programme's, the reference meter's figures
// of the file (given the places of its speakers), not those of its first two channels. Each
// channel that sounds has a tone of its own (whole cycles, so that the recording loops
// seamlessly): in the front channels only; in every channel, the LFE and both surround pairs
// too; in the side pair alone. The LFE counts for nothing and the surrounds 1.41 times, as
// BS.1770 weighs them by their places, which the bus's speakers give.
TEST_F(CMeterPanel, TheTestHostsEditorReadsASevenOneRecordingsProgramme)
{
    const double rate = 48000.0;
    // Frequency and level of each channel's tone, in the file's order (L R C LFE BL BR SL SR);
    // 0 Hz: silent.
    struct CTone {
        double frequency;
        double level;
    };
    const struct {
        const char* name;
        CTone tones[8];
    } cases[] = {
        {"tones in the front channels",
         {{1000.0, -20.0}, {500.0, -23.0}, {2000.0, -18.0}, {}, {}, {}, {}, {}}},
        {"a tone in every channel",
         {{1000.0, -20.0}, {500.0, -23.0}, {2000.0, -18.0}, {60.0, -12.0}, {3000.0, -20.0}, {700.0, -22.0},
          {1500.0, -21.0}, {250.0, -19.0}}},
        {"tones in the side pair alone", {{}, {}, {}, {}, {}, {}, {1000.0, -20.0}, {500.0, -23.0}}},
    };
    const std::vector<int> places = {EBUR128_Mp030, EBUR128_Mm030, EBUR128_Mp000, EBUR128_UNUSED,
                                     EBUR128_Mp110, EBUR128_Mm110, EBUR128_Mp090, EBUR128_Mm090};
    const std::string path = qeltest::tempPath("seven-one.wav");
    bool opened = false;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::vector<float>> channels(8, std::vector<float>(size_t(4 * rate), 0.0f));
        for (size_t k = 0; k < channels.size(); ++k)
            if (c.tones[k].frequency > 0.0)
                channels[k] = qeltest::sine(rate, 4.0, c.tones[k].frequency, c.tones[k].level);
        qeltest::writeFloatWave(path, channels, uint32_t(rate), 0x63F);
        const qeltest::Reference file = qeltest::referenceOf(channels, rate, places);

        stopAudio();
        std::string note, error;
        const int width = host::EditorPlayback::arrangeBus(instance, 8, 0x63F, true, note);
        EXPECT_EQ(width, 8) << note;
        host::RealtimeFeed::Fill fill = host::EditorPlayback::recording(path, error);
        ASSERT_TRUE(fill) << error;
        ASSERT_TRUE(feed.start(component, instance, rate, width, 512, std::move(fill)));
        if (!opened) {
            ASSERT_TRUE(openEditor());
            ASSERT_TRUE(chooseMeterType("LUFS Short-term"));
            opened = true;
        }
        runFor(0.5);
        ASSERT_TRUE(resetStatistics());
        // Past the short-term window's 3 s of audio, however long a loaded machine takes to play
        // them; then the records' way to the editor.
        const long played = feed.blocks();
        EXPECT_TRUE(runUntil([&] { return feed.blocks() - played >= long(4.0 * rate / 512.0); }, 30.0));
        runFor(0.3);
        EXPECT_TRUE(runUntil([&] { return programmeValue() > -100.0; }, 10.0)) << programmeText();
        EXPECT_NEAR(programmeValue(), file.integrated, 0.06)
            << programmeText() << " against the file's " << file.integrated;
        EXPECT_NEAR(meterReading("level"), file.maxShortTerm, 0.06)
            << "the short-term reading against " << file.maxShortTerm;
        // What the user sees, kept with the tests' scenes.
        ASSERT_TRUE(repaintAll());
        const std::string shots = QEL_EDITOR_SCENE_DIR;
        mkdir(shots.c_str(), 0755);
        EXPECT_TRUE(grab().savePng(shots + "/loudness-seven-one-" + std::to_string(&c - cases) + ".png"));
    }
    stopAudio();
    std::remove(path.c_str());
}
#endif

TEST_F(CMeterPanel, TheOutputMetersPeakLampHoldsAtTheSinesPeakOnItsScale)
{
    ASSERT_TRUE(startStereoSine(false));
    ASSERT_TRUE(openEditor());
    auto* meter = dynamic_cast<qel::CLevelMeter*>(object(kOutMeter));
    auto* scale = dynamic_cast<qel::CRuler*>(object(kOutScale));
    ASSERT_NE(meter, nullptr);
    ASSERT_NE(scale, nullptr);
    auto peaks = [&] {
        std::vector<double> ys;
        for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
            const auto& item = meter->drawItem(i);
            // The lamp's image stands at window y `imageY`, centred on its value.
            if (item.kind == qel::CLevelMeter::CDrawItem::kPeak) ys.push_back(item.imageY + meter->pitch() / 2.0);
        }
        return ys;
    };
    ASSERT_TRUE(runUntil([&] { return peaks().size() == 2; })) << "a peak lamp per channel";
    runFor(1.0);
    ASSERT_TRUE(paints(1));
    const qel::CViewRect m = meter->getTotalRect();
    const double at = m.y + scale->mapValueToPos(-20.0, false, true);
    for (double y : peaks()) EXPECT_NEAR(y, at, meter->pitch()) << "within a lamp of -20 dB on the scale";

    // The user sees it: the peak lamp is the brightest thing in its column.
    const qeltest::CEditorImage image = grab();
    const int x = int(m.x + m.width / 4), y = int(std::lround(peaks()[0]));
    const uint32_t lamp = image.at(x, y);
    EXPECT_LT(qeltest::channelDistance(lamp, paletteRgb("LevelMeterPeak", 255)), 40) << std::hex << lamp;
}

// On a 50 Hz tone, where a square-law average's ripple showed most, the PPM's and the VU's
// level stand at their peak marker, frame after frame: the PPM reads the sine's peak, the VU
// its reference (0 VU at -18 dBFS), as their peaks do; the scenes are kept with the tests'.
TEST_F(CMeterPanel, OnALowToneThePpmAndVuLevelsStandAtTheirPeakMarker)
{
    ASSERT_TRUE(startSine(50.0, -20.0));
    ASSERT_TRUE(openEditor());
    struct Case {
        int type;
        double reading;
        const char* scene;
    } cases[] = {{4, -20.0, "/meter-ppm-50hz.png"}, {3, -2.0, "/meter-vu-50hz.png"}};
    for (const Case& c : cases) {
        const CTypeUnits& t = kTypes[c.type];
        SCOPED_TRACE(t.type);
        ASSERT_TRUE(chooseType(t));
        EXPECT_TRUE(runUntil([&] { return wrongCaptions(t).empty(); })) << wrongCaptions(t);
        runFor(1.5);  // the VU's movement settles; the peak hold takes the new type's scale
        EXPECT_TRUE(runUntil([&] {
            return std::fabs(meterReading("level") - c.reading) < 0.06 && std::fabs(meterReading("peak") - c.reading) < 0.06;
        })) << meterReading("level") << " level, " << meterReading("peak") << " peak";
        // A second of frames: the level never shows above its peak.
        double worst = -HUGE_VAL;
        runUntil(
            [&] {
                worst = std::max(worst, meterReading("level") - meterReading("peak"));
                return false;
            },
            1.0);
        EXPECT_LE(worst, 0.0) << "the level above its peak by " << worst << " dB";
        ASSERT_TRUE(repaintAll());
        mkdir(QEL_EDITOR_SCENE_DIR, 0755);
        EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + c.scene));
    }
}

TEST_F(CMeterPanel, TheCorrelationMeterSitsAtPlusOneForAlikeChannelsAndMinusOneForOpposed)
{
    for (bool inverted : {false, true}) {
        SCOPED_TRACE(inverted ? "inverted" : "alike");
        ASSERT_TRUE(startStereoSine(inverted));
        ASSERT_TRUE(openEditor());
        auto* meter = dynamic_cast<qel::CLevelMeter*>(object(kCorrMeter));
        ASSERT_NE(meter, nullptr);
        // The lit lamps of the zero-based bar: from the middle to the value's end.
        auto litEnds = [&](int32_t* first, int32_t* last) {
            *first = meter->lampCount();
            *last = -1;
            for (int32_t i = 0; i < meter->drawItemCount(); ++i) {
                const auto& item = meter->drawItem(i);
                if (item.kind != qel::CLevelMeter::CDrawItem::kLampRun || item.brightness < 0.99) continue;
                *first = std::min(*first, item.firstLamp);
                *last = std::max(*last, item.lastLamp);
            }
        };
        int32_t first = 0, last = 0;
        const int32_t n = meter->lampCount();
        EXPECT_TRUE(runUntil([&] {
            litEnds(&first, &last);
            return inverted ? first <= 0 : last >= n - 1;
        })) << "lamps " << first << ".." << last << " of " << n;
        // The bar runs from the zero point to the end it shows, not the other way.
        if (inverted)
            EXPECT_LE(last, n / 2 + 1);
        else
            EXPECT_GE(first, n / 2 - 1);

        // On the screen: the lit end is bright, the other end dark.
        ASSERT_TRUE(paints(1));
        const qeltest::CEditorImage image = grab();
        const qel::CViewRect r = meter->getTotalRect();
        const int y = int(r.y + r.height / 2);
        const uint32_t left = image.at(int(r.x + 2), y), right = image.at(int(r.x + r.width - 3), y);
        auto luma = [](uint32_t p) { return int(p >> 16) + int((p >> 8) & 0xFF) + int(p & 0xFF); };
        if (inverted)
            EXPECT_GT(luma(left), luma(right) + 60) << std::hex << left << " " << right;
        else
            EXPECT_GT(luma(right), luma(left) + 60) << std::hex << left << " " << right;
        stopAudio();
        closeEditor();
    }
}

TEST_F(CMeterPanel, TheTruePeakSwitchShowsAndSetsTheGroupsTruePeak)
{
    ASSERT_TRUE(openEditor());
    auto* tp = dynamic_cast<qel::CButton*>(object("ui.main-window.c.meters.header.true-peak"));
    ASSERT_NE(tp, nullptr);
    auto truePeak = [&] {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object("ui.true-peak-bridge"));
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        return v[0] >= 0.5;
    };
    ASSERT_TRUE(runUntil([&] { return tp->isActive() == truePeak(); })) << "it shows the parameter";
    const bool before = truePeak();
    const qel::CViewRect r = tp->getTotalRect();
    click(int(r.x + r.width / 2), int(r.y + r.height / 2));
    EXPECT_TRUE(runUntil([&] { return truePeak() != before; })) << "a click switches it";
    EXPECT_EQ(tp->isActive(), truePeak());
}

TEST_F(CMeterPanel, ResetRestartsTheStatisticsAndHoldFreezesThemWithTheSpectrum)
{
    // A sine whose level the test lowers; the peak statistics hold the highest since their start.
    auto amplitude = std::make_shared<std::atomic<double>>(0.1);
    auto phase = std::make_shared<double>(0.0);
    ASSERT_TRUE(startAudio(48000.0, [=](std::vector<std::vector<float>>& channels, int frames) {
        for (int s = 0; s < frames; ++s) {
            const float v = float(amplitude->load() * std::sin(*phase));
            *phase = std::fmod(*phase + 2.0 * M_PI * 1000.0 / 48000.0, 2.0 * M_PI);
            for (auto& c : channels) c[size_t(s)] = v;
        }
    }));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return cellValue("peak", 1) > -25.0; })) << cell("peak", 1);
    amplitude->store(0.01);  // -40 dBFS
    runFor(1.0);
    EXPECT_GT(cellValue("peak", 1), -25.0) << "the louder start is held";
    const qel::CViewRect r = rect("ui.main-window.c.meters.header.stats-reset");
    click(int(r.x + r.width / 2), int(r.y + r.height / 2));
    EXPECT_TRUE(runUntil([&] { return std::fabs(cellValue("peak", 1) + 40.0) < 0.5; })) << cell("peak", 1);

    // Hold: the spectrum and the tables keep what they showed while the signal gets 20 dB louder;
    // the output meter goes on.
    auto* hold = dynamic_cast<qel::CButton*>(object(kHold));
    ASSERT_NE(hold, nullptr);
    ASSERT_TRUE(runUntil([&] { return cellValue("level", 1) < -40.0; })) << "the restarted level settles";
    clickOn(kHold);
    ASSERT_TRUE(runUntil([&] { return hold->isActive(); })) << "the switch shows it holds";
    ASSERT_TRUE(renderTicks(3));
    const qeltest::CEditorImage before = grab();
    const char* const held[] = {kSpectrumGraphPath, kStats, "ui.main-window.c.meters.balance"};
    amplitude->store(0.1);
    EXPECT_TRUE(runUntil([&] { return meterReading("peak") > -25.0; })) << "the louder signal reaches the editor";
    runFor(0.5);
    ASSERT_TRUE(renderTicks(3));
    const qeltest::CEditorImage during = grab();
    for (const char* path : held) EXPECT_TRUE(pixels(before, path) == pixels(during, path)) << path << " changed";
    EXPECT_NEAR(cellValue("peak", 1), -40.0, 0.5) << cell("peak", 1);

    // Let go: within half a second both show the louder signal. Counted in the editor's frames
    // (20 at its 40 fps) rather than on the clock, which a loaded machine stretches.
    clickOn(kHold);
    bool shown = false;
    for (int frame = 0; frame < (qeltest::kInstrumentedBuild ? 120 : 20) && !shown; ++frame) {
        ASSERT_TRUE(renderTicks(1));
        const qeltest::CEditorImage now = grab();
        shown = cellValue("peak", 1) > -20.5 && pixels(now, kSpectrumGraphPath) != pixels(before, kSpectrumGraphPath) &&
                pixels(now, kStats) != pixels(before, kStats);
    }
    EXPECT_TRUE(shown) << cell("peak", 1);
    EXPECT_FALSE(hold->isActive());
}

// The statistics of a column are those of what it shows now: a routing that turns the columns'
// channels into others starts them again, so after Mid/side every cell of the mid group and of
// the side group reads what a fresh instance fed the mid and side signals reads, and after
// Stereo again what one fed the left and right reads. Both channels repeat every 64 samples, so the restart, which comes at the start
// of a host block of 512, meets them where the batch run starts them. The group's name comes
// back with the host's layout.
TEST_F(CMeterPanel, TheStatisticsStartAgainWhenMidSideComesAndGoes)
{
    using Sample = std::function<std::pair<float, float>(long)>;
    auto left = [](long i) { return 0.5 * std::sin(2.0 * M_PI * double(i % 64) / 64.0); };
    auto right = [](long i) { return 0.2 * std::sin(2.0 * M_PI * 3.0 * double(i % 64) / 64.0); };
    const Sample stereo = [=](long i) { return std::pair<float, float>(float(left(i)), float(right(i))); };
    const Sample midSide = [=](long i) {
        return std::pair<float, float>(float((left(i) + right(i)) / 2.0), float((left(i) - right(i)) / 2.0));
    };
    host::MeasurementReport freshStereo, freshMidSide;
    ASSERT_TRUE(measureBatch(stereo, 3.0, freshStereo));
    ASSERT_TRUE(measureBatch(midSide, 3.0, freshMidSide));

    ASSERT_TRUE(startStereo(stereo));
    ASSERT_TRUE(openEditor());
    const char* const io = "ui.main-window.c.title.presets.routing-popup";
    const std::string heads = std::string(kStats) + ".head.cells.object";
    auto columns = [&](const char* first, const char* second) {
        return runUntil([&] {
            return caption((heads + "0.name").c_str()) == first && caption((heads + "1.name").c_str()) == second;
        });
    };
    ASSERT_TRUE(runUntil([&] { return cellValue("peak", 1) > -100.0; })) << "the table fills";
    runFor(2.0);

    // Mid and side each in a group of its own: one column each.
    ASSERT_TRUE(choosePopupRow(io, "Mid/side"));
    ASSERT_TRUE(columns("M", "")) << caption((heads + "0.name").c_str());
    runFor(3.0);
    const char* const groupMenu = "ui.main-window.c.title.groups.selector-group-minimal2.value-selector.object0";
    for (int channel : {1, 2}) {
        SCOPED_TRACE(channel == 1 ? "mid" : "side");
        if (channel == 2) {
            ASSERT_TRUE(choosePopupRow(groupMenu, "S"));
            ASSERT_TRUE(columns("S", "")) << caption((heads + "0.name").c_str());
        }
        const host::ChannelFigures& f = freshMidSide.channels()[size_t(channel - 1)];
        ASSERT_TRUE(runUntil([&] { return cellValue("crest", 1) > -100.0; })) << "the column fills";
        // The rows of a column just shown may come a record apart on a loaded machine.
        runUntil([&] {
            return std::fabs(cellValue("peak", 1) - f.truePeak) <= 0.1 && std::fabs(cellValue("level", 1) - f.rms) <= 0.1 &&
                   std::fabs(cellValue("crest", 1) - f.crest) <= 0.1;
        }, 10.0);
        EXPECT_NEAR(cellValue("peak", 1), f.truePeak, 0.1) << cell("peak", 1);
        EXPECT_NEAR(cellValue("level", 1), f.rms, 0.1) << cell("level", 1);
        EXPECT_NEAR(cellValue("crest", 1), f.crest, 0.1) << cell("crest", 1);
    }
    ASSERT_TRUE(choosePopupRow(groupMenu, "M"));

    ASSERT_TRUE(choosePopupRow(io, "Stereo"));
    ASSERT_TRUE(columns("L", "R")) << caption((heads + "0.name").c_str());
    runFor(3.0);
    {
        SCOPED_TRACE("stereo again");
        expectTableReads(freshStereo);
    }
    const std::string group = "ui.main-window.c.title.groups.selector-group-minimal2.value-selector.object0.label";
    EXPECT_TRUE(runUntil([&] { return caption(group.c_str()) == "STEREO"; })) << caption(group.c_str());
}

// A crest factor is a ratio to the RMS level: on digital silence there is none, and the
// column reads n/a (as the test host's figures do) while its peak and RMS read -inf; once a
// signal comes, it has one again.
TEST_F(CMeterPanel, SilenceShowsNoCrestFactor)
{
    auto amplitude = std::make_shared<std::atomic<double>>(0.0);
    ASSERT_TRUE(startStereo([amplitude](long i) {
        const float v = float(amplitude->load() * std::sin(2.0 * M_PI * double(i % 48) / 48.0));
        return std::pair<float, float>(v, v);
    }));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return cell("peak", 2) == "-inf" && cell("level", 2) == "-inf"; }))
        << cell("peak", 2) << " " << cell("level", 2);
    runFor(1.0);
    for (int channel : {1, 2}) {
        EXPECT_EQ(cell("peak", channel), "-inf");
        EXPECT_EQ(cell("level", channel), "-inf");
        EXPECT_EQ(cell("crest", channel), "n/a") << "channel " << channel;
    }
    amplitude->store(0.1);
    EXPECT_TRUE(runUntil([&] { return cellValue("crest", 1) > -100.0 && cellValue("crest", 2) > -100.0; }))
        << cell("crest", 1) << " " << cell("crest", 2);
}

// The balance of a group whose one side is silent reads fully to that side, at once and the
// same however long the meter type has been set, as the statistics read that side -inf: the
// right side silent reads -inf, the left side silent +inf; once both sides carry the same
// signal it reads 0.0.
TEST_F(CMeterPanel, ABalanceWithTheRightSideSilentReadsMinusInfinityAtOnce)
{
    expectBalanceWithASilentSide(1, "-inf");
}

TEST_F(CMeterPanel, ABalanceWithTheLeftSideSilentReadsPlusInfinityAtOnce)
{
    expectBalanceWithASilentSide(0, "+inf");
}

}  // namespace

// The readouts say what they are: the meter's readings in its type's unit, the statistics under
// their heading with a column head per channel, true peaks as such, the correlation as a number,
// and a mid/side pair as M and S. Under each of the meter types in turn, the statistics read
// the signal as the test host's batch run reads it, in the units their captions name: RMS and
// true peak in dBFS and dBTP whatever the type's gain, the loudness types' integrated loudness
// in LUFS or in LU over their target.
TEST_F(CMeterPanel, TheReadoutsSayWhatTheyAreAndInWhichUnit)
{
    host::MeasurementReport batch;
    ASSERT_TRUE(measureBatch(sineSample(), 3.0, batch));
    ASSERT_EQ(batch.channels().size(), 2u);
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    const std::string stats = kStats;
    const std::string meter = kTypePanel;
    auto shows = [&](const std::string& path, const char* text) {
        return runUntil([&] { return caption(path.c_str()) == text; });
    };
    EXPECT_TRUE(shows(stats + ".head.label", "STATISTICS"));
    EXPECT_TRUE(shows(stats + ".head.cells.object0.name", "L"));
    EXPECT_TRUE(shows(stats + ".head.cells.object1.name", "R"));

    // The meter's peak is a held sample peak under every type: a loudness type's unit is not its,
    // and its bars, on a loudness scale, draw no peak lamps.
    auto* bars = dynamic_cast<qel::CLevelMeter*>(object(kOutMeter));
    ASSERT_NE(bars, nullptr);
    auto lamps = [&] {
        int n = 0;
        for (int32_t i = 0; i < bars->drawItemCount(); ++i) n += bars->drawItem(i).kind == qel::CLevelMeter::CDrawItem::kPeak;
        return n;
    };
    // What the statistics should read and do not ("" when all do): a loudness type's figure is
    // the group's (both channels summed) and shows once.
    auto wrongFigures = [&](const CTypeUnits& t) {
        std::string wrong;
        auto check = [&](const char* what, double shown, double want) {
            if (!(std::fabs(shown - want) <= 0.1))
                wrong += std::string(what) + " " + std::to_string(shown) + " for " + std::to_string(want) + " ";
        };
        if (isLoudness(t))
            check("integrated", programmeValue(), batch.whole().integrated - t.target);
        for (int c : {1, 2}) {
            const host::ChannelFigures& f = batch.channels()[size_t(c - 1)];
            if (!isLoudness(t)) check("rms", cellValue("level", c), f.rms);
            check("true peak", cellValue("peak", c), f.truePeak);
        }
        return wrong;
    };
    for (const CTypeUnits& t : kTypes) {
        SCOPED_TRACE(t.type);
        ASSERT_TRUE(chooseType(t));
        EXPECT_TRUE(runUntil([&] { return wrongCaptions(t).empty(); })) << wrongCaptions(t);
        // The type's gains reach the audio side after the type itself: its records a moment later.
        runFor(0.5);
        EXPECT_TRUE(runUntil([&] { return wrongFigures(t).empty(); })) << wrongFigures(t);
        // What reads in dBFS is the sine's -20 dBFS peak, not a figure shifted by the type's target.
        if (std::string(t.peak) == "Peak dBFS") {
            EXPECT_TRUE(runUntil([&] { return std::fabs(meterReading("peak") + 20.0) < 0.2; })) << meterReading("peak");
        }
        EXPECT_TRUE(runUntil([&] { return isLoudness(t) ? lamps() == 0 : lamps() == 2; })) << lamps() << " peak lamps";
        // What the user sees under a K type and a loudness type, kept with the tests' scenes.
        const std::string type = t.type;
        if (type == "K-14" || type == "EBU R128 Short-term") {
            ASSERT_TRUE(repaintAll());
            mkdir(QEL_EDITOR_SCENE_DIR, 0755);
            EXPECT_TRUE(grab().savePng(std::string(QEL_EDITOR_SCENE_DIR) + (type == "K-14" ? "/statistics-k14.png"
                                                                                             : "/statistics-r128-short-term.png")));
        }
    }
    ASSERT_TRUE(setParamText("ui.true-peak-bridge", "Off"));
    EXPECT_TRUE(shows(stats + ".peak.label", "Peak dBFS")) << caption((stats + ".peak.label").c_str());

    // Both channels alike: the correlation reads 1.
    EXPECT_TRUE(runUntil([&] { return std::atof(caption("ui.main-window.c.meters.correlation.head.value").c_str()) > 0.99; }))
        << caption("ui.main-window.c.meters.correlation.head.value");

    // The two channels as a mid/side pair.
    ASSERT_TRUE(setParamText("ui.ms-pairs-bridge", "MS1", 0));
    ASSERT_TRUE(setParamText("ui.ms-pairs-bridge", "MS1", 1));
    EXPECT_TRUE(shows(stats + ".head.cells.object0.name", "M")) << caption((stats + ".head.cells.object0.name").c_str());
    EXPECT_TRUE(shows(stats + ".head.cells.object1.name", "S"));
    auto* labels = dynamic_cast<qel::CRulerArea*>(object("ui.main-window.c.meters.meter-out.labels-channels"));
    ASSERT_NE(labels, nullptr);
    EXPECT_TRUE(runUntil([&] {
        std::string all;
        for (int32_t c = 0; c < labels->captionCount(); ++c) all += std::string(labels->caption(c)->text.cstr()) + " ";
        return all == "M S ";
    })) << "the meter's channels";
}

// Every type reached from every other shows its own captions, for the meter's readings and for
// the statistics' rows: one walk through the types that takes each ordered pair once (an
// Euler circuit of the complete directed graph on the types, from RMS, where the editor opens).
TEST_F(CMeterPanel, EveryTypeReachedFromEveryOtherShowsItsOwnCaptions)
{
    std::vector<std::vector<int>> next(static_cast<size_t>(kTypeCount));
    for (int from = 0; from < kTypeCount; ++from)
        for (int to = kTypeCount - 1; to >= 0; --to)
            if (to != from) next[size_t(from)].push_back(to);
    std::vector<int> stack = {0}, walk;
    while (!stack.empty()) {
        std::vector<int>& out = next[size_t(stack.back())];
        if (out.empty()) {
            walk.push_back(stack.back());
            stack.pop_back();
        } else {
            stack.push_back(out.back());
            out.pop_back();
        }
    }
    std::reverse(walk.begin(), walk.end());
    ASSERT_EQ(walk.size(), size_t(kTypeCount * (kTypeCount - 1) + 1));

    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return wrongCaptions(kTypes[0]).empty(); })) << wrongCaptions(kTypes[0]);
    int wrong = 0;
    for (size_t i = 1; i < walk.size(); ++i) {
        const CTypeUnits& from = kTypes[walk[i - 1]];
        const CTypeUnits& to = kTypes[walk[i]];
        ASSERT_TRUE(chooseType(to)) << to.type;
        // A caption left behind stays so: a second is plenty to tell.
        if (!runUntil([&] { return wrongCaptions(to).empty(); }, 1.0)) {
            ADD_FAILURE() << from.type << " -> " << to.type << ": " << wrongCaptions(to);
            ++wrong;
        }
    }
    EXPECT_EQ(wrong, 0) << "of " << walk.size() - 1 << " transitions";
}

// One channel silent beside a live one: the silent one has no crest factor under any type (it
// reads n/a), the live one has one.
TEST_F(CMeterPanel, ASilentChannelBesideALiveOneShowsNoCrestFactorUnderAnyType)
{
    ASSERT_TRUE(startStereo([](long i) {
        return std::pair<float, float>(float(0.1 * std::sin(2.0 * M_PI * double(i % 48) / 48.0)), 0.0f);
    }));
    ASSERT_TRUE(openEditor());
    for (const CTypeUnits& t : kTypes) {
        SCOPED_TRACE(t.type);
        ASSERT_TRUE(chooseType(t));
        const std::string rowLabel = std::string(kStats) + ".level.label";
        // The type's own records shown: the live channel's crest and level (for a loudness type
        // the group's, once).
        ASSERT_TRUE(runUntil([&] {
            return caption(rowLabel.c_str()) == t.statsLevel && cellValue("crest", 1) > -100.0 &&
                   (isLoudness(t) ? programmeValue() > -100.0 : cellValue("level", 1) > -100.0);
        })) << cell("crest", 1) << " " << cell("level", 1) << " " << programmeText();
        // Past the crest factor's start-up delay after a restart (an eighth of a second), and
        // past the next records.
        EXPECT_FALSE(runUntil([&] { return cell("crest", 2) != "n/a"; }, 0.6)) << cell("crest", 2);
        EXPECT_EQ(cell("level", 2), isLoudness(t) ? "" : "-inf");
        EXPECT_EQ(cell("peak", 2), "-inf");
    }
}

// The true peak the table shows from the first second is the test host's batch run's: the
// statistics start while the host already plays (their modules are made off the audio thread),
// and nothing before their first sample may read as a step. The two channels are a quarter
// period apart, so wherever the start falls, one of them starts near its crest; both fade in
// over their first 10 ms (and the batch run's out over its last), so the programme the batch
// run measures has no step either.
TEST_F(CMeterPanel, TheFirstSecondsTruePeakIsTheBatchRuns)
{
    const double amplitude = std::pow(10.0, -6.0 / 20.0);
    // Faded in over `in` samples from the start and out over the last `in` of `length` samples.
    const auto faded = [amplitude](long length) {
        return [amplitude, length](long i) {
            constexpr long in = 480;
            const double w = 2.0 * M_PI * 5997.0 * double(i) / 48000.0;
            const long edge = std::min(i, length - 1 - i);
            const double fade = edge < in ? 0.5 - 0.5 * std::cos(M_PI * double(edge) / double(in)) : 1.0;
            return std::pair<float, float>(float(fade * amplitude * std::sin(w)), float(fade * amplitude * std::cos(w)));
        };
    };
    host::MeasurementReport batch;
    ASSERT_TRUE(measureBatch(faded(3 * 48000), 3.0, batch));
    ASSERT_EQ(batch.channels().size(), 2u);
    ASSERT_TRUE(startStereo(faded(1L << 40)));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(runUntil([&] { return cellValue("peak", 1) > -100.0 && cellValue("peak", 2) > -100.0; }))
        << "the table fills";
    // Each reading of the first second, as the user sees it come.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
    int readings = 0;
    while (std::chrono::steady_clock::now() < until) {
        for (int c : {1, 2}) {
            const double want = batch.channels()[size_t(c - 1)].truePeak;
            EXPECT_NEAR(want, -6.0, 0.05) << "the batch run: a sine's true peak is its amplitude";
            // The text is the figure within half its last digit.
            ASSERT_NEAR(cellValue("peak", c), want, 0.06) << "channel " << c << ": " << cell("peak", c);
        }
        ++readings;
        ASSERT_TRUE(renderTicks(1));
    }
    EXPECT_GT(readings, 5);
}
