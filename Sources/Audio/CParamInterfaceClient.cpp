/*
 * Turns an editor's calls into named command messages and hands the base's replies to the editor's
 * listeners. Outgoing calls write their fields in the fixed order the base reads them and pass
 * through sendMessage to the client connector. Incoming messages enter at dispatchMessage, which
 * runs the matching handler on the shared m_reader. Listener ids tie the directions together: a
 * reply carries the id, and the handler looks up the listener under it. init has to find the
 * connector before a command can go out, and uninit closes open edits and listeners before it lets
 * the connector go.
 */
#include "Audio/CParamInterfaceClient.h"

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioPreset.h"
#include "Audio/CAudioPresetBank.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CCommandMessage.h"
#include "Audio/CParamInterfaceClientConnector.h"
#include "Audio/CParamInterfaceParamListener.h"
#include "Audio/CParamInterfaceRegistryListener.h"
#include "Core/CMutex.h"

namespace qel {

CParamInterfaceClient::CParamInterfaceClient() { initRecursiveMutex(&m_messageMutex); }

CParamInterfaceClient::~CParamInterfaceClient()
{
    m_registryListeners.clear();
    m_paramListeners.clear();
    pthread_mutex_destroy(&m_messageMutex);
}

void CParamInterfaceClient::registerHandlers(CClassInfo* info)
{
    CObject::registerHandlers(info);
    // The event name is the string a message begins with, so each name here must equal the one the
    // sender builds its message with; "registry-data", for one, comes from the base's requestData.
    QEL_EVENT_HANDLER(info, "update-undo-history", CParamInterfaceClient, onUpdateUndoHistory);
    QEL_EVENT_HANDLER(info, "update-param-info", CParamInterfaceClient, onUpdateParamInfo);
    QEL_EVENT_HANDLER(info, "update-param", CParamInterfaceClient, onUpdateParam);
    QEL_EVENT_HANDLER(info, "update-registry", CParamInterfaceClient, onUpdateRegistry);
    QEL_EVENT_HANDLER(info, "registry-data", CParamInterfaceClient, onRegistryData);
}

CError* CParamInterfaceClient::init()
{
    if (CError* e = CObject::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_connector, "client-connector", true)) return QEL_PASS(e, getFullName());
    // The id must be stored before the history is requested, because requestUndoHistory sends it
    // as the address for the answer.
    m_clientId = m_connector->setClient(this);
    requestUndoHistory();
    return nullptr;
}

void CParamInterfaceClient::uninit()
{
    // An edit left open (the editor closed mid-gesture) is kept as an undo step, and its
    // host gestures end.
    for (const auto& node : m_pendingUndo) {
        // Built here rather than through submitUndoData, which would erase from the map this loop
        // is walking.
        CCommandMessage m("submit-undo-data");
        m.int32(node.key).str(CString::empty());
        QEL_SEND_COMMAND(m);
    }
    m_pendingUndo.clear();
    // The base keeps its own listener for each id, so the ids still registered are given up one by
    // one; otherwise it would go on sending updates for them.
    for (const auto& node : m_paramListeners) {
        CCommandMessage m("unlisten-param");
        m.int32(node.key);
        QEL_SEND_COMMAND(m);
    }
    for (const auto& node : m_registryListeners) {
        CCommandMessage m("unlisten-registry");
        m.int32(node.key);
        QEL_SEND_COMMAND(m);
    }
    // Comes after the commands above, which still need the connector. It may be null when init
    // failed before finding one.
    if (m_connector) m_connector->clearClient();
    CObject::uninit();
}

