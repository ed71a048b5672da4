// The shipped editor's spectrum display on the host's signal: the curve where the rulers say,
// the grid on the rulers' ticks, the level range the user sets, a curve that clears when the
// signal stops, pink noise's slope, and a curve redrawn where it moved that shows what a full
// repaint shows.
#include "EditorAcceptanceSupport.h"

#include <chrono>
#include <memory>
#include <tuple>
#include <vector>

#include "Audio/CAudioVizDataSpectrum.h"
#include "UI/CCaptionText.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CGraphLogLines.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CRulerArea.h"
#include "UI/Controls/CSpectrum.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kMainCurve = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view.main";
const char* const kRulerFreq = "ui.main-window.c.spectrum.plot.ruler-freq";
const char* const kRulerLevel = "ui.main-window.c.spectrum.plot.ruler-level";

class CSpectrumDisplay : public CShippedEditorTest {
protected:
    // The curve of the selected group's main spectrum.
    qel::CSpectrum* mainCurve()
    {
        auto* container = object("ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view");
        if (!container) return nullptr;
        // The container names its slots' views; the main slot is the one that listens to the
        // main name and is neither the underlay nor a stored spectrum.
        for (int i = 0; i < container->childCount(); ++i) {
            auto* v = dynamic_cast<qel::CSpectrum*>(container->childAt(i));
            if (v && v->getAttrString("viz-name") == qel::CString("plugin.modMain.modSpectrum") &&
                v->getAttrString("group-selector") == qel::CString("ui.groupsel") && !v->getAttrBool("is-secondary"))
                return v;
        }
        return nullptr;
    }
    qel::CRuler* ruler(const char* path) { return dynamic_cast<qel::CRuler*>(object(path)); }
    // Where the rulers put a frequency and a level, in window pixels (they map along the graph).
    double freqX(double hz) { return rect(kSpectrumGraphPath).x + ruler(kRulerFreq)->mapValueToPos(hz, false, true); }
    double levelY(double db) { return rect(kSpectrumGraphPath).y + ruler(kRulerLevel)->mapValueToPos(db, false, true); }
    // Until the curve shows data, then long enough for the analyser's running average
    // (300 ms by default) to have settled from the silence before the signal.
    bool waitForCurve(double seconds = 5.0)
    {
        const bool shown = runUntil([this] { return mainCurve() && mainCurve()->hasData(); }, seconds);
        runFor(1.5);
        return shown && paints(2);
    }
    // The curve's level in dB at a frequency: the point of the column that shows it.
    double levelAt(qel::CSpectrum* v, double hz)
    {
        const qel::CSpectrumCurve* c = v->curve();
        const double x = freqX(hz);
        const int32_t i = int32_t(std::lround(x - c->firstX));
        if (i < 0 || i >= c->pointCount()) return -999.0;
        return c->levelBottom + (c->levelTop - c->levelBottom) * (c->bottom - c->points()[i].y) / (c->bottom - c->top);
    }
};

TEST_F(CSpectrumDisplay, TheSinesCurvePeaksAtItsFrequencyAndLevelOnTheRulers)
{
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(waitForCurve());
    qel::CSpectrum* v = mainCurve();
    ASSERT_NE(v, nullptr);
    const qel::CSpectrumCurve* c = v->curve();
    ASSERT_GT(c->pointCount(), 100);
    int32_t top = 0;
    for (int32_t i = 1; i < c->pointCount(); ++i)
        if (c->points()[i].y < c->points()[top].y) top = i;
    const double peakX = c->firstX + top;
    EXPECT_NEAR(peakX, freqX(1000.0), 1.0) << "the highest point lies at the 1 kHz tick";

    // The published spectrum's strongest bin near 1 kHz, plus the display's alignment of a
    // Hann-windowed sine to its level (3.01 dB with "align 0 dB", the default).
    const qel::CAudioVizDataSpectrum* published = c->combined();
    ASSERT_NE(published, nullptr);
    double strongest = -999.0;  // the combined spectrum holds decibels
    for (int32_t k = 0; k < published->binCount(); ++k) {
        const double hz = double(k) * published->sampleRate / published->blockSize;
        if (hz > 900.0 && hz < 1100.0) strongest = std::max(strongest, published->bins()[k]);
    }
    const double expectedDb = strongest + 10.0 * std::log10(2.0);
    EXPECT_NEAR(c->points()[top].y, levelY(expectedDb), 1.0) << "expected " << expectedDb << " dB";

    // And the user sees it there: the curve's colour at its peak, the background above it.
    const qeltest::CEditorImage image = grab();
    const uint32_t line = paletteRgb("CustomSpec1", 255);
    const int x = int(peakX), y = int(std::lround(c->points()[top].y));
    int best = 255;
    for (int dy = -1; dy <= 2; ++dy) best = std::min(best, qeltest::channelDistance(image.at(x, y + dy), line));
    EXPECT_LT(best, 60) << "the curve's line is drawn at its peak";
    EXPECT_GT(qeltest::channelDistance(image.at(x, y - 12), line), 100) << "nothing of the curve above its peak";
}

