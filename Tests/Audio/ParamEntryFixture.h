// Fixture of the entry, collector, filter and host-parameter tests: an instance tree "plugin"
// with the audio environment and the collector, descriptions built in code (real converter,
// range, default text), a simulated audio thread's hand-over step, and a host bridge that
// records what it is told and on which thread.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioEnv.h"
#include "Audio/CAudioExtParamHostBridge.h"
#include "Audio/CAudioParamChangeList.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "AudioParamTestSupport.h"
#include "ParamConverterFixture.h"

namespace qeltest {

// What the host was told, with the telling thread.
class CRecordingBridge : public qel::CAudioExtParamHostBridge {
public:
    struct Call {
        int32_t index;
        double value;
        std::thread::id thread;
    };
    void onExtParamChanged(int32_t index, double value) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        calls.push_back({index, value, std::this_thread::get_id()});
    }
    std::vector<Call> take()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<Call> out;
        out.swap(calls);
        return out;
    }
    std::mutex mutex;
    std::vector<Call> calls;
};

struct InfoDeleter {
    void operator()(qel::CAudioParamInfo* info) const { delete info; }
};
using InfoPtr = std::unique_ptr<qel::CAudioParamInfo, InfoDeleter>;

class ParamEntryFixture : public ParamConverterFixture {
protected:
    void SetUp() override
    {
        ParamConverterFixture::SetUp();
        plugin = build<qel::CObject>(root, "core:object", "plugin", {});
        env = build<qel::CAudioEnv>(plugin, "audio:audio-env", "audio-env", {});
        collector = build<qel::CAudioParamCollector>(plugin, "audio:param-collector", "param-collector",
                                                     {{"env", "^audio-env"}});
    }
    void TearDown() override
    {
        drain();
        ParamConverterFixture::TearDown();
        infos.clear();
    }

    // A description: numeric through "real" (or "text" for strings), element size, range and
    // default text; flags "storable", "persistent", "single-group".
    qel::CAudioParamInfo* describeParam(const char* name, const char* defValues, int32_t elementSize = 1,
                                        int32_t dataType = qel::CAudioParamLayout::kDouble, double lo = -1000,
                                        double hi = 1000, const char* flags = "")
    {
        InfoPtr info(new qel::CAudioParamInfo());
        info->fullName = name;
        info->elementSize = elementSize;
        info->dataType = dataType;
        const std::string f = flags;
        info->isStorable = f.find("storable") != std::string::npos;
        info->isPersistent = f.find("persistent") != std::string::npos;
        info->isSingleGroup = f.find("single-group") != std::string::npos;
        for (int32_t k = 0; k < elementSize; ++k) {
            info->converterNames.add(dataType == qel::CAudioParamLayout::kDouble ? "shared::audio.paramcvt.real"
                                                                                 : "shared::audio.paramcvt.text");
            info->minValues.add(dataType == qel::CAudioParamLayout::kDouble ? lo : 0.0);
            info->maxValues.add(dataType == qel::CAudioParamLayout::kDouble ? hi : qel::CAudioParamInfo::kItemIndexMax);
        }
        qel::CError* e = info->parseConverterNames();
        EXPECT_EQ(e, nullptr) << errorText(e);
        e = info->parseDefaultValues(defValues);
        EXPECT_EQ(e, nullptr) << errorText(e, true);
        infos.push_back(std::move(info));
        return infos.back().get();
    }

    // An entry with that description, its audio side set directly as graph construction does.
    qel::CAudioParamEntry* param(const char* name, const char* defValues, int32_t elementSize = 1,
                                 int32_t dataType = qel::CAudioParamLayout::kDouble, const char* flags = "")
    {
        qel::CAudioParamEntry* entry = collector->getParam(name);
        entry->setInfo(describeParam(name, defValues, elementSize, dataType, -1000, 1000, flags), nullptr,
                       qel::CAudioParamChangeContext{nullptr, nullptr, true});
        return entry;
    }

    // The audio thread's step at the start of a sub-block: returns the (group, offset,
    // count) of every applied item, in order.
    std::vector<std::string> processBlock()
    {
        std::vector<std::string> applied;
        qel::CAudioParamChangeList* list = collector->takeQueuedChanges();
        if (!list) return applied;
        for (auto* item = list->first(); item; item = item->next)
            applied.push_back(item->entry->name().cstr() + std::string(":") + std::to_string(item->change.group) +
                              "/" + std::to_string(item->change.elementOffset) + "+" +
                              std::to_string(item->change.elementCount));
        collector->applyQueuedChanges(list);
        qel::CAudioParamCollector::freeChangeList(list);
        return applied;
    }
    void drain()
    {
        if (collector) qel::CAudioParamCollector::freeChangeList(collector->takeQueuedChanges());
    }
    void setActive(bool active) { env->setActive(active); }

    qel::CObject* plugin = nullptr;
    qel::CAudioEnv* env = nullptr;
    qel::CAudioParamCollector* collector = nullptr;
    std::vector<InfoPtr> infos;
};

}  // namespace qeltest
