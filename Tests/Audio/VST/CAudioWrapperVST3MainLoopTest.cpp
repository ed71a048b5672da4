// The instance's main-thread work in a host that never opens the editor (carried by the
// module's service thread), and its hand-over to the host's run loop while an editor frame
// offers one.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <thread>

#include "../../../Tools/TestHost/PublishedReadings.h"
#include "../../Support/XHostWindow.h"
#include "../../Support/XvfbServer.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioProcessBase.h"
#include "Audio/CAudioProcessBuilder.h"
#include "Audio/CAudioProcessContext.h"
#include "MainLoopTestSupport.h"
#include "Platform/CMainLoopService.h"
#include "VST3InstanceFixture.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using vsttest::CFakeHostFrame;
using vsttest::CTickRecorder;
using vsttest::VST3Instance;

bool waitUntil(const std::function<bool()>& done, double seconds = 3.0)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// A timer ticking into a recorder on the test's stack: removed however the test ends (a skip, a
// failed assertion), or a later test's loop would tick into a frame that is gone.
class CRecorderTimer {
public:
    CRecorderTimer(qel::CMainLoopService* service, double period, CTickRecorder* ticks)
        : m_service(service), m_added(service->addTimer(period, &CTickRecorder::onTick, ticks, &m_id))
    {
    }
    ~CRecorderTimer() { remove(); }
    CRecorderTimer(const CRecorderTimer&) = delete;
    CRecorderTimer& operator=(const CRecorderTimer&) = delete;
    int32_t added() const { return m_added; }
    void remove()
    {
        if (m_added == 0) m_service->removeTimer(m_id);
        m_added = -1;
    }

private:
    qel::CMainLoopService* m_service;
    uint64_t m_id = 0;
    int32_t m_added;
};

class MainLoopInstance : public VST3Instance {
protected:
    void TearDown() override
    {
        // The module's setting, whatever a test made of it.
        qel::CMainLoopService::instance()->setServiceThreadEnabled(true);
        VST3Instance::TearDown();
    }

    qel::CAudioProcessBuilder* builder() { return instance->mainProcess()->context->builder; }

    // What an automated session leaves to the main thread, on a host's audio thread (this
    // one) with no editor: the level meters and the spectrum a listener asked for must be
    // built, and a change the audio thread made to a host parameter must reach the host.
    void automatedSession(int blocks)
    {
        host::PublishedReadings::listen(component);
        host::ParameterChanges changes;
        for (int b = 0; b < blocks; ++b) {
            changes.clear();
            int32 index = 0;
            // The host's automation repeats the bypass value it has: applied, never echoed.
            changes.addParameterData(ParamID(1), index)->addPoint(0, 0.0, index);
            processStereo(480, &changes, float(0.5 * std::sin(0.3 * b)));
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        // The meter type moved by the plug-in itself on the audio thread (not by the host's
        // parameter): the host must hear of it.
        qel::CAudioParamEntry* type = instance->extParams()->at(0)->entry();
        qel::CAudioParamLock lock(type, qel::CAudioParamLock::kTry);
        ASSERT_TRUE(lock.isLocked());
        const double value = 2.0;
        qel::CAudioParamChange c;
        c.setLayout(type->values().layout());
        c.elementCount = 1;
        c.values = &value;
        type->setValue(c, &lock, {});
    }
};

TEST_F(MainLoopInstance, WithoutALoopTheMainThreadWorkNeverRuns)
{
    // The module without its service thread, as it was: nothing carries the idle timer.
    qel::CMainLoopService::instance()->setServiceThreadEnabled(false);
    startProcessing(48000.0);
    automatedSession(300);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    host::Published published;
    ASSERT_TRUE(host::PublishedReadings::take(component, published));
    EXPECT_EQ(published.records, 0) << "no analyser was built for the listener";
    EXPECT_TRUE(builder()->hasPending());
    EXPECT_TRUE(instance->collector()->hasDeferredWork());
    EXPECT_EQ(handler.performs.load(), 0) << "the host never hears of the change";
}

TEST_F(MainLoopInstance, WithoutAnEditorTheServiceThreadDoesTheMainThreadWork)
{
    ASSERT_TRUE(qel::CMainLoopService::instance()->isServiceThreadRunning()) << "started by the instance's timer";
    startProcessing(48000.0);
    automatedSession(300);
    EXPECT_TRUE(waitUntil([&] { return handler.performs.load() > 0; })) << "the change reaches the host";
    EXPECT_EQ(handler.performs.load(), 1) << "once, and the host's own automation is not echoed";
    EXPECT_EQ(handler.lastPerformed.load(), 0);
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(0), instance->extParams()->at(0)->normalized());
    // Blocks go on while the service thread builds what was asked for.
    host::ParameterChanges none;
    EXPECT_TRUE(waitUntil([&] {
        processStereo(480, &none, 0.25f);
        return !builder()->hasPending() && !instance->collector()->hasDeferredWork();
    })) << "nothing is left waiting";
    for (int b = 0; b < 20; ++b) processStereo(480, &none, 0.25f);
    host::Published published;
    ASSERT_TRUE(host::PublishedReadings::take(component, published));
    EXPECT_GT(published.records, 0);
    EXPECT_NEAR(20.0 * std::log10(published.meters[host::kLevelMeter][0].value2), 20.0 * std::log10(0.25), 0.5);
}

