// Fixture of the shared-parameter tests: two plug-in instances ("plugin" and "plugin2"), each
// with its environment and collector, over application-data stores in a private folder.
#pragma once

#include <gtest/gtest.h>

#include "../Core/AppDataTestSupport.h"
#include "Core/CAppData.h"
#include "ParamEntryFixture.h"

namespace qeltest {

// Counts the updates of one entry, by whether the shared parameter made them.
class CUpdateCounter : public qel::CUpdateListener {
public:
    void onUpdate(const qel::CUpdateInfo*) override { ++count; }
    ~CUpdateCounter() override { listen(nullptr); }
    std::atomic<int> count{0};
};

class SharedParamFixture : public ParamEntryFixture {
protected:
    void SetUp() override
    {
        ParamEntryFixture::SetUp();
        sandbox.setUp();
        qel::CError* e = qel::CAppData::initProcess();
        ASSERT_EQ(e, nullptr) << errorText(e);
        plugin2 = build<qel::CObject>(root, "core:object", "plugin2", {});
        env2 = build<qel::CAudioEnv>(plugin2, "audio:audio-env", "audio-env", {});
        collector2 = build<qel::CAudioParamCollector>(plugin2, "audio:param-collector", "param-collector",
                                                      {{"env", "^audio-env"}});
    }
    void TearDown() override
    {
        if (collector2) qel::CAudioParamCollector::freeChangeList(collector2->takeQueuedChanges());
        drain();
        if (root) {
            root->release();
            root = nullptr;
        }
        collector = nullptr;
        ParamEntryFixture::TearDown();
        qel::CAppData::releaseProcess();
        sandbox.tearDown();
    }

    // The same declared parameter in both instances, shared under `key` in the local store.
    void share(const char* name, const char* defValues, const char* key,
               int32_t dataType = qel::CAudioParamLayout::kDouble)
    {
        for (qel::CAudioParamCollector* c : {collector, collector2}) {
            qel::CAudioParamEntry* e = c->getParam(name);
            e->setInfo(describeParam(name, defValues, 1, dataType), nullptr, {nullptr, nullptr, true});
            c->addSharedParam(name, qel::CAppData::local(), key);
        }
    }

    CAppDataSandbox sandbox;
    qel::CObject* plugin2 = nullptr;
    qel::CAudioEnv* env2 = nullptr;
    qel::CAudioParamCollector* collector2 = nullptr;
};

}  // namespace qeltest
