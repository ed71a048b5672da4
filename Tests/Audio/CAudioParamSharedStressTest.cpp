// Shared parameters of two instances edited at the same time.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "SharedParamFixture.h"

using namespace qeltest;

namespace {

class SharedParamStressTest : public SharedParamFixture {};

// Each instance edits its copy while the other does the same: saves load the other
// instance's entry, so a save made inside an entry lock would deadlock the two threads.
TEST_F(SharedParamStressTest, ConcurrentEditsOfTwoInstances)
{
    share("x.peak", "0", "peak-level-hold-time");
    qel::CAudioParamEntry* entries[2] = {collector->getParam("x.peak"), collector2->getParam("x.peak")};
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 2; ++t) {
        threads.emplace_back([&, t] {
            while (!go) std::this_thread::yield();
            for (int i = 0; i < 60; ++i) entries[t]->setDouble(0, nullptr, nullptr, t * 100 + i);
        });
    }
    go = true;
    for (auto& th : threads) th.join();
    // Once the edits are over, one more edit brings store and both instances into line.
    entries[0]->setDouble(0, nullptr, nullptr, 42);
    const std::string stored = utf8Of(qel::CAppData::getString(qel::CAppData::local(), "peak-level-hold-time", ""));
    EXPECT_EQ(dump(entries[0]->values()) + ".00", stored);
    EXPECT_EQ(dump(entries[1]->values()) + ".00", stored);
    EXPECT_EQ(collector->lockCount(), 0);
    EXPECT_EQ(collector2->lockCount(), 0);
}

}  // namespace
