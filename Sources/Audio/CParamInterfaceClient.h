// The editor's end of the command protocol for parameters, registries and undo: its senders run
// one command each on the audio side through the client connector; replies and notifications
// come back as events of this object and go, by listener id, to the objects that asked.
// User-interface thread only; the senders take no lock.
#pragma once

#include <pthread.h>

#include "Audio/CCommandMessage.h"
#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/CObject.h"
#include "Core/CStringArray.h"

namespace qel {

class CAudioParamChange;
class CAudioPreset;
class CByteBuffer;
class CParamInterfaceClientConnector;
class CParamInterfaceParamListener;
class CParamInterfaceRegistryListener;

class CParamInterfaceClient : public CObject {
public:
    // The low half of every id a client issues runs 1..kMaxIdIndex; the high half is the
    // client id.
    static constexpr int32_t kMaxIdIndex = 0xFFFF;

    CParamInterfaceClient();
    ~CParamInterfaceClient() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // Runs one message from the audio side as an event of this object (the connector's
    // delivery).
    CError* dispatchMessage(const CByteBuffer& message);

    // ---- Senders (each runs one command on the audio side before it returns) ------------------
    void requestUndoHistory();
    // The new undo id, to pass to changeParam and resetParam and to submit or remove later.
    int32_t createUndoData(const CString& title, bool mergeable, int32_t mergeId);
    void removeUndoData(int32_t undoId);
    void submitUndoData(int32_t undoId, const CString& title);
    void setUndoHistoryPos(int32_t position);
    // A new listener id for the parameter; the description and the values follow at the
    // next poll, then every change.
    int32_t listenParam(const CString& name, CParamInterfaceParamListener* listener);
    void unlistenParam(int32_t listenerId);
    // undoId -1: not undoable.
    void changeParam(int32_t listenerId, const CAudioParamChange& change, int32_t undoId);
    // group or element negative: all of them.
    void resetParam(int32_t listenerId, int32_t group, int32_t element, int32_t undoId, bool useFirstElement);
    int32_t listenRegistry(const CString& name, CParamInterfaceRegistryListener* listener);
    void unlistenRegistry(int32_t listenerId);
    void setCurrentProgram(int32_t registryId, int32_t index);
    void renamePreset(int32_t registryId, int32_t index, const CString& name);
    void activateFactoryPreset(int32_t registryId, int32_t index);
    // True when the audio side applied the preset.
    bool activatePreset(int32_t registryId, const CAudioPreset& preset, int32_t group);
    // The answer comes back under `requestId` at a later poll. Index -1: the current program;
    // element -1: all elements.
    void requestPreset(int32_t registryId, int32_t requestId, bool factory, int32_t index, int32_t element);
    void requestBank(int32_t registryId, int32_t requestId, bool factory);
    void setDefaultPreset(int32_t registryId, const CAudioPreset& preset);
    void activateDefaultPreset(int32_t registryId);
    void exchangeShadowPreset(int32_t registryId);
    void updateShadowPreset(int32_t registryId);

    // ---- State --------------------------------------------------------------------------------
    int32_t clientId() const { return m_clientId; }
    CParamInterfaceClientConnector* connector() const { return m_connector; }
    const CStringArray& undoTitles() const { return m_undoTitles; }
    int32_t undoPosition() const { return m_undoPosition; }
    int paramListenerCount() const { return m_paramListeners.count(); }
    int registryListenerCount() const { return m_registryListeners.count(); }

    // ---- Incoming commands ------------------------------------------------------------------------
    virtual CError* onUpdateUndoHistory();
    virtual CError* onUpdateParamInfo();
    virtual CError* onUpdateParam();
    virtual CError* onUpdateRegistry();
    virtual CError* onRegistryData();

protected:
    CMemoryReader& reader() { return m_reader; }
    // Hands a built message to the connector: true when the audio side ran it without error.
    // A spoiled message is logged and not sent.
    bool sendMessage(CCommandMessage& message, const char* sourcePath, int line);
    // The next id of a kind: (client id << 16) + n, n running 1..kMaxIdIndex and then again
    // from 1, past any n still in use.
    template <typename V>
    int32_t nextId(int32_t& counter, const CMap<int32_t, V>& inUse);
    // What a listen command registers under its new id: a name and whom to tell.
    template <typename L>
    struct CListenRecord {
        CString name;
        L* listener = nullptr;
    };
    // A new id of the map's kind for (name, listener), then the command (name, id).
    template <typename L>
    int32_t listenWith(int32_t& counter, CMap<int32_t, CListenRecord<L>>& records, const char* command,
                       const CString& name, L* listener);
    // When the id is held: the command (id), and the record goes.
    template <typename V>
    void unlistenWith(CMap<int32_t, V>& records, const char* command, int32_t listenerId);

private:
    using CParamListenerRecord = CListenRecord<CParamInterfaceParamListener>;
    using CRegistryListenerRecord = CListenRecord<CParamInterfaceRegistryListener>;

    int32_t m_clientId = 0;
    CParamInterfaceClientConnector* m_connector = nullptr;
    CStringArray m_undoTitles;
    int32_t m_undoPosition = 0;
    pthread_mutex_t m_messageMutex;
    CMemoryReader m_reader;
    int32_t m_undoCounter = 0;
    // Undo ids created and not yet submitted or removed: skipped when ids wrap, and
    // submitted at uninit so that no record stays open on the audio side.
    CMap<int32_t, bool> m_pendingUndo;
    int32_t m_paramCounter = 0;
    CMap<int32_t, CParamListenerRecord> m_paramListeners;
    int32_t m_registryCounter = 0;
    CMap<int32_t, CRegistryListenerRecord> m_registryListeners;
};

template <typename V>
int32_t CParamInterfaceClient::nextId(int32_t& counter, const CMap<int32_t, V>& inUse)
{
    const int32_t high = int32_t(uint32_t(m_clientId) << 16);
    for (int32_t tries = 0; tries < kMaxIdIndex; ++tries) {
        counter = counter >= kMaxIdIndex ? 1 : counter + 1;
        const int32_t id = high + counter;
        if (!inUse.find(id)) return id;
    }
    // Every id of the kind is in use: the oldest meaning is overwritten.
    counter = counter >= kMaxIdIndex ? 1 : counter + 1;
    return high + counter;
}

template <typename L>
int32_t CParamInterfaceClient::listenWith(int32_t& counter, CMap<int32_t, CListenRecord<L>>& records,
                                          const char* command, const CString& name, L* listener)
{
    const int32_t id = nextId(counter, records);
    CListenRecord<L>& record = records[id];
    record.name = name;
    record.listener = listener;
    CCommandMessage m(command);
    m.str(name).int32(id);
    sendMessage(m, QEL_SOURCE_PATH, __LINE__);
    return id;
}

template <typename V>
void CParamInterfaceClient::unlistenWith(CMap<int32_t, V>& records, const char* command, int32_t listenerId)
{
    if (!records.erase(listenerId)) return;
    CCommandMessage m(command);
    m.int32(listenerId);
    sendMessage(m, QEL_SOURCE_PATH, __LINE__);
}

}  // namespace qel

#define QEL_SEND_COMMAND(message) sendMessage((message), QEL_SOURCE_PATH, __LINE__)
