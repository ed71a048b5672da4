// An editor driven from two threads at once, as a host that serves its run loop from its
// engine thread drives it: the host's main thread attaches the view made with the instance,
// tells it sizes, asks for its size, resizes its window without telling it, sets states and
// removes it again, while the engine thread calls the loop's handlers every turn and the audio
// thread plays. Each attach paints on the engine thread; the audio thread never waits on a
// lock. Run under ThreadSanitizer in CI.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "../../Support/XHostWindow.h"
#include "../../Support/XvfbServer.h"
#include "Audio/VST/CAudioWrapperVST3Editor.h"
#include "Core/CUILock.h"
#include "MainLoopTestSupport.h"
#include "RealtimeProbe.h"
#include "UI/CWindowRenderer.h"
#include "VST3InstanceFixture.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeProbe;

class EditorThreadsStress : public vsttest::VST3Instance {};

bool heldWithin(const std::function<bool()>& done, double seconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

TEST_F(EditorThreadsStress, ViewCallsOnOneThreadAndRunLoopCallbacksOnAnother)
{
    std::string why;
    qeltest::CXvfb* server = qeltest::sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    qeltest::CDisplayEnv display(server->display);
    qeltest::CXHostWindow hostWindow;
    ASSERT_TRUE(hostWindow.open(server->display, 900, 600));
    startProcessing(48000.0);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    qeltest::CRealtimeCounts audioCounts;
    std::thread audio([&] {
        float inBuf[2][256]{}, outBuf[2][256]{};
        float* inP[2] = {inBuf[0], inBuf[1]};
        float* outP[2] = {outBuf[0], outBuf[1]};
        host::ProcessCall call(inP, outP, 2);
        for (int b = 0; b < 400; ++b) call.process(instance, 256);  // warm-up
        CRealtimeProbe::start();
        for (long b = 0; !stop.load(std::memory_order_relaxed); ++b) {
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 256; ++s) inBuf[c][s] = float(0.1 * std::sin(0.13 * double(b * 256 + s)));
            call.process(instance, 256);
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        audioCounts = CRealtimeProbe::stop();
    });

    // Made at load, before the engine runs the loop.
    IPlugView* view = instance->createView("editor");
    ASSERT_NE(view, nullptr);
    auto* editor = dynamic_cast<qel::CAudioWrapperVST3Editor*>(view);
    ASSERT_NE(editor, nullptr);
    vsttest::CFakeHostFrame frame;
    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    std::atomic<long> turns{0};
    std::thread engine([&] {
        while (!stop.load(std::memory_order_relaxed)) {
            frame.turn(true);
            turns.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
    // What the host reads of the editor, on the UI's turn.
    auto paintCount = [&] {
        qel::CUILock::CScope ui;
        qel::CWindowRenderer* window = editor->windowRenderer();
        return window ? window->getPaintCount() : -1;
    };

    const auto start = std::chrono::steady_clock::now();
    int attaches = 0, painted = 0;
    // At least four attaches over 1.5 s, and on until both threads have been busy that long
    // however slow the machine: turns and blocks are counted, not assumed from the time.
    for (; attaches < 4 || std::chrono::steady_clock::now() - start < std::chrono::milliseconds(1500) ||
           turns.load() <= 100 || blocks.load() <= 100;
         ++attaches) {
        if (std::chrono::steady_clock::now() - start > std::chrono::seconds(120)) break;
        ASSERT_EQ(view->attached(hostWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
        ViewRect size;
        ASSERT_EQ(view->getSize(&size), kResultTrue);
        hostWindow.resize(size.getWidth(), size.getHeight());
        hostWindow.map();
        // The host's main thread goes on calling while the engine thread runs the loop.
        for (int k = 0; k < 20; ++k) {
            ViewRect now;
            view->getSize(&now);
            ViewRect given(0, 0, size.getWidth() + (k % 3) * 20, size.getHeight() + (k % 3) * 10);
            view->checkSizeConstraint(&given);
            if (k % 2 == 0) {
                view->onSize(&given);
            } else {
                // Its window resized and the view not told.
                hostWindow.resize(given.getWidth(), given.getHeight());
            }
            view->onWheel(k % 2 ? 1.0f : -1.0f);
            if (k == 10) {
                MemoryStream state;
                ASSERT_EQ(instance->getState(&state), kResultOk);
                state.seek(0, IBStream::kIBSeekSet, nullptr);
                ASSERT_EQ(instance->setState(&state), kResultOk);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        if (heldWithin([&] { return paintCount() > 0; }, 60.0)) ++painted;
        ASSERT_EQ(view->removed(), kResultOk);
        hostWindow.unmap();
    }
    const long turnsSeen = turns.load();
    stop = true;
    engine.join();
    audio.join();
    ASSERT_EQ(view->setFrame(nullptr), kResultTrue);
    view->release();

    EXPECT_GE(attaches, 4);
    EXPECT_EQ(painted, attaches) << "every attach painted, on the engine thread";
    EXPECT_GT(turnsSeen, 100);
    EXPECT_GT(blocks.load(), 100);
    EXPECT_EQ(frame.fdCount(), 0u);
    EXPECT_EQ(frame.refs.load(), 0);
    // The audio thread never waits on the editor's side.
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(audioCounts.blockingLocks, 0);
    }
}

}  // namespace
