// The editor through its IPlugView on a private X server, as a host drives it: a host window
// and the test host's frame, whose run loop polls the descriptors and fires the timers at
// their periods; a
// small editor definition in place of the shipped one, whose pixels the host window shows;
// repaints on the render timer with workers; resize requests to the host; and open/close
// cycles that leave no X error, connection, handler or thread behind.
#include <gtest/gtest.h>


#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <functional>
#include <vector>

#include "../../../Tools/TestHost/HostFrame.h"
#include "../../Core/DefinitionTestSupport.h"
#include "../../Support/XHostWindow.h"
#include "../../Support/XvfbServer.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CClassInfo.h"
#include "Core/CResourceReader.h"
#include "Core/CUILock.h"
#include "Other/CColor.h"
#include "Platform/CX11Display.h"
#include "Platform/CX11ErrorTrap.h"
#include "UI/CRenderJob.h"
#include "UI/CView.h"
#include "UI/CWindowRenderer.h"
#include "VST3InstanceFixture.h"
#include "../../../Tools/TestHost/ThreadCount.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::DefNode;

// Fills its area with the colour of its "rgb" attribute (six hex digits).
class CEditorTestFill : public qel::CView {
public:
    bool prepareDraw() override
    {
        qel::CString narrow;
        narrow.toNarrow(getAttrString("rgb"));
        const long rgb = std::strtol(narrow.cstr(), nullptr, 16);
        qel::CColor::buildRamp(m_color, (rgb >> 16) & 0xFF, (rgb >> 8) & 0xFF, rgb & 0xFF);
        return true;
    }
    void draw(qel::CRenderJob& job) override { fillRegion(job, 1, &m_color, 255); }

private:
    qel::CColor m_color;
};

// An editor's "ui" tree compiled with the templates it uses, as the resource reader serves
// it: a 32-bit little-endian size, then the bytes.
std::vector<uint8_t> editorResource(const DefNode& ui)
{
    const std::vector<uint8_t> data = qeltest::DefinitionWriter::compile(DefNode::object(
        "", "",
        {},
        {DefNode::templ("ui:update-timer-group", "ui:update-timer-group", {{"timer-tag", "edtest-system-timer"}}),
         DefNode::templ("edtest-system-timer", "core:timer"), ui}));
    std::vector<uint8_t> out(4 + data.size());
    const uint32_t n = uint32_t(data.size());
    for (int i = 0; i < 4; ++i) out[size_t(i)] = uint8_t(n >> (8 * i));
    std::copy(data.begin(), data.end(), out.begin() + 4);
    return out;
}

