// Fixture of the visualisation collector tests: the shared "audio.param-enable-viz"
// declaration, plug-in instances ("plugin", "plugin2", ...) each with its environment,
// parameter collector and visualisation collector (optionally with export slots and the
// parameters the slot names are made of), the wrapper's per-block step, a reader of viz-data
// replies and a record class that counts its live instances.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Audio/CAudioParamDef.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizSlotManager.h"
#include "AudioStreamBytes.h"
#include "Core/CMemoryReader.h"
#include "ParamEntryFixture.h"

namespace qeltest {

// A meter record that counts live instances (copies made by the collector are plain meters).
class CCountedMeter : public qel::CAudioVizDataMeter {
public:
    CCountedMeter() { ++s_live; }
    ~CCountedMeter() override { --s_live; }
    static inline std::atomic<int> s_live{0};
};

inline CCountedMeter* meter(double value, int32_t group = 0)
{
    auto* m = new CCountedMeter();
    m->value1 = value;
    m->group = group;
    return m;
}

// Holds a parameter's lock on another thread, as a user interface busy with it does, until
// release() or destruction.
class CLockHolder {
public:
    explicit CLockHolder(qel::CAudioParamEntry* entry)
        : m_thread([this, entry] {
              qel::CAudioParamLock lock(entry, nullptr);
              m_held = true;
              while (!m_release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
          })
    {
        while (!m_held) std::this_thread::yield();
    }
    ~CLockHolder() { release(); }
    void release()
    {
        m_release = true;
        if (m_thread.joinable()) m_thread.join();
    }

private:
    std::atomic<bool> m_held{false}, m_release{false};
    std::thread m_thread;
};

struct RecordDeleter {
    void operator()(qel::CAudioVizData* r) const { delete r; }
};
using RecordPtr = std::unique_ptr<qel::CAudioVizData, RecordDeleter>;

struct VizGroup {
    std::string name;
    std::vector<RecordPtr> records;
};

// A viz-data reply as the user interface reads it.
struct VizReply {
    double time = 0.0;
    std::vector<VizGroup> groups;
    Bytes bytes;

    size_t recordCount() const
    {
        size_t n = 0;
        for (const VizGroup& g : groups) n += g.records.size();
        return n;
    }
    // value1 of every meter record of a name, in reply order.
    std::vector<double> values(const std::string& name) const
    {
        std::vector<double> out;
        for (const VizGroup& g : groups)
            if (g.name == name)
                for (const RecordPtr& r : g.records)
                    if (auto* m = dynamic_cast<qel::CAudioVizDataMeter*>(r.get())) out.push_back(m->value1);
        return out;
    }
};

class VizCollectorFixture : public ParamEntryFixture {
protected:
    struct Instance {
        qel::CObject* plugin = nullptr;
        qel::CAudioEnv* env = nullptr;
        qel::CAudioParamCollector* params = nullptr;
        qel::CAudioVizCollector* viz = nullptr;
    };

    void SetUp() override
    {
        ParamEntryFixture::SetUp();
        CCountedMeter::s_live = 0;
        qel::CObject* audio = shared->findChild("audio");
        ASSERT_NE(audio, nullptr);
        enableDef = build<qel::CAudioParamDef>(audio, "audio:param", "param-enable-viz",
                                               {{"element-size", "1"},
                                                {"converter", "shared::audio.paramcvt.enum-enable"},
                                                {"min-values", "0"},
                                                {"max-values", "1"},
                                                {"def-values", "0"}});
        a.plugin = plugin;
        a.env = env;
        a.params = collector;
    }
    void TearDown() override
    {
        if (root) {
            root->release();
            root = nullptr;
        }
        collector = nullptr;
        ParamEntryFixture::TearDown();
        // Every collector has let go of the table; the next test starts with a fresh one.
        qel::CAudioVizSlotManager::releaseProcess();
    }

