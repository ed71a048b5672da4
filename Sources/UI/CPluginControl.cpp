#include "UI/CPluginControl.h"

#include "Audio/CAudioInterfaceClient.h"
#include "Audio/CAudioStreamIO.h"
#include "Core/CAppData.h"

namespace qel {

void CPluginControl::CDefPresetListener::onUpdate(const CUpdateInfo*)
{
    if (!m_owner) return;
    CAttrMap params;
    m_owner->postEventBridged(m_owner->getFullName(), CString("default-preset-update"), params);
}

CPluginControl::CPluginControl() = default;

CPluginControl::~CPluginControl()
{
    m_defPresetListener.listen(nullptr);
    m_interfaceClient.reset();
}

void CPluginControl::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "on-ab", CPluginControl, onAB);
    QEL_EVENT_HANDLER(info, "on-copy", CPluginControl, onCopy);
    QEL_EVENT_HANDLER(info, "on-reset", CPluginControl, onReset);
    QEL_EVENT_HANDLER(info, "default-preset-update", CPluginControl, onDefaultPresetUpdate);
}

CError* CPluginControl::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    m_interfaceClient.init(this, CString(), CString(), nullptr, CString("interface-client"));
    m_interfaceClient.required = true;
    m_defaultPreset.name = CString();
    m_defaultPreset.clearValues();
    m_hasDefaultPreset = false;
    loadDefaultPreset();
    const CString& registry = getAttrString("param-registry");
    if (!registry.isEmpty())
        if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) {
            m_registryListenId = client->listenRegistry(registry, this);
            // The id is known only now: the preset follows the listen command here.
            sendDefaultPreset();
        }
    return nullptr;
}

CError* CPluginControl::initChilds()
{
    if (CError* e = CObject::initChilds()) return QEL_PASS(e, getFullName());
    m_defPresetListener.setOwner(this);
    if (CAppData* store = CAppData::local()) m_defPresetListener.listenItem(store, CString(kItemName));
    return nullptr;
}

void CPluginControl::uninit()
{
    m_defPresetListener.listen(nullptr);
    if (m_registryListenId != -1) {
        if (CAudioInterfaceClient* client = m_interfaceClient.resolve()) client->unlistenRegistry(m_registryListenId);
        m_registryListenId = -1;
    }
    CObject::uninit();
}

void CPluginControl::onRegistryListen() { sendDefaultPreset(); }

void CPluginControl::loadDefaultPreset()
{
    CAppData* store = CAppData::local();
    if (!store) return;
    CByteBuffer bytes;
    store->load(CString(kItemName), bytes, CAudioPreset::kBlockId, false);
    if (bytes.length() == 0) return;
    CAudioPreset read;
    if (CError* e = CAudioStreamIO::fromBytes(read, bytes)) {
        CError::release(e);
        return;
    }
    m_defaultPreset.swap(read);
    m_hasDefaultPreset = true;
}

CAudioInterfaceClient* CPluginControl::listeningClient()
{
    return m_registryListenId == -1 ? nullptr : m_interfaceClient.resolve();
}

void CPluginControl::sendDefaultPreset()
{
    if (!m_hasDefaultPreset) return;
    if (CAudioInterfaceClient* client = listeningClient()) client->setDefaultPreset(m_registryListenId, m_defaultPreset);
}

CError* CPluginControl::onAB()
{
    if (CAudioInterfaceClient* client = listeningClient()) client->exchangeShadowPreset(m_registryListenId);
    return nullptr;
}

CError* CPluginControl::onCopy()
{
    if (CAudioInterfaceClient* client = listeningClient()) client->updateShadowPreset(m_registryListenId);
    return nullptr;
}

CError* CPluginControl::onReset()
{
    if (CAudioInterfaceClient* client = listeningClient()) client->activateDefaultPreset(m_registryListenId);
    return nullptr;
}

CError* CPluginControl::onDefaultPresetUpdate()
{
    loadDefaultPreset();
    sendDefaultPreset();
    return nullptr;
}

}  // namespace qel
