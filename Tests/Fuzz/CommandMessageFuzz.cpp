// Feeds arbitrary command messages to both ends of the audio/UI protocol of a small instance
// (parameters, undo, a master registry "plugin.registry", visualisation collector, interface
// base, in-process connectors, interface client and visualisation exchange): the interface
// base runs them as commands from a user interface, the interface client as messages from
// the audio side, and what the audio side queues in answer is decoded by the client in turn.
// The client listens to the registry (its listener 2), so preset and bank requests come back
// to it. Input: records of one selector byte (bit 0: to the client, bit 1: a visualisation
// tick first), a 16-bit length and the bytes.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "Audio/AudioParamClasses.h"
#include "Audio/CAudioInterfaceBase.h"
#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CParamInterfaceParamListener.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Audio/CVizExchange.h"
#include "Audio/CVizListener.h"
#include "Core/CCreatorTables.h"
#include "Core/CError.h"
#include "Core/CListenerRegistry.h"
#include "Core/CMemoryReader.h"
#include "Core/CProcessState.h"
#include "Other/CParamInterfaceBaseConnectorUni.h"
#include "Other/CParamInterfaceClientConnectorUni.h"
#include "Other/OtherClasses.h"

using namespace qel;

namespace {

struct Attr {
    const char* name;
    const char* value;
};

CObject* make(CObject* owner, const char* tag, const char* name, std::initializer_list<Attr> attrs)
{
    CObject* child = nullptr;
    CError* e = owner->addChild(&child, CString(tag), CString(name), false);
    for (const Attr& a : attrs)
        if (!e) e = child->setAttr(CString(a.name), CString(a.value), false);
    if (!e) e = child->init();
    if (!e) e = child->initAttrs();
    if (!e) e = child->initChilds();
    if (e) {
        CError::print(e);
        abort();
    }
    return child;
}

// The shared tree the instance needs: converters and the enable declaration.
void buildShared()
{
    CError* e = bindAudioParamClasses();
    if (!e) e = bindOtherClasses();
    for (int t = 1; t <= CCreatorTables::kTableCount && !e; ++t) e = CCreatorTables::registerTable(t);
    if (e) {
        CError::print(e);
        abort();
    }
    auto* shared = new CObject();
    shared->initAsRoot(nullptr);
    CObject::setSharedRoot(shared);
    CObject* audio = make(shared, "core:object", "audio", {});
    CObject* cvt = make(audio, "core:object", "paramcvt", {});
    make(cvt, "audio:cvt-real", "real", {{"decimals", "2"}});
    make(cvt, "audio:cvt-text", "text", {{"is-discrete", "true"}});
    make(cvt, "audio:cvt-enum", "enum-enable", {{"is-discrete", "true"}, {"is-boolean", "true"}, {"state-names", "Off;On"}});
    make(audio, "audio:param", "param-enable-viz",
         {{"element-size", "1"}, {"converter", "shared::audio.paramcvt.enum-enable"}, {"min-values", "0"},
          {"max-values", "1"}, {"def-values", "0"}});
}

CAudioParamInfo* describe(const char* name, const char* defaults, bool text)
{
    auto* info = new CAudioParamInfo();
    info->fullName = name;
    info->elementSize = 1;
    info->dataType = text ? CAudioParamLayout::kString : CAudioParamLayout::kDouble;
    info->converterNames.add(text ? "shared::audio.paramcvt.text" : "shared::audio.paramcvt.real");
    info->minValues.add(text ? 0.0 : -1000.0);
    info->maxValues.add(text ? CAudioParamInfo::kItemIndexMax : 1000.0);
    CError* e = info->parseConverterNames();
    if (!e) e = info->parseDefaultValues(defaults);
    if (e) {
        CError::print(e);
        abort();
    }
    return info;
}

class CParamSink : public CParamInterfaceParamListener {
public:
    CError* onParamInfo(CInputStream& stream) override
    {
        int32_t has = 0;
        if (CError* e = stream.read(&has, 4)) return e;
        return has ? CAudioParamInfo::loadNew(info, stream) : nullptr;
    }
    void onParamData(const CAudioParamChange&) override {}
    COwnedPtr<CAudioParamInfo> info;
};

class CRegistrySink : public CParamInterfaceRegistryListener {
public:
    void onRegistryListen() override {}
};

class CVizSink : public CVizListener {
public:
    void onVizInactive() override {}
    void onVizData(const CString&, const CAudioVizData&) override {}
};

void deliverReplies(CParamInterfaceBaseConnectorUni* connector, CParamInterfaceClientConnector* clientConnector,
                    CAudioInterfaceClient* client)
{
    CByteBuffer message;
    while (connector->popClientMessage(clientConnector->clientId(), message))
        CError::release(client->dispatchMessage(message));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size > (1u << 16)) return 0;
    // Descriptions outlive every instance: entries keep pointers to them.
    static CAudioParamInfo* const* infos = [] {
        buildShared();
        static CAudioParamInfo* list[] = {describe("plugin.gain", "0", false), describe("plugin.bands", "1,2;3,4", false),
                                          describe("plugin.names", "a,b,c", true)};
        return list;
    }();

