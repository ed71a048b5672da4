// Fixture of the command protocol tests: the registry fixture's instance with the real
// interface base, its in-process base connector and a visualisation collector in place of the
// test undo history; editors ("ui", "ui2", ...) with their client connector and interface client
// (and optionally a visualisation exchange); a data provider, parameter, registry and
// visualisation listeners that record what they are told; and helpers to read what the audio
// side queued for a client. Timer children are made from a stand-in run-time template.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioInterfaceDataProvider.h"
#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CAudioVizCollector.h"
#include "Audio/CAudioVizDataMeter.h"
#include "Audio/CAudioVizSlotManager.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Audio/CVizExchange.h"
#include "Audio/CVizListener.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "ParamRegistryFixture.h"

namespace qeltest {

// What the wrapper would answer, and the gestures and imports it was asked for.
class CFakeProvider : public qel::CAudioInterfaceDataProvider {
public:
    int32_t getInternalChannelCount() override { return internal; }
    int32_t getGroupCount() override { return groups; }
    int32_t getInputChannelCount() override { return inputs; }
    int32_t getOutputChannelCount() override { return outputs; }
    int32_t getSidechainChannelCount() override { return sidechain; }
    double getSampleRate() override { return rate; }
    void beginEditByIndex(qel::CAudioParamEntry* entry, int32_t group, int32_t element) override
    {
        gesture("begin", entry, group, element);
    }
    void endEditByIndex(qel::CAudioParamEntry* entry, int32_t group, int32_t element) override
    {
        gesture("end", entry, group, element);
    }
    void importChannelLabels() override { ++imports; }

    std::vector<std::string> takeGestures()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(gestures);
        return out;
    }

    int32_t internal = 6, groups = 3, inputs = 4, outputs = 2, sidechain = 1;
    double rate = 48000.0;
    int imports = 0;

private:
    void gesture(const char* what, qel::CAudioParamEntry* entry, int32_t group, int32_t element)
    {
        std::lock_guard<std::mutex> lock(mutex);
        gestures.push_back(std::string(what) + " " + str(entry->name()) + " " + std::to_string(group) + "/" +
                           std::to_string(element));
    }
    std::mutex mutex;
    std::vector<std::string> gestures;
};

// "group/offset+count: values" of a change ('text' for strings).
inline std::string describeChange(const qel::CAudioParamChange& c)
{
    std::string out = std::to_string(c.group) + "/" + std::to_string(c.elementOffset) + "+" +
                      std::to_string(c.elementCount) + ":";
    const int64_t n = int64_t(c.elementCount) * c.elementSize;
    for (int64_t i = 0; i < n; ++i) {
        out += ' ';
        if (c.dataType == qel::CAudioParamLayout::kString && c.data)
            out += "'" + str(c.data->getString(qel::CAudioParamData::roundIndex(c.values[i]))) + "'";
        else
            out += number(c.values[i]);
    }
    return out;
}

// A user-interface object following one parameter.
class CParamRecorder : public qel::CParamInterfaceParamListener {
public:
    qel::CError* onParamInfo(qel::CInputStream& stream) override
    {
        int32_t hasInfo = 0;
        if (qel::CError* e = qel::CAudioStreamIO::readInt32(stream, hasInfo)) return e;
        if (!hasInfo) {
            events.push_back("no-info");
            info.reset();
            return nullptr;
        }
        if (qel::CError* e = qel::CAudioParamInfo::loadNew(info, stream)) return e;
        events.push_back("info " + str(info->fullName));
        return nullptr;
    }
    void onParamData(const qel::CAudioParamChange& change) override { events.push_back(describeChange(change)); }

    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
    qel::COwnedPtr<qel::CAudioParamInfo> info;
};

