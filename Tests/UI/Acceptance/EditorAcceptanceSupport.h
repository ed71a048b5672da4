// The shipped editor as a user meets it, for acceptance checks: an instance made through the
// plug-in's factory in this process, its editor attached to a host's window on a private X
// server and run on the host's loop, audio fed at real-time pace on a thread of its own, the
// user's hands through XTest, and the window read back from the server. Pixels are compared
// with the palette's colours. The host's main thread (the test's), but the audio feed.
#pragma once

#include <gtest/gtest.h>

// Every X header here, before the others: a later file of a unity build cannot take Xlib's
// macros back in.
#include <sys/stat.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "../../../Tools/PngWriter.h"
#include "../../../Tools/TestHost/HostCalls.h"
#include "../../../Tools/TestHost/HostFrame.h"
#include "../../../Tools/TestHost/HostObjects.h"
#include "../../../Tools/TestHost/MeasuringSession.h"
#include "../../../Tools/TestHost/RealtimeFeed.h"
#include "../../../Tools/TestHost/SignalGenerator.h"
#include "../../Audio/VST/ModuleEnvironment.h"
#include "../../Support/XHostWindow.h"
#include "../../Support/XvfbServer.h"
#include "Audio/VST/CAudioWrapperVST3.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Audio/VST/CPluginModule.h"
#include "Core/CAppData.h"
#include "Core/CObject.h"
#include "Core/CSharedAttribute.h"
#include "Other/CColor.h"
#include "Platform/CFrameInsets.h"
#include "Platform/CX11Display.h"
#include "UI/CDynamicPalette.h"
#include "UI/CParamBridge.h"
#include "UI/CQuickPresetSelector.h"
#include "UI/CTextView.h"
#include "UI/CTextWrapper.h"
#include "UI/CValueList.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "UI/CWindowSharedData.h"
#include "UI/Controls/CWinErrorMessage.h"
#include "public.sdk/source/vst/hosting/hostclasses.h"

namespace qeltest {

// Sanitizer trees run the editor unoptimised and instrumented, several times slower: checks of
// how soon or how often something happens give them room; the optimised tree checks the figures.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
inline constexpr bool kInstrumentedBuild = true;
#else
inline constexpr bool kInstrumentedBuild = false;
#endif

// The groups bar's row of group buttons, which several tests work.
inline constexpr const char* kGroupRow = "ui.main-window.c.groups-bar.group-selector";
// The spectrum's graph, which many tests read and click.
inline constexpr const char* kSpectrumGraphPath = "ui.main-window.c.spectrum.plot.spectrum-area.graph";

// What the server showed of the host's window.
struct CEditorImage {
    int width = 0, height = 0;
    std::vector<uint32_t> rgb;  // 0xRRGGBB, row by row

    bool empty() const { return rgb.empty(); }
    // Written as a PNG at `path`, for the eye (the writer takes 0xBBGGRR words).
    bool savePng(const std::string& path) const
    {
        std::vector<uint32_t> words(rgb.size());
        for (size_t k = 0; k < words.size(); ++k)
            words[k] = (rgb[k] >> 16 & 0xFF) | (rgb[k] & 0xFF00) | (rgb[k] & 0xFF) << 16;
        return !rgb.empty() && qeltools::writePngRgb(path, width, height, words.data(), size_t(width));
    }
    uint32_t at(int x, int y) const { return rgb[size_t(y) * size_t(width) + size_t(x)]; }
    bool uniform() const
    {
        for (uint32_t p : rgb)
            if (p != rgb[0]) return false;
        return true;
    }
    // The variance of the pixels' luma over a square, in squared 8-bit units.
    double variance(int x0, int y0, int size) const
    {
        double sum = 0.0, squares = 0.0;
        for (int y = y0; y < y0 + size; ++y)
            for (int x = x0; x < x0 + size; ++x) {
                const uint32_t p = at(x, y);
                const double luma = 0.299 * double(p >> 16) + 0.587 * double((p >> 8) & 0xFF) + 0.114 * double(p & 0xFF);
                sum += luma;
                squares += luma * luma;
            }
        const double n = double(size) * double(size);
        return squares / n - (sum / n) * (sum / n);
    }
};

// The largest difference of one channel between two 0xRRGGBB colours.
inline int channelDistance(uint32_t a, uint32_t b)
{
    int worst = 0;
    for (int shift = 0; shift <= 16; shift += 8)
        worst = std::max(worst, std::abs(int((a >> shift) & 0xFF) - int((b >> shift) & 0xFF)));
    return worst;
}

class CShippedEditorTest : public ::testing::Test {
protected:
    using IComponent = Steinberg::Vst::IComponent;

    // A screen of the fixture's own ("1920x1080x24"); null: the program's shared 1280 × 1024 one.
    virtual const char* screen() const { return nullptr; }
    // Whether the host offers its buses before anything else; some hosts never do.
    virtual bool offersBuses() const { return true; }

