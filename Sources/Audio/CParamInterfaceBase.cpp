/*
 * Carries out client commands on parameters, registries and the undo history, and sends the
 * resulting state back as messages. dispatchMessage points the shared m_reader at a message and
 * runs the handler registered for its command name; the handler reads its arguments in order and,
 * where it touches the listener or undo maps, takes the object's mutex. Listeners kept by
 * client-chosen ids turn later notifications into messages. Changes made under an undo id gather
 * in a pending record until it is submitted to the history or removed. Locks nest in one order
 * here: message mutex, object mutex, parameter lock.
 */
#include "Audio/CParamInterfaceBase.h"

#include <algorithm>
#include <cmath>

#include "Audio/CAudioParamChange.h"
#include "Audio/CAudioParamChangeBuffer.h"
#include "Audio/CAudioParamCollector.h"
#include "Audio/CAudioParamEntry.h"
#include "Audio/CAudioParamInfo.h"
#include "Audio/CAudioParamLock.h"
#include "Audio/CAudioParamRegistry.h"
#include "Audio/CAudioParamUndoData.h"
#include "Audio/CAudioParamUpdate.h"
#include "Audio/CAudioStreamIO.h"
#include "Audio/CCommandMessage.h"
#include "Audio/CParamInterfaceBaseConnector.h"
#include "Core/CMutex.h"
#include "Core/CStringArray.h"

