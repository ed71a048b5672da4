// The spectrum display's imports in the shipped editor: a WAVE file dropped on the display
// (XDND from a client of the same X server, aimed at the host's window) is analysed behind a
// progress window and shows as a stored curve peaking at the file's tone; an imported curve
// exported, cleared and imported again with the FILE menu draws the same pixels; a damaged file
// opens an error window that says so; a cancelled analysis keeps nothing; the live curve cannot
// be exported before there is one; a table's levels draw 3.01 dB up the axis, as bins are; and
// a frozen live curve exported and imported again lies on itself.
#include "EditorAcceptanceSupport.h"

#include <X11/Xatom.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "../../Core/CObjectTestSupport.h"
#include "../FileDialogTestSupport.h"
#include "../SpectrumFileTestSupport.h"
#include "Audio/CAudioInterfaceClient.h"
#include "UI/CColorSwatch.h"
#include "UI/CSpectrumCurve.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/Controls/CCaption.h"
#include "UI/Controls/CProgressBar.h"
#include "UI/Controls/CRuler.h"
#include "UI/Controls/CSpectrum.h"
#include "UI/Controls/CSpectrumContainer.h"
#include "UI/Controls/CSpectrumImporter.h"
#include "Platform/CX11ContentView.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "XdndDragSource.h"

namespace {

using qeltest::CDragSource;
using qeltest::CShippedEditorTest;
using qeltest::kSpectrumGraphPath;

const char* const kImportContainer = "ui.main-window.c.spectrum.plot.spectrum-area.graph.switched-view";
const char* const kImportRulerFreq = "ui.main-window.c.spectrum.plot.ruler-freq";
const char* const kImportRulerLevel = "ui.main-window.c.spectrum.plot.ruler-level";
const char* const kFileMenu = "ui.main-window.c.spectrum.plot.spectrum-area.graph.file-menu-row.file-menu";
// The centres of the third-octave bands from 20 Hz to 20 kHz.
const double kThirdOctaves[] = {20,   25,   31.5, 40,   50,   63,   80,    100,   125,   160,   200,
                                250,  315,  400,  500,  630,  800,  1000,  1250,  1600,  2000,  2500,
                                3150, 4000, 5000, 6300, 8000, 10000, 12500, 16000, 20000};

class CSpectrumImport : public CShippedEditorTest {
protected:
    void TearDown() override
    {
        CShippedEditorTest::TearDown();
        chooser.uninstall();
    }
    qel::CSpectrumImporter* importer() { return dynamic_cast<qel::CSpectrumImporter*>(object(kSpectrumGraphPath)); }
    qel::CSpectrumContainer* container() { return dynamic_cast<qel::CSpectrumContainer*>(object(kImportContainer)); }
    qel::CSpectrum* imported(int i) { return container() ? container()->getStaticSpectrum(i) : nullptr; }
    int shownImports()
    {
        int n = 0;
        for (int i = 0; i < container()->staticSlotCount(); ++i) {
            qel::CSpectrum* v = imported(i);
            n += v && container()->staticSlot(i).visible && v->hasData() ? 1 : 0;
        }
        return n;
    }
    double freqX(double hz)
    {
        auto* r = dynamic_cast<qel::CRuler*>(object(kImportRulerFreq));
        return rect(kSpectrumGraphPath).x + r->mapValueToPos(hz, false, true);
    }
    double levelY(double db)
    {
        auto* r = dynamic_cast<qel::CRuler*>(object(kImportRulerLevel));
        return rect(kSpectrumGraphPath).y + r->mapValueToPos(db, false, true);
    }
    // The column of a curve's highest point, in window pixels.
    static double peakX(const qel::CSpectrum* v)
    {
        const qel::CSpectrumCurve* c = v->curve();
        int32_t top = 0;
        for (int32_t i = 1; i < c->pointCount(); ++i)
            if (c->points()[i].y < c->points()[top].y) top = i;
        return c->firstX + top;
    }
    // The graph's pixels as the server shows them, with the pointer off the graph (no hover, no
    // cursor readouts) and without the rows of the stored spectra's names (left black), which
    // follow their files' names.
    std::vector<uint32_t> graphPixels()
    {
        const qel::CViewRect r0 = rect(kSpectrumGraphPath);
        moveTo(int(r0.x + r0.width) + 5, int(r0.y + r0.height) + 5);
        EXPECT_TRUE(repaintAll());
        const qeltest::CEditorImage image = grab();
        const qel::CViewRect r = rect(kSpectrumGraphPath);
        std::vector<qel::CViewRect> names;
        const std::string list = std::string(kSpectrumGraphPath) + ".cursor-readouts.control-surface-readouts.spectrum-names";
        for (const char* which : {".static-spectrums", ".import-spectrums"})
            if (qel::CObject* l = object((list + which).c_str()))
                for (int i = 0; i < l->childCount(); ++i)
                    if (auto* v = dynamic_cast<qel::CView*>(l->childAt(i))) names.push_back(v->getTotalRect());
        auto named = [&](int, int y) {
            for (const qel::CViewRect& n : names)
                if (y >= n.y && y < n.y + n.height) return true;
            return false;
        };
        std::vector<uint32_t> out;
        for (int y = int(r.y); y < int(r.y + r.height) && y < image.height; ++y)
            for (int x = int(r.x); x < int(r.x + r.width) && x < image.width; ++x)
                out.push_back(named(x, y) ? 0u : image.rgb[size_t(y * image.width + x)]);
        return out;
    }
    // Picks a row of the display's FILE menu with the pointer; `rows` gets the menu's length.
    void chooseFromFileMenu(int32_t row, int32_t* rows = nullptr)
    {
        clickView(window(), view_(kFileMenu));
        qel::CWindowRenderer* popup = waitForWindow("ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr) << "FILE opens its menu; the windows now:" << windowsNow();
        auto* list = dynamic_cast<qel::CTextView*>(in(popup, ".list"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > row; }));
        if (rows) *rows = list->getWrapper()->paragraphCount();
        const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
        const qel::CViewRect r = list->getTotalRect();
        clickAt(popup, r.x + r.width / 2, r.y + p.top + p.height / 2);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:window-app-popup-list") == nullptr; })) << "and closes";
    }
    // Imports `path` through the FILE menu and the chooser, and waits for its one curve.
    void importByMenu(const std::string& path)
    {
        chooser.answer({path});
        ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(0));
        ASSERT_TRUE(runUntil([&] { return shownImports() == 1; })) << path << " is imported";
    }
    // Clears the imports through the FILE menu.
    void clearByMenu()
    {
        ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(3));
        ASSERT_TRUE(runUntil([&] { return shownImports() == 0; })) << "Clear imported spectra hides the curves";
    }
    // The first error window of the editor's tree, and its message.
    static qel::CWinErrorMessage* findErrorWindow(qel::CObject* o)
    {
        if (auto* w = dynamic_cast<qel::CWinErrorMessage*>(o)) return w;
        for (int i = 0; o && i < o->childCount(); ++i)
            if (auto* w = findErrorWindow(o->childAt(i))) return w;
        return nullptr;
    }

    // A file manager drops `path` on the middle of the plot (aimed at the host's top-level
    // window, passing over a point beside it first); `eachTurn` runs on every turn of the host's
    // loop until the drop is finished. False when the editor did not take the drop.
    bool dropOnPlot(const std::string& path, const std::function<void()>& eachTurn = {})
    {
        Steinberg::ViewRect size;
        view->getSize(&size);
        const qel::CViewRect g = rect(kSpectrumGraphPath);
        qeltest::CFileDrop drop(displayName(), host.xid(), int(g.x + g.width / 2), int(g.y + g.height / 2),
                                size.getWidth() + 100, int(g.y + g.height / 2), path);
        return drop.play([&](const std::function<bool()>& done) {
            return runUntil([&] {
                if (eachTurn) eachTurn();
                return done();
            });
        });
    }

    qeltest::CFakeChooser chooser;
};

}  // namespace

