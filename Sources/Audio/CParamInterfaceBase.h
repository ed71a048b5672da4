// The audio side's end of the command protocol for parameters, registries and undo, and the
// instance's undo history: runs the editors' commands (UI thread, under the base connector's
// mutex and its own message mutex) and sends them replies and change notifications. Senders
// may run on any thread; the listener maps and pending undo records are under the undo mutex.
#pragma once

#include <pthread.h>

#include "Audio/CAudioParamUndo.h"
#include "Core/CMap.h"
#include "Core/CMemoryReader.h"
#include "Core/COwnedUpdateListener.h"

namespace qel {

class CAudioParamChange;
class CAudioParamChangeBuffer;
class CAudioParamEntry;
class CAudioParamInfo;
class CAudioParamRegistry;
class CAudioParamUndoData;
class CCommandMessage;
class CParamInterfaceBaseConnector;

class CParamInterfaceBase : public CAudioParamUndo {
public:
    CParamInterfaceBase();
    ~CParamInterfaceBase() override;

    CError* init() override;
    void uninit() override;
    static void registerHandlers(CClassInfo* info);

    // Runs one message as an event of this object (the base connector's dispatch).
    CError* dispatchMessage(const CMemoryReader& message);

    // Sends the history to every client after each change.
    void onUndoHistoryChanged() override;
    // The first change an undo record makes to (group, element) of a parameter, and the end
    // of it when the record is submitted or removed. Empty here.
    virtual void beginParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element);
    virtual void endParamEdit(CAudioParamEntry* entry, int32_t group, int32_t element);

    // ---- Messages sent (any thread) ------------------------------------------------------------
    void sendUndoHistory(int32_t clientId);
    void sendParamInfo(int32_t listenerId, const CAudioParamInfo* info, const CAudioParamChange* change);
    void sendParamUpdate(int32_t listenerId, const CAudioParamChange& change);
    // Kind 0: session bank names and current program; kind 1 (master registries only):
    // factory bank names.
    void sendRegistryUpdate(int32_t listenerId, CAudioParamRegistry* registry, int32_t kind);

    // The registry bound to a registry-listener id.
    CError* getRegistry(int32_t listenerId, CAudioParamRegistry** out);
    // Reads a registry-listener id from the message and resolves it.
    CError* readRegistry(CAudioParamRegistry** out);

    CParamInterfaceBaseConnector* connector() const { return m_connector; }
    // Tests and diagnostics.
    int paramListenerCount();
    int registryListenerCount();
    bool isUndoPending(int32_t undoId);

    // ---- Commands (run by dispatchMessage; payload from reader()) ------------------------------
    virtual CError* onCreateUndoData();
    virtual CError* onRemoveUndoData();
    virtual CError* onSubmitUndoData();
    virtual CError* onRequestUndoHistory();
    virtual CError* onSetUndoHistoryPos();
    virtual CError* onListenParam();
    virtual CError* onUnlistenParam();
    virtual CError* onChangeParam();
    virtual CError* onResetParam();
    virtual CError* onListenRegistry();
    virtual CError* onUnlistenRegistry();
    virtual CError* onSetCurrentProgram();
    virtual CError* onRenamePreset();
    virtual CError* onActivateFactoryPreset();
    virtual CError* onActivatePreset();
    virtual CError* onRequestPreset();
    virtual CError* onRequestBank();
    virtual CError* onSetDefaultPreset();
    virtual CError* onActivateDefaultPreset();
    virtual CError* onExchangeShadowPreset();
    virtual CError* onUpdateShadowPreset();

    class CParamListener : public COwnedUpdateListener<CParamInterfaceBase> {
    public:
        CParamListener(CParamInterfaceBase* owner, CAudioParamEntry* entry, int32_t id)
            : COwnedUpdateListener(owner), m_entry(entry), m_id(id)
        {
        }
        ~CParamListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
        CAudioParamEntry* entry() const { return m_entry; }

    private:
        CAudioParamEntry* m_entry;
        int32_t m_id;
    };

    class CRegistryListener : public COwnedUpdateListener<CParamInterfaceBase> {
    public:
        CRegistryListener(CParamInterfaceBase* owner, CAudioParamRegistry* registry, int32_t id)
            : COwnedUpdateListener(owner), m_registry(registry), m_id(id)
        {
        }
        ~CRegistryListener() override { listen(nullptr); }
        void onUpdate(const CUpdateInfo* update) override;
        CAudioParamRegistry* registry() const { return m_registry; }

    private:
        CAudioParamRegistry* m_registry;
        int32_t m_id;
    };

protected:
    CMemoryReader& reader() { return m_reader; }
    pthread_mutex_t& messageMutex() { return m_messageMutex; }
    // Hands a built message to the connector; a spoiled one is logged and dropped.
    void sendMessage(int32_t clientId, CCommandMessage& message, const char* sourcePath, int line);
    // endParamEdit for every (parameter, group, element) the record opened; the undo mutex
    // is held.
    void endEditsOfUndoData(CAudioParamUndoData* record);

private:
    // Holds a client's numeric components to the parameter's declared ranges and steps (in
    // place); false when one is not a finite number.
    static bool clampToRanges(CAudioParamChangeBuffer& buffer, const CAudioParamChange& change,
                              const CAudioParamInfo& info);
    // Reads a listener id and, when the map holds it, detaches and frees that listener.
    template <typename L>
    CError* dropListener(CMap<int32_t, COwnedPtr<L>>& listeners);
    // A registry command's registry and first int32 argument.
    CError* readRegistryAndInt(CAudioParamRegistry** registry, int32_t* value);
    // Undo mutex held. Null when the id is not pending.
    CAudioParamUndoData* findPending(int32_t undoId);
    CError* requestData(bool preset);

    CParamInterfaceBaseConnector* m_connector = nullptr;
    CMap<int32_t, COwnedPtr<CAudioParamUndoData>> m_pendingUndo;
    pthread_mutex_t m_messageMutex;
    CMemoryReader m_reader;
    CMap<int32_t, COwnedPtr<CParamListener>> m_paramListeners;
    CMap<int32_t, COwnedPtr<CRegistryListener>> m_registryListeners;
};

}  // namespace qel

// Sends a built message from a member of the interface base, naming this place in the log
// line when the message could not be built.
#define QEL_SEND_MESSAGE(clientId, message) sendMessage((clientId), (message), QEL_SOURCE_PATH, __LINE__)