namespace qel {

namespace {

// Every audio-side message that concerns a client's id goes to the client in its high half.
int32_t clientOf(int32_t id) { return id >> 16; }

}  // namespace

// Recursive, so a thread already inside dispatchMessage can take it again without deadlocking on
// itself.
CParamInterfaceBase::CParamInterfaceBase() { initRecursiveMutex(&m_messageMutex); }

CParamInterfaceBase::~CParamInterfaceBase()
{
    // Listeners point back to this object, so they are destroyed first, while its members still
    // exist.
    m_registryListeners.clear();
    m_paramListeners.clear();
    pthread_mutex_destroy(&m_messageMutex);
    m_pendingUndo.clear();
}

// Ties each command name to the method that runs for it; dispatchMessage passes the name it read
// to runEvent. The names and the order in which each handler reads its arguments form the protocol
// with the client, so both ends have to change together.
void CParamInterfaceBase::registerHandlers(CClassInfo* info)
{
    CAudioParamUndo::registerHandlers(info);
    QEL_EVENT_HANDLER(info, "create-undo-data", CParamInterfaceBase, onCreateUndoData);
    QEL_EVENT_HANDLER(info, "remove-undo-data", CParamInterfaceBase, onRemoveUndoData);
    QEL_EVENT_HANDLER(info, "submit-undo-data", CParamInterfaceBase, onSubmitUndoData);
    QEL_EVENT_HANDLER(info, "request-undo-history", CParamInterfaceBase, onRequestUndoHistory);
    QEL_EVENT_HANDLER(info, "set-undo-history-pos", CParamInterfaceBase, onSetUndoHistoryPos);
    QEL_EVENT_HANDLER(info, "listen-param", CParamInterfaceBase, onListenParam);
    QEL_EVENT_HANDLER(info, "unlisten-param", CParamInterfaceBase, onUnlistenParam);
    QEL_EVENT_HANDLER(info, "change-param", CParamInterfaceBase, onChangeParam);
    QEL_EVENT_HANDLER(info, "reset-param", CParamInterfaceBase, onResetParam);
    QEL_EVENT_HANDLER(info, "listen-registry", CParamInterfaceBase, onListenRegistry);
    QEL_EVENT_HANDLER(info, "unlisten-registry", CParamInterfaceBase, onUnlistenRegistry);
    QEL_EVENT_HANDLER(info, "set-current-program", CParamInterfaceBase, onSetCurrentProgram);
    QEL_EVENT_HANDLER(info, "rename-preset", CParamInterfaceBase, onRenamePreset);
    QEL_EVENT_HANDLER(info, "activate-factory-preset", CParamInterfaceBase, onActivateFactoryPreset);
    QEL_EVENT_HANDLER(info, "activate-preset", CParamInterfaceBase, onActivatePreset);
    QEL_EVENT_HANDLER(info, "request-preset", CParamInterfaceBase, onRequestPreset);
    QEL_EVENT_HANDLER(info, "request-bank", CParamInterfaceBase, onRequestBank);
    QEL_EVENT_HANDLER(info, "set-default-preset", CParamInterfaceBase, onSetDefaultPreset);
    QEL_EVENT_HANDLER(info, "activate-default-preset", CParamInterfaceBase, onActivateDefaultPreset);
    QEL_EVENT_HANDLER(info, "exchange-shadow-preset", CParamInterfaceBase, onExchangeShadowPreset);
    QEL_EVENT_HANDLER(info, "update-shadow-preset", CParamInterfaceBase, onUpdateShadowPreset);
}

// ---- Lifecycle --------------------------------------------------------------------------------

CError* CParamInterfaceBase::init()
{
    if (CError* e = CAudioParamUndo::init()) return QEL_PASS(e, getFullName());
    if (CError* e = findObjectByAttr(&m_connector, "base-connector", true)) return QEL_PASS(e, getFullName());
    CAudioParamCollector* paramCollector = nullptr;
    if (CError* e = findObjectByAttr(&paramCollector, "param-collector", true)) return QEL_PASS(e, getFullName());
    setCollector(paramCollector);
    // Done last, so the connector learns of this object only once its collector is set; a failure
    // above returns before this point.
    m_connector->setBaseObject(this);
    return nullptr;
}

void CParamInterfaceBase::uninit()
{
    {
        CMutexLock lock(mutex);
        // Detaching stops further notifications, but the listener objects stay in their maps until
        // they are dropped or the destructor clears them.
        for (auto& node : m_paramListeners) node.value->listen(nullptr);
        for (auto& node : m_registryListeners) node.value->listen(nullptr);
    }
    // Comes after the detaching because listeners send through the connector, and outside the
    // scope above so that the call is made without the object's mutex.
    if (m_connector) m_connector->setBaseObject(nullptr);
    CAudioParamUndo::uninit();
}

// Runs one command at a time: m_reader is a member that the handlers read from, so the mutex has
// to be held until the handler returns. Reading the command name leaves the reader at the first
// argument. If the name cannot be read, no handler runs.
CError* CParamInterfaceBase::dispatchMessage(const CMemoryReader& message)
{
    CMutexLock lock(m_messageMutex);
    m_reader = message;
    CString command;
    CError* e = m_reader.readString(command);
    if (!e) e = runEvent(command);
    // The bytes belong to the caller: nothing may read them after it.
    m_reader.setData(nullptr, 0);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// No single client asked for this history, so -1 stands in place of a client's id and the
// connector's send decides what to do with it.
void CParamInterfaceBase::onUndoHistoryChanged() { sendUndoHistory(-1); }

// Empty in this class. onChangeParam calls it the first time an element is touched under an undo
// record, and endEditsOfUndoData makes the matching endParamEdit call when that record is
// submitted, replaced or removed.
void CParamInterfaceBase::beginParamEdit(CAudioParamEntry*, int32_t, int32_t) {}

void CParamInterfaceBase::endParamEdit(CAudioParamEntry*, int32_t, int32_t) {}

// ---- Sending ----------------------------------------------------------------------------------

void CParamInterfaceBase::sendMessage(int32_t clientId, CCommandMessage& message, const char* sourcePath, int line)
{
    // A message that take refuses, or one sent while there is no connector, is dropped; the caller
    // gets no sign of it.
    CByteBuffer bytes;
    if (!message.take(bytes, sourcePath, line, getFullName())) return;
    if (m_connector) m_connector->send(clientId, bytes);
}

// Writes the position, the number of titles, then the titles, so the receiver knows how many
// strings follow: position 2 in a history of three titles goes out as 2, 3 and three strings.
void CParamInterfaceBase::sendUndoHistory(int32_t clientId)
{
    CStringArray titles;
    int32_t position = 0;
    getHistory(titles, position);
    CCommandMessage m("update-undo-history");
    m.int32(position).int32(titles.count());
    for (int i = 0; i < titles.count(); ++i) m.str(titles[i]);
    QEL_SEND_MESSAGE(clientId, m);
}

// A flag precedes each optional record and tells the receiver whether to read one. A parameter
// without info is thus reported as the listener's id followed by two false flags.
void CParamInterfaceBase::sendParamInfo(int32_t listenerId, const CAudioParamInfo* info,
                                        const CAudioParamChange* change)
{
    CCommandMessage m("update-param-info");
    m.int32(listenerId).flag(info != nullptr);
    if (info) m.record(*info);
    m.flag(change != nullptr);
    if (change) m.record(*change);
    QEL_SEND_MESSAGE(clientOf(listenerId), m);
}

// The client is taken from the high 16 bits of the id: listener 0x00030007 belongs to client 3.
// The whole id still travels in the message, so the client can tell its own listeners apart.
void CParamInterfaceBase::sendParamUpdate(int32_t listenerId, const CAudioParamChange& change)
{
    CCommandMessage m("update-param");
    m.int32(listenerId).record(change);
    QEL_SEND_MESSAGE(clientOf(listenerId), m);
}

// Sends the complete list of preset names each time, not a difference. Kind 1 selects another
// list, which is sent only for a master registry; for any other registry the request ends
// silently, as it does for a null one.
void CParamInterfaceBase::sendRegistryUpdate(int32_t listenerId, CAudioParamRegistry* registry, int32_t kind)
{
    if (!registry || (kind == 1 && !registry->getIsMaster())) return;
    CStringArray names;
    int32_t current = -1;
    registry->getPresetNames(kind == 1, names, current);
    CCommandMessage m("update-registry");
    m.int32(listenerId).int32(kind).str(registry->getId()).int32(current).int32(names.count());
    for (int i = 0; i < names.count(); ++i) m.str(names[i]);
    QEL_SEND_MESSAGE(clientOf(listenerId), m);
}

void CParamInterfaceBase::CParamListener::onUpdate(const CUpdateInfo* update)
{
    // The cast is unchecked, so this listener may be attached only to senders of
    // CAudioParamUpdate. A change of the whole parameter goes out together with the parameter's
    // info; a change of one group goes out alone.
    const auto* u = static_cast<const CAudioParamUpdate*>(update);
    if (!u->change || !m_owner) return;
    if (u->change->group == CAudioParamChange::kWholeParameter)
        m_owner->sendParamInfo(m_id, m_entry->info(), u->change);
    else
        m_owner->sendParamUpdate(m_id, *u->change);
}

// The registry's notification may come with the registry's mutex held: the listener names its
// registry itself rather than looking it up under the undo mutex, which a command may hold
// while it waits for that registry.
void CParamInterfaceBase::CRegistryListener::onUpdate(const CUpdateInfo*)
{
    // The update's content is not looked at, since the names are read afresh from the registry.
    if (m_owner) m_owner->sendRegistryUpdate(m_id, m_registry, 0);
}

// ---- Registries -----------------------------------------------------------------------------

CError* CParamInterfaceBase::getRegistry(int32_t listenerId, CAudioParamRegistry** out)
{
    *out = nullptr;
    // The id is that of a registry listener, not of the registry itself. An unknown id and a
    // listener whose registry is null give different errors, and *out stays null for both.
    CMutexLock lock(mutex);
    auto* node = m_registryListeners.find(listenerId);
    if (!node)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CParamInterfaceBase_getRegistry_NoParamRegistry No param registry object '%1' found.",
                         CString::fromInt(listenerId));
    if (!node->value->registry())
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CParamInterfaceBase_getRegistry_ParamRegistryNULL Param registry object '%1' is NULL.",
                         CString::fromInt(listenerId));
    *out = node->value->registry();
    return nullptr;
}