// A user-interface object following one registry.
class CRegistryRecorder : public qel::CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override { events.push_back("listen"); }
    void onRegistryUpdate(bool factory, const qel::CString& registryId, const qel::CStringArray& names,
                          int32_t current) override
    {
        std::string line = std::string(factory ? "factory " : "session ") + str(registryId) + " " +
                           std::to_string(current) + ":";
        for (int i = 0; i < names.count(); ++i) line += " " + str(names[i]);
        events.push_back(line);
    }
    qel::CError* onPresetData(int32_t requestId, const qel::CAudioPreset& preset) override
    {
        events.push_back("preset " + std::to_string(requestId) + " " + str(preset.name));
        return nullptr;
    }
    qel::CError* onBankData(int32_t requestId, const qel::CAudioPresetBank& bank) override
    {
        events.push_back("bank " + std::to_string(requestId) + " " + std::to_string(bank.count()));
        return nullptr;
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
};

// A user-interface object fed visualisation records: "inactive", "<name> <value1> g<group>
// c<channel> s<slot>" for meter records.
class CVizRecorder : public qel::CVizListener {
public:
    void onVizInactive() override { events.push_back("inactive"); }
    void onVizData(const qel::CString& name, const qel::CAudioVizData& record) override
    {
        std::string line = str(name);
        if (auto* m = dynamic_cast<const qel::CAudioVizDataMeter*>(&record)) line += " " + number(m->value1);
        line += " g" + std::to_string(record.group) + " c" + std::to_string(record.channel) + " s" +
                std::to_string(record.sourceSlot);
        events.push_back(line);
        if (hook) hook();
    }
    std::vector<std::string> take()
    {
        std::vector<std::string> out;
        out.swap(events);
        return out;
    }
    std::vector<std::string> events;
    std::function<void()> hook;
};

// The timer child the connectors and the exchange make: records what it was created with.
class CTestTimer : public qel::CObject {
public:
    qel::CError* attrFps(qel::CAttrValue& v)
    {
        fps = v.getDouble();
        ++fpsChanges;
        return nullptr;
    }
    qel::CError* attrOrder(qel::CAttrValue& v)
    {
        order = v.getInt();
        return nullptr;
    }
    static void registerHandlers(qel::CClassInfo* info)
    {
        qel::CObject::registerHandlers(info);
        QEL_ATTR_HANDLER(info, "fps", CTestTimer, attrFps);
        QEL_ATTR_HANDLER(info, "order-asc", CTestTimer, attrOrder);
    }
    double fps = 0.0;
    int32_t order = 0;
    int fpsChanges = 0;
};

// The command name of a message.
inline std::string commandOf(const qel::CByteBuffer& message)
{
    qel::CMemoryReader r(message.data(), message.length());
    qel::CString name;
    if (qel::CError* e = r.readString(name)) return "<" + errorText(e) + ">";
    return str(name);
}

// A client connector with no audio side behind it: keeps what its client sends.
class CRecordingConnector : public qel::CParamInterfaceClientConnector {
public:
    bool send(const qel::CByteBuffer& message) override
    {
        sent.emplace_back(message.data(), message.data() + message.length());
        if (outlivingLog) outlivingLog->push_back(commandOf(message));
        return result;
    }
    void setClientId(int32_t id) { m_clientId = id; }
    // Hands a message to the client as the audio side's queue would.
    void deliver(const Bytes& message)
    {
        qel::CByteBuffer b;
        b.assignBytes(message.data(), int(message.size()));
        receiveBaseData(b);
    }
    std::vector<std::string> sentNames() const
    {
        std::vector<std::string> out;
        for (const Bytes& m : sent) {
            qel::CMemoryReader r(m.data(), int32_t(m.size()));
            qel::CString name;
            qel::CError::release(r.readString(name));
            out.push_back(str(name));
        }
        return out;
    }
    std::vector<Bytes> sent;
    bool result = true;
    // Names of what is sent, kept where the connector's release does not take them.
    std::vector<std::string>* outlivingLog = nullptr;
};

// Run-time templates of the stand-in definition reader: only the base type key.
class CTestTemplateRecord : public qel::CCheckedObject {
public:
    explicit CTestTemplateRecord(const char* key) : baseKey(key) {}
    qel::CString baseKey;
};