    void SetUp() override
    {
        std::string why;
        CXvfb* server = nullptr;
        if (screen()) {
            m_ownServer = std::make_unique<CXvfb>();
            if (m_ownServer->start(why, screen())) server = m_ownServer.get();
        } else {
            server = sharedXvfb(why);
        }
        if (!server) GTEST_SKIP() << why;
        // Every test is a host process of its own: no host window or window manager an earlier
        // test measured (a 160 px title bar, say) makes this one's editor open a step smaller.
        qel::CAudioWrapper::forgetHostFrame();
        qel::CX11Display::forgetManagerFrame();
        m_display = std::make_unique<CDisplayEnv>(server->display);
        m_serverName = server->display;
        m_hands = XOpenDisplay(server->display.c_str());
        ASSERT_NE(m_hands, nullptr);
        ASSERT_EQ(host::createComponent(&m_hostApp, &component), nullptr);
        instance = static_cast<qel::CAudioWrapperVST3*>(component);
        instance->setComponentHandler(&handler);
        if (!offersBuses()) return;
        Steinberg::Vst::SpeakerArrangement stereo = Steinberg::Vst::SpeakerArr::kStereo;
        instance->setBusArrangements(&stereo, 1, &stereo, 1);
    }
    void TearDown() override
    {
        stopAudio();
        // The user's settings are stored for every editor: the next test starts from the same.
        for (auto it = m_restore.rbegin(); it != m_restore.rend() && view; ++it) {
            if (auto* setting = dynamic_cast<qel::CSharedAttribute*>(object(it->first.c_str())))
                qel::CError::release(setting->setValue(qel::CString(it->second.c_str())));
        }
        m_restore.clear();
        if (view) closeEditor();
        forgetWindowPositions();
        if (m_scaleChanged)
            qel::CError::release(
                qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString("1.0"), nullptr));
        m_scaleChanged = false;
        if (component) {
            instance->setComponentHandler(nullptr);
            component->terminate();
            component->release();
            component = nullptr;
        }
        if (m_hands) XCloseDisplay(m_hands);
        m_hands = nullptr;
        m_display.reset();
        m_ownServer.reset();
    }

    // Windows this test moved would open where it left them in the next one. Only places ("x y")
    // go: "Remember window positions" is stored under the same prefix ("winpos-store"), and
    // blanking it would turn remembering off for every later test of the program.
    static void forgetWindowPositions()
    {
        for (qel::CAppData* store : {qel::CAppData::global(), qel::CAppData::local()}) {
            if (!store) continue;
            std::error_code ec;
            for (const auto& entry : std::filesystem::directory_iterator(store->primaryFolder().cstr(), ec)) {
                const std::string name = entry.path().filename().string();
                if (name.rfind("winpos-", 0) != 0) continue;
                const qel::CString key(name.c_str());
                long x = 0, y = 0;
                char rest = 0;
                if (std::sscanf(qel::CAppData::getString(store, key, qel::CString()).cstr(), "%ld %ld %c", &x, &y, &rest) != 2)
                    continue;
                qel::CError::release(qel::CAppData::setString(store, key, qel::CString(), nullptr));
            }
        }
    }

    // ---- The editor ------------------------------------------------------------------------
    // Opens it as a host does (the view, its frame, the host's window at the view's size) and
    // runs the loop until its window has painted. With `hostBelow` > 0 the host embeds it as
    // a toolkit's socket does: in a child of its top-level window, with that many pixels of
    // the host's own below it.
    bool openEditor(int hostBelow = 0)
    {
        view = instance->createView(Steinberg::Vst::ViewType::kEditor);
        if (!view) return false;
        Steinberg::ViewRect size;
        view->getSize(&size);
        if (!host.open(m_serverName, size.getWidth(), size.getHeight(), hostBelow)) return false;
        frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
        view->setFrame(&frame);
        if (view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID) != Steinberg::kResultTrue)
            return false;
        return window() && frame.runUntil([this] { return window()->getPaintCount() > 0; });
    }
    void closeEditor()
    {
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
        host.close();
    }
    qel::CAudioWrapperVST3Editor* editor() const { return static_cast<qel::CAudioWrapperVST3Editor*>(view); }
    qel::CWindowRenderer* window() const { return editor() ? editor()->windowRenderer() : nullptr; }
    qel::CObject* ui() const { return editor() ? editor()->uiRoot() : nullptr; }
    // An object of the editor's tree by its path from the tree's root ("ui.main-window.c").
    qel::CObject* object(const char* path) const { return ui() ? ui()->findObject(qel::CString(path)) : nullptr; }
    qel::CView* view_(const char* path) const { return dynamic_cast<qel::CView*>(object(path)); }
    // A view's rectangle in window pixels (the host's window's coordinates).
    qel::CViewRect rect(const char* path) const
    {
        const qel::CView* v = view_(path);
        return v ? v->getTotalRect() : qel::CViewRect{};
    }

    // The private X server the editor and the host's window are on (":12").
    const std::string& displayName() const { return m_serverName; }

    // ---- The host's loop ----------------------------------------------------------------
    // A wait's limit is for this build's speed: the address sanitizer's runs take about three
    // times as long.
#ifdef __SANITIZE_ADDRESS__
    static constexpr double kSlowness = 3.0;
