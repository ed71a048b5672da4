// The shipped editor in a host that serves its run loop from a thread of its own (the engine
// thread that runs its plug-ins' idle work) while its main thread makes the view with the
// instance, attaches it, tells it sizes and removes it again: every attach shows what a fresh
// view in an ordinary host shows, its drop-down and its windows open on a click, the layout
// follows the host's window when the host resizes it without telling the view, and nothing is
// logged as an error. A window that cannot open says so in the log.
#include "EditorAcceptanceSupport.h"

#include <mutex>
#include <string>
#include <thread>

#include "Core/CConsole.h"
#include "../../../Tools/TestHost/EditorLogCheck.h"

namespace {

using qeltest::CShippedEditorTest;

// What the editor logs meanwhile: the errors (each record's message and location lines) and
// the broken references.
class CErrorLog : public qel::CConsole {
public:
    CErrorLog() : m_previous(qel::CConsole::sink()) { qel::CConsole::setSink(this); }
    ~CErrorLog() override { qel::CConsole::setSink(m_previous); }
    void clear() override {}
    void writeLine(const char* text) override
    {
        const std::string line(text);
        std::lock_guard<std::mutex> lock(m_mutex);
        const bool location = host::EditorLogCheck::isErrorLocation(line);
        // An error's message is the line before its first location line.
        if (location && !m_inError) m_errors += m_last + "\n";
        if (location || host::EditorLogCheck::namesBrokenReference(line)) m_errors += line + "\n";
        m_inError = location;
        m_last = line;
        m_all += line + "\n";
    }
    std::string errors()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_errors;
    }
    std::string all()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_all;
    }

private:
    std::mutex m_mutex;
    std::string m_last, m_errors, m_all;
    bool m_inError = false;
    qel::CConsole* m_previous;
};

class CEditorOnHostThread : public CShippedEditorTest {
protected:
    bool offersBuses() const override { return false; }
    void TearDown() override
    {
        frame.stopServing();
        CShippedEditorTest::TearDown();
    }

    static constexpr const char* kMeterType = "ui.main-window.c.meters.meter-out.type.selector.object0";

    // What the host reads of the instance's tree, between two turns of its loop.
    template <typename What>
    auto ui(What&& what)
    {
        return frame.betweenTurns(what);
    }
    int32_t paintCount() { return ui([this] { return window() ? window()->getPaintCount() : -1; }); }
    qel::CViewRect rectOf(const char* path) { return ui([&] { return rect(path); }); }
    bool paintsMore(int n)
    {
        const int32_t target = paintCount() + n;
        return runUntil([&] { return window() && window()->getPaintCount() >= target; });
    }
    void awayFromEditor()
    {
        moveTo(1270, 1010);
        runFor(0.2);
    }
    // Two pictures in a row the same, as the editor painted them on its own.
    bool settled()
    {
        qeltest::CEditorImage last;
        for (int i = 0; i < 40; ++i) {
            if (!paintsMore(2)) return false;
            runFor(0.1);
            qeltest::CEditorImage now = grab();
            if (!now.empty() && now.rgb == last.rgb) return true;
            last = std::move(now);
        }
        return false;
    }
    void clickCentre(const qel::CViewRect& r) { click(int(r.x + r.width / 2), int(r.y + r.height / 2)); }
    // The meter type's drop-down opens its list at a click and closes it at another.
    bool dropDownOpens()
    {
        const qel::CViewRect r = rectOf(kMeterType);
        if (!(r.width > 0.0)) return false;
        clickCentre(r);
        if (!runUntil([&] { return popupList() != nullptr; }, 3.0)) return false;
        clickCentre(r);
        return runUntil([&] { return popupList() == nullptr; }, 3.0);
    }
    // The settings window opens from its button, and closes again.
    bool settingsOpen()
    {
        const qel::CViewRect r = rectOf("ui.main-window.c.controls.settings-button");
        if (!(r.width > 0.0)) return false;
        clickCentre(r);
        qel::CWindowRenderer* settings = nullptr;
        if (!runUntil([&] { return (settings = windowOf("ui:win-settings")) && settings->getPaintCount() > 0; }))
            return false;
        ui([&] { qel::CError::report(settings->getRootView()->runEvent(qel::CString("close-window"))); });
        return runUntil([&] { return windowOf("ui:win-settings") == nullptr; });
    }
    // The size of the editor's main window, as its layout has it.
    std::pair<int, int> layoutSize()
    {
        return ui([this] {
            const qel::CViewRect r = window() ? window()->getRootView()->getTotalRect() : qel::CViewRect{};
            return std::pair<int, int>{int(r.width), int(r.height)};
        });
    }
    // The share of the picture's pixels in colour (a channel 40 or more from another).
    static double colourShare(const qeltest::CEditorImage& image)
    {
        long coloured = 0;
        for (uint32_t p : image.rgb) {
            const int r = int(p >> 16), g = int((p >> 8) & 0xFF), b = int(p & 0xFF);
            if (std::max({r, g, b}) - std::min({r, g, b}) >= 40) ++coloured;
        }
        return image.rgb.empty() ? 0.0 : double(coloured) / double(image.rgb.size());
    }
    // Where two pictures differ: the count of pixels and the rectangle around them; empty when
    // they are the same.
    static std::string difference(const qeltest::CEditorImage& a, const qeltest::CEditorImage& b)
    {
        if (a.width != b.width || a.height != b.height)
            return std::to_string(a.width) + "x" + std::to_string(a.height) + " against " + std::to_string(b.width) +
                   "x" + std::to_string(b.height);
        long count = 0;
        int left = a.width, top = a.height, right = -1, bottom = -1;
        for (int y = 0; y < a.height; ++y)
            for (int x = 0; x < a.width; ++x) {
                if (a.at(x, y) == b.at(x, y)) continue;
                ++count;
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        if (count == 0) return "";
        return std::to_string(count) + " pixels within (" + std::to_string(left) + ", " + std::to_string(top) + ") - (" +
               std::to_string(right) + ", " + std::to_string(bottom) + ")";
    }
};

}  // namespace