TEST_F(MainLoopInstance, EditorFrameHandsTheTimersToTheHostsLoopAndBack)
{
    qel::CMainLoopService* service = qel::CMainLoopService::instance();
    CTickRecorder ticks;
    CRecorderTimer timer(service, 0.002, &ticks);
    ASSERT_EQ(timer.added(), 0);
    ASSERT_TRUE(waitUntil([&] { return ticks.onOther.load() >= 2; })) << "the service thread carries the timers";
    EXPECT_EQ(ticks.onOwner.load(), 0);

    // The editor opens its window in the host's.
    std::string why;
    qeltest::CXvfb* server = qeltest::sharedXvfb(why);
    if (!server) GTEST_SKIP() << why;
    qeltest::CDisplayEnv display(server->display);
    qeltest::CXHostWindow hostWindow;
    ASSERT_TRUE(hostWindow.open(server->display, 900, 600));

    IPlugView* view = instance->createView("editor");
    ASSERT_NE(view, nullptr);
    CFakeHostFrame frame;
    // Turns of the host's loop a little longer apart than the timer's period: one tick each.
    auto turns = [&](int n) {
        for (int i = 0; i < n; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            frame.turn();
        }
    };
    auto onTheHost = [&](const char* when) {
        SCOPED_TRACE(when);
        EXPECT_FALSE(service->isServiceThreadRunning());
        EXPECT_EQ(frame.fdCount(), 1u) << "one descriptor of ours, whatever it watches";
        EXPECT_EQ(frame.timerCount(), 0u);
        const int onService = ticks.onOther.load();
        const int onHost = ticks.onOwner.load();
        turns(3);
        EXPECT_EQ(ticks.onOther.load(), onService) << "no tick on the service thread any more";
        EXPECT_EQ(ticks.onOwner.load(), onHost + 3) << "one tick per turn of the host's loop";
    };
    auto backOnTheService = [&](const char* when, size_t descriptors) {
        SCOPED_TRACE(when);
        EXPECT_EQ(frame.fdCount(), descriptors) << "the host keeps our descriptor as long as the frame";
        const int onHost = ticks.onOwner.load();
        const int onService = ticks.onOther.load();
        turns(3);
        EXPECT_TRUE(waitUntil([&] { return ticks.onOther.load() >= onService + 2; })) << "taken back";
        EXPECT_EQ(ticks.onOwner.load(), onHost) << "nothing runs in the host's loop";
    };

    ASSERT_EQ(view->setFrame(&frame), kResultTrue);
    onTheHost("frame set");
    ASSERT_EQ(view->attached(hostWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    onTheHost("attached");
    // The instance's idle work runs on the host's loop too.
    std::atomic<int> posted{0};
    service->post([](void* user, uint64_t) { static_cast<std::atomic<int>*>(user)->fetch_add(1); }, &posted, 0);
    frame.turn();
    EXPECT_EQ(posted.load(), 1);

    ASSERT_EQ(view->removed(), kResultOk);
    backOnTheService("removed", 1);
    ASSERT_EQ(view->attached(hostWindow.parent(), kPlatformTypeX11EmbedWindowID), kResultTrue);
    onTheHost("attached again");
    ASSERT_EQ(view->setFrame(nullptr), kResultTrue);
    backOnTheService("frame gone while attached", 0);
    view->removed();
    view->release();
    EXPECT_EQ(frame.refs.load(), 0) << "the host's loop is let go";

    timer.remove();
    const int after = ticks.onOther.load();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(ticks.onOther.load(), after) << "a removed timer never fires again";
}

TEST_F(MainLoopInstance, TwoEditorsHandBackToTheOneStillOpen)
{
    qel::CMainLoopService* service = qel::CMainLoopService::instance();
    CTickRecorder ticks;
    CRecorderTimer timer(service, 0.002, &ticks);
    ASSERT_EQ(timer.added(), 0);
    // Whether turns of the frame's loop tick the timer.
    auto carries = [&](CFakeHostFrame& frame) {
        const int before = ticks.onOwner.load();
        for (int i = 0; i < 3; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(3));
            frame.turn();
        }
        return ticks.onOwner.load() > before;
    };
    IPlugView* first = instance->createView("editor");
    IPlugView* second = instance->createView("editor");
    CFakeHostFrame frameA, frameB;
    ASSERT_EQ(first->setFrame(&frameA), kResultTrue);
    ASSERT_EQ(second->setFrame(&frameB), kResultTrue);
    EXPECT_FALSE(carries(frameA));
    EXPECT_TRUE(carries(frameB));
    second->setFrame(nullptr);
    EXPECT_EQ(frameB.fdCount(), 0u);
    EXPECT_TRUE(carries(frameA)) << "the first editor's loop carries them again";
    EXPECT_FALSE(service->isServiceThreadRunning());
    first->setFrame(nullptr);
    EXPECT_EQ(frameA.fdCount(), 0u);
    EXPECT_TRUE(service->isServiceThreadRunning());
    first->release();
    second->release();
}

}  // namespace