#else
    static constexpr double kSlowness = 1.0;
#endif
    bool runUntil(const std::function<bool()>& done, double seconds = 5.0)
    {
        return frame.runUntil(done, seconds * kSlowness);
    }
    void runFor(double seconds) { frame.runFor(seconds); }
    // Until the window has painted `n` more frames.
    bool paints(int n)
    {
        const int32_t target = window()->getPaintCount() + n;
        return runUntil([this, target] { return window()->getPaintCount() >= target; });
    }
    // Until the window's render timer has ticked `n` more times (the frames the user sees).
    bool renderTicks(int n)
    {
        const int32_t target = window()->getRenderCount() + n;
        return runUntil([this, target] { return window()->getRenderCount() >= target; });
    }
    // Until the editor's whole window has been painted again with what its tree holds now.
    bool repaintAll()
    {
        window()->getRootView()->invalidate();
        return paints(1);
    }

    // ---- What the user sees --------------------------------------------------------------
    CEditorImage grab() const
    {
        CEditorImage image;
        image.rgb = host.grab(&image.width, &image.height);
        return image;
    }
    // What the screen shows in a rectangle (0xRRGGBB, row by row), whichever window lies there.
    std::vector<uint32_t> screenPixels(int x, int y, int width, int height) const
    {
        if (!m_hands) return {};
        XImage* image = XGetImage(m_hands, DefaultRootWindow(m_hands), x, y, unsigned(width), unsigned(height),
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        // Xutil's macros do not reach this file of the unity build: the image's own functions.
        std::vector<uint32_t> pixels;
        for (int row = 0; row < height; ++row)
            for (int col = 0; col < width; ++col)
                pixels.push_back(uint32_t(image->f.get_pixel(image, col, row)) & 0xFFFFFF);
        image->f.destroy_image(image);
        return pixels;
    }
    // The whole screen as the user sees it (tool windows are windows of their own), for the
    // eye: saved as `file` in the scene folder.
    void saveScreen(const std::string& file)
    {
        ASSERT_TRUE(renderTicks(3));
        const int w = XDisplayWidth(m_hands, XDefaultScreen(m_hands)), h = XDisplayHeight(m_hands, XDefaultScreen(m_hands));
        CEditorImage screen{w, h, screenPixels(0, 0, w, h)};
        ASSERT_EQ(screen.rgb.size(), size_t(w) * size_t(h));
        mkdir(QEL_EDITOR_SCENE_DIR, 0755);
        EXPECT_TRUE(screen.savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/" + file));
    }
    uint32_t screenPixel(int x, int y) const
    {
        const std::vector<uint32_t> p = screenPixels(x, y, 1, 1);
        return p.empty() ? 0xDEADBEEF : p[0];
    }
    // A palette colour at a shade, as the server shows it (0xRRGGBB).
    uint32_t paletteRgb(const char* name, int shade) const
    {
        auto* palette = dynamic_cast<qel::CDynamicPalette*>(object("ui.palette"));
        qel::CColor* color = palette ? palette->getColor(qel::CString(name), 0.0) : nullptr;
        if (!color) return 0xDEADBEEF;
        const uint32_t word = color->shadePixel(shade);  // red in the low byte
        return ((word & 0xFF) << 16) | (word & 0xFF00) | ((word >> 16) & 0xFF);
    }

    // ---- The editor's other windows -------------------------------------------------------
    // The editor's windows as it lists them, the main one among them (null where a listed
    // name leads nowhere).
    std::vector<qel::CWindowRenderer*> editorWindows() const
    {
        std::vector<qel::CWindowRenderer*> out;
        auto* shared = dynamic_cast<qel::CWindowSharedData*>(object("ui.window-shared-data"));
        const qel::CStringArray* names = shared ? &shared->getWindows() : nullptr;
        for (int i = 0; names && i < names->count(); ++i)
            out.push_back(dynamic_cast<qel::CWindowRenderer*>(ui()->findObject((*names)[i])));
        return out;
    }
    // An open window of the editor made from a template; null while none.
    qel::CWindowRenderer* windowOf(const char* tag) const
    {
        for (qel::CWindowRenderer* w : editorWindows())
            if (w && w != window() && w->isOpen() && w->getRootView() &&
                w->getRootView()->getAttrString("window-tag") == qel::CString(tag))
                return w;
        return nullptr;
    }
    // What a failed wait for a window needs to say: the editor's windows (tag, open, painted,
    // blocked by a modal one), the error window's words, and the X window under the pointer.
    std::string windowsNow() const
    {
        std::string out;
        for (qel::CWindowRenderer* w : editorWindows()) {
            qel::CView* root = w ? w->getRootView() : nullptr;
            out += "\n  " + std::string(root ? root->getAttrString("window-tag").cstr() : "?") +
                   (w && w == window() ? " (main)" : "") + (w && w->isOpen() ? " open" : " closed") +
                   ", painted " + std::to_string(w ? w->getPaintCount() : 0) +
                   (root && root->getAttrBool("is-blocked") ? ", blocked" : "") +
                   (root ? ", laid out " + std::to_string(root->getTotalRect().width) + " x " +
                               std::to_string(root->getTotalRect().height)
                         : "");
        }
        if (qel::CWinErrorMessage* e = errorWindow()) out += "\n  error window: " + std::string(e->getAttrString("title-message").cstr());
        Window rootWindow = 0, child = 0;
        int rx = 0, ry = 0, wx = 0, wy = 0;
        unsigned int mask = 0;
        if (m_hands && XQueryPointer(m_hands, XDefaultRootWindow(m_hands), &rootWindow, &child, &rx, &ry, &wx, &wy, &mask))
            out += "\n  pointer at (" + std::to_string(rx) + ", " + std::to_string(ry) + ") over X window " +
                   std::to_string(child) + " (the host's: " + std::to_string(host.xid()) + ")";
        return out;
    }
    // Waits for the window to open and paint.
    qel::CWindowRenderer* waitForWindow(const char* tag)
    {
        qel::CWindowRenderer* w = nullptr;
        runUntil([&] { return (w = windowOf(tag)) != nullptr && w->getPaintCount() > 0; });
        return w;
    }
    // The error window the editor has open, if any.
    qel::CWinErrorMessage* errorWindow() const
    {
        qel::CWinErrorMessage* found = nullptr;
        std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
            if (auto* w = dynamic_cast<qel::CWinErrorMessage*>(o)) found = w;
            for (int i = 0; i < o->childCount() && !found; ++i) walk(o->childAt(i));
        };
        if (ui()) walk(ui());
        return found;
    }
    // Waits for the error window to open and paint; its message, or "" when none opened.
    std::string errorMessage(qel::CWinErrorMessage** shown = nullptr)
    {
        qel::CWinErrorMessage* w = nullptr;
        if (!runUntil([&] { return (w = errorWindow()) && w->getWindow() && w->getWindow()->getPaintCount() > 0; }))
            return "";
        if (shown) *shown = w;
        return w->getAttrString("title-message").cstr();
    }
    // The user closes the error window with its Close button.
    void closeErrorWindow(qel::CWinErrorMessage* w)
    {
        ASSERT_NE(w, nullptr);
        auto* close = dynamic_cast<qel::CView*>(w->findObject(qel::CString(".buttons.close")));
        ASSERT_NE(close, nullptr);
        clickView(w->getWindow(), close);
        ASSERT_TRUE(runUntil([&] { return errorWindow() == nullptr; })) << "Close closes it";
    }
    qel::CView* in(qel::CWindowRenderer* w, const char* path) const
    {
        return dynamic_cast<qel::CView*>(w->getRootView()->findObject(qel::CString(path)));
    }
    // A click at a point of a window (its pixels), in the screen's coordinates: the window
    // where the server shows it (the host's at the screen's origin unless a window manager or
    // the host's frame put it elsewhere).
    void clickAt(qel::CWindowRenderer* w, double x, double y)
    {
        double ax = 0.0, ay = 0.0;
        qel::CError::release(w->updateActualPos(true));
        w->getActualPos(&ax, &ay);
        moveTo(int(ax + x), int(ay + y));
        runFor(0.1);
        button(1, true);
        runFor(0.05);
        button(1, false);
        runFor(0.1);
    }
    // A click at the centre of a view of a window.
    void clickView(qel::CWindowRenderer* w, qel::CView* v)
    {
        ASSERT_NE(v, nullptr);
        const qel::CViewRect r = v->getTotalRect();
        clickAt(w, r.x + r.width / 2, r.y + r.height / 2);
    }
    // The list a popup of the editor shows (a window of its own), once painted; null before.
    qel::CTextView* popupList()
    {
        qel::CTextView* found = nullptr;
        std::function<void(qel::CObject*)> walk = [&](qel::CObject* o) {
            if (auto* w = dynamic_cast<qel::CWindowRenderer*>(o); w && w != window()) {
                if (!w->isOpen() || w->getPaintCount() == 0 || !w->getRootView()) return;
                auto* list = dynamic_cast<qel::CTextView*>(w->getRootView()->findChild(qel::CString("list")));
                if (list && list->getDrawLineCount() > 0) found = list;
                return;
            }
            for (int i = 0; i < o->childCount() && !found; ++i) walk(o->childAt(i));
        };
        if (ui()) walk(ui());
        return found;
    }
    // The user opens the drop-down `opener` (a view of the main window) and clicks the row of
    // `name`, a label of the value list `values`, in the list it shows; false when the list
    // or the row is missing.
    bool clickDropDownRow(const char* opener, const char* values, const char* name)
    {
        const qel::CViewRect o = rect(opener);
        click(int(o.x + o.width / 2), int(o.y + o.height / 2));
        qel::CTextView* list = nullptr;
        if (!runUntil([&] { return (list = popupList()) != nullptr; })) return false;
        auto* labels = dynamic_cast<qel::CValueList*>(object(values));
        if (!labels) return false;
        const qel::CStringArray& rows = labels->labels();
        int row = -1;
        for (int i = 0; i < rows.count(); ++i)
            if (rows[i] == qel::CString(name)) row = i;
        if (row < 0 || row >= list->getDrawLineCount()) return false;
        // Rows are one line each; a line's y is its top below the list's own top.
        const double top = list->getDrawLine(row).y;
        const double next = row + 1 < list->getDrawLineCount() ? list->getDrawLine(row + 1).y : top + 12.0;
        qel::CObject* w = list->getWindow();
        const qel::CViewRect r = list->getTotalRect();
        click(int(w->getAttrDouble("actual-x") + r.x + r.width / 2),
              int(w->getAttrDouble("actual-y") + r.y + (top + next) / 2));
        return true;
    }

    // The user opens the popup list of `opener` (a view of the main window) and clicks the row
    // that reads `text`; false when the list or the row is missing.
    bool choosePopupRow(const char* opener, const char* text)
    {
        // A loaded machine may take a click before the list is where it shows: as a user
        // would, the list is opened again if it is not there, and the row clicked again if the
        // list stays.
        for (int attempt = 0; attempt < 3; ++attempt) {
            if (!popupList()) {
                const qel::CViewRect o = rect(opener);
                click(int(o.x + o.width / 2), int(o.y + o.height / 2));
            }
            qel::CTextView* list = nullptr;
            int32_t row = -1;
            runUntil([&] {
                list = popupList();
                const qel::CTextWrapper* rows = list ? list->getWrapper() : nullptr;
                for (int32_t i = 0; rows && i < rows->paragraphCount() && row < 0; ++i)
                    if (rows->paragraph(i).text == qel::CString(text)) row = i;
                return row >= 0;
            }, 10.0);
            if (row < 0) {
                // A list without the row is no list to choose from.
                if (list) return false;
                continue;
            }
            const qel::CTextWrapper::CParagraph& p = list->getWrapper()->paragraph(row);
            qel::CObject* w = list->getWindow();
            const qel::CViewRect r = list->getTotalRect();
            const double inset = list->getAttrString("inner-border").isEmpty() ? 0.0 : 2.0;
            click(int(w->getAttrDouble("actual-x") + r.x + r.width / 2),
                  int(w->getAttrDouble("actual-y") + r.y + inset + p.top + p.height / 2));
            if (runUntil([&] { return popupList() == nullptr; }, 10.0)) return true;
        }
        return false;
    }

    // Opens a window as the editor's own buttons do, from the main window, and waits for it.
    qel::CWindowRenderer* openFromMain(const std::string& tag)
    {
        qel::CAttrMap params;
        params.setString("popup-tag", qel::CString(tag.c_str()));
        params.setInt("is-popup-toggle-always-create", 1);
        qel::CString error;
        EXPECT_FALSE(qel::CError::takeText(window()->getRootView()->runEvent(qel::CString("popup-toggle"), params), error,
                                           true))
            << tag << ": " << error.cstr();
        return waitForWindow(tag.c_str());
    }
    // The settings window, from the main window's button.
    qel::CWindowRenderer* openSettings()
    {
        clickView(window(), view_("ui.main-window.c.controls.settings-button"));
        return waitForWindow("ui:win-settings");
    }
    // The settings window opened, and its colour-scheme selector; null when either is missing.
    qel::CQuickPresetSelector* openSchemeSelector(qel::CWindowRenderer*& settings)
    {
        settings = openSettings();
        return settings ? dynamic_cast<qel::CQuickPresetSelector*>(in(settings, kSchemeSelector)) : nullptr;
    }
    // Chooses a row of the settings window's colour-scheme list, as the user does.
    static constexpr const char* kSchemeSelector = ".body.colors.row.scheme";
    void chooseScheme(qel::CWindowRenderer* settings, int row)
    {
        clickView(settings, in(settings, kSchemeSelector));
        qel::CWindowRenderer* popup = waitForWindow("ui:window-app-popup-list");
        ASSERT_NE(popup, nullptr) << "the selector's list opens";
        auto* list = dynamic_cast<qel::CTextView*>(in(popup, ".list"));
        ASSERT_NE(list, nullptr);
        ASSERT_TRUE(runUntil([&] { return list->getWrapper() && list->getWrapper()->paragraphCount() > row; }));
        const qel::CViewRect r = list->getTotalRect();
        const auto& paragraph = list->getWrapper()->paragraph(row);
        clickAt(popup, r.x + r.width / 2, r.y + paragraph.top + paragraph.height / 2);
        ASSERT_TRUE(runUntil([&] { return windowOf("ui:window-app-popup-list") == nullptr; })) << "the list closes";
    }

    // ---- The user's settings -------------------------------------------------------------
    // Opens the editor (again) at a stored UI scale ("1.5"); the scale goes back to 1 after the test.
    bool openAtScale(const char* scale)
    {
        if (view) closeEditor();
        m_scaleChanged = true;
        if (qel::CError* e = qel::CAppData::setString(qel::CAppData::local(), qel::CString("ui-scale"), qel::CString(scale),
                                                      nullptr)) {
            qel::CError::release(e);
            return false;
        }
        return openEditor() && repaintAll();
    }
    // Opens the editor once the stored scale is lost: at the default scale's size (850 × 550),
    // saying so in an error window; its message, and the window in `shown`.
    void openAtDefaultSize(std::string& message, qel::CWinErrorMessage*& shown)
    {
        ASSERT_TRUE(openEditor());
        Steinberg::ViewRect r;
        ASSERT_EQ(view->getSize(&r), Steinberg::kResultOk);
        EXPECT_EQ(r.getWidth(), 850);
        EXPECT_EQ(r.getHeight(), 550);
        message = errorMessage(&shown);
    }
    // A setting of "ui.global-data" or "ui.local-data", stored as the settings window stores
    // it; true once the editor's copy holds the new value.
    bool setSetting(const char* path, const char* value)
    {
        auto* setting = dynamic_cast<qel::CSharedAttribute*>(object(path));
        if (!setting) return false;
        m_restore.emplace_back(path, std::string(setting->getAttrString(setting->attributeName().cstr()).cstr()));
        qel::CError* e = setting->setValue(qel::CString(value));
        if (e) {
            qel::CError::release(e);
            return false;
        }
        const qel::CString wanted(value);
        return runUntil([&] { return setting->getAttrString(setting->attributeName().cstr()) == wanted; });
    }

    // ---- The instance's parameters ------------------------------------------------------
    // A parameter changed through the editor's bridge by its display text ("Avg", "-60"), as a
    // typed value changes it; true once the editor's copy holds the new value and the loop has
    // carried it to the audio side.
    bool setParamText(const char* bridgePath, const char* text, int32_t element = 0, int32_t group = 0)
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return false;
        qel::CUIParamValue before;
        bridge->getValues(group, element, before);
        qel::CString refused;
        if (qel::CError::takeText(bridge->setValueText(group, element, 0, qel::CString(text)), refused, false)) {
            ADD_FAILURE() << text << ": " << refused.cstr();
            return false;
        }
        const bool taken = runUntil([&] {
            qel::CUIParamValue now;
            bridge->getValues(group, element, now);
            return now[0] != before[0];
        });
        runFor(0.2);
        return taken;
    }

    // The value the editor holds for a parameter (the zoom parameters' values are their fractions).
    double bridgeValue(const char* bridgePath) const
    {
        auto* bridge = dynamic_cast<qel::CParamBridge*>(object(bridgePath));
        if (!bridge) return -999.0;
        qel::CUIParamValue v;
        bridge->getValues(0, 0, v);
        return v[0];
    }

    // ---- The user's hands -----------------------------------------------------------------
    void moveTo(int x, int y)
    {
        XTestFakeMotionEvent(m_hands, DefaultScreen(m_hands), x, y, 0);
        XSync(m_hands, 0);
    }
    void button(unsigned int number, bool down)
    {
        XTestFakeButtonEvent(m_hands, number, down ? 1 : 0, 0);
        XSync(m_hands, 0);
    }
    // A left-button drag from (x, y) by (dx, dy), in steps the window sees one by one.
    void drag(int x, int y, int dx, int dy, int steps = 10)
    {
        moveTo(x, y);
        ASSERT_TRUE(renderTicks(1));
        button(1, true);
        ASSERT_TRUE(renderTicks(1));
        for (int i = 1; i <= steps; ++i) {
            moveTo(x + dx * i / steps, y + dy * i / steps);
            ASSERT_TRUE(renderTicks(1));
        }
        button(1, false);
        ASSERT_TRUE(renderTicks(2));
    }
    void click(int x, int y, unsigned int number = 1)
    {
        moveTo(x, y);
        button(number, true);
        button(number, false);
    }
    // Holds a key down (a modifier over the mouse events that follow) or lets it go.
    void holdKey(KeySym keysym, bool down)
    {
        XTestFakeKeyEvent(m_hands, XKeysymToKeycode(m_hands, keysym), down ? 1 : 0, 0);
        XSync(m_hands, 0);
    }
    void key(KeySym keysym, std::vector<KeySym> modifiers = {})
    {
        for (KeySym m : modifiers) XTestFakeKeyEvent(m_hands, XKeysymToKeycode(m_hands, m), 1, 0);
        const KeyCode code = XKeysymToKeycode(m_hands, keysym);
        XTestFakeKeyEvent(m_hands, code, 1, 0);
        XTestFakeKeyEvent(m_hands, code, 0, 0);
        for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
            XTestFakeKeyEvent(m_hands, XKeysymToKeycode(m_hands, *m), 0, 0);
        XSync(m_hands, 0);
    }

    // The windows the server shows on the screen besides the host's (the editor's own windows,
    // or the frames a window manager put them in), as the server reports them.
    std::vector<unsigned long> shownWindows() const
    {
        std::vector<unsigned long> out;
        if (!m_hands) return out;
        Window rootWindow = 0, parent = 0, *children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(m_hands, DefaultRootWindow(m_hands), &rootWindow, &parent, &children, &count)) return out;
        for (unsigned int i = 0; i < count; ++i) {
            XWindowAttributes a;
            if (children[i] == Window(host.topLevel()) || !XGetWindowAttributes(m_hands, children[i], &a)) continue;
            if (a.map_state == IsViewable && !holds(children[i], Window(host.topLevel()))) out.push_back(children[i]);
        }
        if (children) XFree(children);
        return out;
    }
    // `outer` is `inner` or one of its ancestors (a window manager's frame around it).
    bool holds(Window outer, Window inner) const
    {
        for (int depth = 0; inner && depth < 64; ++depth) {
            if (inner == outer) return true;
            Window rootWindow = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_hands, inner, &rootWindow, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == rootWindow) return false;
            inner = parent;
        }
        return false;
    }

    // The whole host window as the server shows it, in root coordinates: the window below the
    // root that holds the host's top-level window (a window manager's frame around it, when one
    // framed it: `framed`), borders included. False while it is not shown.
    struct CScreenBox {
        long x = 0, y = 0, width = 0, height = 0;
        bool inside(const CScreenBox& o) const
        {
            return x >= o.x && y >= o.y && x + width <= o.x + o.width && y + height <= o.y + o.height;
        }
        std::string text() const
        {
            return std::to_string(width) + "x" + std::to_string(height) + " at " + std::to_string(x) + "," +
                   std::to_string(y);
        }
    };
    bool wholeHostWindow(CScreenBox* box, bool* framed = nullptr) const
    {
        return host.topLevel() && wholeWindow(host.topLevel(), box, framed);
    }
    // The same of any top-level window: `xid` with what a window manager put around it.
    bool wholeWindow(unsigned long xid, CScreenBox* box, bool* framed = nullptr) const
    {
        if (!m_hands || !xid) return false;
        Window w = Window(xid);
        if (framed) *framed = false;
        for (int depth = 0; depth < 64; ++depth) {
            Window rootWindow = 0, parent = 0, *children = nullptr;
            unsigned int count = 0;
            if (!XQueryTree(m_hands, w, &rootWindow, &parent, &children, &count)) return false;
            if (children) XFree(children);
            if (parent == rootWindow) break;
            w = parent;
            if (framed) *framed = true;
        }
        XWindowAttributes a;
        if (!XGetWindowAttributes(m_hands, w, &a) || a.map_state != IsViewable) return false;
        *box = CScreenBox{a.x, a.y, a.width + 2L * a.border_width, a.height + 2L * a.border_width};
        return true;
    }
    // A window's own area in root coordinates, without what a window manager put around it;
    // false when the window is gone.
    bool ownArea(unsigned long xid, CScreenBox* box) const
    {
        XWindowAttributes a;
        Window child = 0;
        int x = 0, y = 0;
        if (!m_hands || !XGetWindowAttributes(m_hands, Window(xid), &a) ||
            !XTranslateCoordinates(m_hands, Window(xid), DefaultRootWindow(m_hands), 0, 0, &x, &y, &child))
            return false;
        *box = CScreenBox{x, y, a.width, a.height};
        return true;
    }
    // What the window manager says its frame takes around a top-level window
    // (_NET_FRAME_EXTENTS), as left, top, right and bottom; zeros while it says nothing.
    qel::CFrameInsets frameExtents(unsigned long xid) const
    {
        qel::CFrameInsets sides;
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (m_hands &&
            XGetWindowProperty(m_hands, Window(xid), XInternAtom(m_hands, "_NET_FRAME_EXTENTS", False), 0, 4, False,
                               XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count == 4) {
            const long* v = reinterpret_cast<const long*>(data);
            sides = qel::CFrameInsets{int32_t(v[0]), int32_t(v[2]), int32_t(v[1]), int32_t(v[3])};
        }
        if (data) XFree(data);
        return sides;
    }
    // The window no longer asks to be left without a frame (its _MOTIF_WM_HINTS go): the
    // window manager frames it from now on, as it frames every other window.
    void letTheManagerFrame(unsigned long xid) const
    {
        if (!m_hands) return;
        XDeleteProperty(m_hands, Window(xid), XInternAtom(m_hands, "_MOTIF_WM_HINTS", False));
        XSync(m_hands, False);
    }
    // The part of the screen the window manager leaves to windows (_NET_WORKAREA), else the
    // screen.
    CScreenBox workArea() const
    {
        CScreenBox box{0, 0, XDisplayWidth(m_hands, XDefaultScreen(m_hands)),
                       XDisplayHeight(m_hands, XDefaultScreen(m_hands))};
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        if (XGetWindowProperty(m_hands, DefaultRootWindow(m_hands), XInternAtom(m_hands, "_NET_WORKAREA", False), 0, 4,
                               False, XA_CARDINAL, &type, &format, &count, &after, &data) == Success &&
            data && format == 32 && count >= 4) {
            const long* v = reinterpret_cast<const long*>(data);
            box = CScreenBox{v[0], v[1], v[2], v[3]};
        }
        if (data) XFree(data);
        return box;
    }
    // Until the window manager shows the host's window in its frame and the editor has settled
    // in it (the view's size unchanged over a few frames).
    void settle()
    {
        CScreenBox box;
        bool framed = false;
        ASSERT_TRUE(runUntil([&] { return wholeHostWindow(&box, &framed) && framed; }))
            << "the window manager frames the host's window";
        Steinberg::ViewRect before(0, 0, -1, -1), now;
        for (int i = 0; i < 40; ++i) {
            ASSERT_TRUE(renderTicks(3));
            view->getSize(&now);
            if (now.getWidth() == before.getWidth() && now.getHeight() == before.getHeight()) break;
            before = now;
        }
    }

    // The window the manager keeps `xid` above (WM_TRANSIENT_FOR), as the manager reads it; 0
    // for none.
    unsigned long transientFor(unsigned long xid) const
    {
        const Atom property = XInternAtom(m_hands, "WM_TRANSIENT_FOR", False);
        Atom type = None;
        int format = 0;
        unsigned long count = 0, after = 0;
        unsigned char* data = nullptr;
        unsigned long parent = 0;
        if (XGetWindowProperty(m_hands, Window(xid), property, 0, 1, False, AnyPropertyType, &type, &format, &count,
                               &after, &data) == Success &&
            data && format == 32 && count == 1)
            parent = *reinterpret_cast<unsigned long*>(data);
        if (data) XFree(data);
        return parent;
    }

    // ---- The host's audio thread ----------------------------------------------------------
    // A sine on both channels at `levelDb` dBFS, at real-time pace.
    bool startSine(double frequency = 1000.0, double levelDb = -20.0, double rate = 48000.0)
    {
        const double amplitude = std::pow(10.0, levelDb / 20.0);
        const double step = 2.0 * M_PI * frequency / rate;
        auto phase = std::make_shared<double>(0.0);
        return startAudio(rate, [=](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s) {
                const float v = float(amplitude * std::sin(*phase));
                *phase = std::fmod(*phase + step, 2.0 * M_PI);
                for (auto& c : channels) c[size_t(s)] = v;
            }
        });
    }
    // One of the test host's signals ("sine", "pink", "sweep") on both channels.
    bool startSignal(const char* kind, double frequency = 1000.0, double levelDb = -20.0, double rate = 48000.0)
    {
        auto gen = std::make_shared<host::SignalGenerator>(kind, frequency, levelDb, rate);
        return startAudio(rate, [gen](std::vector<std::vector<float>>& channels, int frames) {
            for (int s = 0; s < frames; ++s) {
                const float v = float(gen->next());
                for (auto& c : channels) c[size_t(s)] = v;
            }
        });
    }
    bool startAudio(double rate, host::RealtimeFeed::Fill fill)
    {
        return feed.start(component, instance, rate, 2, 512, std::move(fill));
    }
    void stopAudio() { feed.stop(); }

    // The test host's batch run of a programme, with the settings asked for.
    bool measureProgramme(const host::ProgrammeSource& programme, host::MeasurementReport& report,
                          const host::MeasuringSettings& settings = {})
    {
        std::string error;
        const bool ok = host::MeasuringSession::run(settings, programme, &m_batchHost, report, error);
        EXPECT_TRUE(ok) << error;
        return ok;
    }
    // The test host's batch run of `seconds` of the same two channels at 48 kHz, from sample 0.
    bool measureBatch(const std::function<std::pair<float, float>(long)>& sample, double seconds,
                      host::MeasurementReport& report, const char* meterType = "")
    {
        host::MeasuringSettings settings;
        settings.meterType = meterType;
        host::ProgrammeSource programme;
        programme.name = "two channels";
        programme.rate = 48000.0;
        programme.frames = long(seconds * programme.rate);
        programme.start = [sample] {
            auto at = std::make_shared<long>(0);
            return host::ProgrammeSource::Reader([sample, at](std::vector<std::vector<float>>& out, int n) {
                for (int k = 0; k < n; ++k, ++*at) std::tie(out[0][size_t(k)], out[1][size_t(k)]) = sample(*at);
            });
        };
        return measureProgramme(programme, report, settings);
    }
    // A -20 dBFS 1 kHz sine on both channels at 48 kHz, by sample number.
    static std::function<std::pair<float, float>(long)> sineSample()
    {
        return [](long n) {
            const float v = float(0.1 * std::sin(2.0 * M_PI * 1000.0 * double(n % 48000) / 48000.0));
            return std::pair<float, float>{v, v};
        };
    }


    Steinberg::IPlugView* view = nullptr;
    IComponent* component = nullptr;
    qel::CAudioWrapperVST3* instance = nullptr;
    host::ComponentHandler handler;
    host::HostFrame frame;
    host::RealtimeFeed feed;
    CXHostWindow host;

private:
    Steinberg::Vst::HostApplication m_hostApp;  // counts no references: lives with the fixture
    Steinberg::Vst::HostApplication m_batchHost;  // the batch runs' host, likewise
    std::unique_ptr<CXvfb> m_ownServer;
    std::unique_ptr<CDisplayEnv> m_display;
    std::string m_serverName;
    Display* m_hands = nullptr;
    std::vector<std::pair<std::string, std::string>> m_restore;  // settings and their values before
    bool m_scaleChanged = false;
};

}  // namespace qeltest
