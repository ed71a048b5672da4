#include <gtest/gtest.h>

#include "Audio/CAudioParamChange.h"
#include "SharedParamFixture.h"

using namespace qeltest;

namespace {

class SharedParamTest : public SharedParamFixture {};

TEST_F(SharedParamTest, ChangeInOneInstanceReachesTheOther)
{
    share("x.rms", "300", "integration-time");
    qel::CAudioParamEntry* a = collector->getParam("x.rms");
    qel::CAudioParamEntry* b = collector2->getParam("x.rms");
    CUpdateCounter countA;
    countA.listen(collector, a);
    a->setDouble(0, nullptr, nullptr, 500);
    EXPECT_EQ(dump(b->values()), "500");
    EXPECT_EQ(countA.count, 1) << "its own save does not make it reload";
    EXPECT_EQ(utf8Of(qel::CAppData::getString(qel::CAppData::local(), "integration-time", "")), "500.00");

    // A later instance adopts the stored value at once.
    qel::CObject* plugin3 = build<qel::CObject>(root, "core:object", "plugin3", {});
    build<qel::CAudioEnv>(plugin3, "audio:audio-env", "audio-env", {});
    auto* collector3 = build<qel::CAudioParamCollector>(plugin3, "audio:param-collector", "param-collector",
                                                        {{"env", "^audio-env"}});
    qel::CAudioParamEntry* c = collector3->getParam("x.rms");
    c->setInfo(describeParam("x.rms", "300"), nullptr, {nullptr, nullptr, true});
    collector3->addSharedParam("x.rms", qel::CAppData::local(), "integration-time");
    EXPECT_EQ(dump(c->values()), "500");
    qel::CAudioParamCollector::freeChangeList(collector3->takeQueuedChanges());
}

TEST_F(SharedParamTest, UnreadableTextKeepsValueAndOnlyFirstValueIsShared)
{
    share("x.rel", "100;7", "release-time");
    qel::CAudioParamEntry* a = collector->getParam("x.rel");
    qel::CAudioParamEntry* b = collector2->getParam("x.rel");
    qel::CError* e = qel::CAppData::setString(qel::CAppData::local(), "release-time", "slow", nullptr);
    EXPECT_EQ(e, nullptr);
    qel::CError::release(e);
    EXPECT_EQ(dump(a->values()), "100;7");
    EXPECT_EQ(dump(b->values()), "100;7");

    a->setDouble(1, nullptr, nullptr, 9);
    EXPECT_EQ(utf8Of(qel::CAppData::getString(qel::CAppData::local(), "release-time", "")), "slow")
        << "group 1 is never stored";
    EXPECT_EQ(dump(b->values()), "100;7");
}

TEST_F(SharedParamTest, StringAndRawValues)
{
    share("x.name", "first", "shared-name", qel::CAudioParamLayout::kString);
    share("x.blob", "", "shared-blob", qel::CAudioParamLayout::kRaw);
    collector->getParam("x.name")->setString(0, 0, "second", nullptr, nullptr, {});
    EXPECT_EQ(dump(collector2->getParam("x.name")->values()), "'second'");
    qel::CByteBuffer bytes;
    bytes.assignBytes("abc", 3);
    collector2->getParam("x.blob")->setRaw(0, 0, bytes, nullptr, nullptr, {});
    EXPECT_EQ(dump(collector->getParam("x.blob")->values()), "<3>");
}

// Each instance edits its copy while the other does the same: saves load the other
// instance's entry, so a save made inside an entry lock would deadlock the two threads.
TEST_F(SharedParamTest, ConcurrentEditsOfTwoInstancesStress)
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