inline const qel::CObject::CTemplateBuilder kTestTemplateBuilder = {
    [](const qel::CObject* t) -> const qel::CString& {
        return static_cast<CTestTemplateRecord*>(t->templateRecord())->baseKey;
    },
    [](qel::CObject*, const qel::CObject*) -> qel::CError* { return nullptr; },
    [](qel::CObject*, const qel::CObject*) -> qel::CError* { return nullptr; },
};

inline void registerProtocolTestTypes()
{
    static std::once_flag once;
    std::call_once(once, [] {
        static const qel::CCreatorTableEntry table[] = {
            {"prototest:timer", QEL_CREATOR(CTestTimer), CTestTimer::registerHandlers},
            {"prototest:recording-connector", QEL_CREATOR(CRecordingConnector),
             qel::CParamInterfaceClientConnector::registerHandlers},
            {"", nullptr, nullptr},
        };
        qel::CError* e = qel::CClassInfo::registerCreators(table);
        EXPECT_EQ(e, nullptr) << errorText(e);
    });
}

// A stream string field of a hand-made message.
inline Bytes wireStr(const std::string& text) { return strField(text); }

class ParamInterfaceFixture : public ParamRegistryFixture {
protected:
    struct Editor {
        qel::CObject* ui = nullptr;
        qel::CParamInterfaceClientConnectorUni* connector = nullptr;
        qel::CAudioInterfaceClient* client = nullptr;
        qel::CVizExchange* exchange = nullptr;

        // Delivers what the audio side queued for this editor.
        void poll() const { connector->poll(); }
        int32_t id() const { return client->clientId(); }
    };

    void SetUp() override
    {
        registerProtocolTestTypes();
        ParamRegistryFixture::SetUp();
        m_previousBuilder = qel::CObject::templateBuilder();
        qel::CObject::setTemplateBuilder(&kTestTemplateBuilder);
        qel::CObject* tpl = build<qel::CObject>(shared, "template", "prototest-timer", {});
        tpl->setTemplateRecord(new CTestTemplateRecord("prototest:timer"));
        shared->addTemplate("prototest-timer", tpl);
        build<qel::CAudioParamDef>(shared->findChild("audio"), "audio:param", "param-enable-viz",
                                   {{"element-size", "1"},
                                    {"converter", "shared::audio.paramcvt.enum-enable"},
                                    {"min-values", "0"},
                                    {"max-values", "1"},
                                    {"def-values", "0"}});
    }
    void TearDown() override
    {
        if (root) {
            root->release();
            root = nullptr;
        }
        ParamRegistryFixture::TearDown();
        qel::CObject::setTemplateBuilder(m_previousBuilder);
        // Every collector has let go of the table; the next test starts with a fresh one.
        qel::CAudioVizSlotManager::releaseProcess();
    }

    void buildInterfaceBase() override
    {
        baseConnector = build<qel::CParamInterfaceBaseConnectorUni>(
            plugin, "other:param-interface-base-connector-uni", "interface-base-connector", {});
        AttrList vizAttrs = {{"env", "^audio-env"}, {"param-collector", "^param-collector"}};
        if (withExportSlots) vizAttrs.push_back({"export-slot-param", "plugin.export-slot"});
        viz = build<qel::CAudioVizCollector>(plugin, "audio:viz-collector", "viz-collector", vizAttrs);
        base = build<qel::CAudioInterfaceBase>(plugin, "audio:interface-base", "interface-base",
                                               {{"base-connector", "^interface-base-connector"},
                                                {"param-collector", "^param-collector"},
                                                {"viz-collector", "^viz-collector"},
                                                {"undo-count-max", "32"}});
        undoHistory = base;
    }

