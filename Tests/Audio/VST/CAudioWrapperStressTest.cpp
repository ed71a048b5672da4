// The wrapper under concurrent use: host automation on the audio thread while the main thread
// loads programs that set the same parameter (the audio side must end where the main side
// ended), and processing switched on and off while blocks run.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeContext.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamRegistry.h"
#include "WrapperTestSupport.h"

namespace {

using namespace qeltest;
using qel::CTimedEvent;

// The window itself, made deterministic: a load's private list reaches the collector after
// automation of the same parameter already did.
TEST(CAudioWrapperStress, LateListDoesNotOvertakeNewerAutomation)
{
    auto w = makeInstance();
    ASSERT_NE(w, nullptr);
    qel::CAudioParamEntry* type = w->collector()->getParam(qel::CString("plugin.modMain.modVIRN.outmeter-type"));
    HostBuffers in(2, 64, false, false), out(2, 64, false, false);
    qel::CAudioParamChangeList load;
    {
        qel::CAudioParamLock lock(type, nullptr);
        const double v = 3.0;
        qel::CAudioParamChange c;
        c.setLayout(type->values().layout());
        c.elementCount = 1;
        c.values = &v;
        type->setValue(c, &lock, {nullptr, &load, false});
    }
    w->appendEvent({0, CTimedEvent::kParamChange, 0, 1.0});  // the host moves it after the load
    w->processBlock(in.data(), out.data(), 64);
    const double automated = paramValue(type);
    ASSERT_NE(automated, 3.0);
    w->collector()->handOverChanges(load);
    for (int i = 0; i < 2; ++i) {
        w->processBlock(in.data(), out.data(), 64);
        w->idle();
    }
    EXPECT_EQ(paramValue(type, 0, true), automated);
    EXPECT_EQ(paramValue(type), automated);
}

TEST(CAudioWrapperStress, LastWriterWinsBetweenProgramLoadsAndAutomation)
{
    auto w = makeInstance();
    ASSERT_NE(w, nullptr);
    // "Meterin" (host index 0) drives the meter type, which every factory program sets.
    qel::CAudioParamEntry* type = w->collector()->getParam(qel::CString("plugin.modMain.modVIRN.outmeter-type"));
    std::atomic<bool> stop{false};
    std::thread audio([&] {
        HostBuffers in(2, 256, false, false), out(2, 256, false, false);
        for (int i = 0; !stop.load(std::memory_order_relaxed); ++i) {
            w->appendEvent({0, CTimedEvent::kParamChange, 0, (i % 14) / 13.0});
            w->processBlock(in.data(), out.data(), 256);
        }
    });
    for (int i = 0; i < 300; ++i) {
        w->registry()->setCurrentProgram(i % 9, nullptr);
        w->idle();
    }
    stop = true;
    audio.join();
    // Quiet now: the deferred work re-queues what was overtaken, one block carries it over.
    HostBuffers in(2, 64, false, false), out(2, 64, false, false);
    for (int i = 0; i < 3; ++i) {
        w->idle();
        w->processBlock(in.data(), out.data(), 64);
    }
    EXPECT_EQ(paramValue(type, 0, true), paramValue(type)) << "the audio side ends with the last write";
}

TEST(CAudioWrapperStress, SwitchingProcessingWhileBlocksRun)
{
    auto w = makeInstance();
    ASSERT_NE(w, nullptr);
    std::atomic<bool> stop{false};
    std::atomic<long> blocks{0};
    w->setInputFormat(true, false);
    w->setOutputFormat(true, false);
    std::thread audio([&] {
        HostBuffers in(2, 128, true, false), out(2, 128, true, false);
        while (!stop.load(std::memory_order_relaxed)) {
            for (int32_t j = 0; j < 128; ++j) in.set(0, j, 0.5), in.set(1, j, 0.25);
            w->processBlock(in.data(), out.data(), 128);
            // Either the graph ran or the block was skipped as silence: never a mixture.
            const double first = out.get(0, 0);
            EXPECT_TRUE(std::fabs(first - 0.5) < 1e-9 || first == 0.0) << first;
            blocks.fetch_add(1, std::memory_order_relaxed);
        }
    });
    for (int i = 0; i < 300; ++i) {
        w->deactivate();
        w->activate();
    }
    while (blocks.load() < 100) std::this_thread::yield();
    stop = true;
    audio.join();
    EXPECT_TRUE(w->isActive());
    w->idle();
}

}  // namespace