// Consumes one integer from m_reader, so it has to be called exactly where the message holds the
// registry listener's id.
CError* CParamInterfaceBase::readRegistry(CAudioParamRegistry** out)
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, id)) return QEL_PASS(e, getFullName());
    if (CError* e = getRegistry(id, out)) return QEL_PASS(e, getFullName());
    return nullptr;
}

// Reads the id first and the integer second, as they stand in the message. If the registry is not
// found, the integer is left unread and *value keeps what the caller put there.
CError* CParamInterfaceBase::readRegistryAndInt(CAudioParamRegistry** registry, int32_t* value)
{
    CError* e = readRegistry(registry);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, *value);
    return e ? QEL_PASS(e, getFullName()) : nullptr;
}

// ---- Diagnostics ----------------------------------------------------------------------------

int CParamInterfaceBase::paramListenerCount()
{
    CMutexLock lock(mutex);
    return m_paramListeners.count();
}

int CParamInterfaceBase::registryListenerCount()
{
    CMutexLock lock(mutex);
    return m_registryListeners.count();
}

bool CParamInterfaceBase::isUndoPending(int32_t undoId)
{
    CMutexLock lock(mutex);
    return findPending(undoId) != nullptr;
}

// ---- Undo records -----------------------------------------------------------------------------

CAudioParamUndoData* CParamInterfaceBase::findPending(int32_t undoId)
{
    // Takes no lock: the caller holds the object's mutex for as long as it uses the record. Null
    // means either an unknown id or an entry without a record.
    auto* node = m_pendingUndo.find(undoId);
    return node ? node->value.get() : nullptr;
}