TEST_F(CSpectrumDisplay, EveryGridLineLiesOnARulerTick)
{
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(repaintAll());
    auto* grid = dynamic_cast<qel::CGraphLogLines*>(object("ui.main-window.c.spectrum.plot.spectrum-area.graph.grid"));
    ASSERT_NE(grid, nullptr);
    for (const char* path : {kRulerFreq, kRulerLevel}) {
        qel::CDoubleArray ticks;
        ruler(path)->getTickPositions(ticks);
        const qel::CDoubleArray& lines = std::string(path) == kRulerFreq ? grid->xPositions() : grid->yPositions();
        ASSERT_GT(lines.count(), 5) << path;
        for (double at : lines) {
            bool onTick = false;
            for (double t : ticks) onTick = onTick || std::fabs(t - at) < 0.5;
            EXPECT_TRUE(onTick) << path << ": a grid line at " << at << " has no tick";
        }
    }
    // The lines are drawn: the 1 kHz line stands out from the background beside it.
    const qeltest::CEditorImage image = grab();
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    double nearest = grid->xPositions()[0];
    for (double at : grid->xPositions())
        if (std::fabs(at - freqX(1000.0)) < std::fabs(nearest - freqX(1000.0))) nearest = at;
    const int y = int(graph.y + graph.height * 0.25);
    const int x = int(std::lround(nearest));
    EXPECT_NE(image.at(x, y), image.at(x + 3, y)) << "at " << nearest;
}

TEST_F(CSpectrumDisplay, TheUsersLevelRangeRelabelsTheLevelRuler)
{
    ASSERT_TRUE(openEditor());
    auto* labels = dynamic_cast<qel::CRulerArea*>(object("ui.main-window.c.spectrum.plot.labels-level"));
    ASSERT_NE(labels, nullptr);
    auto texts = [&] {
        std::vector<std::string> out;
        for (int32_t i = 0; i < labels->captionCount(); ++i) {
            qel::CString text;
            text.toNarrow(labels->caption(i)->text);
            out.push_back(text.cstr());
        }
        return out;
    };
    auto has = [](const std::vector<std::string>& all, const char* t) {
        return std::find(all.begin(), all.end(), std::string(t)) != all.end();
    };
    ASSERT_TRUE(runUntil([&] { return has(texts(), "-96"); })) << "the default range ends at -96 dB: "
        << ::testing::PrintToString(texts());
    ASSERT_TRUE(setParamText("ui.spectrum-rangelow-bridge", "-60"));
    EXPECT_TRUE(runUntil([&] { return has(texts(), "-60") && !has(texts(), "-96"); }))
        << "the ruler's lowest label follows the range";
}