    auto* root = new CObject();
    root->initAsRoot(new CListenerRegistry());
    CObject* plugin = make(root, "core:object", "plugin", {});
    make(plugin, "audio:audio-env", "audio-env", {});
    auto* params = static_cast<CAudioParamCollector*>(
        make(plugin, "audio:param-collector", "param-collector", {{"env", "^audio-env"}}));
    for (int i = 0; i < 3; ++i) params->getParam(infos[i]->fullName)->setInfo(infos[i], nullptr, {nullptr, nullptr, true});
    auto* connector = static_cast<CParamInterfaceBaseConnectorUni*>(
        make(plugin, "other:param-interface-base-connector-uni", "interface-base-connector", {}));
    make(plugin, "audio:viz-collector", "viz-collector", {{"env", "^audio-env"}, {"param-collector", "^param-collector"}});
    make(plugin, "audio:interface-base", "interface-base",
         {{"base-connector", "^interface-base-connector"}, {"param-collector", "^param-collector"},
          {"viz-collector", "^viz-collector"}, {"undo-count-max", "8"}});
    // The registry the preset commands name ("plugin.registry"): a master, so that banks,
    // programs and the default preset answer too.
    make(plugin, "audio:param-registry", "registry",
         {{"id", "fuzz"}, {"hierarchy", "plugin"}, {"is-master", "true"}, {"preset-naming", "Preset"},
          {"preset-name-param", "plugin.names"}, {"param-undo", "^interface-base"},
          {"param-collector", "^param-collector"}});
    CObject* ui = make(root, "core:object", "ui", {});
    auto* clientConnector = static_cast<CParamInterfaceClientConnectorUni*>(
        make(ui, "other:param-interface-client-connector-uni", "interface-client-connector",
             {{"base-connector", "plugin.interface-base-connector"}}));
    auto* client = static_cast<CAudioInterfaceClient*>(make(
        ui, "audio:interface-client", "interface-client",
        {{"client-connector", "^interface-client-connector"}, {"group-names-param", "plugin.names"}}));
    auto* exchange =
        static_cast<CVizExchange*>(make(ui, "ui:viz-exchange", "viz-exchange", {{"interface-client", "^interface-client"}}));
    CParamSink gain, bands;
    CRegistrySink registry;
    CVizSink meter;
    client->listenParam("plugin.gain", &gain);
    client->listenParam("plugin.bands", &bands);
    client->listenRegistry("plugin.none", &registry);
    client->listenRegistry("plugin.registry", &registry);
    exchange->addListener(&meter, "plugin.meter", -1, -1, -1);
    deliverReplies(connector, clientConnector, client);

    size_t pos = 0;
    while (pos + 3 <= size) {
        const uint8_t selector = data[pos];
        size_t length = size_t(data[pos + 1]) | size_t(data[pos + 2]) << 8;
        pos += 3;
        if (length > size - pos) length = size - pos;
        // Exactly the message's bytes, so that any read beyond them is caught.
        std::vector<uint8_t> bytes(data + pos, data + pos + length);
        pos += length;
        if (selector & 2) exchange->tick(exchange->lastTick() + 25000000);
        if (selector & 1) {
            CByteBuffer message;
            message.assignBytes(bytes.data(), int(bytes.size()));
            CError::release(client->dispatchMessage(message));
        } else {
            CMemoryReader reader(bytes.data(), int32_t(bytes.size()));
            CError::release(connector->processClientData(reader));
        }
        deliverReplies(connector, clientConnector, client);
    }
    root->release();
    return 0;
}
