// The in-process base connector ("other:param-interface-base-connector-uni"): client connectors
// of the same process register here (client ids 0, 1, 2, ...). Registration, queueing and taking
// run under the queue spin lock, held only for links (and a broadcast's copies): any thread, the
// audio thread included, sends without waiting on the user interface.
#pragma once

#include "Audio/CParamInterfaceBaseConnector.h"

namespace qel {

class CParamInterfaceClientConnectorUni;

class CParamInterfaceBaseConnectorUni : public CParamInterfaceBaseConnector {
public:
    // Client ids stay below this, so every id a client makes of its own ((id << 16) + n)
    // stays positive and names its client.
    static constexpr int32_t kMaxClientId = 0x7FFF;

    CParamInterfaceBaseConnectorUni() = default;
    ~CParamInterfaceBaseConnectorUni() override;

    static void registerHandlers(CClassInfo* info) { CParamInterfaceBaseConnector::registerHandlers(info); }

    void send(int32_t clientId, CByteBuffer& message) override;

    // The next client id; ids are not reused while unused ones remain. -1 when every id
    // below kMaxClientId is registered.
    int32_t addClient(CParamInterfaceClientConnectorUni* client);
    // Forgets the client and drops what is queued for it.
    void removeClient(int32_t clientId);
    int clientCount();

private:
    int32_t m_idCounter = -1;
    CMap<int32_t, CParamInterfaceClientConnectorUni*> m_clients;
};

}  // namespace qel
