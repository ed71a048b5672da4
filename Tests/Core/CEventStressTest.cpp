// Events under concurrency: senders on several threads while the bridge thread drains.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "CObjectTestSupport.h"
#include "Core/CListenerRegistry.h"
#include "Core/CObject.h"

using namespace qel;
using namespace qeltest;

namespace {

// Senders on several threads, the bridge thread draining and sending, links coming and
// going: every send to the stable listener arrives exactly once.
TEST(CEventStress, ConcurrentSendListenAndDrain)
{
    registerTestTypes();
    // Kept so that it can be put back before the temporary shared root is released.
    CObject* previousShared = CObject::sharedRoot();
    CObject* sharedRoot = new CObject();
    sharedRoot->initAsRoot(nullptr);
    CObject::setSharedRoot(sharedRoot);
    CObject* root = new CObject();
    root->initAsRoot(new CListenerRegistry());

    auto make = [](CObject* owner, const char* tag, const char* name) {
        CObject* o = nullptr;
        EXPECT_EQ(owner->addChild(&o, tag, name, false), nullptr);
        return o;
    };
    constexpr int kSenders = 3;
    constexpr int kSends = 3000;
    auto* bridgeObject = static_cast<CTestBridgeObject*>(make(root, "objtest:bridge", "bridge"));
    auto* stable = static_cast<CRecorder*>(make(bridgeObject, "objtest:recorder", "stable"));
    auto* churn = static_cast<CRecorder*>(make(bridgeObject, "objtest:recorder", "churn"));
    // Sender 0 belongs to the drainer thread, 1 to kSenders to the posting threads.
    CObject* senders[kSenders + 1];
    for (int i = 0; i <= kSenders; ++i) {
        std::string name = "s" + std::to_string(i);
        senders[i] = make(root, "core:object", name.c_str());
        // Links are made before any thread starts; a tick sent earlier would be missing from the
        // exact count.
        stable->listenObject(senders[i]->getFullName(), "tick", "tick");
    }

    // Counts the drainer's own sends as well as the three sender threads.
    std::atomic<int> running{kSenders + 1};
    std::atomic<bool> drainerReady{false};
    std::thread drainer([&] {
        // Binding comes before the ready flag, so no sender starts until the bridge knows its
        // thread.
        bridgeObject->bindThread(pthread_self());
        drainerReady = true;
        for (int n = 0; n < kSends; ++n) {
            EXPECT_EQ(senders[0]->sendEvent("tick"), nullptr);  // direct: this is the bridge thread
            bridgeObject->bridge().drain();
        }
        --running;
        while (running > 0) bridgeObject->bridge().drain();
        // A sender lowers the counter after its last send, so at zero all its posts are queued.
        // This last drain collects those that arrived after the loop's final pass.
        bridgeObject->bridge().drain();
    });
    while (!drainerReady) std::this_thread::yield();
    std::vector<std::thread> threads;
    for (int i = 1; i <= kSenders; ++i) {
        // The index is copied because the loop changes it while the threads run.
        threads.emplace_back([&, i] {
            for (int n = 0; n < kSends; ++n) EXPECT_EQ(senders[i]->sendEvent("tick"), nullptr);
            --running;
        });
    }
    // Changes the listeners of s1 while that sender is dispatching. How many ticks churn gets
    // depends on timing, so its count isn't checked.
    std::thread linker([&] {
        for (int n = 0; n < 2000; ++n) {
            churn->listenObject("s1", "tick", "tick");
            churn->unlistenObject("s1", "tick");
        }
    });
    for (auto& t : threads) t.join();
    linker.join();
    drainer.join();

    // Four senders with 3000 sends each make 12000; a lost or doubled delivery changes the sum.
    EXPECT_EQ(stable->ticks, (kSenders + 1) * kSends);
    // churn finished with an unlisten, which leaves the link of stable.
    EXPECT_EQ(root->listenerRegistry()->linkCount("s1"), 1);
    EXPECT_TRUE(bridgeObject->bridge().errors().empty());
    root->release();
    CObject::setSharedRoot(previousShared);
    sharedRoot->release();
}

}  // namespace