TEST_F(CSpectrumDisplay, WhenTheSignalStopsTheCurveClears)
{
    ASSERT_TRUE(startSine());
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(waitForCurve());
    const int x = int(std::lround(freqX(1000.0)));
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    // The curve's column at 1 kHz, from its peak down to the graph's bottom: the curve's colour
    // somewhere in it while the signal plays.
    auto curvePixels = [&] {
        const qeltest::CEditorImage image = grab();
        const uint32_t line = paletteRgb("CustomSpec1", 255);
        int n = 0;
        for (int y = int(graph.y) + 2; y < int(graph.y + graph.height) - 2; ++y)
            n += qeltest::channelDistance(image.at(x, y), line) < 60;
        return n;
    };
    ASSERT_GT(curvePixels(), 0);

    // The host stops calling the instance (a suspended idle track): the records stop, and the
    // view drops its channels after its inactive timeout.
    feed.setPaused(true);
    const double timeout = mainCurve()->getAttrDouble("inactive-timeout");
    EXPECT_DOUBLE_EQ(timeout, 1.0);
    const auto stopped = std::chrono::steady_clock::now();
    EXPECT_TRUE(runUntil([this] { return !mainCurve()->hasData(); }, timeout + 1.0));
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - stopped).count();
    EXPECT_GE(took, timeout * 0.9) << "not before the records are stale";
    EXPECT_TRUE(runUntil([&] { return curvePixels() == 0; })) << "the curve is gone from the window";

    // When the host plays again the curve comes back.
    feed.setPaused(false);
    EXPECT_TRUE(runUntil([&] { return mainCurve()->hasData() && curvePixels() > 0; }));
}

TEST_F(CSpectrumDisplay, PinkNoiseFallsThreeDecibelsPerOctaveUntilTheSlopeLiftsIt)
{
    ASSERT_TRUE(startSignal("pink", 1000.0, -6.0));
    ASSERT_TRUE(openEditor());
    // A long-term average, smoothed to a third of an octave, so that the noise's own spread
    // is small against a decibel.
    ASSERT_TRUE(setParamText("ui.spectrum-type-bridge", "Avg"));
    ASSERT_TRUE(setParamText("ui.spectrum-smoothing-bridge", "1/3 oct"));
    ASSERT_TRUE(waitForCurve());
    runFor(4.0);
    // The least-squares slope over 100 Hz .. 10 kHz, in dB per octave, and the worst distance
    // of a point from the line through the mean.
    auto fit = [&](double* worst) {
        std::vector<std::pair<double, double>> pts;
        for (double hz = 100.0; hz <= 10000.0; hz *= std::pow(2.0, 1.0 / 6.0))
            pts.push_back({std::log2(hz / 1000.0), levelAt(mainCurve(), hz)});
        double sx = 0, sy = 0, sxx = 0, sxy = 0;
        for (auto& [x, y] : pts) {
            sx += x;
            sy += y;
            sxx += x * x;
            sxy += x * y;
        }
        const double n = double(pts.size());
        const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
        *worst = 0.0;
        for (auto& [x, y] : pts) *worst = std::max(*worst, std::fabs(y - sy / n));
        return slope;
    };
    double spread = 0.0;
    EXPECT_NEAR(fit(&spread), -3.0, 0.5) << "pink noise falls about 3 dB per octave";
    const double at1k = levelAt(mainCurve(), 1000.0), at100 = levelAt(mainCurve(), 100.0);

    ASSERT_TRUE(setParamText("ui.spectrum-slope-bridge", "3"));
    EXPECT_TRUE(runUntil([&] {
        double worst = 0.0;
        const double slope = fit(&worst);
        return std::fabs(slope) < 0.3 && worst < 1.0;
    })) << "with the 3 dB/oct slope the curve is flat within 1 dB over 100 Hz .. 10 kHz";
    double worst = 0.0;
    const double slope = fit(&worst);
    EXPECT_LT(std::fabs(slope), 0.3);
    EXPECT_LT(worst, 1.0);
    // The slope turns the curve about 1 kHz: 3 dB/oct lowers 100 Hz by 3.32 octaves' worth.
    EXPECT_NEAR(levelAt(mainCurve(), 1000.0), at1k, 1.0) << "the pivot stays";
    EXPECT_NEAR(levelAt(mainCurve(), 100.0) - at100, -3.0 * std::log2(10.0), 1.5);
}

// The editor at 200 % (1700 x 1100) fits this screen.
class CSineLevels : public CSpectrumDisplay {
protected:
    const char* screen() const override { return "1920x1200x24"; }
    // The level a drawn row reads on the level ruler.
    double rulerLevel(double y) { return -10.0 * (y - levelY(0.0)) / (levelY(-10.0) - levelY(0.0)); }
};

}  // namespace

