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

}  // namespace