// Runs one message to its end. The leading string selects the handler, which continues reading
// where that string stopped. The lock covers the whole run because the handlers share m_reader.
CError* CParamInterfaceClient::dispatchMessage(const CByteBuffer& message)
{
    CMutexLock lock(m_messageMutex);
    m_reader.setData(message.data(), message.length());
    CString command;
    CError* e = m_reader.readString(command);
    if (!e) e = runEvent(command);
    // Reached after a failure too: the reader was set on the caller's bytes and must not refer to
    // them once this returns.
    m_reader.setData(nullptr, 0);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// False when there is no connector, when the message was spoiled while being built, or when the
// connector does not accept it. True means handed over, not carried out: errors in the command
// itself arise on the base's side.
bool CParamInterfaceClient::sendMessage(CCommandMessage& message, const char* sourcePath, int line)
{
    if (!m_connector) return false;
    CByteBuffer bytes;
    if (!message.take(bytes, sourcePath, line, getFullName())) return false;
    return m_connector->send(bytes);
}

// ---- Undo -------------------------------------------------------------------------------------

void CParamInterfaceClient::requestUndoHistory()
{
    CCommandMessage m("request-undo-history");
    m.int32(m_clientId);
    QEL_SEND_COMMAND(m);
}

// The id is chosen on this side, so the caller can use it in changeParam or resetParam at once
// without waiting for a reply. It stays in m_pendingUndo until submitUndoData or removeUndoData
// ends it; uninit submits what is left.
int32_t CParamInterfaceClient::createUndoData(const CString& title, bool mergeable, int32_t mergeId)
{
    const int32_t id = nextId(m_undoCounter, m_pendingUndo);
    m_pendingUndo[id] = true;
    CCommandMessage m("create-undo-data");
    m.int32(id).str(title).flag(mergeable).int32(mergeId);
    QEL_SEND_COMMAND(m);
    return id;
}

void CParamInterfaceClient::removeUndoData(int32_t undoId)
{
    // Dropped from the map so that uninit does not later submit a record that was removed.
    m_pendingUndo.erase(undoId);
    CCommandMessage m("remove-undo-data");
    m.int32(undoId);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::submitUndoData(int32_t undoId, const CString& title)
{
    m_pendingUndo.erase(undoId);
    CCommandMessage m("submit-undo-data");
    m.int32(undoId).str(title);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::setUndoHistoryPos(int32_t position)
{
    CCommandMessage m("set-undo-history-pos");
    m.int32(position);
    QEL_SEND_COMMAND(m);
}

// ---- Parameters ---------------------------------------------------------------------------------

int32_t CParamInterfaceClient::listenParam(const CString& name, CParamInterfaceParamListener* listener)
{
    return listenWith(m_paramCounter, m_paramListeners, "listen-param", name, listener);
}

void CParamInterfaceClient::unlistenParam(int32_t listenerId)
{
    unlistenWith(m_paramListeners, "unlisten-param", listenerId);
}

void CParamInterfaceClient::changeParam(int32_t listenerId, const CAudioParamChange& change, int32_t undoId)
{
    CCommandMessage m("change-param");
    // The message holds no parameter name, only the listener id, so the parameter has to be
    // listened to before it can be changed.
    m.int32(listenerId).int32(undoId).record(change);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::resetParam(int32_t listenerId, int32_t group, int32_t element, int32_t undoId,
                                       bool useFirstElement)
{
    CCommandMessage m("reset-param");
    // The undo id comes after group and element here, whereas change-param has it directly behind
    // the listener id. The fields carry no names, so swapping two of them would go unnoticed and
    // give them each other's meaning.
    m.int32(listenerId).int32(group).int32(element).int32(undoId).flag(useFirstElement);
    QEL_SEND_COMMAND(m);
}

// ---- Registries ---------------------------------------------------------------------------------

int32_t CParamInterfaceClient::listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener)
{
    const int32_t id = listenWith(m_registryCounter, m_registryListeners, "listen-registry", name, listener);
    // Called after the listen command was issued but before the id is returned, so the listener
    // cannot yet have the id from this call's result.
    if (listener) listener->onRegistryListen();
    return id;
}

void CParamInterfaceClient::unlistenRegistry(int32_t listenerId)
{
    unlistenWith(m_registryListeners, "unlisten-registry", listenerId);
}

void CParamInterfaceClient::setCurrentProgram(int32_t registryId, int32_t index)
{
    CCommandMessage m("set-current-program");
    m.int32(registryId).int32(index);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::renamePreset(int32_t registryId, int32_t index, const CString& name)
{
    CCommandMessage m("rename-preset");
    m.int32(registryId).int32(index).str(name);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::activateFactoryPreset(int32_t registryId, int32_t index)
{
    CCommandMessage m("activate-factory-preset");
    m.int32(registryId).int32(index);
    QEL_SEND_COMMAND(m);
}

bool CParamInterfaceClient::activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group)
{
    CCommandMessage m("activate-preset");
    // The group goes ahead of the preset because the base reads both integers first and leaves the
    // rest of the message to the registry.
    m.int32(registryId).int32(group).record(preset);
    // Reports only whether the message was handed over, not whether the preset could be activated.
    return QEL_SEND_COMMAND(m);
}

// The answer comes later through onRegistryData with the same requestId. The base stays silent
// when the registry refuses, for example on a bad index, so a caller must not depend on getting
// one.
void CParamInterfaceClient::requestPreset(int32_t registryId, int32_t requestId, bool factory, int32_t index,
                                          int32_t element)
{
    CCommandMessage m("request-preset");
    // The base reads the last field, `element` here, as the group.
    m.int32(registryId).int32(requestId).flag(factory).int32(index).int32(element);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::requestBank(int32_t registryId, int32_t requestId, bool factory)
{
    CCommandMessage m("request-bank");
    // Ends at the factory flag; the base reads an index and a group only for a preset request.
    m.int32(registryId).int32(requestId).flag(factory);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::setDefaultPreset(int32_t registryId, const CAudioPreset& preset)
{
    CCommandMessage m("set-default-preset");
    m.int32(registryId).record(preset);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::activateDefaultPreset(int32_t registryId)
{
    CCommandMessage m("activate-default-preset");
    m.int32(registryId);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::exchangeShadowPreset(int32_t registryId)
{
    CCommandMessage m("exchange-shadow-preset");
    m.int32(registryId);
    QEL_SEND_COMMAND(m);
}

void CParamInterfaceClient::updateShadowPreset(int32_t registryId)
{
    CCommandMessage m("update-shadow-preset");
    m.int32(registryId);
    QEL_SEND_COMMAND(m);
}

// ---- Incoming -----------------------------------------------------------------------------------

CError* CParamInterfaceClient::onUpdateUndoHistory()
{
    int32_t position = 0, count = 0;
    CError* e = CAudioStreamIO::readInt32(m_reader, position);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, count);
    // Every title must still fit in what is left, each at least its length field.
    if (!e && (count < 0 || !CAudioStreamIO::mayHold(m_reader, count, 4)))
        e = QEL_ERROR(nullptr, getFullName(),
                      "@qelstr_CParamInterfaceClient_onUpdateUndoHistory_BadCount Invalid undo title count %1.",
                      CString::fromInt(count));
    // Titles are collected in a local array and copied over only when the last one was read, so a
    // message that breaks off leaves the old position and titles in place.
    CStringArray titles;
    for (int32_t i = 0; i < count && !e; ++i) e = m_reader.readString(titles.addNew());
    if (e) return QEL_PASS(e, getFullName());
    m_undoPosition = position;
    m_undoTitles.clear();
    for (int i = 0; i < titles.count(); ++i) m_undoTitles.add(titles[i]);
    // Sent after both members are updated, so that whoever handles the event finds the new
    // history.
    if (CError* sent = sendEvent(CString("undo-history-changed"))) return QEL_PASS(sent, getFullName());
    return nullptr;
}

// The payload is the listener id, the parameter info, a flag and, when the flag is not zero, a
// change. The listener reads the info from m_reader itself and must consume exactly that part, or
// the flag behind it is misread.
CError* CParamInterfaceClient::onUpdateParamInfo()
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, id)) return QEL_PASS(e, getFullName());
    auto* node = m_paramListeners.find(id);
    // An update can already be on its way when its listener is given up, so an unknown id is
    // passed over without an error.
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceParamListener* listener = node->value.listener;
    if (CError* e = listener->onParamInfo(m_reader)) return QEL_PASS(e, getFullName());
    int32_t hasChange = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, hasChange)) return QEL_PASS(e, getFullName());
    if (!hasChange) return nullptr;
    // Both objects end with this call; a listener that needs the change later has to copy it.
    CAudioParamChange change;
    CAudioParamChangeBuffer buffer;
    if (CError* e = change.load(buffer, m_reader, this)) return QEL_PASS(e, getFullName());
    listener->onParamData(change);
    return nullptr;
}

CError* CParamInterfaceClient::onUpdateParam()
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, id)) return QEL_PASS(e, getFullName());
    auto* node = m_paramListeners.find(id);
    if (!node || !node->value.listener) return nullptr;
    CAudioParamChange change;
    CAudioParamChangeBuffer buffer;
    if (CError* e = change.load(buffer, m_reader, this)) return QEL_PASS(e, getFullName());
    node->value.listener->onParamData(change);
    return nullptr;
}