// Ends each gesture the record opened, unpacking group and element from the key that onChangeParam
// built with touchKey. The touched entries are not cleared, so a second call would end the same
// gestures twice; the callers free the record or take it out of the pending map around this call.
void CParamInterfaceBase::endEditsOfUndoData(CAudioParamUndoData* record)
{
    for (auto& param : record->params) {
        if (!param.value) continue;
        for (auto& touched : param.value->touched)
            endParamEdit(touched.value, CAudioParamUndoParam::groupOfKey(touched.key),
                         CAudioParamUndoParam::elementOfKey(touched.key));
    }
}

CError* CParamInterfaceBase::onCreateUndoData()
{
    int32_t undoId = 0, mergeable = 0, mergeId = 0;
    CString title;
    // All four arguments are read before the map is touched, so a message cut short leaves the
    // pending records as they were.
    CError* e = CAudioStreamIO::readInt32(m_reader, undoId);
    if (!e) e = m_reader.readString(title);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, mergeable);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, mergeId);
    if (e) return QEL_PASS(e, getFullName());
    CMutexLock lock(mutex);
    auto* node = m_pendingUndo.findOrInsert(undoId);
    // Without memory for the entry the command is dropped. Later changes under this id still
    // apply, only without an undo record.
    if (!node) return nullptr;
    // A record replaced before it was submitted still closes the gestures it opened.
    if (node->value) endEditsOfUndoData(node->value.get());
    node->value.reset(new CAudioParamUndoData(title, mergeable != 0, mergeId));
    return nullptr;
}

CError* CParamInterfaceBase::onRemoveUndoData()
{
    // Gives up the record without adding it to the history. Parameter values already changed under
    // it are not put back here, and an unknown id is not an error.
    int32_t undoId = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, undoId)) return QEL_PASS(e, getFullName());
    CMutexLock lock(mutex);
    auto* node = m_pendingUndo.find(undoId);
    if (!node) return nullptr;
    if (node->value) endEditsOfUndoData(node->value.get());
    m_pendingUndo.removeAndFree(node);
    return nullptr;
}

CError* CParamInterfaceBase::onSubmitUndoData()
{
    int32_t undoId = 0;
    CString title;
    CError* e = CAudioStreamIO::readInt32(m_reader, undoId);
    if (!e) e = m_reader.readString(title);
    if (e) return QEL_PASS(e, getFullName());
    CMutexLock lock(mutex);
    auto* node = m_pendingUndo.find(undoId);
    if (!node) return nullptr;
    // The record is released from its owning pointer first, since freeing the node would otherwise
    // delete it.
    CAudioParamUndoData* record = node->value.release();
    m_pendingUndo.removeAndFree(node);
    if (!record) return nullptr;
    endEditsOfUndoData(record);
    // An empty title keeps the one given when the record was created.
    if (!title.isEmpty()) record->title = title;
    // Ownership passes to the history here, so the gestures are ended and the title is set
    // beforehand.
    addUndoData(record);
    return nullptr;
}

CError* CParamInterfaceBase::onRequestUndoHistory()
{
    // This is a plain client id, used without the shift that listener ids need: 3 here means
    // client 3.
    int32_t clientId = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, clientId)) return QEL_PASS(e, getFullName());
    sendUndoHistory(clientId);
    return nullptr;
}

CError* CParamInterfaceBase::onSetUndoHistoryPos()
{
    int32_t position = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, position)) return QEL_PASS(e, getFullName());
    setHistoryPos(position, true);
    return nullptr;
}

// ---- Parameters -------------------------------------------------------------------------------

