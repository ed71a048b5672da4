// The shipped editor's control surface over the spectrum, by the user's hands: Alt+drag zooms
// the display to the dragged frequencies and Alt+double-click shows them all again, a click
// restarts the analyser, a right click puts the frequency under the pointer on the clipboard,
// a band is dragged into the instance's parameters (a Shift drag moves it by the user's fine
// factor, several selected bands scale about 0 dB), a right click on a band opens its type list,
// and a storm of random gestures leaves the bands consistent.
#include "EditorAcceptanceSupport.h"

#include <X11/Xatom.h>
#include <X11/keysym.h>

#include <random>

#include "UI/CGlobalSettings.h"
#include "UI/CParamBridge.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CUIParamValueArray.h"
#include "UI/Controls/CControlSurface.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CScrollerBar.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/CSpectrumCurve.h"

namespace {

using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kSurfaceArea = "ui.main-window.c.spectrum.plot.spectrum-area";
const char* const kSurfacePath = "ui.main-window.c.spectrum.plot.spectrum-area.graph.control-surface";
const char* const kSurfaceRuler = "ui.main-window.c.spectrum.plot.ruler-freq";
const char* const kSurfaceFreqBar = "ui.main-window.c.spectrum.plot.scroller-freq.bar";

class CControlSurfaceEditor : public CShippedEditorTest {
protected:
    qel::CControlSurface* surface() { return dynamic_cast<qel::CControlSurface*>(object(kSurfacePath)); }
    qel::CRuler* ruler() { return dynamic_cast<qel::CRuler*>(object(kSurfaceRuler)); }
    // Where the ruler puts a frequency, in window pixels along the (possibly zoomed) graph.
    double freqX(double hz) { return rect(kSpectrumGraphPath).x + ruler()->mapValueToPos(hz, false, true); }
    double bridgeValue(const char* path, int32_t element = 0)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(path));
        if (!bridge) return -1e9;
        qel::CUIParamValue v;
        bridge->getValues(0, element, v);
        return v[0];
    }
    // A left drag in steps, with the modifier held throughout.
    void drag(double x0, double y0, double x1, double y1, KeySym modifier = 0)
    {
        if (modifier) holdKey(modifier, true);
        moveTo(int(x0), int(y0));
        runFor(0.05);
        button(1, true);
        runFor(0.05);
        for (int k = 1; k <= 10; ++k) {
            moveTo(int(x0 + (x1 - x0) * k / 10), int(y0 + (y1 - y0) * k / 10));
            runFor(0.02);
        }
        button(1, false);
        if (modifier) holdKey(modifier, false);
        runFor(0.1);
    }
    // The text of the CLIPBOARD selection as another program reads it.
    std::string readClipboard()
    {
        Display* d = XOpenDisplay(nullptr);
        if (!d) return "";
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const Atom clipboard = XInternAtom(d, "CLIPBOARD", False), utf8 = XInternAtom(d, "UTF8_STRING", False);
        const Atom property = XInternAtom(d, "VIRN_TEST_CLIP", False);
        XConvertSelection(d, clipboard, utf8, property, w, CurrentTime);
        XFlush(d);
        std::string text;
        bool done = false;
        runUntil([&] {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionNotify) continue;
                done = true;
                if (e.xselection.property == None) return true;
                Atom type;
                int format;
                unsigned long count, after;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, property, 0, 1 << 16, False, AnyPropertyType, &type, &format, &count, &after, &data);
                if (data) text.assign(reinterpret_cast<char*>(data), count);
                XFree(data);
            }
            return done;
        });
        XDestroyWindow(d, w);
        XCloseDisplay(d);
        return text;
    }
    // The frequency zoom bar's thumb, from its start edge to its end edge, in pixels of its track.
    void thumb(double& start, double& end)
    {
        auto* bar = dynamic_cast<qel::CScrollerBar*>(object(kSurfaceFreqBar));
        start = end = -1.0;
        if (!bar) return;
        start = bar->hitRect(qel::CScrollerBar::kStartEdge).x;
        end = bar->hitRect(qel::CScrollerBar::kEndEdge).x + bar->hitRect(qel::CScrollerBar::kEndEdge).width;
    }
};

