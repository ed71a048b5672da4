// The shipped editor's readouts and sweep over the spectrum, by the user's hands on pink noise:
// with the pointer at the 1 kHz column the readouts show 1 kHz and the level the level ruler
// gives there; a Ctrl+drag listens to one band whose response peaks under the pointer and
// follows it, with the units reading "Hz" and "dB", and the release takes band and curve away;
// a right click's notification is written over the editor for two seconds; the large readouts
// replace the normal ones; parts without a value leave no gap in the row. The crosshair's
// lines cross at the pointer; with the secondary curve on, "Delta" reads how far it lies above
// the main one at the pointer; the surface's update timer follows the user's frame rate.
#include "EditorAcceptanceSupport.h"

#include <X11/keysym.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "UI/CParamBridge.h"
#include "UI/CUIParamValueArray.h"
#include "UI/Controls/CGraph.h"
#include "UI/CSpectrumCurve.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kReadoutCurves = "ui.main-window.c.spectrum.plot.spectrum-area.graph.filter-graph";
const char* const kReadoutContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";
const char* const kReadoutLabels = "ui.main-window.c.spectrum.plot.spectrum-area.graph.cursor-readouts.control-surface-readouts.layer-labels.holder.readout";

class CControlSurfaceReadouts : public CShippedEditorTest {
protected:
    qel::CRuler* ruler(const char* name)
    {
        return dynamic_cast<qel::CRuler*>(object((std::string("ui.main-window.c.spectrum.plot.") + name).c_str()));
    }
    double freqX(double hz) { return rect(kSpectrumGraphPath).x + ruler("ruler-freq")->mapValueToPos(hz, false, true); }
    // The frequency ruler's value at window column x (its mapping inverted by bisection).
    double freqAt(double x)
    {
        double lo = 1.0, hi = 100000.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = std::sqrt(lo * hi);
            (freqX(mid) < x ? lo : hi) = mid;
        }
        return std::sqrt(lo * hi);
    }
    // The level ruler's value at window row y (its mapping inverted by bisection).
    double levelAt(double y)
    {
        double lo = -300.0, hi = 100.0;
        for (int i = 0; i < 60; ++i) {
            const double mid = 0.5 * (lo + hi);
            (rect(kSpectrumGraphPath).y + ruler("ruler-level")->mapValueToPos(mid, false, true) > y ? lo : hi) = mid;
        }
        return 0.5 * (lo + hi);
    }
    std::string caption(const char* path)
    {
        qel::CObject* o = object((std::string(kReadoutLabels) + "." + path).c_str());
        return o ? std::string(o->getAttrString("title").cstr()) : "?";
    }
    // "1.00k" as the frequency readout writes it.
    static double hertz(const std::string& text)
    {
        const double v = std::atof(text.c_str());
        return text.find('k') != std::string::npos ? v * 1000.0 : v;
    }
    double bridgeValue(const char* path)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(path));
        qel::CUIParamValue v;
        if (bridge) bridge->getValues(0, 0, v);
        return bridge ? v[0] : -1e9;
    }
    // The window column where the graph's highlighted band curve is highest, or -1.
    double peakColumn()
    {
        auto* graph = dynamic_cast<qel::CGraph*>(object(kReadoutCurves));
        for (int32_t i = 0; graph && i < graph->curveCount(); ++i) {
            const qel::CGraph::CCurve& c = graph->curve(i);
            if (!c.isCurrent || !c.hasData || c.vertices.isEmpty()) continue;
            int32_t top = 0;
            for (int32_t k = 1; k < c.vertices.count(); ++k)
                if (c.vertices[k].y < c.vertices[top].y) top = k;
            return c.vertices[top].x;
        }
        return -1.0;
    }
    // Pixels of the graph's band curve colour in column x, above the -20 dB row: the band's
    // response peaks at 0 dB there, the noise's spectrum lies far below.
    int curvePixels(const qeltest::CEditorImage& image, int x)
    {
        const qel::CViewRect r = rect(kSpectrumGraphPath);
        const int below = int(r.y + ruler("ruler-level")->mapValueToPos(-20.0, false, true));
        const uint32_t line = paletteRgb("GraphCurrentLines", 255);
        int n = 0;
        for (int dx = -1; dx <= 1; ++dx)
            for (int y = int(r.y); y < below; ++y) n += qeltest::channelDistance(image.at(x + dx, y), line) < 40;
        return n;
    }
    // Pixels of the hint text colour in the middle of `r`, where the copy notification writes
    // its line on its small panel.
    int noticePixels(const qeltest::CEditorImage& image, const qel::CViewRect& r)
    {
        const uint32_t text = paletteRgb("HintPanelText", 255);
        const int cx = int(r.x + r.width / 2), cy = int(r.y + r.height / 2);
        int n = 0;
        for (int py = std::max(0, cy - 12); py <= std::min(image.height - 1, cy + 12); ++py)
            for (int px = std::max(0, cx - 160); px <= std::min(image.width - 1, cx + 160); ++px)
                n += qeltest::channelDistance(image.at(px, py), text) < 40;
        return n;
    }
};