// The editor definition of these tests: a 640 × 480 main window in dark blue with a red
// box at (40, 30) of 100 × 50.
const std::vector<uint8_t>& editorDefinition()
{
    static const std::vector<uint8_t> blob = [] {
        using A = std::vector<std::pair<std::string, std::string>>;
        const A boxAttrs = {{"placement", "overlay"},   {"alignment-h", "left"}, {"alignment-v", "top"},
                            {"outer-border", "l40 t30"}, {"width", "100"},       {"height", "50"},
                            {"rgb", "C01E0A"}};
        const DefNode renderer = DefNode::object(
            "ui:window-renderer", "window-renderer", {{"is-main-window", "true"}, {"fps", "100"}},
            {DefNode::object("ui:update-timer", "render-timer", {{"fps", "{*/^ fps}"}, {"order-asc", "1000"}}),
             DefNode::object("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}})});
        const DefNode ui = DefNode::object(
            "ui:ui-event-bridge", "ui", {},
            {DefNode::object("ui:window-shared-data", "window-shared-data"),
             DefNode::object("ui:global-settings", "global-settings"), DefNode::object("ui:dynamic-palette", "palette", {{"color-list", ".color-list"}}, {DefNode::object("ui:value-list-manual", "color-list")}),
             DefNode::object("edtest:fill", "main-window",
                             {{"is-root-view", "true"}, {"width", "640"}, {"height", "480"}, {"rgb", "203040"}, {"window-alignment", "bottom"}},
                             {renderer, DefNode::object("edtest:fill", "box", boxAttrs)})});
        return editorResource(ui);
    }();
    return blob;
}

// The same editor, resizable: its size follows the instance's window-size parameter through
// an interface client polled on a timer, a bridge and the window resizer.
const std::vector<uint8_t>& resizableEditorDefinition()
{
    static const std::vector<uint8_t> blob = [] {
        const DefNode renderer = DefNode::object(
            "ui:window-renderer", "window-renderer", {{"is-main-window", "true"}, {"fps", "100"}},
            {DefNode::object("ui:update-timer", "render-timer", {{"fps", "{*/^ fps}"}, {"order-asc", "1000"}}),
             DefNode::object("ui:interval-timer", "update-actual-pos-timer", {{"interval", "0.3"}}),
             DefNode::object("ui:window-resizer", "window-resizer", {{"root-view", "^^"}, {"update-timer", ".update-timer"}},
                             {DefNode::object("ui:interval-timer", "update-timer", {{"interval", "0.065"}}),
                              DefNode::object("ui:ui-param", "ui-param-winsize", {{"bridge", "ui.winsize-bridge"}})})});
        const DefNode ui = DefNode::object(
            "ui:ui-event-bridge", "ui", {},
            {DefNode::object("ui:window-shared-data", "window-shared-data"),
             DefNode::object("ui:global-settings", "global-settings"), DefNode::object("ui:dynamic-palette", "palette", {{"color-list", ".color-list"}}, {DefNode::object("ui:value-list-manual", "color-list")}),
             DefNode::object("other:param-interface-client-connector-uni", "interface-client-connector",
                             {{"base-connector", "plugin.interface-base-connector"},
                              {"timer-tag", "edtest-system-timer"},
                              {"fps", "100"}}),
             DefNode::object("audio:interface-client", "interface-client", {{"client-connector", "^interface-client-connector"}}),
             DefNode::object("ui:param-bridge", "winsize-bridge",
                             {{"interface-client", "ui.interface-client"}, {"param", "plugin.modMain.main-window-size"}}),
             DefNode::object("edtest:fill", "main-window",
                             {{"is-root-view", "true"}, {"rgb", "203040"}, {"window-alignment", "bottom"}},
                             {renderer})});
        return editorResource(ui);
    }();
    return blob;
}


class EditorOnX11 : public vsttest::VST3Instance {
protected:
    void SetUp() override
    {
        std::string why;
        qeltest::CXvfb* server = qeltest::sharedXvfb(why);
        if (!server) GTEST_SKIP() << why;
        VST3Instance::SetUp();
        static std::once_flag once;
        std::call_once(once, [] {
            static const qel::CCreatorTableEntry table[] = {
                {"edtest:fill", QEL_CREATOR(CEditorTestFill), qel::CView::registerHandlers},
                {"", nullptr, nullptr},
            };
            qel::CError::release(qel::CClassInfo::registerCreators(table));
        });
        // The test's editor in place of the shipped one, for the tests of this file.
        static const qel::CResourceEntry kTable[] = {{editorDefinition().data(), "UserInterface.xml"}, {nullptr, nullptr}};
        qel::CResourceReader::registerTable(kTable);
        displayEnv = std::make_unique<qeltest::CDisplayEnv>(server->display);
        ASSERT_TRUE(host.open(server->display, 700, 520));
        errorsBefore = qel::CX11ErrorTrap::unexpectedErrors();
    }
    void TearDown() override
    {
        if (view) close();
        host.close();
        qel::CResourceReader::registerTable(qel::embeddedResourceTable);
        displayEnv.reset();
        VST3Instance::TearDown();
    }

    // Opens the editor as a host does: the view, its frame, then the host's window.
    bool open()
    {
        view = instance->createView(ViewType::kEditor);
        if (!view) return false;
        view->setFrame(&frame);
        return view->attached(host.parent(), kPlatformTypeX11EmbedWindowID) == kResultTrue;
    }
    void close()
    {
        view->removed();
        view->setFrame(nullptr);
        view->release();
        view = nullptr;
    }
    qel::CAudioWrapperVST3Editor* editor() { return static_cast<qel::CAudioWrapperVST3Editor*>(view); }
    qel::CWindowRenderer* window() { return editor()->windowRenderer(); }
    bool waitForPaints(int32_t count)
    {
        return frame.runUntil([&] { return window()->getPaintCount() >= count; });
    }
    uint32_t pixel(int x, int y) { return host.pixel(x, y); }

    std::unique_ptr<qeltest::CDisplayEnv> displayEnv;
    qeltest::CXHostWindow host;
    host::HostFrame frame;
    IPlugView* view = nullptr;
    int32_t errorsBefore = 0;
};

}  // namespace

TEST_F(EditorOnX11, TheHostWindowShowsTheEditorAndItsRepaints)
{
    ASSERT_TRUE(open());
    ASSERT_NE(window(), nullptr);
    EXPECT_TRUE(window()->isOpen());
    EXPECT_TRUE(window()->isEmbedded());
    EXPECT_EQ(frame.fds.size(), 1u) << "the X connection, the posts and the timers behind one descriptor";

    ASSERT_TRUE(waitForPaints(1));
    EXPECT_EQ(pixel(10, 10), 0x203040u);
    EXPECT_EQ(pixel(40, 30), 0xC01E0Au);
    EXPECT_EQ(pixel(139, 79), 0xC01E0Au);
    EXPECT_EQ(pixel(140, 80), 0x203040u);
    EXPECT_EQ(pixel(639, 479), 0x203040u);
    EXPECT_EQ(pixel(650, 490), 0u) << "the host's window beyond the editor";

    // A change of the whole window repaints on the render timer, with a worker beside the
    // host's thread.
    window()->setRenderThreadLimit(2);
    qel::CView* root = window()->getRootView();
    ASSERT_EQ(root->setAttr(qel::CString("rgb"), qel::CString("405060"), true), nullptr);
    root->invalidate();
    ASSERT_TRUE(frame.runUntil([&] { return pixel(10, 10) == 0x405060u; }));
    EXPECT_EQ(pixel(40, 30), 0xC01E0Au);
    EXPECT_GE(window()->getLastPaintWorkers(), 1);

    close();
    EXPECT_EQ(qel::CX11Display::current(), nullptr) << "the connection went with the last window";
    EXPECT_TRUE(frame.fds.empty()) << "nothing left on the host's loop";
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(qel::CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(EditorOnX11, ItsOwnSizeChangeAsksTheHost)
{
    ASSERT_TRUE(open());
    ViewRect r;
    ASSERT_EQ(view->getSize(&r), kResultOk);
    // The editor's window-size parameter moves (as its resize corner does): the host is asked
    // at the editor's next frame, and resizes.
    const int32 width = r.getWidth() + 20, height = r.getHeight() + 10;
    instance->setEditorSize(width, height);
    EXPECT_TRUE(frame.resizes.empty()) << "not before the frame";
    ASSERT_TRUE(frame.runUntil([&] { return !frame.resizes.empty(); }));
    ASSERT_EQ(frame.resizes.size(), 1u);
    EXPECT_EQ(frame.resizes[0], std::make_pair(width, height));
    ASSERT_EQ(view->getSize(&r), kResultOk);
    EXPECT_EQ(r.getWidth(), width);
    EXPECT_EQ(r.getHeight(), height);

    // The host's own resize is not asked of the host again.
    ViewRect hostSize(0, 0, width + 30, height + 30);
    ASSERT_EQ(view->onSize(&hostSize), kResultTrue);
    EXPECT_EQ(frame.resizes.size(), 1u);
    close();
}

// The host is asked once the UI lock is let go, with whatever else waits for that (calls of a
// host's dozens of editors): however many wait with it, the request is sent.
TEST_F(EditorOnX11, ItsSizeRequestIsSentHoweverManyCallsWaitWithIt)
{
    ASSERT_TRUE(open());
    ViewRect r;
    ASSERT_EQ(view->getSize(&r), kResultOk);
    const int32 width = r.getWidth() + 20, height = r.getHeight() + 10;
    int others = 0;
    {
        qel::CUILock::CScope ui;
        for (int i = 0; i < 16; ++i) qel::CUILock::afterRelease([](void* n) { ++*static_cast<int*>(n); }, &others);
        instance->setEditorSize(width, height);
        frame.runFor(0.3);
        EXPECT_TRUE(frame.resizes.empty()) << "not while the lock is held";
    }
    EXPECT_EQ(others, 16);
    ASSERT_TRUE(frame.runUntil([&] { return !frame.resizes.empty(); }, 2.0)) << "the request was lost";
    EXPECT_EQ(frame.resizes[0], std::make_pair(width, height));
    close();
}

TEST_F(EditorOnX11, TheHostsSizeReachesTheEditorsWindow)
{
    static const qel::CResourceEntry kTable[] = {{resizableEditorDefinition().data(), "UserInterface.xml"},
                                                 {nullptr, nullptr}};
    qel::CResourceReader::registerTable(kTable);
    ASSERT_TRUE(open());
    ViewRect r;
    ASSERT_EQ(view->getSize(&r), kResultOk);
    qel::CView* root = window()->getRootView();
    // The editor opens at the stored size of its parameter.
    ASSERT_TRUE(frame.runUntil([&] { return root->getArea()->getTotalRect().width == double(r.getWidth()); }));
    EXPECT_EQ(root->getArea()->getTotalRect().height, double(r.getHeight()));

    // The host resizes its window: the parameter follows, and the editor's window with it.
    ViewRect hostSize(0, 0, r.getWidth() + 60, r.getHeight() + 40);
    ASSERT_EQ(view->onSize(&hostSize), kResultTrue);
    ASSERT_TRUE(frame.runUntil([&] { return root->getArea()->getTotalRect().width == double(r.getWidth() + 60); }));
    EXPECT_EQ(root->getArea()->getTotalRect().height, double(r.getHeight() + 40));
    ASSERT_TRUE(frame.runUntil([&] { return window()->getAppliedFrame().width == r.getWidth() + 60; }))
        << "the content view follows at a render tick";
    EXPECT_TRUE(frame.resizes.empty()) << "the host is not asked for the size it set itself";
    close();
}

TEST_F(EditorOnX11, TheEditorRefusesOtherPlatformsAndASecondAttach)
{
    view = instance->createView(ViewType::kEditor);
    ASSERT_NE(view, nullptr);
    view->setFrame(&frame);
    EXPECT_EQ(view->isPlatformTypeSupported(kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(view->attached(host.parent(), kPlatformTypeHWND), kResultFalse);
    EXPECT_EQ(editor()->uiRoot(), nullptr);
    ASSERT_EQ(view->attached(host.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    qel::CObject* tree = editor()->uiRoot();
    EXPECT_EQ(view->attached(host.parent(), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(editor()->uiRoot(), tree) << "the first tree stays";
    close();

    // A window the host does not have: the attach fails cleanly.
    view = instance->createView(ViewType::kEditor);
    view->setFrame(&frame);
    EXPECT_EQ(view->attached(reinterpret_cast<void*>(uintptr_t(0x3FFFFF0)), kPlatformTypeX11EmbedWindowID), kResultFalse);
    EXPECT_EQ(editor()->uiRoot(), nullptr);
    EXPECT_EQ(qel::CX11Display::current(), nullptr);
    close();
    EXPECT_EQ(qel::CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(EditorOnX11, OpenCloseCyclesLeaveNothingBehind)
{
    // One cycle first: the persistent threads a paint may take stay idle for the next.
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitForPaints(1));
    close();
    const int threadsBefore = host::threadCountSettled();
    const int32_t opens = qel::CX11Display::openCount();
    const auto start = std::chrono::steady_clock::now();
    constexpr int kCycles = 200;
    for (int i = 0; i < kCycles; ++i) {
        ASSERT_TRUE(open()) << "cycle " << i;
        ASSERT_TRUE(waitForPaints(1)) << "cycle " << i;
        close();
        ASSERT_EQ(qel::CX11Display::current(), nullptr) << "cycle " << i;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("%d editor open/close cycles with a first paint each: %.2f s\n", kCycles, seconds);
    EXPECT_EQ(qel::CX11Display::openCount(), opens + kCycles);
    EXPECT_EQ(host::threadCountAfterJoins(threadsBefore), threadsBefore) << "no thread left behind";
    EXPECT_TRUE(frame.fds.empty());
    EXPECT_TRUE(frame.timers.empty());
    EXPECT_EQ(qel::CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}

TEST_F(EditorOnX11, RemovedAfterTheHostDestroyedItsWindowCausesNoXError)
{
    ASSERT_TRUE(open());
    ASSERT_TRUE(waitForPaints(1));
    host.destroy();
    close();
    EXPECT_EQ(qel::CX11Display::current(), nullptr);
    EXPECT_EQ(qel::CX11ErrorTrap::unexpectedErrors(), errorsBefore);
}
