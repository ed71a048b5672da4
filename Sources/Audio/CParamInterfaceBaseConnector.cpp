/*
 * Commands and messages take separate paths through this class. A command goes inward on the
 * caller's thread: processClientData hands it to the interface base under the recursive delivery
 * mutex. Messages go outward through one queue per client, guarded by m_queueLock.
 * popClientMessage and getNextMessageSize take that lock themselves, while queueForClient and
 * takeQueue rely on the caller holding it.
 */
#include "Audio/CParamInterfaceBaseConnector.h"

#include "Audio/CParamInterfaceBase.h"
#include "Core/CMemoryReader.h"
#include "Core/CMutex.h"

namespace qel {

CParamInterfaceBaseConnector::CParamInterfaceBaseConnector() { initRecursiveMutex(&m_deliveryMutex); }

CParamInterfaceBaseConnector::~CParamInterfaceBaseConnector()
{
    m_queues.clear();
    pthread_mutex_destroy(&m_deliveryMutex);
}

void CParamInterfaceBaseConnector::setBaseObject(CParamInterfaceBase* base)
{
    CMutexLock lock(m_deliveryMutex);
    m_base = base;
}

CError* CParamInterfaceBaseConnector::processClientData(const CMemoryReader& reader)
{
    // Held for the whole dispatch, so the base cannot be swapped or detached under a running
    // command. The mutex is recursive, so a command may call back into setBaseObject on the same
    // thread.
    CMutexLock lock(m_deliveryMutex);
    if (!m_base)
        return QEL_ERROR(nullptr, getFullName(),
                         "@qelstr_CParamInterfaceBaseConnector_processClientData_NoBaseObject No base object defined.");
    if (CError* e = m_base->dispatchMessage(reader)) return QEL_PASS(e, getFullName());
    return nullptr;
}

bool CParamInterfaceBaseConnector::queueForClient(int32_t clientId, CMessageQueue::CNode* node)
{
    CMap<int32_t, CMessageQueue>::Node* queue = m_queues.findOrInsert(clientId);
    if (!queue) return false;
    queue->value.append(node);
    return true;
}

void CParamInterfaceBaseConnector::takeQueue(int32_t clientId, CMessageQueue& out)
{
    CMap<int32_t, CMessageQueue>::Node* queue = m_queues.find(clientId);
    if (!queue) return;
    // `out` should arrive empty: the swap leaves its old content in the node, and removeAndFree
    // would free that under the spin lock.
    out.swap(queue->value);
    m_queues.removeAndFree(queue);
}

bool CParamInterfaceBaseConnector::popClientMessage(int32_t clientId, CByteBuffer& out)
{
    out.clear();
    CMessageQueue::CNode* node = nullptr;
    {
        // Only the unlinking needs the lock. Moving the bytes and freeing the node wait until the
        // block ends, so a sending thread does not spin through a deallocation.
        CSpinLock::CGuard guard(m_queueLock);
        CMap<int32_t, CMessageQueue>::Node* queue = m_queues.find(clientId);
        if (queue) node = queue->value.popNode();
    }
    if (!node) return false;
    out = static_cast<CByteBuffer&&>(CMessageQueue::bytesOf(node));
    CMessageQueue::freeNode(node);
    return true;
}

int32_t CParamInterfaceBaseConnector::getNextMessageSize(int32_t clientId)
{
    CSpinLock::CGuard guard(m_queueLock);
    CMap<int32_t, CMessageQueue>::Node* queue = m_queues.find(clientId);
    return queue ? queue->value.frontSize() : 0;
}

}  // namespace qel