// Two ids appear here: the integer finds the listener, and the string read after the kind is
// passed on to it. The listener is called only after every name was read, so it does not see a
// partial list.
CError* CParamInterfaceClient::onUpdateRegistry()
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, id)) return QEL_PASS(e, getFullName());
    auto* node = m_registryListeners.find(id);
    if (!node || !node->value.listener) return nullptr;
    int32_t kind = 0, current = 0, count = 0;
    CString registryId;
    CStringArray names;
    CError* e = CAudioStreamIO::readInt32(m_reader, kind);
    if (!e) e = m_reader.readString(registryId);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, current);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, count);
    // Checked before the loop so that a damaged count cannot drive it. With 10 bytes left a count
    // of 3 is refused, as three names need at least 3 * 4 = 12 bytes for their length fields.
    if (!e && (count < 0 || !CAudioStreamIO::mayHold(m_reader, count, 4)))
        e = QEL_ERROR(nullptr, getFullName(),
                      "@qelstr_CParamInterfaceClient_onUpdateRegistry_BadCount Invalid preset name count %1.",
                      CString::fromInt(count));
    for (int32_t i = 0; i < count && !e; ++i) e = m_reader.readString(names.addNew());
    if (e) return QEL_PASS(e, getFullName());
    // Kind 0 arrives as false, with the session bank names and current program; kind 1 arrives as
    // true, with the factory bank names.
    node->value.listener->onRegistryUpdate(kind != 0, registryId, names, current);
    return nullptr;
}