TEST_F(CControlSurfaceEditor, AltDragZoomsToTheDraggedFrequenciesAndAltDoubleClickShowsThemAll)
{
    ASSERT_TRUE(startSine(500.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(repaintAll());
    ASSERT_NE(surface(), nullptr);
    const qel::CViewRect area = rect(kSurfaceArea);
    const double y = area.y + area.height * 0.5;
    drag(freqX(100.0), y, freqX(1000.0), y + 40.0, XK_Alt_L);
    ASSERT_TRUE(repaintAll());
    qel::CView* areaView = dynamic_cast<qel::CView*>(object(kSurfaceArea));
    ASSERT_NE(areaView, nullptr);
    const double left = areaView->getClipRect().x, right = left + areaView->getClipRect().width - 1.0;
    EXPECT_NEAR(freqX(100.0), left, 2.0) << "the ruler begins at 100 Hz";
    EXPECT_NEAR(freqX(1000.0), right, 2.0) << "and ends at 1 kHz";
    EXPECT_NEAR(bridgeValue("ui.scroller-freq-scale-bridge"), 1.0 / 3.0, 0.01) << "the zoom is the zoom bar's";
    EXPECT_EQ(bridgeValue("ui.spectrum-reset-bridge"), 0.0) << "a zoom is no click";
    // The frequency zoom bar shows the same decade: a third of its track, from log(5)/log(1000).
    const double track = rect(kSurfaceFreqBar).width;
    double start = 0.0, end = 0.0;
    thumb(start, end);
    EXPECT_NEAR(end - start, track / 3.0, 1.0) << start << " .. " << end << " of " << track;
    EXPECT_NEAR(start, track * std::log(5.0) / std::log(1000.0), 1.0);

    // The curve zoomed with the ruler: the sine's peak stands at the ruler's 500 Hz (within half
    // an analysis bin, which spans some 6 px here; unzoomed it would stand 130 px further left).
    ASSERT_TRUE(runUntil([&] {
        auto* container = object("ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view");
        for (int i = 0; container && i < container->childCount(); ++i)
            if (auto* v = dynamic_cast<qel::CSpectrum*>(container->childAt(i)); v && v->hasData()) {
                const qel::CSpectrumCurve* c = v->curve();
                int32_t top = 0;
                for (int32_t k = 1; k < c->pointCount(); ++k)
                    if (c->points()[k].y < c->points()[top].y) top = k;
                if (std::fabs(c->firstX + top - freqX(500.0)) < 5.0) return true;
            }
        return false;
    })) << "no curve peaks at the zoomed 500 Hz tick";

    holdKey(XK_Alt_L, true);
    click(int(area.x + 50), int(y));
    click(int(area.x + 50), int(y));
    holdKey(XK_Alt_L, false);
    ASSERT_TRUE(repaintAll());
    EXPECT_EQ(bridgeValue("ui.scroller-freq-scale-bridge"), 1.0);
    EXPECT_EQ(bridgeValue("ui.scroller-freq-offset-bridge"), 0.0);
    thumb(start, end);
    EXPECT_NEAR(start, 0.0, 1.0) << "the thumb fills its track again";
    EXPECT_NEAR(end, track, 1.0);
    EXPECT_NEAR(freqX(20.0), areaView->getClipRect().x, 2.0);
    EXPECT_NEAR(freqX(20000.0), areaView->getClipRect().x + areaView->getClipRect().width - 1.0, 2.0);
    EXPECT_EQ(bridgeValue("ui.spectrum-reset-bridge"), 0.0) << "nor is a zoom-out";
}

TEST_F(CControlSurfaceEditor, AClickRestartsTheAnalyserAndARightClickCopiesTheFrequency)
{
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect area = rect(kSurfaceArea);
    const double before = bridgeValue("ui.spectrum-reset-bridge");
    click(int(area.x + area.width * 0.3), int(area.y + area.height * 0.4));
    ASSERT_TRUE(runUntil([&] { return bridgeValue("ui.spectrum-reset-bridge") != before; }))
        << "the restart trigger changes value";

    click(int(std::lround(freqX(1000.0))), int(area.y + area.height * 0.5), 3);
    runFor(0.2);
    const std::string text = readClipboard();
    ASSERT_FALSE(text.empty());
    EXPECT_NEAR(std::atof(text.c_str()), 1000.0, 10.0) << text;
    EXPECT_NE(object("ui.main-window.c.offline-holder.freq-notify"), nullptr) << "the notification shows";
}

TEST_F(CControlSurfaceEditor, ABandIsDraggedIntoTheInstancesParameters)
{
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "1"));
    ASSERT_TRUE(setParamText("ui.eq-gain-bridge", "-6"));
    ASSERT_TRUE(setParamText("ui.eq-mode-bridge", "Peaking"));
    ASSERT_TRUE(runUntil([&] { return surface() && surface()->drawnPointCount() == 1; }));
    ASSERT_TRUE(repaintAll());
    const qel::CControlSurfaceStructs::CDrawnPoint* d = surface()->drawnPoint(0);
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    const double x = graph.x + d->x, y = graph.y + d->y;
    const double hz = bridgeValue("ui.eq-freq-bridge");
    EXPECT_NEAR(x, freqX(hz), 2.0) << "the band stands at its frequency";
    // The user sees it there: a point in the layer's colour (a band that is off is grey).
    const qeltest::CEditorImage image = grab();
    ASSERT_FALSE(image.empty());
    EXPECT_LT(qeltest::channelDistance(image.at(int(std::lround(x)), int(std::lround(y))), paletteRgb("CSPoint2", 255)), 40);
    drag(x, y, freqX(hz * 2.0), y - 30.0);
    ASSERT_TRUE(runUntil([&] { return std::fabs(bridgeValue("ui.eq-freq-bridge") - hz * 2.0) < hz * 0.05; }))
        << bridgeValue("ui.eq-freq-bridge");
    EXPECT_GT(bridgeValue("ui.eq-gain-bridge"), -3.0) << "and up";
    EXPECT_NEAR(surface()->drawnPoint(0)->x + graph.x, freqX(bridgeValue("ui.eq-freq-bridge")), 2.0);
}