// What a user reads off the curve for a steady sine: its level, against the level ruler.
// Sines of -18 dBFS near 100 Hz, 1 kHz and 10 kHz, three on analysis bins and then three half
// way between two, analysed with 2048 points and Hann (the defaults) and with 16384 points and
// Blackman, drawn at 100 % and at 200 %. On a bin the peak lies within 0.1 dB of the level;
// half way between bins no higher than the level and no lower than the window's scalloping
// loss there (for a window w of n points, |sum w[k] e^(-i pi k / n)| / sum w[k]: 1.42 dB for
// Hann, 1.10 dB for Blackman), each with 0.1 dB for the running average of a live analysis.
// Beside an on-bin sine the bins fall to the floor of the analysis, and the curve drew the
// sine up to 3 dB above its level there.
TEST_F(CSineLevels, ASinesPeakReadsItsLevelOnTheRuler)
{
    const double pi = 3.14159265358979323846, level = -18.0;
    auto scallopingLoss = [pi](int window) {
        const int n = 4096;
        double sum = 0.0, re = 0.0, im = 0.0;
        for (int k = 0; k < n; ++k) {
            const double t = 2.0 * pi * k / n;
            const double w = window == 0 ? 0.5 - 0.5 * std::cos(t) : 0.42 - 0.5 * std::cos(t) + 0.08 * std::cos(2.0 * t);
            sum += w;
            re += w * std::cos(pi * k / n);
            im -= w * std::sin(pi * k / n);
        }
        return -20.0 * std::log10(std::hypot(re, im) / sum);
    };
    const struct {
        const char* block;
        const char* blockIndex;  // a block size is typed as its state's index
        const char* window;
        int windowType;
        double bins[2][3];  // on bins, half way between bins: near 100 Hz, 1 kHz and 10 kHz
    } kSettings[] = {
        {"2048", "5", "Hann", 0, {{4, 43, 427}, {4.5, 42.5, 426.5}}},
        {"16384", "8", "Blackman", 1, {{34, 341, 3413}, {34.5, 341.5, 3413.5}}},
    };
    for (const char* scale : {"1.0", "2.0"}) {
        ASSERT_TRUE(openAtScale(scale));
        for (const auto& s : kSettings) {
            for (const auto& [bridge, shown, typed] : {std::tuple{"ui.spectrum-block-size-bridge", s.block, s.blockIndex},
                                                       std::tuple{"ui.spectrum-window-bridge", s.window, s.window}}) {
                qel::CString now;
                if (auto* b = dynamic_cast<qel::CParamBridge*>(object(bridge))) b->getValueText(0, 0, 0, now, 0);
                if (now != qel::CString(shown)) {
                    ASSERT_TRUE(setParamText(bridge, typed)) << bridge;
                }
            }
            const double binHz = 48000.0 / std::atoi(s.block);
            for (const bool onBin : {true, false}) {
                stopAudio();
                const std::vector<double> bins(std::begin(s.bins[onBin ? 0 : 1]), std::end(s.bins[onBin ? 0 : 1]));
                const double amplitude = std::pow(10.0, level / 20.0), block = std::atoi(s.block);
                auto at = std::make_shared<long>(0);
                ASSERT_TRUE(startAudio(48000.0, [=](std::vector<std::vector<float>>& channels, int frames) {
                    for (int k = 0; k < frames; ++k, ++*at) {
                        double v = 0.0;
                        for (double b : bins) v += amplitude * std::sin(2.0 * pi * std::fmod(b * double(*at) / block, 1.0));
                        for (auto& c : channels) c[size_t(k)] = float(v);
                    }
                }));
                ASSERT_TRUE(waitForCurve());
                runFor(1.5);  // 16384 points: a frame every 171 ms, averaged over 300 ms
                ASSERT_TRUE(paints(2));
                qel::CSpectrum* v = mainCurve();
                ASSERT_NE(v, nullptr);
                const qel::CSpectrumCurve* c = v->curve();
                ASSERT_EQ(c->combined()->blockSize, std::atoi(s.block));
                ASSERT_EQ(c->combined()->window, s.windowType);
                const qeltest::CEditorImage image = grab();
                const uint32_t line = paletteRgb("CustomSpec1", 255);
                for (double bin : bins) {
                    const double hz = bin * binHz;
                    SCOPED_TRACE(std::string("scale ") + scale + ", " + s.block + " points, " + s.window + ", " +
                                 std::to_string(hz) + " Hz");
                    // The highest column within a sixth of an octave of the sine.
                    const int32_t from = int32_t(std::floor(freqX(hz / std::pow(2.0, 1.0 / 6.0)) - c->firstX));
                    const int32_t to = int32_t(std::ceil(freqX(hz * std::pow(2.0, 1.0 / 6.0)) - c->firstX));
                    ASSERT_GE(from, 0);
                    ASSERT_LT(to, c->pointCount());
                    int32_t top = from;
                    for (int32_t k = from; k <= to; ++k)
                        if (c->points()[k].y < c->points()[top].y) top = k;
                    const double drawn = rulerLevel(c->points()[top].y);
                    EXPECT_LE(drawn, level + 0.1);
                    EXPECT_GE(drawn, level - (onBin ? 0.0 : scallopingLoss(s.windowType)) - 0.1);
                    // And the user sees the line there: the highest row of the curve's colour in
                    // the peak's column lies no further above the level's row than the line's
                    // half width (1.5 pixels at 100 %), and on the point it draws.
                    const int x = int(c->firstX) + top;
                    int highest = -1;
                    for (int y = int(levelY(6.0)); y < int(levelY(-40.0)) && highest < 0; ++y)
                        if (qeltest::channelDistance(image.at(x, y), line) < 60) highest = y;
                    EXPECT_GE(highest, levelY(level) - 1.5 * std::atof(scale) - 0.5) << "the level's row is " << levelY(level);
                    EXPECT_NEAR(highest, c->points()[top].y, 1.5 * std::atof(scale) + 0.5);
                }
                saveScreen(std::string("sine-levels-") + s.block + (onBin ? "-on-" : "-between-") + scale + ".png");
            }
        }
        stopAudio();
    }
}

