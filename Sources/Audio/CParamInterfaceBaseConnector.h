// The audio side's connector: runs an editor's command as an event of the interface base (UI
// thread), and queues per client what the audio side sends, for the client's connector to take.
// Sending may happen on any thread, the audio thread included: the queue lock is a spin lock held
// only to link, take or unlink messages.
#pragma once

#include <pthread.h>

#include "Audio/CMessageQueue.h"
#include "Core/CMap.h"
#include "Core/CObject.h"
#include "Core/CSpinLock.h"

namespace qel {

class CMemoryReader;
class CParamInterfaceBase;

class CParamInterfaceBaseConnector : public CObject {
public:
    CParamInterfaceBaseConnector();
    ~CParamInterfaceBaseConnector() override;

    static void registerHandlers(CClassInfo* info) { CObject::registerHandlers(info); }

    // The interface base the commands run on; null detaches. Waits for a command running.
    void setBaseObject(CParamInterfaceBase* base);
    // Runs one command message (the reader's bytes from its position) on the interface base.
    CError* processClientData(const CMemoryReader& reader);

    // Queues a message for one client, or for every registered client with -1. The message's
    // bytes are taken over when queued; an unknown client leaves them to the caller.
    virtual void send(int32_t clientId, CByteBuffer& message) = 0;
    // Moves the oldest message queued for the client into `out`; false when none.
    bool popClientMessage(int32_t clientId, CByteBuffer& out);
    // Byte length of the oldest message queued for the client, 0 when none.
    int32_t getNextMessageSize(int32_t clientId);

protected:
    // With the queue lock held: appends a node made by CMessageQueue::makeNode to the
    // client's queue (created on first use). False when the queue could not be made; the
    // node is then the caller's.
    bool queueForClient(int32_t clientId, CMessageQueue::CNode* node);
    // With the queue lock held: unlinks the client's queue whole into `out`, so that its
    // messages are freed after the lock is released.
    void takeQueue(int32_t clientId, CMessageQueue& out);

    CSpinLock m_queueLock;

private:
    CMap<int32_t, CMessageQueue> m_queues;
    pthread_mutex_t m_deliveryMutex;
    CParamInterfaceBase* m_base = nullptr;
};

}  // namespace qel