TEST_F(CSpectrumImport, DroppedFilesAreAnalysedImportedExportedAndRefusedAsTheUserExpects)
{
    using namespace qeltest;
    // Long enough that its analysis outlasts a turn of the host's loop, which may take long on
    // a busy machine (a tenth of a second or more in the sanitizer trees): the progress window
    // is seen while it is open.
    const std::string wave = spectrumTestPath("tone 1k.wav");
    ASSERT_EQ(writeWave(wave, 1, 48000.0, 48000 * (kInstrumentedBuild ? 60 : 20),
                        [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
              "");
    ASSERT_TRUE(openEditor());
    ASSERT_NE(importer(), nullptr);
    ASSERT_NE(container(), nullptr);
    ASSERT_EQ(shownImports(), 0);

    // Nothing to export before the live curve has data.
    EXPECT_EQ(errorText(importer()->exportFile(qel::CString(spectrumTestPath("live.aspc").c_str()), false)),
              "There is no spectrum to export yet.");

    // The drop, from a client of its own, aimed at the host's top-level window as a file manager
    // aims it: over a strip of the host beside the editor, which is refused, then over the
    // middle of the plot, with the file's URI (a blank escaped).
    Display* hands = XOpenDisplay(nullptr);
    ASSERT_NE(hands, nullptr);
    struct CClose {
        Display* d;
        ~CClose() { XCloseDisplay(d); }
    } closeHands{hands};
    Steinberg::ViewRect size;
    ASSERT_EQ(view->getSize(&size), Steinberg::kResultOk);
    host.resize(size.getWidth() + 40, size.getHeight());
    const Window target = Window(host.xid());
    const qel::CViewRect g = rect(kSpectrumGraphPath);
    int rootX = 0, rootY = 0, offX = 0, offY = 0;
    Window child = 0;
    XTranslateCoordinates(hands, target, DefaultRootWindow(hands), int(g.x + g.width / 2), int(g.y + g.height / 2),
                          &rootX, &rootY, &child);
    XTranslateCoordinates(hands, target, DefaultRootWindow(hands), size.getWidth() + 20, int(g.y + g.height / 2),
                          &offX, &offY, &child);
    std::string uri = "file://" + wave;
    uri.replace(uri.find(' '), 1, "%20");
    // Every wait from the drop on looks for the progress window: the analysis may end while
    // the editor takes its size back.
    bool sawProgress = false;
    auto watchProgress = [&] { sawProgress = sawProgress || importer()->progressWindow() != nullptr; };
    CDragSource source(hands);
    ASSERT_TRUE(source.drop(target, offX, offY, rootX, rootY, uri + "\r\n", [&](const std::function<bool()>& done) {
        return runUntil([&] {
            const bool dropped = done();
            watchProgress();
            return dropped;
        });
    }));
    // The editor follows its host's window (a configure event later): what follows reads
    // the layout of the editor's own size, not one on its way back from the wider window.
    host.resize(size.getWidth(), size.getHeight());
    ASSERT_TRUE(runUntil([&] {
        watchProgress();
        Steinberg::ViewRect now;
        const qel::CViewRect laid = window()->getRootView()->getTotalRect();
        return view->getSize(&now) == Steinberg::kResultOk && now.getWidth() == size.getWidth() &&
               now.getHeight() == size.getHeight() && laid.width == size.getWidth() && laid.height == size.getHeight();
    })) << "the editor takes its size back";
    ASSERT_TRUE(runUntil([&] {
        watchProgress();
        return !importer()->isImporting() && shownImports() == 1;
    }));
    EXPECT_TRUE(sawProgress) << "the analysis shows its progress window";
    ASSERT_TRUE(repaintAll());
    qel::CSpectrum* curve = imported(0);
    ASSERT_NE(curve, nullptr);
    ASSERT_GT(curve->curve()->pointCount(), 100);
    EXPECT_NEAR(peakX(curve), freqX(1000.0), 1.0) << "the imported curve peaks at the file's tone";
    EXPECT_EQ(qel::CString("Mono"), curve->groupNameText());

    // Exported and imported again through the FILE menu and the desktop's chooser: the same
    // pixels. The menu lists every entry.
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    const std::vector<uint32_t> before = graphPixels();
    const std::string exported = spectrumTestPath("tone.aspc");
    std::remove(exported.c_str());
    chooser.answer({exported});
    int32_t entries = 0;
    ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(2, &entries));
    EXPECT_EQ(entries, 4);
    ASSERT_TRUE(runUntil([&] { return access(exported.c_str(), R_OK) == 0; }))
        << "Export imported spectrum... writes the file the chooser answers; dialogs pending: "
        << qel::CFileDialog::pendingCount() << ", chooser ran: " << ::testing::PrintToString(chooser.argv())
        << (findErrorWindow(ui()) ? findErrorWindow(ui())->getAttrString("title-message").cstr() : "");
    ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(3));
    ASSERT_TRUE(runUntil([&] { return shownImports() == 0; })) << "Clear imported spectra hides the curve";
    ASSERT_TRUE(repaintAll());
    EXPECT_NE(graphPixels(), before) << "the cleared display differs";
    ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(0));
    ASSERT_TRUE(runUntil([&] { return shownImports() == 1; })) << "Import spectrum or audio file... brings it back";
    ASSERT_TRUE(repaintAll());
    EXPECT_TRUE(graphPixels() == before) << "the re-imported curve draws what the exported one drew";

    // A damaged spectrum file: an error window that names the damage, and no new curve.
    const std::string damaged = spectrumTestPath("damaged.aspc");
    writeTextFile(damaged, "aspc but not a compressed block");
    chooser.answer({damaged});
    ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(0));
    qel::CWinErrorMessage* error = nullptr;
    ASSERT_TRUE(runUntil([&] { return (error = findErrorWindow(ui())) != nullptr; }));
    const std::string message = error->getAttrString("title-message").cstr();
    EXPECT_EQ(message.rfind("'" + damaged + "' is no spectrum file (", 0), 0u) << message;
    EXPECT_EQ(message.find(".)"), std::string::npos) << message;
    EXPECT_EQ(shownImports(), 1);
    ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
    ASSERT_TRUE(runUntil([&] { return findErrorWindow(ui()) == nullptr; }));

    // A cancelled analysis: its window's Cancel button stops it before its result is taken.
    ASSERT_EQ(errorText(importer()->importFile(qel::CString(wave.c_str()))), "");
    qel::CProgressBar* progress = importer()->progressWindow();
    ASSERT_NE(progress, nullptr);
    auto* cancel = dynamic_cast<qel::CView*>(progress->findObject(qel::CString(".buttons.cancel")));
    ASSERT_NE(cancel, nullptr);
    qel::CAttrMap release;
    ASSERT_EQ(errorText(cancel->runEvent(qel::CString("mouse-release"), release)), "");
    EXPECT_TRUE(progress->isCancelled());
    ASSERT_TRUE(runUntil([&] { return !importer()->isImporting() && !importer()->progressWindow(); }));
    runFor(0.2);
    EXPECT_EQ(shownImports(), 1) << "nothing of the cancelled analysis is kept";
}