CError* CParamInterfaceBase::onListenParam()
{
    // Attaches a listener to the named parameter and answers with its present state: first the
    // info with the default values, then one update per group with the current values. A parameter
    // with two groups therefore produces one update-param-info and two update-param messages, in
    // that order.
    CString name;
    int32_t id = 0;
    CError* e = m_reader.readString(name);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, id);
    if (e) return QEL_PASS(e, getFullName());
    if (!collector) return nullptr;

    CMutexLock lock(mutex);
    bool inserted = false;
    auto* node = m_paramListeners.findOrInsert(id, &inserted);
    // An id already in use keeps its first listener, and the repeated request gets no answer.
    if (!node || !inserted) return nullptr;
    CAudioParamEntry* entry = collector->getParam(name);
    node->value.reset(new CParamListener(this, entry, id));
    if (!node->value) {
        // The entry is taken out again because the other handlers use node->value without testing
        // it, so an id must never stay in the map without a listener.
        m_paramListeners.removeAndFree(node);
        return nullptr;
    }
    // The listener hears every change made after the snapshot below, and none before it.
    CAudioParamLock paramLock(entry, nullptr);
    node->value->listen(collector, entry);
    const CAudioParamInfo* info = entry->info();
    // The listener stays attached even without info, so a later change of the parameter still
    // reaches the client.
    if (!info) {
        sendParamInfo(id, nullptr, nullptr);
        return nullptr;
    }
    const CAudioParamStorage& defaults = info->defaultValues;
    // Describes group 0 of the defaults as a replacement of the whole parameter. It refers to the
    // storage inside the info, so it has to be sent while the parameter lock is held.
    CAudioParamChange whole;
    whole.group = CAudioParamChange::kWholeParameter;
    whole.elementOffset = 0;
    whole.elementCount = defaults.elementCount(0);
    whole.isReplacing = true;
    whole.source = this;
    whole.setLayout(info->layout());
    whole.values = defaults.groupData(0);
    whole.data = &defaults.data;
    sendParamInfo(id, info, &whole);
    const CAudioParamStorage& values = entry->values();
    // Sent under the same lock as the defaults, so the groups form one consistent state and no
    // concurrent change falls between them.
    for (int32_t g = 0; g < values.groupCount; ++g) {
        CAudioParamChange c;
        values.describeGroup(g, c);
        c.source = this;
        sendParamUpdate(id, c);
    }
    return nullptr;
}

// Shared by parameter and registry listeners, whose separate maps let one id number be in use in
// both. The listener is detached before it is freed, so that no notification can reach a deleted
// object. An unknown id is ignored.
template <typename L>
CError* CParamInterfaceBase::dropListener(CMap<int32_t, COwnedPtr<L>>& listeners)
{
    int32_t id = 0;
    if (CError* e = CAudioStreamIO::readInt32(m_reader, id)) return QEL_PASS(e, getFullName());
    CMutexLock lock(mutex);
    auto* node = listeners.find(id);
    if (!node) return nullptr;
    node->value->listen(nullptr);
    listeners.removeAndFree(node);
    return nullptr;
}

CError* CParamInterfaceBase::onUnlistenParam() { return dropListener(m_paramListeners); }

CError* CParamInterfaceBase::onUnlistenRegistry() { return dropListener(m_registryListeners); }

// Holds each number to the range of its component, in place, and returns false only for an
// infinity or a NaN. Because change.values points into the buffer, the corrected numbers are what
// the caller goes on to apply. Values of another type, or held elsewhere, pass unchanged.
bool CParamInterfaceBase::clampToRanges(CAudioParamChangeBuffer& buffer, const CAudioParamChange& change,
                                        const CAudioParamInfo& info)
{
    // String and raw components are item indices, not numbers of a range.
    if (change.dataType != CAudioParamLayout::kDouble || change.values != buffer.values.data()) return true;
    const int32_t size = change.elementSize;
    // Components beyond the shorter of the two range lists have no bounds: with size 3 and two
    // ranges, component 2 is tested for being finite but not clamped.
    const int32_t ranged = std::min({size, int32_t(info.minValues.count()), int32_t(info.maxValues.count())});
    for (int32_t i = 0; i < buffer.values.count(); ++i) {
        double& v = buffer.values[i];
        if (!std::isfinite(v)) return false;  // nothing to hold it to: the change is refused
        // Elements lie one after another, so the remainder gives the component: with size 2, value
        // 5 is component 1 of the third element.
        const int32_t k = size > 0 ? i % size : 0;
        if (k >= ranged) continue;
        // Ordering the two bounds lets a range be declared backwards: 10 to 0 works as 0 to 10,
        // and 12 becomes 10.
        const double lo = std::min(info.minValues[k], info.maxValues[k]);
        const double hi = std::max(info.minValues[k], info.maxValues[k]);
        v = v < lo ? lo : (v > hi ? hi : v);
    }
    // Snapping follows clamping, so it starts from numbers already within their ranges.
    info.snapToSteps(buffer.values.data(), buffer.values.count());
    return true;
}