// Receives the answer to requestPreset or requestBank. The request id goes to the listener, which
// can tell by it which of several open requests was answered.
CError* CParamInterfaceClient::onRegistryData()
{
    int32_t id = 0, requestId = 0, kind = 0;
    CError* e = CAudioStreamIO::readInt32(m_reader, id);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, requestId);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, kind);
    if (e) return QEL_PASS(e, getFullName());
    auto* node = m_registryListeners.find(id);
    if (!node || !node->value.listener) return nullptr;
    CParamInterfaceRegistryListener* listener = node->value.listener;
    // The kind decides how the remaining bytes are read, 1 as a preset and 0 as a bank. The record
    // is loaded completely before the listener is called, so a failed load reaches the caller as
    // an error and the listener not at all.
    if (kind != 0) {
        CAudioPreset preset;
        if (CError* failed = preset.load(m_reader)) return QEL_PASS(failed, getFullName());
        if (CError* failed = listener->onPresetData(requestId, preset)) return QEL_PASS(failed, getFullName());
    } else {
        CAudioPresetBank bank;
        if (CError* failed = bank.load(m_reader)) return QEL_PASS(failed, getFullName());
        if (CError* failed = listener->onBankData(requestId, bank)) return QEL_PASS(failed, getFullName());
    }
    return nullptr;
}

}  // namespace qel