// A table with a notch, imported through the FILE menu (whose chooser starts with every kind of
// file it takes), exported as "x.csv" and imported back, draws the same curve: a third-octave
// table, whose notch shows at its row's frequency, and a table of levels alone, one per bin in
// row order.
TEST_F(CSpectrumImport, ATableComesBackFromItsExportAsTheSameCurve)
{
    using namespace qeltest;
    std::string thirds = "# frequency (Hz), level (dB)\n";
    for (double f : kThirdOctaves) thirds += std::to_string(f) + "," + (f == 1000 ? "-60" : "-20") + "\n";
    // 200 bins, falling 6 dB from the first to the last, with a notch at the 50th.
    std::string bins = "# level (dB)\n";
    for (int k = 0; k < 200; ++k) bins += (k == 50 ? std::string("-60") : std::to_string(-20.0 - 6.0 * k / 199.0)) + "\n";
    const struct {
        const char* name;
        const std::string& text;
        double notchHz;  // where the notch shows; 0 when the rows give no frequency
    } tables[] = {{"thirds", thirds, 1000.0}, {"bins", bins, 0.0}};
    ASSERT_TRUE(openEditor());
    ASSERT_NE(container(), nullptr);
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        const std::string notch = spectrumTestPath(std::string(table.name) + ".csv");
        writeTextFile(notch, table.text);
        ASSERT_NO_FATAL_FAILURE(importByMenu(notch));
        const std::vector<std::string> asked = chooser.argv();
        const auto firstFilter = std::find_if(asked.begin(), asked.end(), [](const std::string& a) {
            return a.rfind("--file-filter=", 0) == 0;
        });
        ASSERT_NE(firstFilter, asked.end());
        EXPECT_EQ(firstFilter->rfind("--file-filter=All supported files (", 0), 0u) << *firstFilter;
        ASSERT_TRUE(repaintAll());
        qel::CSpectrum* curve = imported(0);
        ASSERT_NE(curve, nullptr);
        const qel::CSpectrumCurve* c = curve->curve();
        ASSERT_GT(c->pointCount(), 100);
        if (table.notchHz > 0.0) {
            int32_t bottom = 0;
            for (int32_t i = 1; i < c->pointCount(); ++i)
                if (c->points()[i].y > c->points()[bottom].y) bottom = i;
            EXPECT_NEAR(c->firstX + bottom, freqX(table.notchHz), 1.0) << "the notch's column is its row's frequency";
        }

        // Exported to "x.csv": a table, which imported again draws the same pixels.
        const std::vector<uint32_t> before = graphPixels();
        const std::string exported = spectrumTestPath("x.csv");
        std::remove(exported.c_str());
        chooser.answer({exported});
        ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(2));
        ASSERT_TRUE(runUntil([&] { return access(exported.c_str(), R_OK) == 0; })) << "the export is written";
        runFor(0.2);
        std::FILE* f = std::fopen(exported.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char head[16] = {};
        const size_t got = std::fread(head, 1, sizeof head - 1, f);
        std::fclose(f);
        EXPECT_EQ(std::string(head, got).rfind("# VIRN spectrum", 0), 0u) << "a CSV table, not a spectrum file";
        ASSERT_NO_FATAL_FAILURE(clearByMenu());
        ASSERT_NO_FATAL_FAILURE(importByMenu(exported));
        ASSERT_TRUE(repaintAll());
        EXPECT_TRUE(graphPixels() == before) << "and draws the same curve";
        ASSERT_NO_FATAL_FAILURE(clearByMenu());
    }
}