// Shift held while a band is dragged, it follows the pointer by the fine factor the user chose
// (a fifth here); the drag is tracked from the press to the release.
TEST_F(CControlSurfaceEditor, AShiftDragMovesABandAFifthAsFar)
{
    ASSERT_TRUE(openEditor());
    // A fine factor of 1 / (1.5 x (20/3)^p) = 0.2.
    ASSERT_TRUE(setSetting("ui.global-data.shift-key-precision", "0.634644"));
    auto* settings = dynamic_cast<qel::CGlobalSettings*>(object("ui.global-settings"));
    ASSERT_NE(settings, nullptr);
    ASSERT_NEAR(settings->fineFactor, 0.2, 1e-5);
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "1"));
    ASSERT_TRUE(setParamText("ui.eq-mode-bridge", "Peaking"));
    ASSERT_TRUE(runUntil([&] { return surface() && surface()->drawnPointCount() == 1; }));
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    auto bandAt = [&](double& x, double& y) {
        x = graph.x + surface()->drawnPoint(0)->x;
        y = graph.y + surface()->drawnPoint(0)->y;
    };
    double x = 0.0, y = 0.0;
    bandAt(x, y);
    const double y0 = surface()->getPoint({0, 0})->y;
    drag(x, y, x, y - 100.0);
    // A loaded machine may deliver the drag's events late: wait for the move, then for it to end.
    ASSERT_TRUE(runUntil([&] { return surface()->getPoint({0, 0})->y - y0 > 0.1; })) << "a plain drag up";
    runFor(0.6);
    const double plain = surface()->getPoint({0, 0})->y - y0;
    bandAt(x, y);
    const double y1 = surface()->getPoint({0, 0})->y;
    // Pressed first (a Shift press would toggle the band out of the selection), then Shift held.
    moveTo(int(x), int(y));
    runFor(0.05);
    button(1, true);
    runFor(0.05);
    holdKey(XK_Shift_L, true);
    runFor(0.05);
    for (int k = 1; k <= 10; ++k) {
        moveTo(int(x), int(y - 10.0 * k));
        runFor(0.02);
        EXPECT_TRUE(surface()->dragTracker().isActive()) << "the drag is tracked";
    }
    button(1, false);
    holdKey(XK_Shift_L, false);
    ASSERT_TRUE(runUntil([&] { return !surface()->dragTracker().isActive(); })) << "the release ends the drag";
    runFor(0.2);
    const double fine = surface()->getPoint({0, 0})->y - y1;
    EXPECT_NEAR(fine / plain, 0.2, 0.02) << plain << " plain, " << fine << " with Shift";
    EXPECT_FALSE(surface()->dragTracker().isActive());
}

// Two selected bands dragged up or down scale their gains about 0 dB: the one farther out
// follows the pointer, the other keeps its share of the gain.
TEST_F(CControlSurfaceEditor, TwoSelectedBandsScaleAboutZeroDecibels)
{
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "2"));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "200", 0));
    ASSERT_TRUE(setParamText("ui.eq-freq-bridge", "3000", 1));
    ASSERT_TRUE(setParamText("ui.eq-gain-bridge", "12", 0));
    ASSERT_TRUE(setParamText("ui.eq-gain-bridge", "-6", 1));
    for (int32_t i : {0, 1}) ASSERT_TRUE(setParamText("ui.eq-mode-bridge", "Peaking", i));
    ASSERT_TRUE(runUntil([&] { return surface() && surface()->drawnPointCount() == 2; }));
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    auto at = [&](int32_t i, double& x, double& y) {
        for (int32_t k = 0; k < surface()->drawnPointCount(); ++k)
            if (surface()->drawnPoint(k)->ref.point == i) {
                x = graph.x + surface()->drawnPoint(k)->x;
                y = graph.y + surface()->drawnPoint(k)->y;
            }
    };
    double x0 = 0, y0 = 0, x1 = 0, y1 = 0;
    at(0, x0, y0);
    at(1, x1, y1);
    // Both selected: a click, then a Shift click.
    click(int(x0), int(y0));
    runFor(0.6);
    holdKey(XK_Shift_L, true);
    click(int(x1), int(y1));
    holdKey(XK_Shift_L, false);
    runFor(0.6);
    ASSERT_EQ(surface()->selection()->selected.count(), 2);
    const double g0 = surface()->getPoint({0, 0})->y - 0.5, g1 = surface()->getPoint({0, 1})->y - 0.5;
    drag(x0, y0, x0, y0 - 40.0);
    const double n0 = surface()->getPoint({0, 0})->y - 0.5, n1 = surface()->getPoint({0, 1})->y - 0.5;
    EXPECT_GT(n0, g0 + 0.05) << "+12 dB went up with the pointer";
    EXPECT_NEAR(n1 / n0, g1 / g0, 0.01) << "-6 dB kept its share: " << g1 << " of " << g0 << ", now " << n1 << " of " << n0;
    EXPECT_LT(n1, g1) << "so it went further down";
}