    // An editor tree under the test root: its client connector polls only when `fps` is
    // given; `exchange` adds a visualisation exchange.
    Editor addEditor(const char* name, const char* fps = nullptr, bool exchange = false,
                     const char* groupNamesParam = "")
    {
        Editor e;
        e.ui = build<qel::CObject>(root, "objtest:bridge", name, {});
        AttrList connectorAttrs = {{"base-connector", "plugin.interface-base-connector"},
                                   {"timer-tag", "prototest:timer"}};
        if (fps) connectorAttrs.push_back({"fps", fps});
        e.connector = build<qel::CParamInterfaceClientConnectorUni>(
            e.ui, "other:param-interface-client-connector-uni", "interface-client-connector", connectorAttrs);
        e.client = build<qel::CAudioInterfaceClient>(
            e.ui, "audio:interface-client", "interface-client",
            {{"client-connector", "^interface-client-connector"}, {"group-names-param", groupNamesParam}});
        if (exchange)
            e.exchange = build<qel::CVizExchange>(e.ui, "ui:viz-exchange", "viz-exchange",
                                                  {{"interface-client", "^interface-client"},
                                                   {"timer-tag", "prototest-timer"},
                                                   {"fps", "40"},
                                                   {"inactive-timeout", "1.0"}});
        return e;
    }

    // An editor whose connector reaches no audio side: what its client sends is kept, and
    // messages are handed to it by hand.
    struct RecordingEditor {
        qel::CObject* ui = nullptr;
        CRecordingConnector* connector = nullptr;
        qel::CAudioInterfaceClient* client = nullptr;
    };
    RecordingEditor addRecordingEditor(const char* name, int32_t clientId, const char* groupNamesParam = "")
    {
        RecordingEditor e;
        e.ui = build<qel::CObject>(root, "objtest:bridge", name, {});
        e.connector = build<CRecordingConnector>(e.ui, "prototest:recording-connector", "interface-client-connector", {});
        e.connector->setClientId(clientId);
        e.client = build<qel::CAudioInterfaceClient>(
            e.ui, "audio:interface-client", "interface-client",
            {{"client-connector", "^interface-client-connector"}, {"group-names-param", groupNamesParam}});
        return e;
    }

    // Takes what is queued for a client, in order, without delivering it.
    std::vector<qel::CByteBuffer> takeQueued(int32_t clientId)
    {
        std::vector<qel::CByteBuffer> out;
        qel::CByteBuffer m;
        while (baseConnector->popClientMessage(clientId, m)) out.push_back(m);
        return out;
    }
    std::vector<std::string> queuedNames(int32_t clientId)
    {
        std::vector<std::string> out;
        for (const qel::CByteBuffer& m : takeQueued(clientId)) out.push_back(commandOf(m));
        return out;
    }

    // Runs a hand-made command on the audio side as a client's connector does.
    bool runOnBase(const Bytes& message)
    {
        qel::CMemoryReader reader(message.data(), int32_t(message.size()));
        qel::CError* e = baseConnector->processClientData(reader);
        lastError = errorText(e);
        return lastError.empty();
    }

    // The wrapper's step at the first sub-block of a host block: listener changes take effect.
    void hostBlock(double vizTime = 0.0)
    {
        qel::CAudioVizCollector::COwnChangeList* list = nullptr;
        bool slotChanged = false;
        {
            qel::CSpinLock::CGuard guard(env->lock);
            env->vizTime = vizTime;
            list = viz->takeOwnChangesLocked();
            slotChanged = viz->takeSlotParamChangedLocked();
        }
        viz->processBlock(list, slotChanged);
        qel::CAudioVizCollector::freeOwnChanges(list);
    }

    // Set before buildInstance: the collector gets the export slot table.
    bool withExportSlots = false;
    qel::CParamInterfaceBaseConnectorUni* baseConnector = nullptr;
    qel::CAudioVizCollector* viz = nullptr;
    qel::CAudioInterfaceBase* base = nullptr;
    CFakeProvider provider;
    std::string lastError;

private:
    const qel::CObject::CTemplateBuilder* m_previousBuilder = nullptr;
};

}  // namespace qeltest