// The progress window of an audio file's analysis offers Pause: clicked, the analysis holds
// (its bar stands still for a second), clicked again it goes on to the end and the file's curve
// shows. The window takes its buttons and repaints all the while.
TEST_F(CSpectrumImport, PauseHoldsTheAnalysisAndASecondClickLetsItFinish)
{
    using namespace qeltest;
    // Long enough to be clicked while it runs: eight channels of five minutes (one minute in the
    // sanitizer trees, which analyse it many times slower and may share a busy machine).
    const std::string wave = spectrumTestPath("long tone.wav");
    const int seconds = kInstrumentedBuild ? 60 : 300;
    ASSERT_EQ(writeWave(wave, 8, 48000.0, 48000 * seconds,
                        [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
              "");
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(errorText(importer()->importFile(qel::CString(wave.c_str()))), "");
    qel::CProgressBar* progress = importer()->progressWindow();
    ASSERT_NE(progress, nullptr);
    qel::CWindowRenderer* w = nullptr;
    ASSERT_TRUE(runUntil([&] { return (w = progress->getWindow()) && w->isOpen() && w->getPaintCount() > 0; }));
    auto* pause = dynamic_cast<qel::CView*>(progress->findObject(qel::CString(".buttons.pause")));
    ASSERT_NE(pause, nullptr);
    ASSERT_TRUE(pause->getArea() && pause->getArea()->isVisible()) << "the pause button shows";
    qel::CObject* fill = progress->findObject(qel::CString(".current.fill"));
    ASSERT_NE(fill, nullptr);
    auto done = [&] { return std::atof(fill->getAttrString("width").cstr()); };
    ASSERT_TRUE(runUntil([&] { return done() > 0.0; })) << "the bar moves";

    clickView(w, pause);
    ASSERT_TRUE(runUntil([&] { return progress->isPaused(); })) << "the click pauses";
    runFor(0.3);
    const double held = done();
    runFor(1.0);
    EXPECT_EQ(done(), held) << "no progress for a second while paused";
    EXPECT_LT(held, 100.0) << "paused before the end";
    EXPECT_TRUE(importer()->isImporting());
    EXPECT_EQ(pause->getAttrInt("is-active"), 1) << "the button is lit while paused";

    clickView(w, pause);
    ASSERT_TRUE(runUntil([&] { return !progress->isPaused(); }));
    ASSERT_TRUE(runUntil([&] { return !importer()->isImporting(); }, kInstrumentedBuild ? 300.0 : 60.0))
        << "it goes on to the end";
    EXPECT_TRUE(runUntil([&] { return shownImports() == 1; })) << "and the file's curve shows";
}

// An imported spectrum is named below the readouts in its curve's colour; each channel group's
// live curve has a colour of its own, and the underlay curve (the first group) keeps its colour
// while another group is shown.
TEST_F(CSpectrumImport, AnImportedSpectrumIsNamedInItsColourAndEachGroupsCurveHasItsOwn)
{
    using namespace qeltest;
    const std::string wave = spectrumTestPath("named tone.wav");
    ASSERT_EQ(writeWave(wave, 1, 48000.0, 96000,
                        [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
              "");
    ASSERT_TRUE(startSine(500.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_EQ(errorText(importer()->importFile(qel::CString(wave.c_str()))), "");
    ASSERT_TRUE(runUntil([&] { return shownImports() == 1; }, 20.0));
    const std::string names = std::string(kSpectrumGraphPath) + ".cursor-readouts.control-surface-readouts.spectrum-names";
    qel::CObject* list = object((names + ".static-spectrums").c_str());
    ASSERT_NE(list, nullptr);
    ASSERT_TRUE(runUntil([&] { return list->childCount() == 1; })) << "one name for the one stored spectrum";
    auto* label = dynamic_cast<qel::CView*>(list->childAt(0));
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(std::string(label->getAttrString("title").cstr()), "named tone");
    int32_t slot = -1;
    for (int32_t i = 0; i < container()->staticSlotCount(); ++i)
        if (container()->staticSlot(i).visible && imported(i) && imported(i)->hasData()) slot = i;
    ASSERT_GE(slot, 0);
    const std::string color = label->getAttrString("color").cstr();
    auto* swatch = dynamic_cast<qel::CColorSwatch*>(object("ui.color-swatch-spectrum"));
    ASSERT_NE(swatch, nullptr);
    EXPECT_EQ(color, swatch->colorName(imported(slot)->getAttrInt("color-index")).cstr()) << "the curve's own colour";
    // The user sees it: the name's letters are drawn in that colour, below the readouts' row.
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    moveTo(int(graph.x + graph.width) + 5, int(graph.y + graph.height) + 5);
    ASSERT_TRUE(repaintAll());
    const qel::CViewRect r = label->getTotalRect();
    ASSERT_GT(r.width, 10.0);
    EXPECT_GE(r.y, graph.y + 20.0);
    const CEditorImage image = grab();
    int best = 255;
    for (int y = int(r.y); y < int(r.y + r.height); ++y)
        for (int x = int(r.x); x < int(r.x + r.width); ++x)
            best = std::min(best, channelDistance(image.at(x, y), paletteRgb(color.c_str(), 255)));
    EXPECT_LT(best, 40) << "no letter in " << color;

    // Two groups: the left channel in the first, the right in the second.
    for (int channel : {1, 4, 5, 6, 7}) ASSERT_TRUE(setParamText("ui.grouping-bridge", "1", channel));
    const qel::CSpectrumContainer* c = container();
    ASSERT_TRUE(runUntil([&] { return c->mainSlot().primary && c->underlaySlot().primary; }));
    EXPECT_EQ(c->mainSlot().primary->getAttrInt("color-index"), 0) << "the first group's colour";
    ASSERT_TRUE(setParamText("ui.groupsel-bridge", "1"));
    EXPECT_TRUE(runUntil([&] { return c->mainSlot().primary && c->mainSlot().primary->getAttrInt("color-index") == 1; }))
        << "the second group's curve takes the second colour";
    EXPECT_EQ(c->underlaySlot().primary->getAttrInt("color-index"), 0) << "the underlay keeps the first group's";
}

// A table's levels are bin magnitudes, and the display lifts a bin by the 3.01 dB that puts a
// sine's peak on its level: a flat -30 dB table, of third-octave rows or of one level per bin,
// draws its whole curve on the -26.99 dB line of the axis.
TEST_F(CSpectrumImport, AFlatTableDrawsOnTheAxisThreeDecibelsAboveItsLevel)
{
    using namespace qeltest;
    std::string thirds = "# frequency (Hz), level (dB)\n";
    for (double f : kThirdOctaves) thirds += std::to_string(f) + ",-30\n";
    std::string bins = "# level (dB)\n";
    for (int k = 0; k < 1025; ++k) bins += "-30\n";
    const struct {
        const char* name;
        const std::string& text;
    } tables[] = {{"flat thirds", thirds}, {"flat bins", bins}};
    ASSERT_TRUE(openEditor());
    ASSERT_NE(container(), nullptr);
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    for (const auto& table : tables) {
        SCOPED_TRACE(table.name);
        const std::string path = spectrumTestPath(std::string(table.name) + ".csv");
        writeTextFile(path, table.text);
        ASSERT_NO_FATAL_FAILURE(importByMenu(path));
        ASSERT_TRUE(repaintAll());
        const qel::CSpectrumCurve* c = imported(0)->curve();
        ASSERT_GT(c->pointCount(), 400) << "the curve spans the display";
        const double line = levelY(-30.0 + 3.01);
        int off = 0;
        for (int32_t i = 0; i < c->pointCount(); ++i) off += std::fabs(c->points()[i].y - line) > 1.0;
        EXPECT_EQ(off, 0) << "columns off the -26.99 dB line by more than a pixel; the first at "
                          << c->points()[0].y << ", the line at " << line;
        ASSERT_NO_FATAL_FAILURE(clearByMenu());
    }
}

// A frozen live spectrum exported through the FILE menu, as a spectrum file and as a table, and
// imported again lies on the curve it came from: every column within the step of the levels it
// keeps (12 bits over 320 dB), the curves of the two files pixel for pixel alike.
TEST_F(CSpectrumImport, AFrozenSpectrumExportedAndImportedAgainLiesOnItsSource)
{
    using namespace qeltest;
    ASSERT_TRUE(startSignal("pink"));
    ASSERT_TRUE(openEditor());
    qel::CSpectrum* live = container()->mainSlot().primary;
    ASSERT_NE(live, nullptr);
    ASSERT_TRUE(runUntil([&] { return live->hasData(); }));
    runFor(1.5);
    const qel::CViewRect hold = rect("ui.main-window.c.meters.header.hold");
    click(int(hold.x + hold.width / 2), int(hold.y + hold.height / 2));
    ASSERT_TRUE(runUntil([&] { return live->isFrozen(); }));
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    std::vector<uint32_t> firstPixels;
    for (const char* name : {"frozen.aspc", "frozen.csv"}) {
        SCOPED_TRACE(name);
        const std::string path = spectrumTestPath(name);
        std::remove(path.c_str());
        chooser.answer({path});
        ASSERT_NO_FATAL_FAILURE(chooseFromFileMenu(1));
        ASSERT_TRUE(runUntil([&] { return access(path.c_str(), R_OK) == 0; })) << "Export live spectrum... writes it";
        runFor(0.2);
        ASSERT_NO_FATAL_FAILURE(importByMenu(path));
        ASSERT_TRUE(repaintAll());
        ASSERT_TRUE(live->isFrozen()) << "the source stood still";
        const qel::CSpectrumCurve* a = live->curve();
        const qel::CSpectrumCurve* b = imported(0)->curve();
        ASSERT_GT(a->pointCount(), 400);
        ASSERT_EQ(b->pointCount(), a->pointCount());
        const double step = 320.0 / 4095.0 * (a->bottom - a->top) / (a->levelTop - a->levelBottom);
        double worst = 0.0;
        int32_t at = 0;
        for (int32_t i = 0; i < a->pointCount(); ++i)
            if (std::fabs(b->points()[i].y - a->points()[i].y) > worst) worst = std::fabs(b->points()[i].y - a->points()[i].y), at = i;
        EXPECT_LE(worst, step) << "pixels off the source at column " << at << " (a stored level's step is " << step
                               << " pixels)";
        const std::vector<uint32_t> pixels = graphPixels();
        if (firstPixels.empty())
            firstPixels = pixels;
        else
            EXPECT_TRUE(pixels == firstPixels) << "the table draws what the spectrum file drew";
        ASSERT_NO_FATAL_FAILURE(clearByMenu());
    }
}

// Tables no spectrum can be made of, dropped on the open editor while it shows live audio: a
// million rows (18 MB) and a table whose levels include "inf" and "1e999" among valid rows. Each
// is refused in an error window that says why, nothing is imported, and the editor goes on
// drawing its frames all the while (none later than 100 ms after the one before).
TEST_F(CSpectrumImport, TablesTooLongOrNotFiniteAreRefusedWhileTheEditorGoesOnDrawing)
{
    using namespace qeltest;
    const std::string million = spectrumTestPath("a million rows.csv");
    {
        std::string text = "# frequency (Hz), level (dB)\n";
        text.reserve(19'000'000);
        char row[64];
        for (int i = 0; i < 1'000'000; ++i) {
            std::snprintf(row, sizeof row, "%.4f,%.3f\n", 20.0 + i * 0.019980, -30.0 - (i % 400) * 0.1);
            text += row;
        }
        writeTextFile(million, text);
        EXPECT_GT(text.size(), 17'000'000u);
    }
    const std::string notFinite = spectrumTestPath("not finite.csv");
    {
        std::string text = "# frequency (Hz), level (dB)\n";
        for (int i = 0; i < 200; ++i)
            text += std::to_string(100 * (i + 1)) + "," + (i == 40 ? "inf" : i == 120 ? "1e999" : std::to_string(-30 - i % 7)) + "\n";
        writeTextFile(notFinite, text);
    }
    // 200 rows of frequency and level, one of them with a frequency that is none: the table
    // was drawn in row order (a flat curve falling near 10 kHz), and nothing was said.
    auto oneOddRow = [](const std::string& name, const std::string& odd) {
        const std::string path = spectrumTestPath(name);
        std::string text = "# frequency (Hz), level (dB)\n";
        for (int i = 0; i < 200; ++i)
            text += (i == 99 ? odd : std::to_string(100 * (i + 1))) + "," + std::to_string(-20.0 - 0.1 * i) + "\n";
        writeTextFile(path, text);
        return path;
    };
    const std::string noFrequency = oneOddRow("no frequency.csv", ""), beyond = oneOddRow("beyond.csv", "2e6");
    const struct {
        const std::string& path;
        std::string message;
        const char* screenshot;
    } cases[] = {
        {million, "'" + million + "' has more than 65537 rows of levels, more than a spectrum holds: nothing was imported.",
         "import-refused-million-rows.png"},
        {notFinite, "Row 42 of '" + notFinite + "' gives the level 'inf', which is no finite level in dB: nothing was imported.",
         "import-refused-not-finite.png"},
        {noFrequency,
         "Row 101 of '" + noFrequency + "' gives the level '-29.900000' but no frequency, where the other rows give both: "
         "nothing was imported.",
         "import-refused-no-frequency.png"},
        {beyond,
         "Row 101 of '" + beyond + "' gives the frequency '2e6', above the 1000000 Hz a spectrum table may give: nothing was "
         "imported.",
         "import-refused-beyond.png"},
    };
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    ASSERT_TRUE(renderTicks(10));
    const double limit = kInstrumentedBuild ? 1.0 : 0.1;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        // The time of every frame from the drop until the refusal has been on screen a while.
        std::vector<double> frames;
        int32_t seen = window()->getRenderCount();
        const int32_t paintsBefore = window()->getPaintCount();
        auto watch = [&] {
            const int32_t now = window()->getRenderCount();
            if (now != seen) frames.push_back(frame.now());
            seen = now;
        };
        frames.push_back(frame.now());
        ASSERT_TRUE(dropOnPlot(c.path, watch)) << "the editor takes the drop";
        qel::CWinErrorMessage* error = nullptr;
        ASSERT_TRUE(runUntil([&] {
            watch();
            return (error = findErrorWindow(ui())) != nullptr;
        }));
        const double shownAt = frame.now();
        ASSERT_TRUE(runUntil([&] {
            watch();
            return frame.now() > shownAt + 0.5;
        }));
        EXPECT_EQ(std::string(error->getAttrString("title-message").cstr()), c.message);
        EXPECT_EQ(shownImports(), 0) << "nothing imported";
        double worst = 0.0;
        for (size_t k = 1; k < frames.size(); ++k) worst = std::max(worst, frames[k] - frames[k - 1]);
        EXPECT_LT(worst, limit) << "the longest time between two frames, of " << frames.size();
        EXPECT_GT(window()->getPaintCount(), paintsBefore + 10) << "frames were drawn, not only ticked";
        saveScreen(c.screenshot);
        ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return findErrorWindow(ui()) == nullptr; }));
    }
}

// An import and a clear are steps of the undo history of their own: a preset load before them,
// undone and redone, brings back the values it set, and redoing the import brings the imported
// spectrum back (the load's undo once put back the stored spectra as they were before it, and
// the import was gone for good).
TEST_F(CSpectrumImport, UndoAndRedoAroundAPresetLoadKeepTheImportedSpectrum)
{
    using namespace qeltest;
    std::string thirds = "# frequency (Hz), level (dB)\n";
    for (double f : kThirdOctaves) thirds += std::to_string(f) + "," + (f == 1000 ? "-60" : "-20") + "\n";
    const std::string table = spectrumTestPath("reference.csv");
    writeTextFile(table, thirds);
    ASSERT_TRUE(openEditor());
    ASSERT_NE(container(), nullptr);
    ASSERT_NO_FATAL_FAILURE(chooser.install("zenity"));
    // The editor's copy of the history: a click undoes or redoes from where the editor knows
    // the history to be.
    auto* client = dynamic_cast<qel::CAudioInterfaceClient*>(object("ui.interface-client"));
    ASSERT_NE(client, nullptr);
    auto at = [&](int32_t position) { return runUntil([&] { return client->undoPosition() == position; }); };
    auto clickOn = [&](const char* path) {
        const qel::CViewRect r = rect(path);
        click(int(r.x + r.width / 2), int(r.y + r.height / 2));
    };
    auto undo = [&] { clickOn("ui.main-window.c.title.history.button-undo"); };
    auto redo = [&] { clickOn("ui.main-window.c.title.history.button-redo"); };
    auto slope = [&] { return bridgeValue("ui.spectrum-slope-bridge"); };

    // A factory preset from the title bar's list, as its rows load one ("Mixing": slope 4.5).
    qel::CObject* presets = object("ui.main-window.c.title.presets.preset-popup.dynlist-presets");
    ASSERT_NE(presets, nullptr);
    qel::CAttrMap row;
    row.setInt("list-id", 2);
    row.setInt("index", 1);
    ASSERT_EQ(errorText(presets->runEvent(qel::CString("activate-preset"), row)), "");
    ASSERT_TRUE(runUntil([&] { return slope() == 4.5; })) << slope();
    ASSERT_NO_FATAL_FAILURE(importByMenu(table));
    ASSERT_TRUE(at(2)) << "the load and the import, each a step: " << client->undoPosition();
    EXPECT_EQ(std::string(client->undoTitles()[2].cstr()), "Spectrum import");

    undo();
    ASSERT_TRUE(at(1));
    EXPECT_TRUE(runUntil([&] { return shownImports() == 0; })) << "the import is undone first";
    EXPECT_EQ(slope(), 4.5) << "the preset stays";
    redo();
    ASSERT_TRUE(at(2));
    EXPECT_TRUE(runUntil([&] { return shownImports() == 1; })) << "and comes back";

    // Both steps back and forth.
    undo();
    ASSERT_TRUE(at(1));
    undo();
    ASSERT_TRUE(at(0));
    EXPECT_TRUE(runUntil([&] { return slope() == 0.0; })) << "the preset load undone: " << slope();
    EXPECT_EQ(shownImports(), 0);
    redo();
    ASSERT_TRUE(at(1));
    EXPECT_TRUE(runUntil([&] { return slope() == 4.5; })) << "the preset load redone: " << slope();
    EXPECT_EQ(shownImports(), 0) << "the import came after it";
    redo();
    ASSERT_TRUE(at(2));
    EXPECT_TRUE(runUntil([&] { return shownImports() == 1; })) << "the import redone after it";

    // Clearing is a step as well: undone, the curve is back.
    ASSERT_NO_FATAL_FAILURE(clearByMenu());
    ASSERT_TRUE(at(3));
    EXPECT_EQ(std::string(client->undoTitles()[3].cstr()), "Imported spectra clear");
    undo();
    ASSERT_TRUE(at(2));
    EXPECT_TRUE(runUntil([&] { return shownImports() == 1; })) << "the clear undone";
    EXPECT_EQ(slope(), 4.5);
}

// A recording cut short, dropped on the plot: its frames are analysed and shown, and one window
// says what was wrong with the file, naming it; closing it leaves nothing more to say.
TEST_F(CSpectrumImport, ACutShortRecordingShowsItsCurveAndSaysOnceWhatWasWrongWithIt)
{
    using namespace qeltest;
    const std::string wave = spectrumTestPath("cut short.wav");
    const int64_t frames = 48000;
    ASSERT_EQ(writeWave(wave, 1, 48000.0, frames,
                        [](int, int64_t i) { return 0.5 * std::sin(2.0 * M_PI * 1000.0 * double(i) / 48000.0); }),
              "");
    // The data chunk's end, found in the bytes: 1000 frames and a third of one (a byte of a
    // 24-bit frame) go, leaving 46999 whole frames of the 48000 the header still declares.
    std::string bytes;
    {
        FILE* f = std::fopen(wave.c_str(), "rb");
        ASSERT_NE(f, nullptr);
        char chunk[4096];
        for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes.append(chunk, n);
        std::fclose(f);
    }
    const size_t data = bytes.find("data");
    ASSERT_NE(data, std::string::npos);
    uint32_t dataSize = 0;
    std::memcpy(&dataSize, bytes.data() + data + 4, 4);
    ASSERT_EQ(dataSize, uint32_t(frames * 3));
    ASSERT_EQ(truncate(wave.c_str(), off_t(data + 8 + dataSize - 1000 * 3 - 1)), 0);

    ASSERT_TRUE(openEditor());
    ASSERT_EQ(shownImports(), 0);
    ASSERT_TRUE(dropOnPlot(wave)) << "the editor takes the drop";
    qel::CWinErrorMessage* error = nullptr;
    ASSERT_TRUE(runUntil([&] { return !importer()->isImporting() && (error = findErrorWindow(ui())) != nullptr; }));
    EXPECT_EQ(std::string(error->getAttrString("title-message").cstr()),
              wave + ": The sample data ends after 46999 of the 48000 frames the header declares: the file is cut short.");
    EXPECT_EQ(std::string(error->getWindow()->getAttrString("title").cstr()), "Analysing an audio file");
    EXPECT_EQ(shownImports(), 1) << "the frames there are shown";
    ASSERT_TRUE(repaintAll());
    EXPECT_NEAR(peakX(imported(0)), freqX(1000.0), 1.0) << "the curve peaks at the file's tone";
    saveScreen("import-cut-short.png");
    ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
    ASSERT_TRUE(runUntil([&] { return findErrorWindow(ui()) == nullptr; }));
    runFor(0.5);
    EXPECT_EQ(findErrorWindow(ui()), nullptr) << "said once";
}

// Two recordings whose headers no reader takes, dropped on the plot: a "fmt " chunk that claims
// 0xFFFFFFF0 bytes, and RIFF and data sizes both 0 (their notices said "Data composition error"
// and nothing of the file). Each notice names the file and says what is wrong with it. Then a
// table whose file name has 200 characters: its label, which ran across the whole graph, is
// shortened in the middle and ends within the graph.
TEST_F(CSpectrumImport, DamagedRecordingsAreNamedAndALongNameIsShortenedInTheMiddle)
{
    using namespace qeltest;
    const std::string formatTooLong = spectrumTestPath("format too long.wav");
    writeTextFile(formatTooLong, waveBytesWithSizes(36 + 9600, 0xFFFFFFF0u, 9600));
    const std::string sizesZero = spectrumTestPath("sizes zero.wav");
    writeTextFile(sizesZero, waveBytesWithSizes(0, 16, 0));
    const struct {
        const std::string& path;
        std::string message;
    } cases[] = {
        {formatTooLong,
         "'" + formatTooLong + "' cannot be analysed: its 'fmt ' chunk claims 4294967280 bytes, more than the file holds."},
        {sizesZero,
         "'" + sizesZero + "' cannot be analysed: its RIFF header gives a size of 0 bytes, too small for what the file holds."},
    };
    ASSERT_TRUE(startSine(1000.0, -20.0));
    ASSERT_TRUE(openEditor());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        ASSERT_TRUE(dropOnPlot(c.path)) << "the editor takes the drop";
        qel::CWinErrorMessage* error = nullptr;
        ASSERT_TRUE(runUntil([&] { return !importer()->isImporting() && (error = findErrorWindow(ui())) != nullptr; }));
        EXPECT_EQ(std::string(error->getAttrString("title-message").cstr()), c.message);
        EXPECT_EQ(std::string(error->getWindow()->getAttrString("title").cstr()), "Analysing an audio file");
        if (c.path == formatTooLong) saveScreen("import-refused-format-chunk.png");
        ASSERT_EQ(errorText(error->getWindow()->runEvent(qel::CString("close-window"))), "");
        ASSERT_TRUE(runUntil([&] { return findErrorWindow(ui()) == nullptr; }));
    }
    EXPECT_EQ(shownImports(), 0);

    const std::string ending = " - take 7, final";
    std::string name = "Room response of the left speaker at the listening position, 48 kHz";
    while (name.size() < 200) name += ", again";
    name = name.substr(0, 196 - ending.size()) + ending;
    ASSERT_EQ(name.size() + 4, 200u);
    const std::string table = spectrumTestPath(name + ".csv");
    std::string text = "# frequency (Hz), level (dB)\n";
    for (double f : kThirdOctaves) text += std::to_string(f) + ",-30\n";
    writeTextFile(table, text);
    ASSERT_TRUE(dropOnPlot(table)) << "the editor takes the drop";
    ASSERT_TRUE(runUntil([&] { return !importer()->isImporting() && shownImports() == 1; }));
    ASSERT_TRUE(repaintAll());
    qel::CObject* labels = object(
        "ui.main-window.c.spectrum.plot.spectrum-area.graph.cursor-readouts.control-surface-readouts.spectrum-names."
        "static-spectrums");
    ASSERT_NE(labels, nullptr);
    ASSERT_EQ(labels->childCount(), 1);
    auto* label = dynamic_cast<qel::CCaption*>(labels->childAt(0));
    ASSERT_NE(label, nullptr);
    qel::CByteBuffer utf8;
    label->getCaptionText().text.toUTF8(utf8);
    const std::string shown = reinterpret_cast<const char*>(utf8.data());
    const size_t dots = shown.find("...");
    ASSERT_NE(dots, std::string::npos) << shown;
    EXPECT_GT(dots, 10u) << shown;
    EXPECT_EQ(name.rfind(shown.substr(0, dots), 0), 0u) << "the start of the name: " << shown;
    const std::string end = shown.substr(dots + 3);
    EXPECT_GT(end.size(), 10u) << shown;
    EXPECT_EQ(name.substr(name.size() - end.size()), end) << "the end of the name: " << shown;
    const qel::CViewRect graph = rect(kSpectrumGraphPath);
    const qel::CViewRect r = label->getTotalRect();
    EXPECT_LE(r.x + r.width, graph.x + graph.width) << "the label ends within the graph";
    double width = 0.0, height = 0.0;
    label->measureText(width, height, false);
    EXPECT_LE(r.x + width, graph.x + graph.width) << "and so does its text";
    saveScreen("import-long-name.png");
}