TEST_F(CEditorOnHostThread, EveryAttachIsWholeAndWorksWhileAnotherThreadServesTheLoop)
{
    CErrorLog log;
    mkdir(QEL_EDITOR_SCENE_DIR, 0755);
    // The view is made with the instance, before the host's state and set-up.
    view = instance->createView(Steinberg::Vst::ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    ASSERT_TRUE(startAudio(48000.0, [](std::vector<std::vector<float>>& channels, int frames) {
        for (auto& c : channels) std::fill(c.begin(), c.begin() + frames, 0.0f);
    }));
    ASSERT_TRUE(host.open(displayName(), 300, 300));
    host.unmap();
    frame.onResize = [this](Steinberg::int32 w, Steinberg::int32 h) { host.resize(w, h); };
    view->setFrame(&frame);
    frame.serveFromThread();

    std::vector<qeltest::CEditorImage> pictures;
    for (int attach = 0; attach < 6; ++attach) {
        SCOPED_TRACE("attach " + std::to_string(attach));
        // The main thread attaches the view and tells it its size while the loop runs on.
        ASSERT_EQ(view->attached(host.parent(), Steinberg::kPlatformTypeX11EmbedWindowID), Steinberg::kResultTrue);
        Steinberg::ViewRect size;
        view->getSize(&size);
        host.resize(size.getWidth(), size.getHeight());
        host.map();
        for (int i = 0; i < 5; ++i) {
            EXPECT_EQ(view->onSize(&size), Steinberg::kResultTrue);
            runFor(0.02);
        }
        ASSERT_TRUE(runUntil([this] { return window() && window()->getPaintCount() > 0; }));
        awayFromEditor();
        ASSERT_TRUE(settled());
        pictures.push_back(grab());
        pictures.back().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/host-thread-" + std::to_string(attach) + ".png");
        EXPECT_GT(colourShare(pictures.back()), 0.002) << "the editor is in colour (its knobs' arcs, lit buttons)";
        EXPECT_TRUE(dropDownOpens()) << "the meter type's list opens";
        if (attach == 2) {
            // The host resizes its window and never tells the view: the layout follows the
            // window, and follows it back.
            awayFromEditor();
            ASSERT_TRUE(settled());
            const qeltest::CEditorImage before = grab();
            host.resize(size.getWidth() + 150, size.getHeight() + 100);
            EXPECT_TRUE(runUntil([&] {
                const qel::CViewRect r = window() ? window()->getRootView()->getTotalRect() : qel::CViewRect{};
                return int(r.width) == size.getWidth() + 150 && int(r.height) == size.getHeight() + 100;
            })) << layoutSize().first << " x " << layoutSize().second;
            host.resize(size.getWidth(), size.getHeight());
            EXPECT_TRUE(runUntil([&] {
                const qel::CViewRect r = window() ? window()->getRootView()->getTotalRect() : qel::CViewRect{};
                return int(r.width) == size.getWidth() && int(r.height) == size.getHeight();
            })) << layoutSize().first << " x " << layoutSize().second;
            awayFromEditor();
            ASSERT_TRUE(settled());
            const qeltest::CEditorImage back = grab();
            back.savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/host-thread-resized-back.png");
            EXPECT_EQ(difference(back, before), "") << "after the window's size came back";
        }
        if (attach == 5) {
            EXPECT_TRUE(settingsOpen()) << "the settings window opens";
        }
        view->removed();
        host.unmap();
        runFor(0.2);
    }
    frame.stopServing();
    view->setFrame(nullptr);
    view->release();
    view = nullptr;
    host.close();

    // A fresh view on the same instance, in a host that serves its loop on its main thread.
    frame.idlePeriod = 0.0;
    ASSERT_TRUE(openEditor());
    awayFromEditor();
    ASSERT_TRUE(settled());
    const qeltest::CEditorImage fresh = grab();
    fresh.savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/host-thread-fresh.png");
    pictures.back().savePng(std::string(QEL_EDITOR_SCENE_DIR) + "/host-thread-6.png");
    EXPECT_GT(colourShare(fresh), 0.002);
    for (size_t i = 0; i < pictures.size(); ++i) {
        EXPECT_EQ(difference(pictures[i], fresh), "") << "attach " << i;
    }
    EXPECT_EQ(log.errors(), "");
}

// A window that cannot open says so in the log, with what it was to show: here an error window
// asked for from a thread that is not the UI's (the host's main thread carries this editor and
// holds no lock, so another thread cannot open its windows).
TEST_F(CEditorOnHostThread, AWindowThatCannotOpenIsSaidInTheLog)
{
    ASSERT_TRUE(openEditor());
    CErrorLog log;
    qel::CView* root = window()->getRootView();
    std::thread([root] {
        root->showError(QEL_ERROR(nullptr, qel::CString::empty(), "The message the window was to show."),
                        qel::CString("Title"), false);
    }).join();
    const std::string lines = log.all();
    EXPECT_NE(lines.find("The message the window was to show."), std::string::npos) << lines;
    EXPECT_NE(log.errors().find("Unable to locate a suitable event bridge."), std::string::npos) << lines;
    EXPECT_TRUE(renderTicks(3));
    EXPECT_EQ(errorWindow(), nullptr);
}
