#include "Other/CParamInterfaceBaseConnectorUni.h"

#include "Other/CParamInterfaceClientConnectorUni.h"

namespace qel {

CParamInterfaceBaseConnectorUni::~CParamInterfaceBaseConnectorUni()
{
    // An instance may go while an editor still holds a client connector to it.
    for (auto& node : m_clients)
        if (node.value) node.value->forgetBase();
    m_clients.clear();
}

int32_t CParamInterfaceBaseConnectorUni::addClient(CParamInterfaceClientConnectorUni* client)
{
    CSpinLock::CGuard guard(m_queueLock);
    if (m_clients.count() > kMaxClientId) return -1;
    do {
        m_idCounter = m_idCounter >= kMaxClientId ? 0 : m_idCounter + 1;
    } while (m_clients.find(m_idCounter));
    auto* node = m_clients.findOrInsert(m_idCounter);
    if (!node) return -1;
    node->value = client;
    return m_idCounter;
}

void CParamInterfaceBaseConnectorUni::removeClient(int32_t clientId)
{
    CMessageQueue dropped;
    {
        CSpinLock::CGuard guard(m_queueLock);
        m_clients.erase(clientId);
        takeQueue(clientId, dropped);
    }
    // Freed here, after the lock: a long queue must not keep a sender spinning.
}

int CParamInterfaceBaseConnectorUni::clientCount()
{
    CSpinLock::CGuard guard(m_queueLock);
    return m_clients.count();
}

void CParamInterfaceBaseConnectorUni::send(int32_t clientId, CByteBuffer& message)
{
    if (message.isEmpty()) return;
    CSpinLock::CGuard guard(m_queueLock);
    if (clientId != -1) {
        if (!m_clients.find(clientId)) return;
        if (CMessageQueue::CNode* node = CMessageQueue::makeNode(message)) {
            if (!queueForClient(clientId, node)) {
                message = static_cast<CByteBuffer&&>(CMessageQueue::bytesOf(node));
                CMessageQueue::freeNode(node);
            }
        }
        return;
    }
    // Every client but the last gets a copy; the last takes the message itself.
    for (auto* client = m_clients.first(); client; client = m_clients.next(client)) {
        const bool last = m_clients.next(client) == nullptr;
        CByteBuffer copy;
        if (!last) copy = message;
        CMessageQueue::CNode* node = CMessageQueue::makeNode(last ? message : copy);
        if (node && !queueForClient(client->key, node)) CMessageQueue::freeNode(node);
    }
}

}  // namespace qel