    // The visualisation collector of instance `inst`; with `exports` it gets export slots
    // through "<plugin>.export-slot" (eight groups, all 0 = none) and the name parameters.
    void addViz(Instance& inst, bool exports)
    {
        AttrList attrs = {{"env", "^audio-env"}, {"param-collector", "^param-collector"}};
        if (exports) {
            declare(inst, "plugin.export-slot", "0;0;0;0;0;0;0;0");
            declare(inst, "plugin.modMain.io-params.group-names", "Main;Side;G3;G4;G5;G6;G7;G8",
                    qel::CAudioParamLayout::kString);
            declare(inst, "plugin.modMain.instance-name", "", qel::CAudioParamLayout::kString);
            declare(inst, "plugin.modMain.host-track-name", "", qel::CAudioParamLayout::kString);
            declare(inst, "plugin.opt1", "0");
            declare(inst, "plugin.opt2", "0");
            attrs.push_back({"export-slot-param", "plugin.export-slot"});
            attrs.push_back({"export-opt-param1", "plugin.opt1"});
            attrs.push_back({"export-opt-param2", "plugin.opt2"});
        }
        inst.viz = build<qel::CAudioVizCollector>(inst.plugin, "audio:viz-collector", "viz-collector", attrs);
    }

    // A second (third, ...) instance beside "plugin".
    Instance addInstance(const char* name, bool exports)
    {
        Instance inst;
        inst.plugin = build<qel::CObject>(root, "core:object", name, {});
        inst.env = build<qel::CAudioEnv>(inst.plugin, "audio:audio-env", "audio-env", {});
        inst.params = build<qel::CAudioParamCollector>(inst.plugin, "audio:param-collector", "param-collector",
                                                       {{"env", "^audio-env"}});
        addViz(inst, exports);
        return inst;
    }

    qel::CAudioParamEntry* declare(Instance& inst, const char* name, const char* defValues,
                                   int32_t dataType = qel::CAudioParamLayout::kDouble)
    {
        qel::CAudioParamEntry* entry = inst.params->getParam(name);
        entry->setInfo(describeParam(name, defValues, 1, dataType), nullptr, qel::CAudioParamChangeContext{});
        return entry;
    }

    // The wrapper's step at the first sub-block of a host block.
    static void block(Instance& inst, double blockTime = 0.0)
    {
        qel::CAudioVizCollector::COwnChangeList* list = nullptr;
        bool slotChanged = false;
        {
            qel::CSpinLock::CGuard guard(inst.env->lock);
            inst.env->vizTime = blockTime;
            inst.env->vizRate = inst.env->requestedVizRate;
            list = inst.viz->takeOwnChangesLocked();
            slotChanged = inst.viz->takeSlotParamChangedLocked();
        }
        inst.viz->processBlock(list, slotChanged);
        qel::CAudioVizCollector::freeOwnChanges(list);
    }

    static void setStreamTime(Instance& inst, double t)
    {
        qel::CSpinLock::CGuard guard(inst.env->lock);
        inst.env->time = t;
    }

    // Reads a whole reply; the stream must end exactly after its end marker.
    static VizReply readReply(const Bytes& bytes)
    {
        VizReply reply;
        reply.bytes = bytes;
        qel::CMemoryReader r(bytes.data(), int32_t(bytes.size()));
        EXPECT_EQ(takeMessage(qel::CAudioStreamIO::readDouble(r, reply.time)), "");
        for (;;) {
            int32_t n = 0;
            EXPECT_EQ(takeMessage(qel::CAudioStreamIO::readInt32(r, n)), "");
            if (n <= 0) break;
            VizGroup group;
            qel::CString name;
            EXPECT_EQ(takeMessage(r.readString(name)), "");
            group.name = text(name);
            for (int32_t i = 0; i < n; ++i) {
                qel::CAudioVizData* record = nullptr;
                EXPECT_EQ(takeMessage(qel::CAudioVizData::readRecord(r, record)), "");
                group.records.emplace_back(record);
            }
            reply.groups.push_back(std::move(group));
        }
        EXPECT_EQ(r.position(), int32_t(bytes.size()));
        return reply;
    }

    static VizReply reply(Instance& inst, double fps = 30.0)
    {
        VectorOutput out;
        EXPECT_EQ(takeMessage(inst.viz->writeVizData(out, fps)), "");
        return readReply(out.bytes);
    }

    // Element 0 of group 0 of "<name>-enable"; -1 when the parameter has no value.
    static double enableValue(Instance& inst, const std::string& name)
    {
        qel::CAudioParamEntry* p = inst.params->getParam(qel::CString((name + "-enable").c_str()));
        qel::CAudioParamLock lock(p, nullptr);
        return p->values().elementCount(0) > 0 ? p->values().value(0, 0) : -1.0;
    }

    qel::CAudioParamDef* enableDef = nullptr;
    Instance a;
};

}  // namespace qeltest