CError* CParamInterfaceBase::onChangeParam()
{
    // Reads the whole change before taking the object's mutex, then checks it, opens gestures,
    // updates preset names and sets the value, the last steps all under one parameter lock. The
    // buffer backs the change's values, so it has to live as long as the change does.
    int32_t id = 0, undoId = 0;
    CAudioParamChange change;
    CAudioParamChangeBuffer buffer;
    CError* e = CAudioStreamIO::readInt32(m_reader, id);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, undoId);
    if (!e) e = change.load(buffer, m_reader, this);
    if (e) return QEL_PASS(e, getFullName());

    CMutexLock lock(mutex);
    auto* node = m_paramListeners.find(id);
    // The parameter is addressed through a listener's id, so a client has to listen before it can
    // change anything. An id already dropped is ignored rather than reported.
    if (!node) return nullptr;
    CAudioParamEntry* entry = node->value->entry();
    CAudioParamLock paramLock(entry, nullptr);
    const CAudioParamInfo* info = entry->info();
    // Values laid out for another layout cannot be matched to this parameter's components, so the
    // change is dropped without an error.
    if (!info || info->layout() != change.layout()) return nullptr;
    // A client's numbers are held to the declared ranges, as a loaded preset's are: one out of
    // range (an overlap of 95 for 0.95) would set the analysers working far beyond their design.
    if (!clampToRanges(buffer, change, *info)) return nullptr;
    // An undo id with no pending record still lets the change through; it is then applied with a
    // null record.
    CAudioParamUndoData* record = findPending(undoId);
    if (record) {
        if (CAudioParamUndoParam* param = record->findOrAddParam(entry->name())) {
            for (int32_t i = 0; i < change.elementCount; ++i) {
                // A change of three elements at offset 2 touches elements 2, 3 and 4.
                const int32_t element = change.elementOffset + i;
                bool inserted = false;
                auto* key = param->touched.findOrInsert(CAudioParamUndoParam::touchKey(change.group, element), &inserted);
                // An element is inserted once per record, so twenty changes to it during one drag
                // begin a single gesture. If memory runs out, only the gesture is skipped and the
                // value is still set.
                if (!key || !inserted) continue;
                key->value = entry;
                beginParamEdit(entry, change.group, element);
            }
        }
    }
    // The naming registries' preset names read "User" at the changed group (the first one for
    // a whole-parameter change).
    entry->setPresetNamesToUser(&paramLock, change.group == CAudioParamChange::kWholeParameter ? 0 : change.group,
                                record);
    // Comes after the gestures are begun, with the same record that the preset names were given,
    // so both belong to one undo step.
    entry->setValue(change, &paramLock, CAudioParamChangeContext{record, nullptr, false});
    return nullptr;
}

CError* CParamInterfaceBase::onResetParam()
{
    // A negative group or element is not an index and is passed on as -1. A nonzero useFirst makes
    // the defaults of group 0 serve for the given group.
    int32_t id = 0, group = 0, element = 0, undoId = 0, useFirst = 0;
    CError* e = CAudioStreamIO::readInt32(m_reader, id);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, group);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, element);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, undoId);
    if (!e) e = CAudioStreamIO::readInt32(m_reader, useFirst);
    if (e) return QEL_PASS(e, getFullName());

    CMutexLock lock(mutex);
    auto* node = m_paramListeners.find(id);
    if (!node) return nullptr;
    CAudioParamEntry* entry = node->value->entry();
    CAudioParamLock paramLock(entry, nullptr);
    if (!entry->info()) return nullptr;
    // An element past both the current and the default ones has nothing to reset; the model
    // would fill the gap up to it element by element, without bound.
    if (group >= 0 && element >= 0) {
        // With five current and three default elements the limit is 5: index 5 directly follows
        // the last element and leaves no gap, while index 6 is dropped.
        const int32_t current = entry->values().elementCount(group);
        const int32_t defaults = entry->resetValues().elementCount(useFirst ? 0 : group);
        if (element > (current > defaults ? current : defaults)) return nullptr;
    }
    // The pending record, or null for an unknown undo id, goes along as in onChangeParam, but this
    // method itself adds no touched elements and begins no gesture.
    entry->resetValue(group < 0 ? -1 : group, element < 0 ? -1 : element, &paramLock,
                      CAudioParamChangeContext{findPending(undoId), nullptr, false}, useFirst != 0);
    return nullptr;
}

}  // namespace qel
