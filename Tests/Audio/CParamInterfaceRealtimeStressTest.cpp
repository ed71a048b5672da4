// What the audio thread may send (channel counts noticed while processing, the activation
// broadcasts) it sends without allocating from the system and without taking a mutex, while
// the user-interface thread runs commands and polls under the connector's and the base's
// mutexes; and every message arrives, in order.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ParamInterfaceFixture.h"
#include "RealtimeProbe.h"

using namespace qel;
using namespace qeltest;

namespace {

// Counts the io-count updates the editor receives and checks they come in sending order.
class CIoCounter : public CObject {
public:
    CError* onIo()
    {
        auto* client = static_cast<CAudioInterfaceClient*>(findObject("^interface-client"));
        if (client->inputChannelCount() != expectedNext) ++outOfOrder;
        expectedNext = client->inputChannelCount() + 1;
        ++received;
        return nullptr;
    }
    static void registerHandlers(CClassInfo* info)
    {
        CObject::registerHandlers(info);
        QEL_EVENT_HANDLER(info, "io", CIoCounter, onIo);
    }
    int received = 0;
    int outOfOrder = 0;
    int32_t expectedNext = 0;
};

// Counts up the provider's input channels on every call, so each message is numbered.
class CCountingProvider : public CFakeProvider {
public:
    int32_t getInputChannelCount() override { return next.fetch_add(1, std::memory_order_relaxed); }
    std::atomic<int32_t> next{0};
};

class ParamInterfaceRealtimeStressTest : public ParamInterfaceFixture {};

TEST_F(ParamInterfaceRealtimeStressTest, AudioThreadSendsWithoutBlockingWhileTheEditorWorksStress)
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const CCreatorTableEntry table[] = {
            {"prototest:io-counter", QEL_CREATOR(CIoCounter), CIoCounter::registerHandlers},
            {"", nullptr, nullptr},
        };
        EXPECT_EQ(errorText(CClassInfo::registerCreators(table)), "");
    });
    buildInstance();
    CCountingProvider counting;
    base->setDataProvider(&counting);
    Editor a = addEditor("ui", nullptr, true);
    a.poll();
    auto* counter = build<CIoCounter>(a.ui, "prototest:io-counter", "io-counter", {});
    counter->listenObject(a.client->getFullName(), CString("update-io-channel-counts"), CString("io"));
    counter->expectedNext = counting.next.load();
    CParamRecorder gain;
    const int32_t id = a.client->listenParam("plugin.modMain.gain", &gain);

    constexpr int kWarmUp = 50;
    constexpr int kRounds = 3000;
    std::atomic<bool> done{false};
    CRealtimeCounts counts;
    std::thread audio([&] {
        // The pool's working set of queue nodes is carved before anything is counted (as many
        // as the queue could ever hold here): growing the pool is its own warm-up, not
        // something a message does.
        std::vector<void*> blocks;
        for (int i = 0; i < 4 * (kWarmUp + kRounds); ++i)
            for (uint64_t size : {80u, 96u, 112u}) blocks.push_back(CMemPool::alloc(size));
        for (void* block : blocks) CMemPool::free(block);
        for (int i = 0; i < kWarmUp + kRounds; ++i) {
            if (i == kWarmUp) CRealtimeProbe::start();
            base->sendIOChannelCounts(-1);
            base->sendStartViz(-1);
            base->sendStopViz(-1);
            base->sendClearClient();
            if (i % 64 == 0) std::this_thread::yield();
        }
        counts = CRealtimeProbe::stop();
        done = true;
    });
    // Meanwhile the editor edits, asks for data and polls, holding the connector's and the
    // base's mutexes again and again.
    std::vector<double> v{0};
    while (!done) {
        v[0] = v[0] < 999 ? v[0] + 1 : 0;  // within the declared range
        a.client->changeParam(id, changeOf(0, 0, v, layoutOf(1)), -1);
        a.client->requestVizData(30.0);
        a.poll();
    }
    audio.join();
    a.poll();

    EXPECT_EQ(counter->received, kWarmUp + kRounds) << "every message arrives";
    EXPECT_EQ(counter->outOfOrder, 0);
    EXPECT_EQ(num("gain"), v[0]);
    if (!CRealtimeProbe::available()) GTEST_SKIP() << "the sanitizer owns the allocator here";
    EXPECT_EQ(counts.allocations, 0) << "system allocations on the audio thread";
    EXPECT_EQ(counts.blockingLocks, 0) << "mutexes taken on the audio thread";
    EXPECT_EQ(counts.fileOps, 0);
}

}  // namespace
