// The host's main-thread calls into an instance racing the idle work that the module's
// service thread runs, while the host's audio thread processes automated blocks and an editor
// frame hands the main loop to the host's loop and back.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "../../../Tools/TestHost/PublishedReadings.h"
#include "Audio/CAudioExtParam.h"
#include "Audio/CAudioExtParamList.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamLock.h"
#include "MainLoopTestSupport.h"
#include "Platform/CMainLoopService.h"
#include "RealtimeProbe.h"
#include "VST3InstanceFixture.h"
#include "public.sdk/source/common/memorystream.h"

namespace {

using namespace Steinberg;
using namespace Steinberg::Vst;
using qeltest::CRealtimeProbe;

class MainLoopStress : public vsttest::VST3Instance {};

TEST_F(MainLoopStress, HostCallsRaceTheServiceThreadsIdleWork)
{
    qel::CMainLoopService* service = qel::CMainLoopService::instance();
    ASSERT_TRUE(service->isServiceThreadRunning());
    startProcessing(48000.0);
    host::PublishedReadings::listen(component);

    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    qeltest::CRealtimeCounts audioCounts;
    std::thread audio([&] {
        host::ParameterChanges changes;
        float inBuf[2][256]{}, outBuf[2][256]{};
        float* inP[2] = {inBuf[0], inBuf[1]};
        float* outP[2] = {outBuf[0], outBuf[1]};
        host::ProcessCall call(inP, outP, 2);
        call.setInputs(&changes);
        qel::CAudioParamEntry* type = instance->extParams()->at(0)->entry();
        for (int b = 0; b < 400; ++b) call.process(instance, 256);  // warm-up
        CRealtimeProbe::start();
        for (long b = 0; !stop.load(std::memory_order_relaxed); ++b) {
            changes.clear();
            int32 index = 0;
            changes.addParameterData(ParamID(1), index)->addPoint(int32(b % 200), (b / 7) % 2 ? 1.0 : 0.0, index);
            for (int c = 0; c < 2; ++c)
                for (int s = 0; s < 256; ++s) inBuf[c][s] = float(((b + s) % 50) / 100.0);
            call.process(instance, 256);
            if (b % 16 == 0) {
                // A change the plug-in makes on the audio thread: its notice goes out later.
                qel::CAudioParamLock lock(type, qel::CAudioParamLock::kTry);
                if (lock.isLocked()) {
                    const double value = double(b % 3);
                    qel::CAudioParamChange c;
                    c.setLayout(type->values().layout());
                    c.elementCount = 1;
                    c.values = &value;
                    type->setValue(c, &lock, {});
                }
            }
            blocks.fetch_add(1, std::memory_order_relaxed);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        }
        audioCounts = CRealtimeProbe::stop();
    });

    host::ComponentHandler other;
    vsttest::CFakeHostFrame frame;
    // At least 1.5 s and enough of both sides' work, however slow the machine (bounded, so
    // that an audio thread that stalls fails instead of hanging).
    const auto start = std::chrono::steady_clock::now();
    const auto enough = [&](int rounds) {
        const auto elapsed = std::chrono::steady_clock::now() - start;
        if (elapsed > std::chrono::seconds(60)) return true;
        return elapsed >= std::chrono::milliseconds(1500) && blocks.load() > 100 && rounds > 100;
    };
    int round = 0;
    for (; !enough(round); ++round) {
        instance->setParamNormalized(ParamID(round % 2), (round % 5) / 4.0);
        (void)instance->getParamNormalized(0);
        String128 text{};
        instance->getParamStringByValue(0, 0.5, text);
        if (round % 10 == 0) instance->setParamNormalized(qel::CAudioWrapperVST3::kProgramListId, (round % 3) / 8.0);
        if (round % 7 == 0) instance->setComponentHandler(round % 14 ? &handler : &other);
        if (round % 5 == 0) {
            MemoryStream state;
            ASSERT_EQ(instance->getState(&state), kResultOk);
            state.seek(0, IBStream::kIBSeekSet, nullptr);
            ASSERT_EQ(instance->setState(&state), kResultOk);
        }
        if (round % 20 == 0) {
            // An editor opened and closed: the host's loop carries everything meanwhile.
            IPlugView* view = instance->createView("editor");
            ASSERT_NE(view, nullptr);
            view->setFrame(&frame);
            for (int t = 0; t < 3; ++t) frame.turn();
            view->setFrame(nullptr);
            view->release();
        }
        if (round % 25 == 0) {
            host::Published published;
            host::PublishedReadings::take(component, published);
        }
        std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
    stop = true;
    audio.join();
    instance->setComponentHandler(&handler);

    EXPECT_GT(blocks.load(), 100);
    EXPECT_GT(round, 100);
    EXPECT_EQ(frame.timerCount(), 0u);
    EXPECT_EQ(frame.refs.load(), 0);
    EXPECT_TRUE(service->isServiceThreadRunning()) << "back with the service thread";
    // Allocation on this path is the real-time audit's to count (automated bypass allocates
    // without any of this); here: the audio thread never waits on the main side.
    if (CRealtimeProbe::available()) {
        EXPECT_EQ(audioCounts.blockingLocks, 0);
    }
    // Quiet now: the idle work settles and the host's view matches the framework.
    host::ParameterChanges none;
    for (int i = 0; i < 50; ++i) {
        processStereo(256, &none);
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_DOUBLE_EQ(instance->getParamNormalized(0), instance->extParams()->at(0)->normalized());
}

}  // namespace