TEST_F(CControlSurfaceReadouts, ReadoutsAtThePointerASweptBandAndTheCopyNotification)
{
    ASSERT_TRUE(startSignal("pink", 1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    const double x1k = freqX(1000.0), y = graph.y + graph.height * 0.45;

    // Readouts: the frequency and the level the rulers give where the pointer is.
    moveTo(int(std::lround(x1k)), int(std::lround(y)));
    ASSERT_TRUE(runUntil([&] { return std::fabs(hertz(caption("labels.x")) - 1000.0) <= 10.0 + 1e-9; }))
        << caption("labels.x");
    // And what the ruler says of that pixel column, to the readout's three digits.
    EXPECT_NEAR(hertz(caption("labels.x")), freqAt(std::lround(x1k)), freqAt(std::lround(x1k)) * 0.006);
    ASSERT_TRUE(runUntil([&] { return caption("spectrum.label") != "" && caption("spectrum.label") != "?"; }));
    EXPECT_NEAR(std::atof(caption("spectrum.label").c_str()), levelAt(std::lround(y)), 0.5) << caption("spectrum.label");
    EXPECT_EQ(caption("labels.x-descr"), "Hz");
    ASSERT_TRUE(repaintAll());
    {
        // Without a band and the gain, nothing stands between the detune's unit and the level: the
        // level follows "cents" as closely as the note follows "Hz".
        auto right = [&](const char* path) {
            const qel::CViewRect r = rect((std::string(kReadoutLabels) + "." + path).c_str());
            return r.x + r.width;
        };
        auto left = [&](const char* path) { return rect((std::string(kReadoutLabels) + "." + path).c_str()).x; };
        const double afterHz = left("labels.note") - right("labels.x-descr");
        EXPECT_GT(afterHz, 0.0);
        EXPECT_NEAR(left("spectrum.label") - right("labels.detune-descr"), afterHz, 1.0) << "no room kept for the hidden gain";
    }
    {
        // The user reads them: the readout's text colour where the frequency is written.
        const qeltest::CEditorImage image = grab();
        const qel::CViewRect r = rect((std::string(kReadoutLabels) + ".labels.x").c_str());
        const uint32_t text = paletteRgb("SpectrumCursorReadoutText", 255);
        int lit = 0;
        for (int py = int(r.y); py < int(r.y + r.height); ++py)
            for (int px = int(r.x); px < int(r.x + r.width); ++px) lit += qeltest::channelDistance(image.at(px, py), text) < 60;
        EXPECT_GT(lit, 5) << "the frequency readout is drawn";
    }

    // The crosshair: a line of the crosshair's colour (translucent over the plot) down the
    // pointer's column and along its row, brighter than the plot three pixels away, and no other.
    {
        const qeltest::CEditorImage image = grab();
        const uint32_t line = paletteRgb("CrosshairLine", 255);
        auto luma = [&](int px, int py) {
            const uint32_t p = image.at(px, py);
            return 0.299 * double(p >> 16) + 0.587 * double((p >> 8) & 0xFF) + 0.114 * double(p & 0xFF);
        };
        // Pixels of the line at (px, py), against (qx, qy) beside it: brighter, and greyer than the plot.
        auto lit = [&](int px, int py, int qx, int qy) {
            return luma(px, py) > luma(qx, qy) + 40.0 && qeltest::channelDistance(image.at(px, py), line) < 120;
        };
        auto column = [&](int x) {
            int n = 0;
            for (int py = int(graph.y) + 1; py < int(graph.y + graph.height) - 1; ++py) n += lit(x, py, x + 3, py);
            return n;
        };
        auto row = [&](int yy) {
            int n = 0;
            for (int px = int(graph.x) + 1; px < int(graph.x + graph.width) - 1; ++px) n += lit(px, yy, px, yy + 3);
            return n;
        };
        const int cx = int(std::lround(x1k)), cy = int(std::lround(y));
        const int down = std::max({column(cx - 1), column(cx), column(cx + 1)});
        const int along = std::max({row(cy - 1), row(cy), row(cy + 1)});
        EXPECT_GT(down, int(graph.height * 0.8)) << "the vertical line";
        EXPECT_GT(along, int(graph.width * 0.8)) << "the horizontal line";
        EXPECT_LT(column(cx + 6), int(graph.height * 0.2)) << "a single line";
        EXPECT_LT(row(cy + 6), int(graph.width * 0.2));
    }

    // The secondary curve on: the difference of the two curves at the pointer, as the level ruler
    // reads their rows there, written after "Delta".
    ASSERT_TRUE(setParamText("ui.spectrum-secenable-bridge", "On"));
    auto* container = dynamic_cast<qel::CSpectrumContainer*>(object(kReadoutContainer));
    ASSERT_NE(container, nullptr);
    auto rowAt = [&](const qel::CSpectrum* view, double x) {
        const qel::CSpectrumCurve* c = view ? view->curve() : nullptr;
        if (!c || c->pointCount() < 2) return -1.0;
        int32_t best = 0;
        for (int32_t k = 1; k < c->pointCount(); ++k)
            if (std::fabs(c->points()[k].x - x) < std::fabs(c->points()[best].x - x)) best = k;
        return std::fabs(c->points()[best].x - x) <= 0.5 ? c->points()[best].y : -1.0;
    };
    const std::string deltaHolder = std::string(kReadoutLabels) + ".db-delta-holder";
    auto holderOpacity = [&] {
        qel::CObject* h = object(deltaHolder.c_str());
        return h ? h->getAttrDouble("opacity") : -1.0;
    };
    moveTo(int(std::lround(x1k)) + 20, int(std::lround(y)));
    ASSERT_TRUE(runUntil([&] { return holderOpacity() == 1.0 && rowAt(container->mainSlot().secondary, std::lround(x1k) + 20) >= 0.0; }))
        << holderOpacity();
    runFor(0.2);
    {
        // The readout is rewritten on every paint, the curves whenever the live signal's data
        // comes: on a loaded machine one may be a frame ahead of the other, so they are compared
        // until a moment when both show the same frame.
        const double x = std::lround(x1k) + 20;
        double shown = 0.0, expected = 0.0;
        EXPECT_TRUE(runUntil([&] {
            expected = levelAt(rowAt(container->mainSlot().secondary, x)) - levelAt(rowAt(container->mainSlot().primary, x));
            shown = std::atof(caption("db-delta-holder.db-delta").c_str());
            return std::fabs(shown - expected) <= 0.6;
        })) << shown << " dB shown, " << expected << " dB between the curves";
        EXPECT_EQ(caption("db-delta-holder.db-delta-descr"), "Delta");
        EXPECT_EQ(caption("db-delta-holder.db-delta-units"), "dB");
        ASSERT_TRUE(repaintAll());
        const qeltest::CEditorImage image = grab();
        const qel::CViewRect r = rect((deltaHolder + ".db-delta").c_str());
        const uint32_t text = paletteRgb("SpectrumCursorReadoutText", 255);
        int lit = 0;
        for (int py = int(r.y); py < int(r.y + r.height); ++py)
            for (int px = int(r.x); px < int(r.x + r.width); ++px) lit += qeltest::channelDistance(image.at(px, py), text) < 60;
        EXPECT_GT(lit, 5) << "the difference is drawn";
    }
    ASSERT_TRUE(setParamText("ui.spectrum-secenable-bridge", "Off"));
    ASSERT_TRUE(runUntil([&] { return holderOpacity() == 0.0; })) << "one spectrum: nothing to compare";
    moveTo(int(std::lround(x1k)), int(std::lround(y)));

    // Sweep: Ctrl+press at 1 kHz and hold.
    holdKey(XK_Control_L, true);
    runFor(0.05);
    button(1, true);
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.eq-band-count-bridge") == 1.0 && std::fabs(peakColumn() - std::lround(x1k)) <= 1.0; }))
        << bridgeValue("ui.eq-band-count-bridge") << " bands, peak at " << peakColumn() << " for " << x1k;
    EXPECT_NEAR(bridgeValue("ui.eq-freq-bridge"), 1000.0, 10.0);
    EXPECT_EQ(caption("labels.x-descr"), "Hz");
    EXPECT_EQ(caption("labels.y-descr"), "dB");
    ASSERT_TRUE(repaintAll());
    ASSERT_TRUE(runUntil([&] { return curvePixels(grab(), int(std::lround(x1k))) > 0; })) << "the band's curve is drawn";

    const double x2k = freqX(2000.0);
    for (int k = 1; k <= 8; ++k) {
        moveTo(int(std::lround(x1k + (x2k - x1k) * k / 8)), int(std::lround(y)));
        runFor(0.02);
    }
    ASSERT_TRUE(runUntil([&] { return std::fabs(peakColumn() - std::lround(x2k)) <= 1.0; })) << peakColumn() << " for " << x2k;
    EXPECT_NEAR(bridgeValue("ui.eq-freq-bridge"), 2000.0, 20.0);

    button(1, false);
    holdKey(XK_Control_L, false);
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.eq-band-count-bridge") == 0.0; }));
    runFor(0.3);
    ASSERT_TRUE(repaintAll());
    EXPECT_EQ(peakColumn(), -1.0) << "no curve left";
    EXPECT_EQ(curvePixels(grab(), int(std::lround(x2k))), 0);
    EXPECT_EQ(caption("labels.y-descr"), "dB gain");

    // A right click's notification stays about two seconds, written over the editor.
    const char* holder = "ui.main-window.c.offline-holder";
    const int before = noticePixels(grab(), rect(holder));
    click(int(std::lround(x1k)), int(std::lround(y)), 3);
    const char* notification = "ui.main-window.c.offline-holder.freq-notify";
    ASSERT_TRUE(runUntil([&] { return object(notification) != nullptr; }));
    const auto shown = std::chrono::steady_clock::now();
    int lit = 0;
    EXPECT_TRUE(runUntil([&] { return (lit = noticePixels(grab(), rect(notification))) > before + 40; }, 1.0))
        << lit << " text pixels, " << before << " before the click";
    ASSERT_TRUE(runUntil([&] { return object(notification) == nullptr; }, 4.0));
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - shown).count();
    EXPECT_GT(seconds, 1.7);
    EXPECT_LT(seconds, 3.5);  // room for a loaded machine; a stuck notice stays for good
    ASSERT_TRUE(repaintAll());
    EXPECT_LE(noticePixels(grab(), rect(holder)), before + 10) << "the notification's text is gone";

    // The large readouts, as the user's setting asks: taller, and as live.
    const std::string x = std::string(kReadoutLabels) + ".labels.x";
    const double normal = rect(x.c_str()).height;
    ASSERT_TRUE(setSetting("ui.local-data.large-cursor-readouts", "1"));
    moveTo(int(std::lround(x2k)), int(std::lround(y)));
    ASSERT_TRUE(runUntil([&] { return rect(x.c_str()).height > normal * 1.2 && std::fabs(hertz(caption("labels.x")) - 2000.0) <= 20.0; }))
        << rect(x.c_str()).height << " " << caption("labels.x");

    // The surface's update timer runs at the user's frame rate and follows it.
    auto timerFps = [&] {
        qel::CObject* t = object("ui.main-window.c.spectrum.plot.spectrum-area.graph.control-surface.update-timer");
        return t ? t->getAttrInt("fps") : -1;
    };
    EXPECT_EQ(timerFps(), object("ui.global-data.frames-per-second")->getAttrInt("frames-per-second"));
    ASSERT_TRUE(setSetting("ui.global-data.frames-per-second", "25"));
    EXPECT_TRUE(runUntil([&] { return timerFps() == 25; })) << timerFps();
}

}  // namespace
