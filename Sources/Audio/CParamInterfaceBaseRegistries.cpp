// Registry commands of the parameter interface base. The registry operations run without the
// undo mutex: a registry takes its own mutex first and the undo mutex inside it.
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CCommandMessage.h"
#include "Audio/CParamInterfaceBase.h"
#include "Core/CMutex.h"

namespace qel {

// Binds a listener id chosen by the client to the registry of the given name, then sends both
// kinds of registry update. When no registry is found the id still gets an entry, which holds null
// and listens to nothing, and the updates are still requested with a null registry.
CError* CParamInterfaceBase::onListenRegistry()
{
    CString name;
    int32_t id = 0;
    CError* e = m_reader.readString(name);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, id);
    if (e) return QEL_PASS(e, getFullName());
    CAudioParamRegistry* registry = nullptr;
    {
        CMutexLock lock(mutex);
        bool inserted = false;
        auto* node = m_registryListeners.findOrInsert(id, &inserted);
        // A repeated id is not an error: the first binding stays and no update is sent again.
        if (!node || !inserted) return nullptr;
        registry = collector ? collector->findRegistry(name) : nullptr;
        node->value.reset(new CRegistryListener(this, registry, id));
        // Without a listener object the new entry is taken out again; left behind, it would make a
        // later listen with the same id look like a repeat.
        if (!node->value) {
            m_registryListeners.removeAndFree(node);
            return nullptr;
        }
        if (registry) node->value->listen(registry, nullptr);
    }
    // The updates run after the block has released the undo mutex, in keeping with the lock order
    // given at the top.
    sendRegistryUpdate(id, registry, 0);
    sendRegistryUpdate(id, registry, 1);
    return nullptr;
}

CError* CParamInterfaceBase::onSetCurrentProgram()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CError* e = readRegistryAndInt(&registry, &index)) return e;
    registry->setCurrentProgram(index, this);
    return nullptr;
}

CError* CParamInterfaceBase::onRenamePreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    CString name;
    CError* e = readRegistryAndInt(&registry, &index);
    // The name comes after the index in the payload, so it can only be read once
    // readRegistryAndInt has moved the reader past both integers. Nothing is renamed unless all
    // three fields were read.
    if (!e) e = m_reader.readString(name);
    if (e) return QEL_PASS(e, getFullName());
    registry->renamePreset(index, name, this);
    return nullptr;
}

CError* CParamInterfaceBase::onActivateFactoryPreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t index = 0;
    if (CError* e = readRegistryAndInt(&registry, &index)) return e;
    registry->activateFactoryPreset(index);
    return nullptr;
}

CError* CParamInterfaceBase::onActivatePreset()
{
    CAudioParamRegistry* registry = nullptr;
    int32_t group = 0;
    CError* e = readRegistryAndInt(&registry, &group);
    // The preset is not unpacked here: the reader now stands right behind the group, and the
    // registry loads the record from that position.
    if (!e) e = registry->activatePreset(m_reader, false, group);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// Serves both request commands. A preset request carries an index and a group after the factory
// flag; a bank request ends at the flag, so both stay -1 and go unused.
CError* CParamInterfaceBase::requestData(bool preset)
{
    int32_t registryId = 0, requestId = 0, factory = 0, index = -1, group = -1;
    CError* e = CAudioStreamIO::readInt32(m_reader, registryId);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, requestId);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, factory);
    if (!e && preset) e = CAudioStreamIO::readInt32(m_reader, index);
    if (!e && preset) e = CAudioStreamIO::readInt32(m_reader, group);
    if (e) return QEL_PASS(e, getFullName());
    CAudioParamRegistry* registry = nullptr;
    if (CError* failed = getRegistry(registryId, &registry)) return QEL_PASS(failed, getFullName());

    // A registry that refuses (a bad index, a bank of a registry that is not the master)
    // answers nothing: a reply without its preset or bank would only fail on the other side.
    CCommandMessage m("registry-data");
    // Same order as the client's onRegistryData reads: listener id, request id, then 1 for a
    // preset or 0 for a bank, with the record behind them. The request id is returned unchanged so
    // that the asker can match the answer.
    m.int32(registryId).int32(requestId).int32(preset ? 1 : 0);
    m.fail(preset ? registry->acquirePreset(factory != 0, index, group, m.stream())
                  : registry->acquireBank(factory != 0, m.stream()));
    // The upper 16 bits of a listener id are the client id: 196613 is 3 * 65536 + 5, so its reply
    // goes to client 3.
    QEL_SEND_MESSAGE(registryId >> 16, m);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestPreset() { return requestData(true); }

CError* CParamInterfaceBase::onRequestBank() { return requestData(false); }

CError* CParamInterfaceBase::onSetDefaultPreset()
{
    CAudioParamRegistry* registry = nullptr;
    CError* e = readRegistry(&registry);
    if (!e) e = registry->setDefaultPreset(m_reader);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

CError* CParamInterfaceBase::onActivateDefaultPreset()
{
    CAudioParamRegistry* registry = nullptr;
    // The registry id is the whole payload here, as in the two shadow commands below; an id that
    // cannot be resolved ends the command before any registry is touched.
    if (CError* e = readRegistry(&registry)) return QEL_PASS(e, getFullName());
    registry->activateDefaultPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onExchangeShadowPreset()
{
    CAudioParamRegistry* registry = nullptr;
    if (CError* e = readRegistry(&registry)) return QEL_PASS(e, getFullName());
    registry->exchangeShadowPreset();
    return nullptr;
}

CError* CParamInterfaceBase::onUpdateShadowPreset()
{
    CAudioParamRegistry* registry = nullptr;
    if (CError* e = readRegistry(&registry)) return QEL_PASS(e, getFullName());
    registry->updateShadowPreset();
    return nullptr;
}

}  // namespace qel
