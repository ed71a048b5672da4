// A user-interface tree's end of the connector pair: hands the interface client's commands to
// the audio side and delivers what the audio side queued for this client, in order, as events
// of the interface client. User-interface thread, except receiveBaseData (any thread: the
// batch has its own spin lock and delivery is posted to the connector's thread).
#pragma once

#include <pthread.h>

#include "Audio/CMessageQueue.h"
#include "Core/CObject.h"
#include "Core/CSpinLock.h"

namespace qel {

class CParamInterfaceClient;

class CParamInterfaceClientConnector : public CObject {
public:
    CParamInterfaceClientConnector();
    ~CParamInterfaceClientConnector() override;

    // Listens to its own "process-base-data-proxy", which delivers received messages.
    CError* init() override;
    static void registerHandlers(CClassInfo* info);

    // The interface client messages are delivered to; returns the client id the connector
    // registered under. Waits for a delivery running.
    int32_t setClient(CParamInterfaceClient* client);
    void clearClient();
    int32_t clientId() const { return m_clientId; }

    // Takes a message from the audio side over and has it delivered.
    void receiveBaseData(CByteBuffer& message);
    // Delivers every received message. A message that fails is skipped (its error logged);
    // the first failure is returned once the batch is through.
    virtual CError* onProcessBaseData();

    // Runs a command on the audio side before it returns: true when it ran without error.
    virtual bool send(const CByteBuffer& message) = 0;
    // Fetches what the audio side queued for this client.
    virtual CError* poll() { return nullptr; }

    // Messages received and not yet delivered.
    int pendingCount();

protected:
    int32_t m_clientId = 0;

private:
    pthread_mutex_t m_deliveryMutex;
    CParamInterfaceClient* m_client = nullptr;
    CSpinLock m_batchLock;
    CMessageQueue m_pending;
};

}  // namespace qel