// A right click on a band opens the list of its types beside it; the chosen type is the band's.
TEST_F(CControlSurfaceEditor, ARightClickOnABandOpensItsTypeListAndTheChoiceSetsTheType)
{
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "1"));
    ASSERT_TRUE(setParamText("ui.eq-mode-bridge", "Peaking"));
    ASSERT_TRUE(runUntil([&] { return surface() && surface()->drawnPointCount() == 1; }));
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    const double x = graph.x + surface()->drawnPoint(0)->x, y = graph.y + surface()->drawnPoint(0)->y;
    const double before = bridgeValue("ui.eq-mode-bridge");
    click(int(x), int(y), 3);
    qel::CWindowRenderer* popup = waitForWindow("ui:window-app-popup-list");
    ASSERT_NE(popup, nullptr) << "the type list opens";
    auto* list = dynamic_cast<qel::CTextView*>(in(popup, ".list"));
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > 2; }));
    // The band's own type is the list's selected row; another row is chosen.
    const int32_t rows = list->getWrapper()->paragraphCount();
    const int32_t row = int32_t(before) == 1 ? 2 : 1;
    ASSERT_LT(row, rows);
    const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
    const qel::CViewRect r = list->getTotalRect();
    clickAt(popup, r.x + r.width / 2, r.y + p.top + p.height / 2);
    EXPECT_TRUE(runUntil([&] { return windowOf("ui:window-app-popup-list") == nullptr; })) << "the list closes";
    EXPECT_TRUE(runUntil([&] { return bridgeValue("ui.eq-mode-bridge") != before; })) << "the band takes the type";
    EXPECT_EQ(object("ui.main-window.c.offline-holder.freq-notify"), nullptr) << "no frequency was copied";
}

TEST_F(CControlSurfaceEditor, ThousandRandomGesturesLeaveTheBandsConsistent)
{
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(setParamText("ui.eq-band-count-bridge", "3"));
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect area = rect(kSurfaceArea);
    std::mt19937 random(52);
    std::uniform_real_distribution<double> fx(area.x + 2, area.x + area.width - 3), fy(area.y + 2, area.y + area.height - 3);
    const KeySym modifiers[] = {0, XK_Alt_L, XK_Control_L, XK_Shift_L};
    for (int i = 0; i < 1000; ++i) {
        const KeySym m = modifiers[random() % 4];
        if (m) holdKey(m, true);
        moveTo(int(fx(random)), int(fy(random)));
        switch (random() % 4) {
            case 0: button(1, true); moveTo(int(fx(random)), int(fy(random))); button(1, false); break;
            case 1: button(3, true); moveTo(int(fx(random)), int(fy(random))); button(3, false); break;
            case 2: button(random() % 2 ? 4 : 5, true); button(4, false); button(5, false); break;
            default: button(1, true); button(1, false); button(1, true); button(1, false); break;
        }
        if (m) holdKey(m, false);
        if (i % 10 == 0) runFor(0.02);
    }
    runFor(1.0);
    ASSERT_TRUE(repaintAll());
    const qel::CControlSurfaceStructs::CLayer* layer = surface()->layer(0);
    const int32_t count = int32_t(std::lround(bridgeValue("ui.eq-band-count-bridge")));
    EXPECT_GE(count, 0);
    EXPECT_LE(count, 32);
    EXPECT_EQ(layer->pointCount, count) << "the points follow the count";
    for (int32_t i = 0; i < count; ++i) {
        const double hz = bridgeValue("ui.eq-freq-bridge", i);
        EXPECT_GE(hz, 20.0);
        EXPECT_LE(hz, 21000.0);
        const qel::CControlSurfaceStructs::CPoint* p = surface()->getPoint({0, i});
        ASSERT_NE(p, nullptr);
        EXPECT_GE(p->x, 0.0);
        EXPECT_LE(p->x, 1.0);
    }
}

}  // namespace