// A live curve is drawn again only where it moved; what the user sees then must be what a
// repaint of the whole window shows. Pink noise moves the curve everywhere a little each
// frame; Hold freezes it, and the frozen picture is compared with a full repaint of it, at
// the usual scale and at 150 %, where the line is wider.
TEST_F(CSpectrumDisplay, ACurveRedrawnWhereItMovedShowsWhatAFullRepaintShows)
{
    const qel::CString before =
        qel::CAppData::getString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"));
    for (const char* scale : {"1.0", "1.5"}) {
        SCOPED_TRACE(scale);
        ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(scale), nullptr),
                  nullptr);
        ASSERT_TRUE(startSignal("pink"));
        ASSERT_TRUE(openEditor());
        ASSERT_TRUE(waitForCurve());
        ASSERT_TRUE(renderTicks(20)) << "frames of a moving curve";
        const qel::CViewRect hold = rect("ui.main-window.c.meters.header.hold");
        click(int(hold.x + hold.width / 2), int(hold.y + hold.height / 2));
        ASSERT_TRUE(runUntil([&] { return mainCurve()->isFrozen(); }));
        ASSERT_TRUE(renderTicks(5));
        const qeltest::CEditorImage drawn = grab();
        ASSERT_TRUE(repaintAll());
        const qeltest::CEditorImage whole = grab();
        ASSERT_EQ(drawn.width, whole.width);
        const qel::CViewRect g = rect(kSpectrumGraphPath);
        int differing = 0;
        for (int y = int(g.y); y < int(g.y + g.height); ++y)
            for (int x = int(g.x); x < int(g.x + g.width); ++x) differing += drawn.at(x, y) != whole.at(x, y);
        EXPECT_EQ(differing, 0) << "pixels of the graph that only a full repaint drew so";
        click(int(hold.x + hold.width / 2), int(hold.y + hold.height / 2));
        stopAudio();
        closeEditor();
    }
    ASSERT_EQ(qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), before, nullptr), nullptr);
}
