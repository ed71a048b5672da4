// The editor's handle on the instance-wide preset commands of one parameter registry
// ("ui:plugin-control", "ui.plugin-control"): the A/B comparison through the registry's shadow
// preset, the reset to the user's default preset, and that default preset itself, read from
// the local store and read again whenever it is saved. User-interface thread, but the
// store's notification, which only posts an event.
#pragma once

#include "Audio/CAudioPreset.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Core/CAppDataListener.h"
#include "Core/CObject.h"
#include "Core/CTarget.h"

namespace qel {

class CAudioInterfaceClient;

class CPluginControl : public CObject, public CParamInterfaceRegistryListener {
public:
    using CObject::operator new;
    using CObject::operator delete;

    // Hears every save of "default-preset" in the local store, on the saving thread.
    class CDefPresetListener : public CAppDataListener<CPluginControl> {
    public:
        ~CDefPresetListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
    };

    static constexpr const char* kItemName = "default-preset";

    CPluginControl();
    ~CPluginControl() override;

    CError* init() override;
    CError* initChilds() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // The client asks it right after "listen-registry", before it hands out the listener id.
    void onRegistryListen() override;
    virtual CError* onAB();
    virtual CError* onCopy();
    virtual CError* onReset();
    virtual CError* onDefaultPresetUpdate();

    // Reads the stored default preset; an item that is missing or cannot be read keeps the
    // one there was.
    void loadDefaultPreset();

    int32_t registryListenId() const { return m_registryListenId; }
    bool hasDefaultPreset() const { return m_hasDefaultPreset; }
    const CAudioPreset& defaultPreset() const { return m_defaultPreset; }

private:
    // The client to send through while the registry is listened to; null otherwise.
    CAudioInterfaceClient* listeningClient();
    void sendDefaultPreset();

    int32_t m_registryListenId = -1;
    CTarget<CAudioInterfaceClient*> m_interfaceClient;
    CDefPresetListener m_defPresetListener;
    CAudioPreset m_defaultPreset;
    bool m_hasDefaultPreset = false;
};

}  // namespace qel
